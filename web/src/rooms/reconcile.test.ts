// The reconciliation the router starts after the stream reconnects: answers
// that belong to an earlier sign-in or an earlier history never overwrite
// newer state.
import { describe, expect, it } from 'vitest';

import { newMirror, reconcileMirrors, type ReconcileHost } from '../conversations/mirror';
import { emptyLive, newRecord, type ConversationRecord, type Conversations } from '../model/conversation';

const A = 'https://c.example/a/ada';
const running = { turns: [{ agent: 'ada', state: 'working', text: 'newer', seq: 9, task_id: 't9' }] };

function host(initial: Partial<ConversationRecord>, during: { scope?: string; generation?: number }, when: 'query' | 'refresh') {
  let map: Conversations = new Map([[A, { ...newRecord(A, { name: 'Ada' }), mirror: { ...newMirror(), text: 'old', lastTextSeq: 1 }, ...initial }]]);
  let scope = 's1';
  let generation = 1;
  const change = () => {
    if (during.scope) scope = during.scope;
    if (during.generation) generation = during.generation;
  };
  const h: ReconcileHost & { map(): Conversations } = {
    invoke: (async () => {
      if (when === 'query') change();
      return running;
    }) as never,
    scope: () => scope,
    resetTime: () => 0,
    recordIdFor: () => A,
    applyRetentionCutoff: () => undefined,
    records: () => map,
    historyGeneration: () => generation,
    refreshHistory: async () => {
      if (when === 'refresh') change();
    },
    agentNameOf: () => 'ada',
    update: (fn) => void (map = fn(map)),
    map: () => map,
  };
  return h;
}

describe('reconciling mirrors after a reconnect', () => {
  it.each([
    ['the sign-in changed while the live turns were read', {}, { scope: 's2' }, 'query'],
    ['the sign-in changed while the histories were refreshed', {}, { scope: 's2' }, 'refresh'],
    ['the history was reset meanwhile', {}, { generation: 2 }, 'refresh'],
    ['the conversation streams its own turn', { live: { ...emptyLive(), streaming: true } }, {}, 'query'],
  ] as const)('leaves the mirror when %s', async (_name, initial, during, when) => {
    const h = host(initial, during, when);
    await reconcileMirrors(h);
    expect(h.map().get(A)!.mirror).toMatchObject({ text: 'old', lastTextSeq: 1 });
  });

  it('takes the newer turn otherwise', async () => {
    const h = host({}, {}, 'query');
    await reconcileMirrors(h);
    expect(h.map().get(A)!.mirror).toMatchObject({ text: 'newer', lastTextSeq: 9 });
    expect(h.map().get(A)!.mirrorTaskId).toBe('t9');
  });
});
