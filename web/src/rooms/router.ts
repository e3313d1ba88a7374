// The main window's routing of coordinator stream frames: each frame goes to
// the one handler its `type` selects, tried in a fixed order, and changes
// the state that handler owns (unread counts, reach-outs, invitations,
// presence, conversation mirrors, room live state, the desktop jump).
import { notificationBody } from '../conversations/notify';
import type { ChatMessage } from '../model/conversation';
import type { Json } from './roomLive';

export interface Invite {
  agent: string;
  action: 'desktop' | 'app' | 'file';
  windowId: number;
  windowTitle: string | null;
  slug: string | null;
  path: string | null;
  note: string | null;
  ts: number;
}

export interface DesktopJump {
  agent: string;
  at: number;
}

export interface RouterHost {
  /** Page clock, milliseconds. */
  now(): number;
  /** The page runs as the desktop client in the shell (not the mobile layout). */
  desktopClient(): boolean;
  openRoom(): string | null;
  selectedConversation(): string | null;
  /** The conversation key of an agent name, when there is such a conversation. */
  conversationKeyFor(agentName: string): string | undefined;
  /** The roster URL of an agent name. */
  rosterUrlFor(agentName: string): string | undefined;

  setDesktopJump(jump: DesktopJump): void;
  reloadNeedsYou(): void;
  reloadJobs(): void;
  bumpRoomUnread(roomId: string): void;
  bumpAgentUnread(key: string): void;
  clearRoomUnread(roomId: string): void;
  clearAgentUnread(keys: string[]): void;
  notify(title: string, body: string): void;
  refreshConversation(key: string): void;
  markInboxRead(agent: string): void;
  /** Merged into the loaded conversation, or buffered until its history is loaded. */
  reachOut(agentName: string, eventId: string | null, message: ChatMessage): void;
  setInvite(invite: Invite): void;
  setAgentPresence(agent: string, online: boolean, lastSeen: number | null): void;
  /** Opens the agent tools panel on the desktop tool; `newAttempt` raises the setup version. */
  openSetupDesktop(newAttempt: boolean): void;
  historyErased(agent: string, cutoff: number): void;
  chatEvent(frame: Json): void;
  reconcileLiveChatTurns(): void;
  loadOpenRoom(roomId: string, reconnect: boolean): void;
  roomEvent(frame: Json, openRoom: string | null): void;
}

const str = (v: unknown): string => (typeof v === 'string' ? v : '');
const orNull = (v: unknown): string | null => (typeof v === 'string' ? v : null);
const finite = (v: unknown): number | null => (typeof v === 'number' && Number.isFinite(v) ? v : null);

export const INVITE_LIFETIME_MS = 120_000;

const PROVIDER_LABELS: Record<string, string> = {
  google: 'Google Workspace',
  zoom: 'Zoom',
  slack: 'Slack',
  microsoft_teams: 'Microsoft Teams',
  google_meet: 'Google Meet',
};

/** The name after "/a/" at the end of an agent URL; the text itself otherwise. */
export function agentNameOfUrl(agent: string): string {
  const m = /\/a\/([^/]+)\/?$/.exec(agent);
  if (!m) return agent;
  try {
    return decodeURIComponent(m[1]);
  } catch {
    return m[1];
  }
}

interface Route {
  name: string;
  matches(type: string): boolean;
  handle(frame: Json, host: RouterHost, state: RouterState): void;
}

/** What the router itself remembers between frames. */
export interface RouterState {
  setupAttemptKey: string;
}

function agentMessage(e: Json, host: RouterHost): void {
  if (e.kind === 'needs_input') host.reloadNeedsYou();
  const roomId = orNull(e.room_id);
  if (roomId !== null && e.room_id !== undefined) {
    if (roomId !== host.openRoom()) host.bumpRoomUnread(roomId);
    return;
  }
  const sender = str(e.from_agent);
  const body = e.body !== undefined ? str(e.body) : str(e.text);
  if (!sender || !body) return;
  if (e.push_held !== true) host.notify(`${sender} messaged you`, notificationBody(body));
  const key = host.conversationKeyFor(sender);
  const selected = !!key && key === host.selectedConversation();
  if (e.in_thread === true) {
    if (key) host.refreshConversation(key);
    if (selected) host.markInboxRead(sender);
    else host.bumpAgentUnread(sender);
    return;
  }
  const eventId = e.id === undefined || e.id === null ? null : String(e.id);
  const ts = finite(e.created_at) ?? finite(e.ts) ?? host.now() / 1000;
  const message: ChatMessage = { role: 'agent', text: body, ts };
  if (eventId) message.id = `reachout-${eventId}`;
  host.reachOut(sender, eventId, message);
  if (!selected) host.bumpAgentUnread(sender);
}

function invite(e: Json, host: RouterHost): void {
  const agent = str(e.agent);
  const action = e.action;
  if (!agent || (action !== 'desktop' && action !== 'app' && action !== 'file')) return;
  host.setInvite({
    agent,
    action,
    windowId: finite(e.window_id) ?? 0,
    windowTitle: orNull(e.window_title),
    slug: orNull(e.slug),
    path: orNull(e.path),
    note: orNull(e.note),
    ts: finite(e.ts) ?? host.now() / 1000,
  });
}

