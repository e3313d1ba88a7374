import { cleanup, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';

import { newRecord, type Conversations } from '../model/conversation';
import type { AgentItem } from '../roster/merge';
import { agentEntries } from './agentEntries';
import { CommandMenu } from './CommandMenu';

const ada: AgentItem = { id: 'https://c.example/a/ada', name: 'Ada', fleetName: 'ada', online: true, kind: 'fleet' };
const bob: AgentItem = { id: 'https://c.example/a/bob', name: 'Bob', fleetName: 'bob', online: true, kind: 'fleet' };
const saved: AgentItem = { id: 'https://elsewhere.example/agent', name: 'Scout', online: null, kind: 'saved' };
const items = [ada, bob, saved];

function records(...ids: Array<[string, string | undefined]>): Conversations {
  return new Map(ids.map(([id, card]) => [id, newRecord(id, card === undefined ? {} : { name: card })]));
}

const view = (entries: ReturnType<typeof agentEntries>) => entries.map((e) => [e.label, e.hint]);

describe('agent entries of the command menu', () => {
  it('offers every agent but the open one, and disconnecting the open one by its card name', () => {
    const open = vi.fn();
    const close = vi.fn();
    const entries = agentEntries(items, ada.id, records([ada.id, 'Ada (card)'], [saved.id, 'Scout']), open, close);
    expect(view(entries)).toEqual([
      ['Talk to Bob', 'connects'],
      ['Talk to Scout', 'Agent'],
      ['Disconnect Ada (card)', ''],
    ]);
    entries[1].run();
    expect(open).toHaveBeenCalledWith(saved);
    entries[2].run();
    expect(close).toHaveBeenCalledWith(ada.id);
  });

  it('without an open agent there is nothing to disconnect', () => {
    expect(view(agentEntries(items, null, records([bob.id, 'Bob']), vi.fn(), vi.fn()))).toEqual([
      ['Talk to Ada', 'connects'],
      ['Talk to Bob', 'Agent'],
      ['Talk to Scout', 'connects'],
    ]);
  });

  it.each<[string, string | undefined, string]>([
    ['an empty card name falls back to the list name', '  ', 'Disconnect Bob'],
    ['a card without a name falls back to the list name', undefined, 'Disconnect Bob'],
  ])('%s', (_name, card, label) => {
    const entries = agentEntries(items, bob.id, records([bob.id, card]), vi.fn(), vi.fn());
    expect(entries.at(-1)!.label).toBe(label);
  });

  it('ids stay unique when two agents share a name', () => {
    const twin: AgentItem = { ...saved, id: 'https://twin.example/agent', name: 'Ada' };
    const ids = agentEntries([ada, twin], null, new Map(), vi.fn(), vi.fn()).map((e) => e.id);
    expect(new Set(ids).size).toBe(2);
  });
});

describe('the command menu with agent entries', () => {
  beforeAll(() => {
    Element.prototype.scrollIntoView ??= () => undefined;
    globalThis.ResizeObserver ??= class {
      observe() {}
      unobserve() {}
      disconnect() {}
    } as unknown as typeof ResizeObserver;
  });
  afterEach(cleanup);

  it('lists the entries in place of the roster, runs the chosen one and closes', async () => {
    const user = userEvent.setup();
    const open = vi.fn();
    const close = vi.fn();
    const onOpenChange = vi.fn();
    render(<CommandMenu open onOpenChange={onOpenChange} agents={[]} onOpenAgent={vi.fn()} agentEntries={agentEntries(items, ada.id, records([ada.id, 'Ada']), open, close)} />);
    const dialog = screen.getByRole('dialog');
    const options = within(dialog)
      .getAllByRole('option')
      .map((o) => o.textContent);
    expect(options).toEqual(['Talk to Bobconnects', 'Talk to Scoutconnects', 'Disconnect Ada']);

    await user.click(within(dialog).getByRole('option', { name: /Disconnect Ada/ }));
    expect(close).toHaveBeenCalledWith(ada.id);
    expect(onOpenChange).toHaveBeenCalledWith(false);
    expect(open).not.toHaveBeenCalled();
  });

  it('finds an entry by its label', async () => {
    const user = userEvent.setup();
    const open = vi.fn();
    render(<CommandMenu open onOpenChange={vi.fn()} agents={[]} onOpenAgent={vi.fn()} agentEntries={agentEntries(items, null, new Map(), open, vi.fn())} />);
    await user.type(screen.getByPlaceholderText('Find anything'), 'scout');
    expect(screen.getAllByRole('option').map((o) => o.textContent)).toEqual(['Talk to Scoutconnects']);
    await user.keyboard('{Enter}');
    expect(open).toHaveBeenCalledWith(saved);
  });
});

describe('searching agent entries', () => {
  afterEach(cleanup);
  beforeAll(() => void (Element.prototype.scrollIntoView ??= () => undefined));

  it('matches labels, not the agents’ addresses', async () => {
    const user = userEvent.setup();
    render(<CommandMenu open onOpenChange={vi.fn()} agents={[]} onOpenAgent={vi.fn()} agentEntries={agentEntries([ada, bob], null, new Map(), vi.fn(), vi.fn())} />);
    await user.type(screen.getByPlaceholderText('Find anything'), 'example');
    expect(screen.queryAllByRole('option')).toHaveLength(0);
  });

  it('keeps two agents of one name apart', async () => {
    const user = userEvent.setup();
    const open = vi.fn();
    const twin: AgentItem = { ...saved, id: 'https://twin.example/agent', name: 'Ada' };
    render(<CommandMenu open onOpenChange={vi.fn()} agents={[]} onOpenAgent={vi.fn()} agentEntries={agentEntries([ada, bob, twin], null, new Map(), open, vi.fn())} />);
    await user.type(screen.getByPlaceholderText('Find anything'), 'talk to ada');
    expect(screen.getAllByRole('option')).toHaveLength(2);
    await user.keyboard('{ArrowDown}{Enter}');
    expect(open).toHaveBeenCalledTimes(1);
    expect(open).toHaveBeenCalledWith(twin);
  });
});

describe('the needs-you entry', () => {
  beforeAll(() => void (Element.prototype.scrollIntoView ??= () => undefined));
  afterEach(cleanup);

  it('shows the count of the visible list and opens the review, closing the menu', async () => {
    const user = userEvent.setup();
    const onOpen = vi.fn();
    const onOpenChange = vi.fn();
    render(<CommandMenu open onOpenChange={onOpenChange} agents={[]} onOpenAgent={vi.fn()} needsYou={{ count: 3, onOpen }} />);
    const entry = screen.getByRole('option', { name: /Review what needs you/ });
    expect(within(entry).getByTestId('menu-needs-count').textContent).toBe('3');
    await user.click(entry);
    expect(onOpen).toHaveBeenCalledTimes(1);
    expect(onOpenChange).toHaveBeenCalledWith(false);
  });

  it('is found by its words and absent without a queue', async () => {
    const user = userEvent.setup();
    const onOpen = vi.fn();
    render(<CommandMenu open onOpenChange={vi.fn()} agents={[]} onOpenAgent={vi.fn()} needsYou={{ count: 0, onOpen }} />);
    await user.type(screen.getByPlaceholderText('Find anything'), 'needs');
    await user.keyboard('{Enter}');
    expect(onOpen).toHaveBeenCalledTimes(1);
    cleanup();
    render(<CommandMenu open onOpenChange={vi.fn()} agents={[]} onOpenAgent={vi.fn()} />);
    expect(screen.queryByRole('option', { name: /Review what needs you/ })).toBeNull();
  });
});

describe('the command menu over a large workspace', () => {
  beforeAll(() => void (Element.prototype.scrollIntoView ??= () => undefined));
  afterEach(cleanup);

  const many: AgentItem[] = Array.from({ length: 1000 }, (_, i) => ({
    id: `https://c.example/a/agent-${i}`,
    name: `Agent ${String(i).padStart(4, '0')}`,
    fleetName: `agent-${i}`,
    online: true,
    kind: 'fleet',
  }));
  const rooms = Array.from({ length: 10_000 }, (_, i) => ({ id: `room:r${i}`, roomId: `r${i}`, label: `Open Room ${i}`, hint: 'Rooms' }));

  function big(open = vi.fn(), openRoom = vi.fn()) {
    render(
      <CommandMenu open onOpenChange={vi.fn()} agents={[]} onOpenAgent={vi.fn()} agentEntries={agentEntries(many, null, new Map(), open, vi.fn())} rooms={rooms} onOpenRoom={openRoom} />,
    );
    return { open, openRoom };
  }

  it('draws only the first entries of eleven thousand, and more as the selection moves down', async () => {
    const user = userEvent.setup();
    big();
    const first = screen.getAllByRole('option').length;
    expect(first).toBeLessThanOrEqual(100);
    await user.click(screen.getByPlaceholderText('Find anything'));
    for (let i = 0; i < first; i++) await user.keyboard('{ArrowDown}');
    expect(screen.getAllByRole('option').length).toBeGreaterThan(first);
    expect(screen.getAllByRole('option').length).toBeLessThanOrEqual(200);
  }, 120_000);

  it('finds an agent and a room far down the lists and runs them', async () => {
    const user = userEvent.setup();
    const { open, openRoom } = big();
    const input = screen.getByPlaceholderText('Find anything');
    await user.type(input, 'Agent 0999');
    expect(screen.getAllByRole('option')[0].textContent).toBe('Talk to Agent 0999connects');
    await user.keyboard('{Enter}');
    expect(open).toHaveBeenCalledWith(many[999]);
    await user.clear(input);
    await user.type(input, 'Room 9999');
    expect(screen.getAllByRole('option')[0].textContent).toBe('Open Room 9999Rooms');
    await user.keyboard('{Enter}');
    expect(openRoom).toHaveBeenCalledWith('r9999');
  }, 120_000);
});
