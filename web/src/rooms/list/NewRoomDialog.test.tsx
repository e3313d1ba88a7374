import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import type { MyAgent } from '../../model/account';
import { fake, invoke } from '../../test/fakeBridge';
import { NewRoomDialog, ROOM_TITLE_MAX } from './NewRoomDialog';

beforeEach(() => fake.reset());
afterEach(cleanup);

function agent(name: string, displayName: string | null, parked = false): MyAgent {
  return {
    name,
    displayName,
    url: `https://x/a/${name}`,
    online: true,
    lastSeen: null,
    version: null,
    lifecycle: parked
      ? {
          version: 1,
          phase: 'parked',
          readiness: { online: false, authReady: false, transportReady: false, turnAdmitted: null, connectionState: null, durability: '' },
          evidence: { runtimeAdmissionReasonCodes: [], featureDegradationCodes: [], observedAt: null, runtimeBootId: null, placementGeneration: null },
          placement: { desiredKind: 'parked', generation: 0 },
          authStatus: null,
        }
      : null,
  };
}

const roster = [agent('ada', 'Ada'), agent('bo', null), agent('cy', 'Cy'), agent('zed', 'Zed', true)];

function deferred<T>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

function open(list = roster) {
  const onOpenChange = vi.fn();
  const onCreated = vi.fn();
  render(<NewRoomDialog open onOpenChange={onOpenChange} roster={list} onCreated={onCreated} invoke={invoke} />);
  return { onOpenChange, onCreated };
}

const tick = (name: string) => fireEvent.click(screen.getByRole('checkbox', { name: new RegExp(`^${name}`) }));
const convene = () => screen.getByRole('button', { name: /^(Convene|Creating…)$/ });

describe('new-room dialog', () => {
  it('previews the default name in roster order and sends the trimmed title and the agents in tick order', async () => {
    fake.answer('create_room', { room: { id: 'r7' } });
    const f = open();
    expect(screen.getByRole('dialog', { name: 'New Room' })).toBeTruthy();
    expect(screen.getByText('Default: based on the agents you choose')).toBeTruthy();
    expect((convene() as HTMLButtonElement).disabled).toBe(true);

    tick('Cy');
    expect(screen.getByTestId('new-room-default').textContent).toBe('Default: Cy room');
    tick('bo');
    tick('Ada');
    // Roster order, not tick order, and names where there is no display name.
    expect(screen.getByTestId('new-room-default').textContent).toBe('Default: Ada, bo + 1 more');

    const title = screen.getByPlaceholderText('Room name (optional)') as HTMLInputElement;
    expect(title.maxLength).toBe(ROOM_TITLE_MAX);
    fireEvent.change(title, { target: { value: '  Launch plan  ' } });
    await act(async () => fireEvent.click(convene()));
    expect(invoke).toHaveBeenCalledExactlyOnceWith('create_room', { title: 'Launch plan', agents: ['cy', 'bo', 'ada'] });
    expect(f.onOpenChange).toHaveBeenCalledWith(false);
    expect(f.onCreated).toHaveBeenCalledWith('r7');
  });

  it('sends an empty title when none is typed; unticking takes an agent out of the order', async () => {
    fake.answer('create_room', { room: { id: 'r1' } });
    open();
    tick('Ada');
    tick('Cy');
    tick('Ada');
    tick('Ada');
    await act(async () => fireEvent.click(convene()));
    expect(invoke).toHaveBeenCalledWith('create_room', { title: '', agents: ['cy', 'ada'] });
  });

  it('reads "Creating…" while the request runs; a failure keeps it open with the error and allows another try', async () => {
    const first = deferred<unknown>();
    fake.answerInTurn('create_room', first.promise, { room: { id: 'r2' } });
    const f = open();
    tick('Ada');
    fireEvent.click(convene());
    expect(convene().textContent).toBe('Creating…');
    expect((convene() as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(convene());
    expect(invoke).toHaveBeenCalledTimes(1);

    await act(async () => first.reject('POST /rooms returned 500 Internal Server Error'));
    expect(screen.getByRole('alert').querySelector('p')?.textContent).toBe('That didn’t work. The service couldn’t be reached. Try again in a moment.');
    expect(screen.getByTestId('failure-details').textContent).toContain('POST /rooms returned 500 Internal Server Error');
    expect(convene().textContent).toBe('Convene');
    expect(f.onOpenChange).not.toHaveBeenCalled();
    expect(f.onCreated).not.toHaveBeenCalled();

    await act(async () => fireEvent.click(convene()));
    expect(invoke).toHaveBeenCalledTimes(2);
    expect(f.onCreated).toHaveBeenCalledWith('r2');
  });

  it('shows an agent without a computer dimmed, titled and not tickable', () => {
    open();
    const box = screen.getByRole('checkbox', { name: /^Zed/ }) as HTMLInputElement;
    expect(box.disabled).toBe(true);
    expect(box.closest('label')?.getAttribute('title')).toBe('Zed doesn’t have a computer yet');
    expect(box.closest('label')?.textContent).toContain('No computer yet');
  });

  it('says so when the roster is empty, and Cancel closes', () => {
    const f = open([]);
    expect(screen.getByText('No Agents yet.')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    expect(f.onOpenChange).toHaveBeenCalledWith(false);
  });
});