function setupNotice(e: Json, host: RouterHost, state: RouterState): void {
  const type = str(e.type);
  const name = str(e.agent);
  const key = host.rosterUrlFor(name) ?? name;
  if (!key) return;
  const provider = str(e.provider) || (type === 'agent.zoom' ? 'zoom' : 'google');
  const label = PROVIDER_LABELS[provider] ?? 'an account';
  if (e.state !== 'connecting' && e.action !== 'connect') return;
  host.notify(`${name} is setting up ${label}`, 'Your Agent will guide you through sign-in on its Desktop.');
  const selected = host.selectedConversation();
  if (selected !== null && (selected === key || selected === name)) {
    const attempt = `${name}:${label}:${str(e.attempt_id) || str(e.state)}`;
    const fresh = attempt !== state.setupAttemptKey;
    if (fresh) state.setupAttemptKey = attempt;
    host.openSetupDesktop(fresh);
  } else {
    host.bumpAgentUnread(key);
  }
}

function readMark(e: Json, host: RouterHost): void {
  const roomId = str(e.room_id);
  if (roomId) {
    host.clearRoomUnread(roomId);
    return;
  }
  const agent = str(e.agent);
  if (!agent) return;
  const name = agentNameOfUrl(agent);
  const keys = [agent, name];
  const url = host.rosterUrlFor(name);
  if (url) keys.push(url);
  host.clearAgentUnread([...new Set(keys)]);
}

/** The handlers in the order they are tried; the first that matches takes the frame. */
export const ROUTES: readonly Route[] = [
  {
    name: 'desktop-jump',
    matches: (t) => t === 'desktop.jump',
    handle: (e, host) => {
      const agent = str(e.agent);
      if (agent && host.desktopClient()) host.setDesktopJump({ agent, at: host.now() });
    },
  },
  { name: 'agent-message', matches: (t) => t === 'agent.message', handle: (e, host) => agentMessage(e, host) },
  { name: 'invite', matches: (t) => t === 'ui.invite', handle: (e, host) => invite(e, host) },
  {
    name: 'setup-notice',
    matches: (t) => t === 'agent.google' || t === 'agent.connection' || t === 'agent.zoom',
    handle: setupNotice,
  },
  {
    name: 'presence',
    matches: (t) => t === 'agent.presence',
    handle: (e, host) => {
      const agent = str(e.agent);
      if (agent) host.setAgentPresence(agent, !!e.online, finite(e.last_seen));
    },
  },
  { name: 'read', matches: (t) => t === 'chat.read', handle: (e, host) => readMark(e, host) },
  {
    name: 'history-erased',
    matches: (t) => t === 'chat.history.erased',
    handle: (e, host) => host.historyErased(str(e.agent), finite(e.cutoff) ?? 0),
  },
  { name: 'mirror', matches: (t) => t.startsWith('chat.'), handle: (e, host) => host.chatEvent(e) },
  {
    name: 'reconnected',
    matches: (t) => t === 'coord.reconnected',
    handle: (_e, host) => {
      host.reconcileLiveChatTurns();
      const room = host.openRoom();
      if (room) host.loadOpenRoom(room, true);
    },
  },
  { name: 'jobs', matches: (t) => t === 'job.event', handle: (_e, host) => host.reloadJobs() },
  { name: 'room', matches: (t) => t.startsWith('room.'), handle: (e, host) => host.roomEvent(e, host.openRoom()) },
];

/** Routes one frame; gives the name of the handler that took it, or null. */
export function routeFrame(frame: unknown, host: RouterHost, state: RouterState): string | null {
  if (!frame || typeof frame !== 'object' || Array.isArray(frame)) return null;
  const e = frame as Json;
  if (typeof e.type !== 'string') return null;
  const route = ROUTES.find((r) => r.matches(e.type as string));
  if (!route) return null;
  route.handle(e, host, state);
  return route.name;
}

/** Unread counts: one more under a key. */
export function bumpCount(map: Readonly<Record<string, number>>, key: string): Record<string, number> {
  return { ...map, [key]: (map[key] ?? 0) + 1 };
}

/** A room's count set to 0 when it has one; the same map otherwise. */
export function zeroCount(map: Readonly<Record<string, number>>, key: string): Readonly<Record<string, number>> {
  return map[key] ? { ...map, [key]: 0 } : map;
}

/** All the keys removed when any of them has a count; the same map otherwise. */
export function dropCounts(map: Readonly<Record<string, number>>, keys: string[]): Readonly<Record<string, number>> {
  if (!keys.some((k) => map[k])) return map;
  const out = { ...map };
  for (const k of keys) delete out[k];
  return out;
}

export function totalCount(map: Readonly<Record<string, number>>): number {
  return Object.values(map).reduce((a, b) => a + b, 0);
}

/** The one current invitation, cleared 120 s after it was set unless replaced. */
export class InviteSlot {
  private current: Invite | null = null;
  private timer: ReturnType<typeof setTimeout> | null = null;

  constructor(private readonly changed: (invite: Invite | null) => void) {}

  get value(): Invite | null {
    return this.current;
  }

  set(invite: Invite): void {
    this.current = invite;
    if (this.timer) clearTimeout(this.timer);
    this.timer = setTimeout(() => this.clear(), INVITE_LIFETIME_MS);
    this.changed(invite);
  }

  clear(): void {
    if (this.timer) clearTimeout(this.timer);
    this.timer = null;
    if (this.current === null) return;
    this.current = null;
    this.changed(null);
  }

  dispose(): void {
    if (this.timer) clearTimeout(this.timer);
    this.timer = null;
  }
}
