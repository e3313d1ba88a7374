import { cleanup, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('./bridge', () => import('./test/fakeBridge'));
vi.mock('./App', () => ({ default: () => <p>main view</p> }));

import { RoleView, markRole, roleFromFragment } from './roles';
import { fake } from './test/fakeBridge';

beforeEach(() => {
  fake.reset();
  fake.otherwise(() => Promise.reject('no native side'));
});

afterEach(cleanup);

describe('window roles', () => {
  it.each([
    ['#desktop-host/host%201', { kind: 'desktop-host', hostId: 'host 1' }],
    ['#desktop/agent%20one', { kind: 'desktop', agentId: 'agent one' }],
    ['#desktop/%E0%A4%A', { kind: 'desktop', agentId: '%E0%A4%A' }],
    ['#agent-ghost', { kind: 'ghost' }],
    ['#agent-ghost/', { kind: 'main' }],
    ['#agent-ghostx', { kind: 'main' }],
    ['#desktop', { kind: 'main' }],
    ['', { kind: 'main' }],
  ])('%s', (hash, role) => {
    expect(roleFromFragment(hash)).toEqual(role);
  });

  it('marks the document for standalone desktops and the ghost', () => {
    markRole({ kind: 'desktop', agentId: 'a' });
    expect(document.body.classList.contains('standalone-desktop')).toBe(true);
    markRole({ kind: 'ghost' });
    expect(document.documentElement.classList.contains('agent-ghost-window')).toBe(true);
  });

  it('loads the desktop window of the decoded agent lazily, and the main view directly', { timeout: 30_000 }, async () => {
    const { unmount } = render(<RoleView role={roleFromFragment('#desktop/agent%20one')} />);
    // The window's page carries the decoded id; its card names the Agent from the query ("Agent" without one).
    expect(await screen.findByRole('heading', { name: 'Agent' }, { timeout: 25_000 })).toBeTruthy();
    expect(document.querySelector('[data-desktop-window]')!.getAttribute('data-desktop-window')).toBe('agent one');
    unmount();
    render(<RoleView role={roleFromFragment('#agent-ghost!')} />);
    expect(screen.getByText('main view')).toBeTruthy();
  });
});
