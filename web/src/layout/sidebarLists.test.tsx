// The sidebar's long lists: a thousand agents and ten thousand rooms draw a
// screenful of rows, the keyboard reaches every row of either list, and Tab
// leaves the agents for the rooms in one step.
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import type { ReactElement } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';

import type { RowState } from '../roster/availability';
import { RoomsSection } from '../rooms/list/RoomsSection';
import { AgentList } from '../roster/AgentList';
import type { AgentItem } from '../roster/merge';

afterEach(cleanup);

// The rows' hints open on focus; what they say is tested beside the rows.
vi.mock('../components/ui/tooltip', () => ({ Tooltip: ({ children }: { children: ReactElement }) => children }));

const free: RowState = {
  availability: { kind: 'available', reason: 'active', label: 'Active now', banner: null },
  status: { state: 'free', sentence: 'Free', mood: 'calm' },
};

const agents = (n: number): AgentItem[] =>
  Array.from({ length: n }, (_, i) => ({ id: `https://c.example/a/agent-${i}`, name: `Agent ${String(i).padStart(4, '0')}`, fleetName: `agent-${i}`, online: true, kind: 'fleet' }));
const rooms = (n: number) => Array.from({ length: n }, (_, i) => ({ id: `room-${i}`, title: `Room ${i}`, members: [] }));

/** Few enough rows that a window of the sidebar's height holds them. */
const SCREENFUL = 60;

function Sidebar({ agentCount, roomCount, selected = null, onOpen = vi.fn() }: { agentCount: number; roomCount: number; selected?: string | null; onOpen?: (item: AgentItem) => void }) {
  return (
    <div>
      <AgentList
        items={agents(agentCount)}
        selected={selected}
        collapsed={false}
        signedIn
        modifier="Ctrl"
        unread={{}}
        hasConversation={() => false}
        row={() => free}
        hasComputer={() => true}
        onOpen={onOpen}
        onHover={vi.fn()}
        onForget={vi.fn()}
      />
      <RoomsSection
        rooms={rooms(roomCount)}
        error={null}
        includeArchived={false}
        onIncludeArchived={vi.fn()}
        onNewRoom={vi.fn()}
        live={new Map()}
        unread={{}}
        openRoom={null}
        collapsed={false}
        onOpen={vi.fn()}
      />
    </div>
  );
}

const agentRows = () => screen.queryAllByTestId('agent-row');
const roomRows = () => screen.queryAllByTestId('room-row');
const focusedAgent = () => (document.activeElement as HTMLElement | null)?.getAttribute('data-agent-id');
const key = (k: string) => fireEvent.keyDown(document.activeElement!, { key: k });

describe('the sidebar with a large roster and many rooms', () => {
  it.each([
    { agentCount: 1000, roomCount: 0 },
    { agentCount: 0, roomCount: 10_000 },
    { agentCount: 1000, roomCount: 100_000 },
  ])('$agentCount agents and $roomCount rooms draw a screenful of rows', ({ agentCount, roomCount }) => {
    const { container } = render(<Sidebar agentCount={agentCount} roomCount={roomCount} />);
    expect(agentRows().length).toBeLessThanOrEqual(SCREENFUL);
    expect(roomRows().length).toBeLessThanOrEqual(SCREENFUL);
    expect(container.querySelectorAll('*').length).toBeLessThan(2000);
    // Every row counts for assistive technology, drawn or not.
    const first = (agentCount > 0 ? agentRows() : roomRows())[0].closest('li')!;
    expect(first.getAttribute('aria-setsize')).toBe(String(agentCount || roomCount));
    expect(first.getAttribute('aria-posinset')).toBe('1');
  });

  it('a small list draws every row', () => {
    render(<Sidebar agentCount={7} roomCount={3} />);
    expect(agentRows()).toHaveLength(7);
    expect(roomRows()).toHaveLength(3);
  });

  it('the keys move through all thousand agents, and the row reached opens', () => {
    const onOpen = vi.fn();
    render(<Sidebar agentCount={1000} roomCount={10} onOpen={onOpen} />);
    act(() => agentRows()[0].focus());
    // Row by row past the first window, then a page at a time to the end.
    for (let i = 1; i <= 40; i++) {
      key('ArrowDown');
      expect(focusedAgent()).toBe(`https://c.example/a/agent-${i}`);
    }
    for (let i = 50; i < 1000; i += 10) {
      key('PageDown');
      expect(focusedAgent()).toBe(`https://c.example/a/agent-${i}`);
    }
    key('PageDown');
    expect(focusedAgent()).toBe('https://c.example/a/agent-999');
    // Past the end it stays on the last row; the window stays small all along.
    key('ArrowDown');
    expect(focusedAgent()).toBe('https://c.example/a/agent-999');
    expect(agentRows().length).toBeLessThanOrEqual(SCREENFUL + 1);
    fireEvent.click(document.activeElement!);
    expect(onOpen).toHaveBeenCalledWith(expect.objectContaining({ id: 'https://c.example/a/agent-999' }));
  }, 120_000);

  it.each([
    { keys: ['End'], at: 999 },
    { keys: ['End', 'Home'], at: 0 },
    { keys: ['PageDown', 'PageDown'], at: 20 },
    { keys: ['End', 'PageUp', 'ArrowUp'], at: 988 },
    { keys: ['ArrowUp'], at: 0 },
  ])('$keys reach agent $at', ({ keys, at }) => {
    render(<Sidebar agentCount={1000} roomCount={0} />);
    act(() => agentRows()[0].focus());
    for (const k of keys) key(k);
    expect(focusedAgent()).toBe(`https://c.example/a/agent-${at}`);
  });

  it('the keys move through all ten thousand rooms', () => {
    render(<Sidebar agentCount={0} roomCount={10_000} />);
    act(() => roomRows()[0].focus());
    key('End');
    expect(document.activeElement?.getAttribute('data-agent-drop')).toBe('room:room-9999');
    key('ArrowUp');
    expect(document.activeElement?.getAttribute('data-agent-drop')).toBe('room:room-9998');
    expect(roomRows().length).toBeLessThanOrEqual(SCREENFUL + 1);
  });

  it('the agents are one Tab stop that enters at the selected agent, and the next Tab reaches the rooms', async () => {
    const user = userEvent.setup();
    render(<Sidebar agentCount={300} roomCount={5} selected="https://c.example/a/agent-2" />);
    await user.tab();
    expect(focusedAgent()).toBe('https://c.example/a/agent-2');
    await user.tab();
    expect(document.activeElement?.getAttribute('aria-label')).toBe('Show archived Rooms');
    await user.tab();
    await user.tab();
    expect(document.activeElement?.getAttribute('data-agent-drop')).toBe('room:room-0');
    // Back into the agents: at the row the keys last reached.
    await user.tab({ shift: true });
    await user.tab({ shift: true });
    await user.tab({ shift: true });
    expect(focusedAgent()).toBe('https://c.example/a/agent-2');
    key('ArrowDown');
    await user.tab();
    await user.tab({ shift: true });
    expect(focusedAgent()).toBe('https://c.example/a/agent-3');
  });
});
