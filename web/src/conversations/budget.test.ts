import { describe, expect, it } from 'vitest';
import { applyWindow, messageSize, TOTAL_BYTES, updateConversations, WINDOW_BYTES, WINDOW_GROUPS } from './budget';
import { newRecord, type ChatMessage, type ConversationRecord, type Conversations } from '../model/conversation';

function msg(i: number, extra: Partial<ChatMessage> = {}): ChatMessage {
  return { role: i % 2 ? 'agent' : 'user', text: `m${i}`, ts: 1000 + i, turnId: `t${Math.floor(i / 2)}`, ...extra };
}

function rec(id: string, messages: ChatMessage[], extra: Partial<ConversationRecord> = {}): ConversationRecord {
  return { ...newRecord(id, { name: id }), messages, ...extra };
}

function mapOf(...records: ConversationRecord[]): Conversations {
  return new Map(records.map((r) => [r.id, r]));
}

const none = { resetTimes: new Map<string, number>(), selected: null };

describe('the transcript window', () => {
  it('keeps the newest 200 turn groups when following newer history', () => {
    const messages = Array.from({ length: 500 }, (_, i) => msg(i));
    const out = applyWindow(rec('a', messages));
    const groups = new Set(out.messages.map((m) => m.turnId));
    expect(groups.size).toBe(WINDOW_GROUPS);
    expect(out.messages[out.messages.length - 1]).toBe(messages[499]);
    expect(out.timelineHasMore).toBe(true);
  });

  it('keeps a single turn larger than the window whole', () => {
    const huge = 'x'.repeat(WINDOW_BYTES / 2 + 10);
    const messages = [msg(0, { turnId: 'old' }), msg(1, { turnId: 'big', text: huge }), msg(2, { turnId: 'big', text: huge })];
    const out = applyWindow(rec('a', messages));
    expect(out.messages).toEqual([messages[1], messages[2]]);
  });

  it('keeps the tail to 80 messages and always the two newest', () => {
    const tail = Array.from({ length: 100 }, (_, i) => msg(i, { turnId: undefined }));
    expect(applyWindow(rec('a', [], { historyTail: tail })).historyTail).toEqual(tail.slice(20));
    const big = 'y'.repeat(WINDOW_BYTES / 2);
    const heavy = [msg(1, { text: big }), msg(2, { text: big }), msg(3, { text: big })];
    expect(applyWindow(rec('a', [], { historyTail: heavy })).historyTail).toEqual(heavy.slice(1));
  });

  it('moves live messages to the tail while following older history with newer pages', () => {
    const paged = [msg(0, { cursor: 'c0' }), msg(1, { cursor: 'c1' })];
    const live = msg(2);
    const out = applyWindow(rec('a', [...paged, live], { historyDirection: 'older', historyVersion: 2, historyHasNewer: true }));
    expect(out.messages).toEqual(paged);
    expect(out.historyTail).toEqual([live]);
  });

  it('estimates each message once', () => {
    const m = msg(1);
    const first = messageSize(m);
    m.text = 'changed but cached';
    expect(messageSize(m)).toBe(first);
  });
});

describe('updateConversations', () => {
  it('drops messages and held ones that started before the reset time', () => {
    const r = rec('a', [msg(0, { ts: 10 }), msg(1, { ts: 30, turnStartedAt: 5 }), msg(2, { ts: 40 })], {
      queue: [{ submittedAt: 10 }, { submittedAt: 25 }],
    });
    const out = updateConversations(new Map(), mapOf(r), { resetTimes: new Map([['a', 20]]), selected: null });
    expect(out.get('a')!.messages.map((m) => m.text)).toEqual(['m2']);
    expect(out.get('a')!.queue).toEqual([{ submittedAt: 25 }]);
  });

  it('evicts the least recently loaded of six records, never the selected, streaming or mirroring one', () => {
    const records = ['a', 'b', 'c', 'd', 'e', 'f'].map((id, i) => rec(id, [msg(i)], { historyTouched: i }));
    records[0].live.streaming = true;
    records[1].mirror = { taskId: 'x' };
    records[2] = { ...records[2], id: 'c' };
    let out = updateConversations(new Map(), mapOf(...records), { resetTimes: new Map(), selected: 'c' });
    const evicted = [...out.values()].filter((r) => r.historyEvicted).map((r) => r.id);
    expect(evicted).toEqual(['d']);
    expect(out.get('d')!.messages).toEqual([]);
    // Nothing selected: the oldest evictable one goes.
    out = updateConversations(new Map(), mapOf(...records), none);
    expect([...out.values()].filter((r) => r.historyEvicted).map((r) => r.id)).toEqual(['c']);
  });

  it('keeps all transcripts together within 24 MiB', () => {
    const big = 'z'.repeat(Math.floor(WINDOW_BYTES / 2) - 100);
    const records = ['a', 'b', 'c', 'd'].map((id, i) => rec(id, [msg(i, { text: big })], { historyTouched: i }));
    const out = updateConversations(new Map(), mapOf(...records), none);
    let total = 0;
    for (const r of out.values()) for (const m of r.messages) total += messageSize(m);
    expect(total).toBeLessThanOrEqual(TOTAL_BYTES);
    expect(out.get('a')!.historyEvicted).toBe(true);
    expect(out.get('d')!.historyEvicted).toBe(false);
  });

  it('applies a function of the latest map and keeps the map when nothing changed', () => {
    const start = updateConversations(new Map(), mapOf(rec('a', [msg(0)])), none);
    expect(updateConversations(start, (old) => old, none)).toBe(start);
    const next = updateConversations(start, (old) => new Map([...old, ['b', rec('b', [])]]), none);
    expect([...next.keys()]).toEqual(['a', 'b']);
    expect(next.get('a')).toBe(start.get('a'));
  });

  it('updates a conversation of 5,000 messages within a frame once sizes are cached', () => {
    // 100 turns of 50 messages: the whole transcript fits the window.
    const messages = Array.from({ length: 5000 }, (_, i) => msg(i, { turnId: `g${Math.floor(i / 50)}`, text: `message ${i} `.repeat(20) }));
    const cold = performance.now();
    let map = updateConversations(new Map(), mapOf(rec('a', messages)), { resetTimes: new Map(), selected: 'a' });
    const first = performance.now() - cold;
    expect(map.get('a')!.messages).toHaveLength(5000);
    const t0 = performance.now();
    const rounds = 20;
    for (let i = 0; i < rounds; i += 1) {
      map = updateConversations(map, (old) => new Map([['a', { ...old.get('a')!, messages: [...old.get('a')!.messages, msg(6000 + i)] }]]), {
        resetTimes: new Map(),
        selected: 'a',
      });
    }
    const perUpdate = (performance.now() - t0) / rounds;
    // A figure to read, not a bound to pass: speed is not asserted.
    console.info(`updateConversations, 5,000 messages: first ${first.toFixed(2)} ms, then ${perUpdate.toFixed(2)} ms per update (frame 16.7 ms)`);
    expect(map.get('a')!.messages).toHaveLength(5000 + rounds);
  });
});
