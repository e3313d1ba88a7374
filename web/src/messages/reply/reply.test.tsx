import { act, cleanup, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../../bridge', () => import('../../test/fakeBridge'));

import { acceptPassage as acceptPassageForTest, ProgressCard, ProviderErrorCard } from './ReplyCards';
import {
  activitySummary,
  consultHeadline,
  engineLine,
  engineTooltip,
  errorSentence,
  formatDuration,
  frameworkLabel,
  inviteText,
  mcpCancelNotice,
  panelCardView,
  providerErrorView,
  receiptView,
  recallMs,
} from './replyText';
import { fake } from '../../test/fakeBridge';

beforeEach(() => {
  fake.reset();
  fake.otherwise(null);
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('engine', () => {
  it.each([
    ['claude', 'Claude'],
    ['gemini', 'Antigravity'],
    ['mistral', 'Mistral Vibe'],
    ['open', 'Corvane'],
    ['hermes', 'Hermes'],
    ['', ''],
  ])('framework %s reads %s', (f, label) => expect(frameworkLabel(f)).toBe(label));

  it('a local model without a label is private and hidden from the tooltip', () => {
    const engine = { framework: 'codex', model: 'local/llama-70b', provider: 'ollama', runtime_role: 'primary' };
    expect(engineLine(engine)).toBe('Codex · Private model');
    expect(engineTooltip(engine)).toBe('provider: ollama · role: primary');
  });

  it('a public model lists every present detail', () => {
    const engine = { framework: 'claude', model: 'opus', model_ref: 'anthropic/opus-4', label: 'Opus', placement_generation: '3', software_revision: 'r9' };
    expect(engineLine(engine)).toBe('Claude · Opus');
    expect(engineTooltip(engine)).toBe('opus · anthropic/opus-4 · placement generation: 3 · software: r9');
  });
});

describe('durations and receipts', () => {
  it.each([
    [-5, '0 ms'],
    [999.4, '999 ms'],
    [1234, '1.2 s'],
    [9_950, '9.9 s'],
    [12_345, '12 s'],
  ])('%d ms reads %s', (ms, text) => expect(formatDuration(ms)).toBe(text));

  it('uses total time and an unknown runtime without a first-text offset', () => {
    expect(receiptView({ total_ms: 1234 })).toEqual({
      headline: 'Answered in 1.2 s · runtime not reported',
      lines: ['Completed: 1.2 s', 'Turn: unknown'],
    });
  });

  it('prefers the coordinator first-text offset', () => {
    const view = receiptView({
      total_ms: 12_345,
      coordinator_offsets_ms: { first_text: 800 },
      agent_offsets_ms: { first_text: 900 },
      runtime_acquisition: 'held',
      interaction_shape: 'chat',
      runtime_profile: { profile_id: 'p1' },
    });
    expect(view?.headline).toBe('Answered in 800 ms · warm runtime');
    expect(view?.lines).toEqual(['First text: 800 ms', 'Completed: 12 s', 'Turn: chat', 'Profile: p1']);
  });
});

describe('error sentence', () => {
  it.each([
    ['  boom \n\n  bang ', undefined, 'boom bang', null],
    ['', undefined, 'Something went wrong. Try again.', null],
    [
      'stream cut',
      'delivery_interrupted',
      'The connection was interrupted. Your Agent may still be working. Corvane will check for its reply; your message has not been sent again.',
      'stream cut',
    ],
    ['', 'canceled', 'This reply was stopped.', null],
    ['raw', 'no_such_code', 'raw', null],
    [
      'agent error: {"code":-32601,"message":"Method not found"}',
      undefined,
      'The agent couldn’t do that. It said: “Method not found”. Try again, or start a new topic if it keeps happening.',
      'agent error: {"code":-32601,"message":"Method not found"}',
    ],
  ])('%j / %s', (text, code, sentence, detail) => expect(errorSentence(text, code)).toEqual({ sentence, detail }));
});

describe('provider error', () => {
  const now = 1_000_000;
  it.each([
    [{ http_status: 429, retryable: true, retry_allowed_at: now + 7 }, 'The AI service is busy', 'Try again in 7s.', true, 7],
    [{ http_status: 500, retryable: true, retry_allowed_at: now - 1 }, 'The AI service couldn’t finish', 'This step can be retried. Any earlier work remains in the conversation.', true, 0],
    [
      { retryable: true, tool_effect_may_have_occurred: true },
      'The AI service couldn’t finish',
      'Some steps may already be complete. Ask the Agent to check its progress before continuing.',
      false,
      0,
    ],
    [
      { retryable: true, spend_ambiguity: 'possible' },
      'The AI service couldn’t finish',
      'Some steps may already be complete. Ask the Agent to check its progress before continuing.',
      false,
      0,
    ],
    [{ retryable: false }, 'The AI service couldn’t finish', 'Ask the Agent to check its progress before continuing.', false, 0],
  ])('%j', (info, title, text, offered, wait) => {
    const v = providerErrorView(info, now);
    expect([v.title, v.text, v.retry.offered, v.retry.wait]).toEqual([title, text, offered, wait]);
  });

  it.each([
    [{ http_status: 402, action: 'add_credits' }, 'More credits needed', ['Open billing', 'Use a free model on your computer']],
    [{ http_status: 402, action: 'review_billing', type: 'payment_pending' }, 'Paid work is paused', ['Open billing']],
  ])('billing %j', (info, title, buttons) => {
    const v = providerErrorView(info, now);
    expect(v.kind).toBe('billing');
    expect(v.title).toBe(title);
    expect(v.buttons.map((b) => b.label)).toEqual(buttons);
  });

  it('counts the wait down to "Retry safely", then retries', () => {
    vi.useFakeTimers();
    vi.setSystemTime(now * 1000);
    const onRetry = vi.fn();
    render(<ProviderErrorCard info={{ http_status: 429, retryable: true, retry_allowed_at: now + 7, request_ref: 'rq1' }} onRetry={onRetry} openConsole={() => undefined} />);
    expect(screen.getByText('Try again in 7s.')).toBeTruthy();
    const wait = screen.getByRole('button', { name: 'Wait 7s' }) as HTMLButtonElement;
    expect(wait.disabled).toBe(true);
    act(() => void vi.advanceTimersByTime(3000));
    expect(screen.getByRole('button', { name: 'Wait 4s' })).toBeTruthy();
    act(() => void vi.advanceTimersByTime(4000));
    const retry = screen.getByRole('button', { name: 'Retry safely' }) as HTMLButtonElement;
    expect(retry.disabled).toBe(false);
    act(() => retry.click());
    expect(onRetry).toHaveBeenCalledTimes(1);
    expect(screen.getByText('Request rq1')).toBeTruthy();
  });

  it('offers no retry when a tool may have run', () => {
    render(<ProviderErrorCard info={{ retryable: true, tool_effect_may_have_occurred: true }} openConsole={() => undefined} />);
    expect(screen.queryByRole('button')).toBeNull();
  });
});

describe('progress', () => {
  it('draws nothing for the generic working pair or a non-semantic channel', () => {
    const { container } = render(
      <>
        <ProgressCard progress={{ channel: 'semantic', summary: 'Working', phase_id: 'working', next_action: 'Working on the requested task.' }} />
        <ProgressCard progress={{ channel: 'raw', summary: 'x' }} />
        <ProgressCard progress={{ channel: 'semantic', summary: '  ' }} />
      </>,
    );
    expect(container.innerHTML).toBe('');
  });

  it('shows the next action and the update time', () => {
    render(<ProgressCard progress={{ channel: 'semantic', summary: 'Reading files', next_action: 'Write tests', created_at: 0, workstreams: ['a'] }} />);
    expect(screen.getByText('Next: Write tests')).toBeTruthy();
    expect(screen.getByText('Update time unavailable')).toBeTruthy();
    expect(screen.getByText('Work in progress')).toBeTruthy();
  });
});

describe('summaries and cards', () => {
  it.each([
    [[' a ', '', 'b'], 0, false, '2 steps'],
    [['a'], 1, true, 'Working · 1 step · 1 consultation'],
    [[], 2, false, '2 consultations'],
  ])('%j + %d consults (live %s) → %s', (steps, n, live, text) => expect(activitySummary(steps, n, live)?.text).toBe(text));

  it('no steps and no consultations draw nothing', () => expect(activitySummary(['  '], 0, true)).toBeNull());

  it.each([
    [{ done: true, endedAt: 4_600 }, false, 'A checked with B', 'consulted · 4s'],
    [{ done: false, endedAt: null }, true, 'A asked B', 'Result not confirmed'],
    [{ done: false, endedAt: null }, false, 'A is checking with B', 'consulting… 9s'],
  ])('%j final %s', (c, final, summary, side) => {
    const h = consultHeadline({ from: 'A', to: 'B', startedAt: 1_000, ...c }, final, 10_000);
    expect([h.summary, h.side]).toEqual([summary, side]);
  });

  it.each([
    [1_700_000_000, 1_700_000_000_000],
    [1_700_000_000_000, 1_700_000_000_000],
    [null, null],
  ])('recall ts %j → %j ms', (ts, ms) => expect(recallMs(ts)).toBe(ms));

  it.each([
    [{ action: 'desktop' }, 'Look over my shoulder', 'Open the shared view. Taking control is a separate action.', 'View screen'],
    [{ action: 'desktop', window_title: 'Editor', note: 'see this' }, 'Editor', 'see this', 'View screen'],
    [{ action: 'app' }, 'Shared app', 'Shared with you in this conversation.', 'Open app'],
    [{ action: 'files' }, 'Shared files', 'Shared with you in this conversation.', 'View files'],
  ])('panel %j', (card, title, description, button) => expect(panelCardView(card)).toEqual({ title, description, button }));

  it.each([
    [{ action: 'desktop', windowId: 4, windowTitle: 'Editor' }, 'Ada wants to show you window “Editor”'],
    [{ action: 'desktop', windowTitle: 'Editor' }, 'Ada wants to show you their desktop'],
    [{ action: 'app', note: 'the chart' }, 'Ada wants to show you the app “?” — the chart'],
    [{ action: 'files' }, 'Ada wants to show you their files'],
  ])('invite %j', (invite, text) => expect(inviteText('Ada', invite)).toBe(text));

  it.each([
    ['Failure in MCP tool execution: context canceled', true],
    ['failure in mcp tool execution:context cancelled!', true],
    ['Failure in MCP tool execution: context canceled. more', false],
  ])('%s is the cancellation notice: %s', (text, yes) => expect(mcpCancelNotice(text)).toBe(yes));

  it.each([
    [{ id: 'p1', text: 'x', kind: 'note_taken', event_at_ms: 5 }, 'note taken'],
    [{ id: 'p2', text: 'x', kind: 'k', event_at_ms: 5 }, null],
    [{ id: 'p1', text: 'x', kind: 'k', event_at_ms: 'soon' }, null],
    ['{"id":"p1","text":"x","kind":"k","title":"T","event_at_ms":1}', 'T'],
    ['not json', null],
  ])('passage answer %j → %s', (answer, title) => expect(acceptPassageForTest(answer, 'p1')?.title ?? null).toBe(title));
});
