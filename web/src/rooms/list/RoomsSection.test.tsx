import { cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';

import { emptyRecord, newTurn } from '../roomLive';
import { RoomsSection, type RoomsSectionProps } from './RoomsSection';

afterEach(cleanup);

const rooms = [
  { id: 'r1', title: 'Launch', members: [{ id: 'ada', kind: 'agent', display: 'Ada' }] },
  { id: 'r2', title: '' },
  { id: 'r3', title: 'Old', archived: true },
];

function show(over: Partial<RoomsSectionProps> = {}) {
  const props: RoomsSectionProps = {
    rooms,
    error: null,
    includeArchived: false,
    onIncludeArchived: vi.fn(),
    onNewRoom: vi.fn(),
    live: new Map(),
    unread: {},
    openRoom: null,
    collapsed: false,
    onOpen: vi.fn(),
    ...over,
  };
  render(<RoomsSection {...props} />);
  return props;
}

const rows = () => screen.queryAllByTestId('room-row');

describe('rooms section', () => {
  it('lists the rooms in order with their drop values and status lines; archived ones only with the toggle', () => {
    const live = new Map([['r2', { ...emptyRecord(), live: new Map([['1:bo', newTurn(1, 'bo', 'Bo')]]) }]]);
    const props = show({ live });
    expect(rows().map((r) => r.getAttribute('data-agent-drop'))).toEqual(['room:r1', 'room:r2']);
    expect(rows().map((r) => within(r).getByTestId('room-status').textContent)).toEqual(['Ada', 'Bo is speaking']);
    expect(rows()[1].textContent).toContain('Room');
    fireEvent.click(screen.getByRole('button', { name: 'Show archived Rooms' }));
    expect(props.onIncludeArchived).toHaveBeenCalledWith(true);
    cleanup();

    show({ includeArchived: true });
    expect(rows()).toHaveLength(3);
    expect(rows()[2].textContent).toContain('Old (archived)');
    expect(screen.getByRole('button', { name: 'Hide archived Rooms' }).getAttribute('aria-pressed')).toBe('true');
  });

  it('puts archived rooms under their own heading, and says when there are none', () => {
    show({ includeArchived: true });
    const heading = screen.getByTestId('archived-heading');
    expect(heading.textContent).toBe('Archived');
    const archived = within(screen.getByRole('list', { name: 'Archived Rooms' }));
    expect(archived.getAllByTestId('room-row').map((r) => r.getAttribute('data-agent-drop'))).toEqual(['room:r3']);
    expect(screen.queryByText('No archived Rooms.')).toBeNull();
    cleanup();
    show({ includeArchived: true, rooms: rooms.slice(0, 2) });
    expect(screen.getByTestId('archived-heading')).toBeTruthy();
    expect(screen.getByText('No archived Rooms.')).toBeTruthy();
    cleanup();
    show({ includeArchived: true, rooms: [rooms[2]] });
    expect(screen.queryByText(/No Rooms yet/)).toBeNull();
    expect(rows()).toHaveLength(1);
  });

  it('marks the open room as the current page and hides its badge, showing the others', () => {
    show({ openRoom: 'r1', unread: { r1: 4, r2: 12 } });
    expect(rows()[0].getAttribute('aria-current')).toBe('page');
    expect(within(rows()[0]).queryByTestId('room-unread')).toBeNull();
    expect(within(rows()[1]).getByTestId('room-unread').textContent).toBe('9+');
  });

  it('opens a room on click and the dialog from "New Room"', () => {
    const props = show();
    fireEvent.click(rows()[1]);
    expect(props.onOpen).toHaveBeenCalledWith('r2');
    fireEvent.click(screen.getByRole('button', { name: 'New Room' }));
    expect(props.onNewRoom).toHaveBeenCalled();
  });

  it.each<[string, Partial<RoomsSectionProps>, string]>([
    ['an empty list', { rooms: [] }, 'No Rooms yet. Bring two Agents together.'],
    ['only archived rooms with the toggle off', { rooms: [rooms[2]] }, 'No Rooms yet. Bring two Agents together.'],
    ['a failed load', { rooms: [], error: '/rooms returned 502 Bad Gateway' }, 'Rooms couldn’t load. Try again in a moment.'],
  ])('says so for %s', (_name, over, text) => {
    show(over);
    expect(screen.getByText(text)).toBeTruthy();
  });

  it('keeps the rooms it had beside the error line', () => {
    show({ error: 'boom' });
    expect(rows()).toHaveLength(2);
    expect(screen.getByText('Rooms couldn’t load. Try again in a moment.')).toBeTruthy();
    expect(screen.queryByText(/No Rooms yet/)).toBeNull();
  });

  it('collapsed: no header, texts or badges; the drop box keeps only its icon', () => {
    show({ collapsed: true, unread: { r2: 3 }, rooms: [...rooms], error: 'x' });
    expect(screen.queryByRole('button', { name: 'New Room' })).toBeNull();
    expect(screen.queryByText('Rooms')).toBeNull();
    expect(screen.queryByText(/couldn’t load/)).toBeNull();
    expect(screen.queryByTestId('room-unread')).toBeNull();
    expect(document.querySelector('[data-agent-drop="new-room"]')?.textContent).toBe('');
    expect(rows().map((r) => r.getAttribute('aria-label'))).toEqual(['Launch', 'Room']);
  });

  it('has the new-room drop box with its text', () => {
    show();
    expect(document.querySelector('[data-agent-drop="new-room"]')?.textContent).toBe('Drop to start a Room');
  });
});
