import { act, cleanup, renderHook } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';

import {
  emptyFeed,
  FEED_MAX_FINISHED,
  FEED_MAX_MESSAGES,
  feedView,
  PARTIAL_PRUNE_MS,
  reduceFeed,
  REVIEW_UNAVAILABLE,
  TRANSCRIPT_EVENT,
  useTranscriptFeed,
  type FeedState,
} from './transcriptFeed';

const R = 'room-1';

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

function message(id: number, version: number, extra: Record<string, unknown> = {}) {
  return {
    type: 'room.message',
    id,
    conversation_id: R,
    ts: 1,
    meta: { live_transcript: { version, segments: [] }, source: { session_id: 's', source_utterance_id: `u${id}` } },
    ...extra,
  };
}

const partial = (utterance: string, revision: number, text: string, ts = 100) => ({
  type: 'room.transcript.partial',
  room_id: R,
  session_id: 's',
  utterance_id: utterance,
  revision,
  speaker: 'Ada',
  text,
  ts,
});

const run = (events: unknown[], from: FeedState = emptyFeed()) => events.reduce<FeedState>((s, e) => reduceFeed(s, e, R), from);

describe('transcript feed', () => {
  it('keeps transcript messages of its room only, newest version winning', () => {
    const s = run([
      message(1, 2),
      message(1, 1),
      { ...message(2, 1), conversation_id: 'other' },
      { type: 'room.message', id: 3, conversation_id: R, text: 'plain' },
      { type: 'room.message', conversation_id: R, meta: { live_transcript: { version: 1, segments: [] } } },
    ]);
    expect(s.messages.map((m) => [m.id, (m.meta as { live_transcript: { version: number } }).live_transcript.version])).toEqual([[1, 2]]);
    const replaced = run([message(1, 3)], s);
    expect(feedView(replaced, R).events[0]).toMatchObject({ id: 1, meta: { live_transcript: { version: 3 } } });
  });

  it('a revised message with a higher version replaces and clears the gap notice; a lower one is ignored', () => {
    const s = run([message(1, 2), { type: 'room.transcript.gap', room_id: R, message: 'Some words were missed' }]);
    expect(s.notice).toBe('Some words were missed');
    const lower = run([{ type: 'room.transcript.revised', room_id: R, event: message(1, 1) }], s);
    expect(lower.messages[0]).toBe(s.messages[0]);
    const higher = run([{ type: 'room.transcript.revised', room_id: R, event: message(1, 5) }], s);
    expect(higher.notice).toBeNull();
    expect(higher.messages[0]).toMatchObject({ meta: { live_transcript: { version: 5 } } });
  });

  it('shows the review notice when review is unavailable', () => {
    expect(run([{ type: 'room.transcript.review', room_id: R, state: 'unavailable' }]).notice).toBe(REVIEW_UNAVAILABLE);
    expect(run([{ type: 'room.transcript.review', room_id: R, state: 'ok' }]).notice).toBeNull();
  });

  it('keeps the latest 200 messages', () => {
    const s = run(Array.from({ length: FEED_MAX_MESSAGES + 1 }, (_, i) => message(i + 1, 1)));
    expect(s.messages).toHaveLength(FEED_MAX_MESSAGES);
    expect(s.messages[0].id).toBe(2);
  });

  it('partials follow their revisions, sorted by time', () => {
    const s = run([partial('b', 1, 'later', 200), partial('a', 2, 'hello wor', 100), partial('a', 1, 'hel', 100)]);
    expect(feedView(s, R).partials.map((p) => [p.key, p.text])).toEqual([
      ['s:a', 'hello wor'],
      ['s:b', 'later'],
    ]);
  });

  it('a finished utterance never shows again, even with a later revision', () => {
    const s = run([partial('u7', 1, 'almost'), message(7, 1), partial('u7', 9, 'late')]);
    expect(s.partials.size).toBe(0);
  });

  it('an empty partial removes the shown one and blocks later partials', () => {
    const s = run([partial('a', 1, 'hi'), partial('a', 2, ''), partial('a', 3, 'again')]);
    expect(s.partials.size).toBe(0);
  });

  it('remembers the latest 1,000 finished utterances', () => {
    const s = run(Array.from({ length: FEED_MAX_FINISHED + 1 }, (_, i) => partial(`u${i}`, 1, '')));
    expect(s.finished).toHaveLength(FEED_MAX_FINISHED);
    const next = run([partial('u0', 2, 'forgotten'), partial('u1', 2, 'still finished')], s);
    expect([...next.partials.keys()]).toEqual(['s:u0']);
  });

  it('gives back the same state for what it does not handle', () => {
    const s = run([message(1, 1)]);
    expect(run([{ type: 'room.turn.start', room_id: R }, null, 'x', { ...partial('a', 1, 'x'), room_id: 'other' }], s)).toBe(s);
  });
});

describe('useTranscriptFeed', () => {
  it('listens to the page events of its room and drops partials 30 s old at the next tick', () => {
    vi.useFakeTimers();
    vi.setSystemTime(100_000);
    const { result } = renderHook(() => useTranscriptFeed(R));
    act(() => {
      window.dispatchEvent(new CustomEvent(TRANSCRIPT_EVENT, { detail: partial('a', 1, 'fresh', 100) }));
      window.dispatchEvent(new CustomEvent(TRANSCRIPT_EVENT, { detail: partial('b', 1, 'old', 60) }));
    });
    expect(result.current.partials.map((p) => p.text)).toEqual(['old', 'fresh']);
    act(() => void vi.advanceTimersByTime(PARTIAL_PRUNE_MS));
    expect(result.current.partials.map((p) => p.text)).toEqual(['fresh']);
    act(() => void vi.advanceTimersByTime(PARTIAL_PRUNE_MS));
    expect(result.current.partials).toEqual([]);
  });
});
