// The root's conversation actions behind the menu's tools and an agent's
// invitation: which tool opens for which agent, and what a viewer-less
// desktop says.
import { describe, expect, it, vi } from 'vitest';

vi.mock('../bridge', () => import('../test/fakeBridge'));

import type { MyAgent } from '../model/account';
import type { ConversationsApi } from '../conversations/useConversations';
import type { Invite } from '../rooms/router';
import { openConversationActions, type ConversationMount } from './OpenConversation';

const agent = (name: string, displayName: string | null = null): MyAgent => ({
  name,
  displayName,
  url: `https://c.example/a/${name}/`,
  online: true,
  lastSeen: null,
  version: null,
  lifecycle: null,
});

function setup(invite: Invite | null, selected = 'https://c.example/a/ada/') {
  const agents = [agent('ada', 'Ada'), agent('bo', 'Bo')];
  const computer = { open: vi.fn(), openApp: vi.fn() };
  const conv = {
    items: agents.map((a) => ({ id: a.url, name: a.name, fleetName: a.name })),
    selected,
    loadHistoryPage: vi.fn(),
  } as unknown as ConversationsApi;
  const live = { openRoom: null, draftChanged: vi.fn(), draftSent: vi.fn(), invite, clearInvite: vi.fn() };
  const openAgent = vi.fn();
  const actions = openConversationActions({ conv, live, agents, mount: { computer, host: {} } as unknown as ConversationMount, openAgent });
  return { actions, computer, conv, live, openAgent };
}

const invite = (over: Partial<Invite>): Invite => ({ agent: 'bo', action: 'file', windowId: 0, windowTitle: null, slug: null, path: null, note: null, ts: 1, ...over });

describe('the open conversation’s actions', () => {
  it.each([
    ['desktop', 'desktop'],
    ['files', 'files'],
    ['apps', 'apps'],
    ['terminal', 'terminal'],
    ['tasks', 'scheduled'],
    ['work', 'work'],
  ] as const)('the menu’s %s opens the computer on %s', (tool, band) => {
    const t = setup(null);
    t.actions.openTool!(tool);
    expect(t.computer.open).toHaveBeenCalledExactlyOnceWith(band);
  });

  it('looking over the shoulder opens the computer on its screen', () => {
    const t = setup(null);
    t.actions.lookOver!();
    expect(t.computer.open).toHaveBeenCalledExactlyOnceWith('desktop');
  });

  it('labels an invitation with the inviter’s name in the agent list, else "Agent"', () => {
    expect(setup(invite({})).actions.invite?.label).toBe('Bo');
    expect(setup(invite({ agent: 'zed' })).actions.invite?.label).toBe('Agent');
    expect(setup(null).actions.invite).toBeNull();
  });

  it('opens an invitation: clears it, opens the inviter’s conversation, then the app or Files on its computer', () => {
    const app = setup(invite({ action: 'app', slug: 'notes' }));
    app.actions.inviteOpen!();
    expect(app.live.clearInvite).toHaveBeenCalledTimes(1);
    expect(app.openAgent).toHaveBeenCalledExactlyOnceWith(expect.objectContaining({ name: 'bo' }));
    expect(app.computer.openApp).toHaveBeenCalledExactlyOnceWith('https://c.example/a/bo/', 'notes', 'chat');

    const file = setup(invite({ action: 'file' }), 'https://c.example/a/bo/');
    file.actions.inviteOpen!();
    expect(file.openAgent).not.toHaveBeenCalled();
    expect(file.computer.open).toHaveBeenCalledExactlyOnceWith('files', 'https://c.example/a/bo/');

    const desktop = setup(invite({ action: 'desktop' }), 'https://c.example/a/bo/');
    desktop.actions.inviteOpen!();
    expect(desktop.computer.open).toHaveBeenCalledExactlyOnceWith('desktop', 'https://c.example/a/bo/');
  });

  it('dismissing clears the invitation and opens nothing', () => {
    const t = setup(invite({}));
    t.actions.inviteDismiss!();
    expect(t.live.clearInvite).toHaveBeenCalledTimes(1);
    expect([t.openAgent.mock.calls.length, t.computer.open.mock.calls.length]).toEqual([0, 0]);
  });
});
