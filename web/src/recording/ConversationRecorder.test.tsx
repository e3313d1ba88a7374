import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../bridge', () => import('../test/fakeBridge'));

import { fake, invoke } from '../test/fakeBridge';
import { FakeAudioStack } from '../test/voiceFakes';
import { VoiceAudio } from '../voice/VoiceAudio';
import { ConversationRecorder, type ConversationRecorderProps } from './ConversationRecorder';
import { clearRecordingMemory } from './memory';
import { formatDuration } from './snapshot';
import { recordingTransport, type Reply } from './transport';

const SID = 'rs_0123456789abcdef0123456789abcdef';

function snapshot(change: Reply = {}, session: Reply = {}): Reply {
  return {
    customer_id: 1,
    owner_user_id: 2,
    request_id: 'req',
    session: { id: SID, room_id: 'room-9', title: 'Weekly', state: 'live', designated_agent_id: 'ada', metadata: { live_transcription: true }, ...session },
    next_sequence: 0,
    final_sequence: null,
    duration_ms: 0,
    transcript: [],
    partials: [],
    files: [],
    ...change,
  };
}

let stack: FakeAudioStack;
const timers = { set: () => 0, clear: () => undefined };

function answer(table: Record<string, (payload: Reply) => unknown>) {
  fake.answer('recording_device', () => ({ available: false }));
  fake.answer('recording_request', (args: Record<string, unknown>) => {
    const run = table[args.operation as string];
    if (!run) throw `no ${String(args.operation)}`;
    return run((args.payload ?? {}) as Reply);
  });
}

function props(change: Partial<ConversationRecorderProps> = {}): ConversationRecorderProps {
  return {
    voiceScope: { agent: 'ada' },
    contextKey: 'ada:ctx-1',
    recordingContextId: 'ctx-1',
    disabled: false,
    transport: recordingTransport(invoke),
    controllerOptions: { engine: () => new VoiceAudio(stack.env()), timers },
    ...change,
  };
}

async function settle() {
  await act(async () => {
    for (let i = 0; i < 30; i++) await Promise.resolve();
  });
}

const dialog = () => screen.getByRole('dialog', { name: 'Conversation recorder' });
const calls = (operation: string) => fake.callsOf('recording_request').filter((a) => a.operation === operation);

beforeEach(() => {
  fake.reset();
  clearRecordingMemory();
  stack = new FakeAudioStack(16_000);
});
afterEach(() => {
  cleanup();
  clearRecordingMemory();
});

