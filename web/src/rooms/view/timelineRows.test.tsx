// The room draws a message once: a live turn streaming in, a new message and
// the root's fresh callbacks on every render leave the rows already drawn
// alone. Bodies are counted where they are drawn.
import { act, cleanup, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../../bridge', () => import('../../test/fakeBridge'));
const drawn = vi.hoisted(() => new Map<string, number>());
vi.mock('../../messages/markdown/Markdown', () => ({
  preloadMarkdown: () => undefined,
  Markdown: ({ text }: { text: string }) => {
    drawn.set(text, (drawn.get(text) ?? 0) + 1);
    return <div>{text}</div>;
  },
}));

import { fake } from '../../test/fakeBridge';
import { emptyRecord, newTurn, type RoomLiveRecord } from '../roomLive';
import { RoomView, type RoomViewProps } from './RoomView';

const msg = (id: number) => ({ id, ts: 1_700_000_000 + id, role: 'agent', from_id: 'a', from_agent: 'Ada', text: `m${id}` });
const first = Array.from({ length: 5 }, (_, i) => msg(i + 1));
const roster: RoomViewProps['roster'] = [];

/** The root's props: new callbacks on every render, as an inline root makes them. */
function props(live: RoomLiveRecord | undefined): RoomViewProps {
  return {
    roomId: 'r1',
    phone: false,
    roster,
    live,
    typing: null,
    clearLive: () => undefined,
    drainFinals: () => undefined,
    closed: () => undefined,
    changed: () => undefined,
    openApp: () => undefined,
    toast: () => undefined,
  };
}

beforeEach(() => {
  fake.reset();
  fake.otherwise(null);
  fake.answers({
    get_room: { room: { id: 'r1', title: 'Launch', members: [{ id: 'a', kind: 'agent', display: 'Ada' }] }, self_member_id: 'me' },
    get_room_messages: { messages: first, has_more: false },
  });
  drawn.clear();
});
afterEach(cleanup);

describe('rows of the room timeline', () => {
  it('a streaming live turn and a delivered message draw only what is new', async () => {
    const { rerender } = render(<RoomView {...props(undefined)} />);
    await screen.findByText('m5');
    const once = new Map(drawn);
    const turn = newTurn(3, 'a', 'Ada');
    for (const text of ['S', 'So', 'So it']) {
      const live = { ...emptyRecord(), live: new Map([['3:a', { ...turn, text }]]), speaker: turn };
      rerender(<RoomView {...props(live)} />);
    }
    const delivered = { ...emptyRecord(), finals: [msg(6)] } as unknown as RoomLiveRecord;
    await act(async () => rerender(<RoomView {...props(delivered)} />));
    await screen.findByText('m6');
    for (const m of first) expect([m.text, drawn.get(m.text)]).toEqual([m.text, once.get(m.text)]);
  });
});
