import { cleanup, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../bridge', () => import('../test/fakeBridge'));

import { fake } from '../test/fakeBridge';
import RemoteDesktopView, { agentNameOf } from './RemoteDesktopView';
import { NO_WEBRTC_STATUS } from './roomPort';

// The viewer's module is loaded lazily; loading it once here keeps a cold
// transform out of the finds below, which are about the route lookup.
beforeAll(async () => {
  await import('./LiveKitDesktopView');
});
beforeEach(() => fake.reset());
afterEach(cleanup);

describe('the Agent’s name for a route lookup', () => {
  it.each([
    ['a coordinator URL with an escaped name and a closing slash', 'https://c.example/a/my%20agent/', 'my agent'],
    ['a plain name', 'scout_1.a-b', 'scout_1.a-b'],
    ['a URL without an agent segment', 'https://agent.example/x/y', null],
    ['text that is neither', 'not a name!', null],
  ])('%s', (_n, id, want) => {
    expect(agentNameOf(id)).toBe(want);
  });
});

// The room viewer is a lazily loaded module: on a busy machine its first
// import takes seconds, which the suite's ceiling on a wait allows for.
describe('the route chooser', () => {
  it('asks for a direct route, is refused, and shows the room viewer', async () => {
    fake.fail('local_desktop_route', 'same-Mac desktop routing is available only on macOS');
    render(<RemoteDesktopView agentId="https://c.example/a/scout/" />);
    expect(await screen.findByText(NO_WEBRTC_STATUS)).toBeTruthy();
    expect(fake.callsOf('local_desktop_route')).toEqual([{ hostId: null, agentName: 'scout' }]);
    expect(fake.callsOf('livekit_token')).toEqual([]);
  });

  it('with a window to show, goes to the room viewer without a lookup', async () => {
    render(<RemoteDesktopView agentId="scout" initialWindow={3} />);
    await screen.findByText(NO_WEBRTC_STATUS);
    await waitFor(() => expect(fake.calls).toEqual([]));
  });

  it('without a name or a host, makes no lookup', async () => {
    render(<RemoteDesktopView agentId="https://agent.example/" />);
    await screen.findByText(NO_WEBRTC_STATUS);
    expect(fake.calls).toEqual([]);
  });
});
