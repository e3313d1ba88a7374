import { describe, expect, it, vi } from 'vitest';

import type { MyAgent } from '../../model/account';
import { dropAgent, type DropHost, type DropNoticeAction } from './drop';
import { eventually } from '../../test/eventually';

function rosterAgent(name: string, parked = false): MyAgent {
  return {
    name,
    displayName: null,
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
          placement: { desiredKind: null, generation: 0 },
          authStatus: null,
        }
      : null,
  };
}

function setup(answers: Record<string, (args: Record<string, unknown>) => unknown>, roster = [rosterAgent('ada'), rosterAgent('zed', true)]) {
  const calls: Array<{ cmd: string; args: Record<string, unknown> }> = [];
  const notices: Array<{ text: string; action?: DropNoticeAction }> = [];
  const host: DropHost = {
    invoke: async <T>(cmd: string, args?: object) => {
      calls.push({ cmd, args: (args ?? {}) as Record<string, unknown> });
      const answer = answers[cmd];
      if (!answer) throw `no ${cmd}`;
      return answer((args ?? {}) as Record<string, unknown>) as T;
    },
    roster,
    loadRooms: vi.fn(),
    openRoom: vi.fn(),
    notice: (text, action) => notices.push(action ? { text, action } : { text }),
  };
  return { host, calls, notices };
}

const ada = { name: 'ada', display: 'Ada' };
const fail = (text: string) => () => {
  throw text;
};

describe('dropping an agent', () => {
  it('refuses an agent without a computer before any request (names compared without case)', async () => {
    const f = setup({});
    await dropAgent(f.host, { name: 'ZED', display: 'Zed' }, 'new-room');
    expect(f.calls).toEqual([]);
    expect(f.notices).toEqual([{ text: 'Zed doesn’t have a computer yet. Choose one before adding them to a Room.' }]);
  });

  it('starts a room on the new-room box, reloads the rooms and opens it', async () => {
    const f = setup({ create_room: () => ({ room: { id: 'r9' } }) });
    await dropAgent(f.host, ada, 'new-room');
    expect(f.calls).toEqual([{ cmd: 'create_room', args: { title: '', agents: ['ada'] } }]);
    expect(f.host.loadRooms).toHaveBeenCalledTimes(1);
    expect(f.host.openRoom).toHaveBeenCalledWith('r9');
    expect(f.notices).toEqual([]);
  });

  it('tells a failed start with the error text as it came', async () => {
    const f = setup({ create_room: fail('POST /rooms returned 502 Bad Gateway') });
    await dropAgent(f.host, ada, 'new-room');
    expect(f.notices).toEqual([{ text: 'Couldn’t start a Room with Ada: POST /rooms returned 502 Bad Gateway' }]);
    expect(f.host.openRoom).not.toHaveBeenCalled();
  });

  it.each<[string, unknown, string]>([
    ['an external room', { title: 'Deal', external: true, host_org: 'Acme' }, 'Deal is hosted by Acme; its host adds Agents.'],
    ['an external room without its host', { title: 'Deal', external: true }, 'Deal is hosted by another organization; its host adds Agents.'],
    ['an archived room', { title: 'Deal', archived: true }, 'Deal is archived. Reopen it to add Agents.'],
    ['a closed room', { title: 'Deal', status: 'closed' }, 'Deal is closed. Reopen it to add Agents.'],
    ['an untitled closed room', { title: '', status: 'closed' }, 'this Room is closed. Reopen it to add Agents.'],
    ['a room it is already in', { title: 'Deal', members: [{ id: 'ada', kind: 'agent', display: 'Ada' }] }, 'Ada is already in Deal.'],
  ])('refuses %s after get_room alone', async (_name, room, text) => {
    const f = setup({ get_room: () => ({ room }) });
    await dropAgent(f.host, ada, 'room:r1');
    expect(f.calls).toEqual([{ cmd: 'get_room', args: { roomId: 'r1' } }]);
    expect(f.notices).toEqual([{ text }]);
    expect(f.host.loadRooms).not.toHaveBeenCalled();
  });

  it('a human member with the same id does not count as the agent being in the room', async () => {
    const f = setup({ get_room: () => ({ room: { title: 'Deal', members: [{ id: 'ada', kind: 'human' }] } }), edit_room_members: () => ({}) });
    await dropAgent(f.host, ada, 'room:r1');
    expect(f.notices[0].text).toBe('Added Ada to Deal.');
  });

  it('adds the agent with an Undo that removes it and reloads, whatever changed meanwhile', async () => {
    let members: unknown[] = [];
    const f = setup({
      get_room: () => ({ room: { title: 'Deal', members } }),
      edit_room_members: () => ({}),
    });
    await dropAgent(f.host, ada, 'room:r1');
    expect(f.calls.at(-1)).toEqual({ cmd: 'edit_room_members', args: { roomId: 'r1', add: ['ada'], remove: [] } });
    expect(f.host.loadRooms).toHaveBeenCalledTimes(1);
    expect(f.notices).toHaveLength(1);
    expect(f.notices[0].text).toBe('Added Ada to Deal.');
    expect(f.notices[0].action?.label).toBe('Undo');

    members = [{ id: 'bo', kind: 'agent' }];
    f.notices[0].action!.run();
    await eventually(() => expect(f.host.loadRooms).toHaveBeenCalledTimes(2));
    expect(f.calls.at(-1)).toEqual({ cmd: 'edit_room_members', args: { roomId: 'r1', add: [], remove: ['ada'] } });
    expect(f.notices).toHaveLength(1);
  });

  it('tells a failed Undo and still reloads', async () => {
    let undo = false;
    const f = setup({
      get_room: () => ({ room: { title: 'Deal' } }),
      edit_room_members: () => {
        if (undo) throw 'edit room members returned 403 Forbidden';
        return {};
      },
    });
    await dropAgent(f.host, ada, 'room:r1');
    undo = true;
    f.notices[0].action!.run();
    await eventually(() => expect(f.notices).toHaveLength(2));
    expect(f.notices[1]).toEqual({ text: 'Couldn’t take Ada out of Deal: edit room members returned 403 Forbidden' });
    expect(f.host.loadRooms).toHaveBeenCalledTimes(2);
  });

  it.each<[string, Record<string, (args: Record<string, unknown>) => unknown>, string]>([
    ['get_room fails', { get_room: fail('session expired — sign in again') }, 'Couldn’t add Ada: session expired — sign in again'],
    [
      'the addition fails',
      { get_room: () => ({ room: { title: '' } }), edit_room_members: fail('edit room members returned 409 Conflict') },
      'Couldn’t add Ada to this Room: edit room members returned 409 Conflict',
    ],
  ])('tells it when %s', async (_name, answers, text) => {
    const f = setup(answers);
    await dropAgent(f.host, ada, 'room:r1');
    expect(f.notices).toEqual([{ text }]);
    expect(f.host.loadRooms).not.toHaveBeenCalled();
  });

  it.each(['elsewhere', 'room:', ''])('does nothing for the target %j', async (target) => {
    const f = setup({});
    await dropAgent(f.host, ada, target);
    expect(f.calls).toEqual([]);
    expect(f.notices).toEqual([]);
  });
});
