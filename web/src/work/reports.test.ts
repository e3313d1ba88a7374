import { beforeEach, describe, expect, it } from 'vitest';

import type { ChatMessage } from '../model/conversation';
import { fake, invoke } from '../test/fakeBridge';
import { ReportBook, replyMark, reportTurnFailure, sendUserReport, userReport, type ReportConversation } from './reports';

const facts = { clientVersion: '1.0+gabc', platform: 'linux', deviceId: 'dev-1' };
const m = (role: 'user' | 'agent', text: string, ts?: number, extra: Partial<ChatMessage> = {}): ChatMessage => ({ role, text, ts: ts as number, ...extra });
const conv = (over: Partial<ReportConversation> = {}): ReportConversation => ({
  agentId: 'https://c.example/a/ada',
  agent: 'ada',
  contextId: 'ctx-1',
  messages: [m('user', 'one', 1), m('agent', 'r1', 2), m('user', 'two', 3), m('agent', 'r2', 4, { state: 'failed', error: true })],
  historyTail: [m('agent', 'tail', 5), m('agent', 'tail2', 6)],
  ...over,
});
const failure = (prompt: string) => ({ prompt, errorText: 'boom', turnState: 'failed', steps: ['Reading'] });

beforeEach(() => fake.reset());

// The payloads of every report sent so far.
const sent = () => fake.callsOf('submit_report').map((args) => args.payload);

describe('automatic reports', () => {
  it('sends one report per context and prompt, also when failures arrive together', () => {
    const book = new ReportBook();
    fake.answer('submit_report', null);
    reportTurnFailure(invoke, book, conv(), failure('two'), facts);
    reportTurnFailure(invoke, book, conv(), failure('two'), facts);
    reportTurnFailure(invoke, book, conv({ contextId: 'ctx-2' }), failure('two'), facts);
    reportTurnFailure(invoke, book, conv({ contextId: null }), failure('two'), facts);
    reportTurnFailure(invoke, book, null, failure('three'), facts);
    expect(sent()).toHaveLength(3);
    expect(sent()[0]).toMatchObject({
      source: 'client_auto',
      context_id: 'ctx-1',
      is_error: true,
      user_note: null,
      client: {
        prompt: 'two',
        response: null,
        steps: ['Reading'],
        ui_error: 'boom',
        surface: 'native',
        history: [
          { role: 'user', text: 'one', ts: 1 },
          { role: 'agent', text: 'r1', ts: 2 },
          { role: 'user', text: 'two', ts: 3 },
          { role: 'agent', text: 'r2', ts: 4 },
        ],
      },
    });
    expect(book.autoKeys.has('::two')).toBe(true);
  });

  it('a failed automatic report keeps its key', async () => {
    const book = new ReportBook();
    fake.fail('submit_report', 'submit report: down');
    reportTurnFailure(invoke, book, conv(), failure('x'), facts);
    await fake.settled('submit_report');
    reportTurnFailure(invoke, book, conv(), failure('x'), facts);
    expect(invoke).toHaveBeenCalledTimes(1);
  });

  it('after the user reported a reply, its prompt is not reported automatically', async () => {
    const book = new ReportBook();
    fake.answer('submit_report', null);
    expect(await sendUserReport(invoke, book, conv(), 3, '  ', facts)).toBe(true);
    expect(book.isReported('https://c.example/a/ada', conv().messages[3]!)).toBe(true);
    reportTurnFailure(invoke, book, conv(), failure('two'), facts);
    expect(sent()).toHaveLength(1);
    expect(sent()[0]).toMatchObject({ source: 'user_report', user_note: null, turn_state: 'failed', is_error: true, client: { prompt: 'two', response: 'r2', response_ts: 4 } });
  });

  it('a failed user report marks nothing', async () => {
    const book = new ReportBook();
    fake.fail('submit_report', 'no');
    expect(await sendUserReport(invoke, book, conv(), 1, 'bad', facts)).toBe(false);
    expect(book.reportedReplies.size).toBe(0);
    expect(book.autoKeys.size).toBe(0);
  });
});

describe('user reports', () => {
  it.each([
    ['a reply after a user entry', 1, 'one', 2],
    ['the opening of the history tail', 4, null, 1],
    ['a reply after an agent entry', 5, null, 2],
  ])('%s', (_w, index, prompt, historyLength) => {
    const built = userReport(conv(), index, 'note ', facts)!;
    const client = built.payload.client as { prompt: unknown; history: unknown[] };
    expect(client.prompt).toBe(prompt);
    expect(client.history).toHaveLength(historyLength);
    expect(built.payload.user_note).toBe('note');
  });

  it('marks a reply without a time with an empty middle part', () => {
    expect(replyMark('a', m('agent', 'x'.repeat(100)))).toBe(`a::::${'x'.repeat(80)}`);
    expect(userReport(conv({ messages: [m('agent', 'hi')] }), 0, '', facts)!.payload).toMatchObject({ client: { response_ts: null, prompt: null } });
  });
});
