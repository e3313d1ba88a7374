// When the page reports the user's presence and typing. Every send is fire
// and forget: nothing waits for one, and failures are dropped, since the
// next tick sends again.
import type { ArgsOf, CommandName, Invoke } from '../bridge';

export const PRESENCE_INTERVAL_MS = 5_000;
export const ME_TYPING_REPEAT_MS = 4_000;
export const ROOM_TYPING_IDLE_MS = 3_000;

function fire<K extends CommandName>(invoke: Invoke, cmd: K, ...args: ArgsOf<K>): void {
  try {
    void invoke(cmd, ...args).catch(() => undefined);
  } catch {
    // A bridge that throws at once is as good as a failed send.
  }
}

/** What the main window reports at the moment of each send. */
export interface MainPresenceSnapshot {
  deviceId: string;
  agent: string | null;
  contextId: string | null;
  platform: string;
  view: string;
  setup: unknown;
}

export interface PageEvents {
  visible(): boolean;
  /** Subscribes to visibility changes, window focus and setup presence changes; gives the unsubscribe. */
  on(kind: 'visibility' | 'focus' | 'setup', run: () => void): () => void;
}

export function browserEvents(): PageEvents {
  return {
    visible: () => document.visibilityState === 'visible',
    on(kind, run) {
      const target: EventTarget = kind === 'visibility' ? document : window;
      const name = kind === 'visibility' ? 'visibilitychange' : kind === 'focus' ? 'focus' : 'corvane:setup-presence';
      target.addEventListener(name, run);
      return () => target.removeEventListener(name, run);
    },
  };
}

/**
 * The main window's presence while signed in: at start, every 5 s, on every
 * visibility change, window focus and setup presence change; one `focused`
 * false when it stops.
 */
export function startMainPresence(invoke: Invoke, events: PageEvents, snapshot: () => MainPresenceSnapshot): () => void {
  const send = (focused: boolean) => {
    const s = snapshot();
    fire(invoke, 'me_presence', {
      deviceId: s.deviceId,
      focused,
      agent: s.agent,
      contextId: s.contextId,
      platform: s.platform,
      view: s.view,
      setup: s.setup ?? null,
    });
  };
  send(events.visible());
  const timer = setInterval(() => send(events.visible()), PRESENCE_INTERVAL_MS);
  const offs = [events.on('visibility', () => send(events.visible())), events.on('focus', () => send(true)), events.on('setup', () => send(events.visible()))];
  return () => {
    clearInterval(timer);
    for (const off of offs) off();
    send(false);
  };
}

/** The main window's typing to one agent conversation at a time. */
export class MainTyping {
  private agent: string | null = null;
  private contextId: string | null = null;
  private on = false;
  private lastSent = 0;

  constructor(
    private readonly invoke: Invoke,
    private readonly deviceId: () => string,
    private readonly now: () => number = () => Date.now(),
  ) {}

  /** Called on every change of the draft of a conversation. */
  report(agentName: string | null | undefined, contextId: string | null, draft: string): void {
    if (!agentName) return;
    if (this.agent !== null && this.agent !== agentName) this.stop();
    this.agent = agentName;
    this.contextId = contextId;
    const blank = draft.trim() === '';
    if (!blank && (!this.on || this.now() - this.lastSent > ME_TYPING_REPEAT_MS)) {
      this.on = true;
      this.lastSent = this.now();
      this.send(agentName, true);
    } else if (blank && this.on) {
      this.on = false;
      this.send(agentName, false);
    }
  }

  /** Ends typing: on sending, on another conversation, when the page ends. */
  stop(): void {
    if (this.on && this.agent !== null) this.send(this.agent, false);
    this.on = false;
  }

  /** The composer's send already told the coordinator that typing ended. */
  forget(): void {
    this.on = false;
  }

  private send(agent: string, typing: boolean): void {
    fire(this.invoke, 'me_typing', { deviceId: this.deviceId(), agent, typing, contextId: this.contextId });
  }
}

/** Typing in one room: true once per burst, false after 3 s without a change. */
export class RoomTyping {
  private on = false;
  private idle: ReturnType<typeof setTimeout> | null = null;

  constructor(
    private readonly invoke: Invoke,
    private readonly roomId: string,
    private readonly deviceId: () => string,
  ) {}

  draftChanged(draft: string): void {
    if (draft.trim() !== '') this.start();
    else this.stop();
  }

  start(): void {
    if (!this.on) {
      this.on = true;
      this.send(true);
    }
    if (this.idle) clearTimeout(this.idle);
    this.idle = setTimeout(() => {
      this.idle = null;
      this.on = false;
      this.send(false);
    }, ROOM_TYPING_IDLE_MS);
  }

  stop(): void {
    if (this.idle) clearTimeout(this.idle);
    this.idle = null;
    if (this.on) {
      this.on = false;
      this.send(false);
    }
  }

  private send(typing: boolean): void {
    fire(this.invoke, 'room_typing', { roomId: this.roomId, typing, deviceId: this.deviceId() });
  }
}

/**
 * Presence in the open room: at opening, every 5 s and on visibility
 * changes; leaving sends `focused` false and ends the room's typing.
 */
export function startRoomPresence(invoke: Invoke, events: PageEvents, roomId: string, deviceId: () => string, typing: RoomTyping): () => void {
  const send = (focused: boolean) => fire(invoke, 'room_presence', { roomId, focused, deviceId: deviceId() });
  send(events.visible());
  const timer = setInterval(() => send(events.visible()), PRESENCE_INTERVAL_MS);
  const off = events.on('visibility', () => send(events.visible()));
  return () => {
    clearInterval(timer);
    off();
    send(false);
    typing.stop();
  };
}

/** The view the main window reports. */
export function mainView(roomOpen: boolean, agentSelected: boolean, toolPanelTab: string | null): string {
  if (roomOpen) return 'room';
  if (agentSelected && toolPanelTab && ['files', 'apps', 'terminal', 'desktop'].includes(toolPanelTab)) return toolPanelTab;
  return 'chat';
}
