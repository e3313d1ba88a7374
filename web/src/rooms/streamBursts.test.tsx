// Floods of coordinator frames against the whole main window: each kind of
// frame that reloads a list, sent a thousand times in one burst, costs at
// most the load under way and one more.
import { act, cleanup, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { fake as bridge } from '../test/fakeBridge';

vi.mock('../bridge', () => import('../test/fakeBridge'));

import App from '../App';
import { resetPrefsForTests } from '../storage/prefsStore';
import { LINUX_CAPABILITIES, stubLayoutApis } from '../test/wholePage';

// jsdom has no ResizeObserver or scrollIntoView; the page only needs them to exist.
stubLayoutApis();
const linux = LINUX_CAPABILITIES;

const LISTS = ['list_rooms', 'list_jobs', 'needs_you_list'] as const;

/** Waits until no call of the lists is left unanswered and no new one follows. */
async function quiet(): Promise<void> {
  for (;;) {
    const before = bridge.calls.length;
    await act(async () => {
      for (const cmd of LISTS) await bridge.settled(cmd);
      await new Promise((r) => setTimeout(r, 0));
    });
    if (bridge.calls.length === before) return;
  }
}

beforeEach(() => {
  localStorage.clear();
  sessionStorage.clear();
  resetPrefsForTests();
  bridge.reset();
  bridge.otherwise(() => null);
  bridge.answers({
    platform_capabilities: linux,
    coordinator_status: {
      baseUrl: 'https://coordinator.corvane.ai',
      email: 'ada.lovelace@example.com',
      signedIn: true,
      providers: { google: true, apple: false, email: true },
      cell: null,
      isMobile: false,
    },
    list_my_agents: [],
    list_rooms: { rooms: [{ id: 'r1', title: 'Launch', members: [] }] },
    list_jobs: { jobs: [] },
    needs_you_list: { items: [] },
  });
});

afterEach(cleanup);

describe('a burst of a thousand frames', () => {
  it.each([
    { name: 'room.updated', frame: { type: 'room.updated', room_id: 'r1', room: { id: 'r1', title: 'Renamed' } }, reloads: 'list_rooms' },
    { name: 'an unknown room event', frame: { type: 'room.something.new', room_id: 'r1' }, reloads: 'list_rooms' },
    { name: 'job.event', frame: { type: 'job.event', job_id: 'j1' }, reloads: 'list_jobs' },
    { name: 'a needs-input message', frame: { type: 'agent.message', kind: 'needs_input', from_agent: 'scout' }, reloads: 'needs_you_list' },
  ])('of $name makes at most two $reloads calls', async ({ frame, reloads }) => {
    render(<App />);
    await screen.findByText('Launch');
    await quiet();
    expect(bridge.listening('coord://stream')).toBe(true);
    const before = bridge.callsOf(reloads).length;

    act(() => {
      for (let i = 0; i < 1000; i++) bridge.fire('coord://stream', frame);
    });
    await quiet();

    const made = bridge.callsOf(reloads).length - before;
    expect(made).toBeGreaterThanOrEqual(1);
    expect(made).toBeLessThanOrEqual(2);
  });

  it('still changes the room’s entry in place for every frame', async () => {
    render(<App />);
    await screen.findByText('Launch');
    await quiet();
    bridge.answer('list_rooms', bridge.pending());
    act(() => {
      for (let i = 0; i < 1000; i++) bridge.fire('coord://stream', { type: 'room.updated', room_id: 'r1', room: { id: 'r1', title: `Title ${i}` } });
    });
    expect(await screen.findByText('Title 999')).toBeTruthy();
  });
});
