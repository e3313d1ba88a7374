// The sidebar's agent list beside a streaming reply: a drawn chunk replaces
// the agent's record (and the conversations' `row` function) but shows
// nothing new in its row, so no row draws again; a change of status does.
import { act, cleanup, render, screen } from '@testing-library/react';
import { useMemo, type ReactElement } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';

import type { RowState } from '../roster/availability';
import { AgentList } from '../roster/AgentList';
import type { AgentItem } from '../roster/merge';
import { useSteadyRows } from './steadyRows';

afterEach(cleanup);

vi.mock('../components/ui/tooltip', () => ({ Tooltip: ({ children }: { children: ReactElement }) => children }));

interface Rec {
  streaming: boolean;
  text: string;
}

const items: AgentItem[] = Array.from({ length: 5 }, (_, i) => ({ id: `a${i}`, name: `Agent ${i}`, fleetName: `a${i}`, online: true, kind: 'fleet' }));

const stateOf = (r: Rec | undefined, connecting = false): RowState =>
  ({
    availability: { kind: 'available', reason: 'active', label: 'Active now', banner: null },
    status: connecting
      ? { state: 'connecting', sentence: 'Connecting', mood: 'calm' }
      : r?.streaming
        ? { state: 'working', sentence: 'Working', mood: 'busy' }
        : { state: 'free', sentence: 'Free', mood: 'calm' },
  }) as RowState;

const yes = () => true;
// What every row reads besides its record: the same in these cases.
const INPUTS = {};
// The rows whose state was worked out.
const asked: string[] = [];
const nothing = () => {};

interface HarnessProps {
  records: Map<string, Rec>;
  unread: Record<string, number>;
  drawn: string[];
  connecting?: string | null;
}

function Harness({ records, unread, drawn, connecting = null }: HarnessProps) {
  // A new function whenever the records or the connecting agent change, as the conversations' is.
  const row = useMemo(
    () => (item: AgentItem) => {
      asked.push(item.id);
      return stateOf(records.get(item.id), connecting === item.id);
    },
    [records, connecting],
  );
  const rows = useSteadyRows(items, row, INPUTS, records as never, unread, connecting);
  const steadyRow = rows.row;
  const counted = useMemo(
    () => (item: AgentItem) => {
      drawn.push(item.id);
      return steadyRow(item);
    },
    [steadyRow, drawn],
  );
  return (
    <AgentList
      items={items}
      selected={null}
      collapsed={false}
      signedIn
      modifier="Ctrl"
      unread={rows.unread}
      hasConversation={rows.hasConversation}
      row={counted}
      hasComputer={yes}
      onOpen={nothing}
      onHover={nothing}
      onForget={nothing}
    />
  );
}

const label = (id: string) =>
  screen
    .getAllByTestId('agent-row')
    .find((b) => b.dataset.agentId === id)!
    .getAttribute('aria-label');

describe('the sidebar rows beside a streaming reply', () => {
  it('do not draw again for chunks, and draw again when a status, a conversation or a badge changes', () => {
    const drawn: string[] = [];
    let records = new Map<string, Rec>([['a1', { streaming: true, text: '' }]]);
    const view = render(<Harness records={records} unread={{}} drawn={drawn} />);
    // Each row reads its state, and so does the sheet of faces the rows share.
    expect([...new Set(drawn)].sort()).toEqual(items.map((i) => i.id).sort());
    expect(label('a1')).toContain('Working');

    drawn.length = 0;
    asked.length = 0;
    for (let i = 0; i < 50; i++) {
      records = new Map(records).set('a1', { streaming: true, text: 'x'.repeat(i) });
      act(() => view.rerender(<Harness records={records} unread={{}} drawn={drawn} />));
    }
    expect(drawn).toEqual([]);
    // A chunk costs the streaming agent's row, not the roster.
    expect(new Set(asked)).toEqual(new Set(['a1']));
    expect(asked.length).toBeLessThanOrEqual(50 * 2);

    records = new Map(records).set('a1', { streaming: false, text: 'done' });
    act(() => view.rerender(<Harness records={records} unread={{}} drawn={drawn} />));
    expect(label('a1')).toContain('Free');
    expect(drawn).toContain('a1');

    drawn.length = 0;
    act(() => view.rerender(<Harness records={records} unread={{ a2: 3 }} drawn={drawn} />));
    expect(label('a2')).toContain('3 unread');

    drawn.length = 0;
    records = new Map(records).set('a3', { streaming: false, text: '' });
    act(() => view.rerender(<Harness records={records} unread={{ a2: 3 }} drawn={drawn} />));
    expect(drawn).toContain('a3');
  });

  it('work out only the rows of the agents that start and stop connecting', () => {
    const drawn: string[] = [];
    const records = new Map<string, Rec>();
    const view = render(<Harness records={records} unread={{}} drawn={drawn} />);
    asked.length = 0;
    act(() => view.rerender(<Harness records={records} unread={{}} drawn={drawn} connecting="a2" />));
    expect(label('a2')).toContain('Connecting');
    expect(new Set(asked)).toEqual(new Set(['a2']));
    asked.length = 0;
    act(() => view.rerender(<Harness records={records} unread={{}} drawn={drawn} connecting="a4" />));
    expect(label('a2')).toContain('Free');
    expect(label('a4')).toContain('Connecting');
    expect(new Set(asked)).toEqual(new Set(['a2', 'a4']));
  });
});
