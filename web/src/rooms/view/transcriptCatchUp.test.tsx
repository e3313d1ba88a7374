import { act, cleanup, fireEvent, render, renderHook, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { fake, invoke } from '../../test/fakeBridge';
import { catchUp, CATCH_UP_READS, TRANSCRIPT_EVENT, useTranscriptFeed } from './transcriptFeed';
import { HISTORY_UNAVAILABLE, TranscriptDocumentView } from './TranscriptViews';

const R = 'room-1';

const doc = (version: number, extra: Record<string, unknown> = {}) => ({
  version,
  state: 'uncertain',
  segments: [{ id: 'g1', speaker: 'Ada', text: 'We ship friday', attribution: 'tentative', locked: [] }],
  ...extra,
});
const message = (id: number, version: number) => ({ id, conversation_id: R, ts: 1, meta: { live_transcript: doc(version) } });

beforeEach(() => fake.reset());
afterEach(() => cleanup());

describe('catch-up', () => {
  it('reads after the cursor, keeps reading while there is more, and stops at twenty reads', async () => {
    let read = 0;
    fake.answer('transcript_request', () => ({ events: [message(++read, 1)], partials: [], cursor: read * 10, has_more: true }));
    const applied: unknown[] = [];
    const cursor = { value: 0 };
    await catchUp(
      R,
      invoke,
      cursor,
      () => true,
      (e) => applied.push(e),
    );
    const paths = fake.callsOf('transcript_request').map((a) => a.path);
    expect(paths).toHaveLength(CATCH_UP_READS);
    expect(paths.slice(0, 3)).toEqual(['live?after_revision=0', 'live?after_revision=10', 'live?after_revision=20']);
    expect(cursor.value).toBe(200);
    expect(applied[0]).toMatchObject({ type: 'room.message', id: 1 });
  });

  it.each([
    ['a failing read', () => Promise.reject('Transcript connection interrupted')],
    ['garbage', () => 'not an object'],
  ])('%s ends it quietly and keeps the cursor', async (_name, answer) => {
    fake.answer('transcript_request', answer);
    const cursor = { value: 7 };
    await catchUp(
      R,
      invoke,
      cursor,
      () => true,
      () => undefined,
    );
    expect(fake.callsOf('transcript_request')).toHaveLength(1);
    expect(cursor.value).toBe(7);
  });

  it('a cursor that goes back is not taken', async () => {
    fake.answer('transcript_request', () => ({ events: [], partials: [], cursor: 3, has_more: false }));
    const cursor = { value: 9 };
    await catchUp(
      R,
      invoke,
      cursor,
      () => true,
      () => undefined,
    );
    expect(cursor.value).toBe(9);
  });

  it('the feed catches up when it starts and on focus, and shows what was read', async () => {
    fake.answerInTurn(
      'transcript_request',
      { events: [message(5, 2)], partials: [{ session_id: 's', utterance_id: 'u9', revision: 1, speaker: 'Bo', text: 'so far', ts: Date.now() / 1000 }], cursor: 4, has_more: false },
      { events: [], partials: [], cursor: 6, has_more: false },
    );
    const { result } = renderHook(() => useTranscriptFeed(R, window, invoke));
    await waitFor(() => expect(result.current.events.map((m) => m.id)).toEqual([5]));
    expect(result.current.partials.map((p) => p.text)).toEqual(['so far']);
    act(() => void window.dispatchEvent(new Event('focus')));
    await waitFor(() => expect(fake.callsOf('transcript_request').map((a) => a.path)).toEqual(['live?after_revision=0', 'live?after_revision=4']));
  });
  it('a silent service holds one catch-up; more triggers start no second one', async () => {
    fake.answer('transcript_request', () => fake.pending());
    renderHook(() => useTranscriptFeed(R, window, invoke));
    act(() => {
      window.dispatchEvent(new Event('focus'));
      window.dispatchEvent(new Event('online'));
    });
    await act(async () => undefined);
    expect(fake.callsOf('transcript_request')).toHaveLength(1);
  });
});

describe('TranscriptDocumentView', () => {
  it('shows segments, the tentative speaker and the footer', () => {
    render(<TranscriptDocumentView roomId={R} messageId={5} doc={doc(3)} invoke={invoke} />);
    expect(screen.getByText('Ada?')).toBeTruthy();
    expect(screen.getByText('Review suggestions · revision 3')).toBeTruthy();
  });

  it('an editor opened at version 4 sends version 4 and only what changed, then the room hears of the revision', async () => {
    const revised = message(5, 6);
    fake.answer('transcript_request', () => ({ event: revised }));
    const heard: unknown[] = [];
    const listener = (e: Event) => heard.push((e as CustomEvent).detail);
    window.addEventListener(TRANSCRIPT_EVENT, listener);
    const view = render(<TranscriptDocumentView roomId={R} messageId={5} doc={doc(4)} invoke={invoke} />);
    fireEvent.click(screen.getByRole('button', { name: 'Correct' }));
    view.rerender(<TranscriptDocumentView roomId={R} messageId={5} doc={doc(5)} invoke={invoke} />);
    fireEvent.change(screen.getByLabelText('Segment text'), { target: { value: 'We ship Friday' } });
    fireEvent.click(screen.getByRole('button', { name: 'Save correction' }));
    await waitFor(() => expect(heard).toHaveLength(1));
    window.removeEventListener(TRANSCRIPT_EVENT, listener);
    expect(fake.callsOf('transcript_request')[0]).toEqual({ roomId: R, path: '5', body: { version: 4, segment_id: 'g1', text: 'We ship Friday' } });
    expect(heard[0]).toEqual({ type: 'room.transcript.revised', room_id: R, event: revised });
    expect(screen.queryByLabelText('Segment text')).toBeNull();
  });

  it('accepting a suggestion sends the current version; a refusal shows its text', async () => {
    fake.fail('transcript_request', 'Access changed: Not a member');
    render(<TranscriptDocumentView roomId={R} messageId={5} doc={doc(7, { suggestions: [{ segment_id: 'g1', field: 'speaker', value: 'Bo', reason: 'voice match' }] })} invoke={invoke} />);
    expect(screen.getByText('Suggested speaker: Bo')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Accept correction' }));
    expect((await screen.findByRole('alert')).textContent).toBe('Access changed: Not a member');
    expect(fake.callsOf('transcript_request')[0].body).toEqual({ version: 7, segment_id: 'g1', speaker: 'Bo' });
  });

  it('the history lists revisions, and a failed read says it is unavailable', async () => {
    fake.answerInTurn('transcript_request', { revisions: [{ revision: 2, reason: 'person', document: { segments: [{ id: 'g1', speaker: 'Ada', text: 'Old words' }] } }] }, () =>
      Promise.reject('Invalid transcript response'),
    );
    render(<TranscriptDocumentView roomId={R} messageId={5} doc={doc(3)} invoke={invoke} />);
    fireEvent.click(screen.getByRole('button', { name: 'History' }));
    expect(await screen.findByText('Revision 2 · person')).toBeTruthy();
    expect(screen.getByText('Ada: Old words')).toBeTruthy();
    expect(fake.callsOf('transcript_request')[0]).toEqual({ roomId: R, path: '5/history', body: null });
    fireEvent.click(screen.getByRole('button', { name: 'History' }));
    fireEvent.click(screen.getByRole('button', { name: 'History' }));
    expect(await screen.findByText(HISTORY_UNAVAILABLE)).toBeTruthy();
  });
});
