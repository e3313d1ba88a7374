import { cleanup, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../bridge', () => import('../test/fakeBridge'));

import { NO_WEBRTC_STATUS } from '../desktop/roomPort';
import { fake } from '../test/fakeBridge';
import { ScreenTool } from './ScreenTool';

beforeEach(() => {
  fake.reset();
  fake.fail('local_desktop_route', 'same-Mac desktop routing is available only on macOS');
});
afterEach(cleanup);

describe('the Screen tool', () => {
  it('shows the viewer, which says this engine cannot show the desktop and asks for no token', async () => {
    render(<ScreenTool agentId="https://c.example/a/scout/" agentName="Scout" visible />);
    // Two lazy modules load first; on a busy machine that takes more than a second.
    expect(await screen.findByText(NO_WEBRTC_STATUS)).toBeTruthy();
    expect(fake.calls.map((c) => c.cmd)).toEqual(['local_desktop_route']);
  });

  it('asks for nothing while hidden', async () => {
    const { container } = render(<ScreenTool agentId="scout" agentName="Scout" visible={false} />);
    expect(container.textContent).toBe('');
    expect(fake.calls).toEqual([]);
  });
});
