// What the controls read of the view's room record, and the members sheet's
// lists built from it and the roster.
import type { ConfirmRequest } from '../../../components/ui/confirm-dialog';
import type { MyAgent } from '../../../model/account';
import { isAgentWithoutComputer } from '../../../roster/merge';
import type { Json } from '../../roomLive';
import { isObj, list, str } from './read';

export interface RoomFacts {
  loaded: boolean;
  title: string;
  closed: boolean;
  archived: boolean;
  paused: boolean;
  external: boolean;
}

export function roomFacts(room: Json | null): RoomFacts {
  return {
    loaded: isObj(room),
    title: str(room?.title),
    closed: room?.status === 'closed',
    archived: !!room?.archived,
    paused: !!room?.paused,
    external: !!room?.external,
  };
}

/** Closed, archived and hosted rooms take no new members and no meetings. */
export function isOpenRoom(f: RoomFacts): boolean {
  return !f.closed && !f.archived && !f.external;
}

export interface Member {
  id: string;
  kind: 'agent' | 'human';
  display: string;
  org: string;
}

export function roomMembers(room: Json | null): Member[] {
  return list(room?.members)
    .filter(isObj)
    .map((m) => ({
      id: str(m.id),
      kind: m.kind === 'agent' ? ('agent' as const) : ('human' as const),
      display: str(m.display) || str(m.id),
      org: str(m.org),
    }));
}

export const agentMembers = (room: Json | null): Member[] => roomMembers(room).filter((m) => m.kind === 'agent');

/** "Agent" or "Person", with the member's organisation when it has one. */
export function memberRole(m: Member): string {
  const kind = m.kind === 'agent' ? 'Agent' : 'Person';
  return m.org ? `${kind} · ${m.org}` : kind;
}

/** The first letters of the first two words, for a person without a face. */
export function initials(name: string): string {
  const words = name.trim().split(/\s+/).filter(Boolean);
  return (
    words
      .slice(0, 2)
      .map((w) => Array.from(w)[0]!.toUpperCase())
      .join('') || '·'
  );
}

export interface AddableAgent {
  agent: MyAgent;
  label: string;
  noComputer: boolean;
}

/** Roster agents that are not yet agent members of the room, in roster order. */
export function addableAgents(roster: readonly MyAgent[], room: Json | null): AddableAgent[] {
  const present = new Set(agentMembers(room).map((m) => m.id));
  return roster.filter((a) => !present.has(a.name)).map((agent) => ({ agent, label: agent.displayName || agent.name, noComputer: isAgentWithoutComputer(agent) }));
}

/** A face for an agent member: the roster's agent, else one made from the member. */
export function memberAgent(roster: readonly MyAgent[], m: Member): MyAgent {
  return (
    roster.find((a) => a.name === m.id) ?? {
      name: m.id,
      displayName: m.display,
      url: '',
      online: false,
      lastSeen: null,
      version: null,
      lifecycle: null,
    }
  );
}

export interface MenuEntry {
  key: 'members' | 'pause' | 'mode' | 'decisions' | 'archive' | 'close' | 'separator' | 'delete';
  label: string;
  disabled?: boolean;
}

/** The More menu, in order; an external room has none. */
export function moreMenu(f: RoomFacts, mode: 'timeline' | 'field', historyOpen: boolean, pausing: boolean): MenuEntry[] {
  if (!f.loaded || f.external) return [];
  const out: MenuEntry[] = [{ key: 'members', label: 'Members' }];
  if (!f.closed && !f.archived) {
    out.push({ key: 'pause', label: f.paused ? 'Resume Agents' : 'Pause Agents', disabled: pausing });
  }
  out.push({ key: 'mode', label: mode === 'timeline' ? 'Team overview' : 'Back to chat' });
  if (mode === 'timeline') out.push({ key: 'decisions', label: historyOpen ? 'Hide decisions' : 'Show decisions' });
  out.push({ key: 'archive', label: f.archived ? 'Unarchive Room' : 'Archive Room' });
  if (!f.closed) out.push({ key: 'close', label: 'Close Room' });
  out.push({ key: 'separator', label: '' }, { key: 'delete', label: 'Delete Room' });
  return out;
}

export const DELETE_CONFIRM: ConfirmRequest = {
  title: 'Delete this Room?',
  message: 'Delete this Room permanently? The whole transcript is removed for everyone. This can’t be undone.',
  action: 'Delete Room',
  destructive: true,
};
export const RENAME_MAX = 120;