describe('ConversationRecorder', () => {
  it('an Agent’s new request opens the panel with its title and room, and the start uses its id', async () => {
    answer({
      requests: () => ({ requests: [{ id: 'ask-1', title: 'Design review', room_id: 'room-2' }] }),
      list: () => ({ recordings: [] }),
      create: () => snapshot(),
      get: () => snapshot(),
    });
    render(<ConversationRecorder {...props()} />);
    await settle();
    expect(calls('requests')[0].payload).toEqual({ agent: 'ada', context_id: 'ctx-1' });
    expect(within(dialog()).getByText('Your Agent listens quietly. The transcript goes into the requested Room.')).toBeTruthy();
    expect((within(dialog()).getByLabelText('Title') as HTMLInputElement).value).toBe('Design review');
    fireEvent.click(within(dialog()).getByRole('checkbox'));
    fireEvent.click(within(dialog()).getByRole('button', { name: 'Start transcribing' }));
    await settle();
    expect(calls('create')[0].payload).toMatchObject({ request_id: 'ask-1', room_id: 'room-2', title: 'Design review', consent: true, context_id: 'ctx-1' });
    expect(within(dialog()).getByRole('status').textContent).toBe('Microphone on');
  });

  it('in an agent chat without a room the transcript goes to a private Room and room_id is null', async () => {
    answer({ requests: () => ({ requests: [] }), list: () => ({ recordings: [] }), create: () => snapshot(), get: () => snapshot() });
    render(<ConversationRecorder {...props()} />);
    fireEvent.click(screen.getByRole('button', { name: 'Record a conversation' }));
    await settle();
    expect(within(dialog()).getByText('Your Agent listens quietly. The transcript goes into a private Room with you and this Agent.')).toBeTruthy();
    const start = within(dialog()).getByRole('button', { name: 'Start transcribing' }) as HTMLButtonElement;
    expect(start.disabled).toBe(true);
    // The consent box wears the page's colours (dark mode too), not the engine's bare box.
    expect(within(dialog()).getByRole('checkbox').className.split(' ')).toEqual(expect.arrayContaining(['size-4', 'accent-[var(--color-primary)]']));
    fireEvent.click(within(dialog()).getByRole('checkbox'));
    fireEvent.click(start);
    await settle();
    expect(calls('create')[0].payload).toMatchObject({ room_id: null, recording_mode: 'off' });
  });

  it('records, stops and ends with the saved line; the room opens from the panel', async () => {
    let next = 0;
    let final: number | null = null;
    const current = () =>
      snapshot(
        { next_sequence: next, final_sequence: final, transcript: final === null ? [] : [{ id: 1, started_at_ms: 0, speaker: 'Ada', text: 'Hello' }] },
        final === null ? {} : { state: 'ended' },
      );
    answer({
      requests: () => ({ requests: [] }),
      list: () => ({ recordings: [] }),
      create: current,
      get: current,
      audio: (p) => ({ next_sequence: (next = (p.sequence as number) + 1) }),
      stop: (p) => ((final = p.final_sequence as number), current()),
    });
    const opened = vi.fn();
    window.addEventListener('corvane:open-recording-room', opened);
    render(<ConversationRecorder {...props()} />);
    fireEvent.click(screen.getByRole('button', { name: 'Record a conversation' }));
    await settle();
    fireEvent.click(within(dialog()).getByRole('checkbox'));
    fireEvent.click(within(dialog()).getByRole('button', { name: 'Start transcribing' }));
    await settle();
    for (let i = 0; i < 10; i++) stack.cores.at(-1)!.process(new Float32Array(1_600).fill(0.1), undefined);
    await settle();
    fireEvent.click(within(dialog()).getByRole('button', { name: 'Stop and save' }));
    await settle();
    expect(calls('audio').map((a) => (a.payload as Reply).sequence)).toEqual([0, 1]);
    expect(within(dialog()).getByRole('status').textContent).toBe('Microphone off · Saved content is in your Room');
    expect(within(dialog()).getByRole('list', { name: 'Live transcript' }).textContent).toBe('00:00Ada: Hello');
    fireEvent.click(within(dialog()).getByRole('button', { name: 'Open transcript in its Room' }));
    window.removeEventListener('corvane:open-recording-room', opened);
    expect((opened.mock.calls[0][0] as CustomEvent).detail).toBe('room-9');
  });

  it('with an unfinished recording listed, starting stays disabled and resuming is offered', async () => {
    answer({ requests: () => ({ requests: [] }), list: () => ({ recordings: [snapshot({ duration_ms: 3_903_000 })] }), get: () => snapshot() });
    render(<ConversationRecorder {...props()} />);
    fireEvent.click(screen.getByRole('button', { name: 'Record a conversation' }));
    await settle();
    fireEvent.click(within(dialog()).getByRole('checkbox'));
    expect((within(dialog()).getByRole('button', { name: 'Start transcribing' }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(within(dialog()).getByRole('button', { name: 'Resume saving: Weekly (65:03)' }));
    await settle();
    // Nothing of it is held on this page: only finishing is left.
    expect(within(dialog()).getByText(/No audio is buffered here/)).toBeTruthy();
    expect(within(dialog()).queryByRole('button', { name: 'Retry saving' })).toBeNull();
    expect(within(dialog()).getByRole('button', { name: 'Finish saved transcript…' })).toBeTruthy();
  });

  it('an expired session offers to retry, not only to discard', async () => {
    answer({
      requests: () => ({ requests: [] }),
      list: () => ({ recordings: [] }),
      create: () => snapshot(),
      get: () => snapshot(),
      audio: () => Promise.reject('session expired — sign in again'),
    });
    render(<ConversationRecorder {...props()} />);
    fireEvent.click(screen.getByRole('button', { name: 'Record a conversation' }));
    await settle();
    fireEvent.click(within(dialog()).getByRole('checkbox'));
    fireEvent.click(within(dialog()).getByRole('button', { name: 'Start transcribing' }));
    await settle();
    for (let i = 0; i < 5; i++) stack.cores.at(-1)!.process(new Float32Array(1_600), undefined);
    await settle();
    fireEvent.click(within(dialog()).getByRole('button', { name: 'Stop and save' }));
    await settle();
    expect(within(dialog()).getByText(/Sign in again/)).toBeTruthy();
    expect(within(dialog()).getByText('1 audio chunk waiting to transcribe.')).toBeTruthy();
    expect(within(dialog()).getByRole('button', { name: 'Retry saving' })).toBeTruthy();
  });

  it('a saved recording with an empty transcript offers neither opening nor download', async () => {
    answer({ requests: () => ({ requests: [] }), list: () => ({ recordings: [] }), create: () => snapshot() });
    stack.refuse = Object.assign(new Error('no device'), { name: 'NotFoundError' });
    fake.answer('recording_request', (args: Record<string, unknown>) =>
      args.operation === 'stop'
        ? snapshot({ final_sequence: 0, files: [{ kind: 'transcript', ref: 'f1' }] }, { state: 'ended' })
        : args.operation === 'list'
          ? { recordings: [] }
          : args.operation === 'requests'
            ? { requests: [] }
            : snapshot(),
    );
    render(<ConversationRecorder {...props()} />);
    fireEvent.click(screen.getByRole('button', { name: 'Record a conversation' }));
    await settle();
    fireEvent.click(within(dialog()).getByRole('checkbox'));
    fireEvent.click(within(dialog()).getByRole('button', { name: 'Start transcribing' }));
    await settle();
    expect(within(dialog()).getByRole('heading', { level: 2 }).textContent).toBe('Recording could not start');
    expect(within(dialog()).getByRole('status').textContent).toBe('Microphone off · No speech was recorded');
    expect(within(dialog()).queryByRole('button', { name: 'Open transcript in its Room' })).toBeNull();
    expect(within(dialog()).queryByRole('button', { name: /Transcript \(\.md\)/ })).toBeNull();
  });

  it('a room of people only disables the entry', () => {
    answer({ requests: () => ({ requests: [] }) });
    render(<ConversationRecorder {...props({ voiceScope: { room: 'room-1' }, contextKey: 'room-1', recordingContextId: null, speakers: [], disabled: true })} />);
    expect((screen.getByRole('button', { name: 'Record a conversation' }) as HTMLButtonElement).disabled).toBe(true);
  });

  it('a resume answered after the conversation changed leaves the new panel alone', async () => {
    let release: (v: Reply) => void = () => undefined;
    answer({ requests: () => ({ requests: [] }), list: () => ({ recordings: [snapshot()] }), get: () => new Promise<Reply>((r) => (release = r)) });
    const view = render(<ConversationRecorder {...props()} />);
    fireEvent.click(screen.getByRole('button', { name: 'Record a conversation' }));
    await settle();
    fireEvent.click(within(dialog()).getByRole('button', { name: /Resume saving/ }));
    await settle();
    view.rerender(<ConversationRecorder {...props({ contextKey: 'ada:ctx-2', recordingContextId: 'ctx-2' })} />);
    await settle();
    fireEvent.click(screen.getByRole('button', { name: 'Record a conversation' }));
    await settle();
    release(snapshot());
    await settle();
    expect(within(dialog()).getByRole('heading', { level: 2 }).textContent).toBe('Conversation recorder');
    expect(within(dialog()).queryByRole('status')).toBeNull();
  });

  it.each([
    ['a failing service is asked again every four seconds', () => Promise.reject('Connection interrupted. Pending audio is still on this device.'), 4],
    ['garbage is ignored and asked again', () => ({ requests: 'lots' }), 4],
    ['a silent service is never asked twice at once', () => fake.pending(), 1],
  ])('request polling: %s', async (_name, reply, polls) => {
    vi.useFakeTimers();
    try {
      answer({ requests: reply });
      render(<ConversationRecorder {...props()} />);
      for (let i = 0; i < 3; i++) await act(async () => void (await vi.advanceTimersByTimeAsync(4_000)));
      expect(calls('requests')).toHaveLength(polls);
      expect(screen.queryByRole('dialog')).toBeNull();
    } finally {
      vi.useRealTimers();
    }
  });

  it.each([
    [3_903_000, '65:03'],
    [5_000, '00:05'],
    [0, '00:00'],
  ])('a duration of %i ms shows as %s', (ms, text) => expect(formatDuration(ms)).toBe(text));
});
