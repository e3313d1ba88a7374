// Links of the program's own scheme: what each one asks for, and the memory
// that keeps one link from being acted on twice.

export type NavigationTarget = 'now' | 'needs-you' | 'rooms' | 'talk' | 'watch';

export type ParsedLink = { kind: 'auth'; code: string } | { kind: 'desktop'; agent: string } | { kind: 'navigation'; target: NavigationTarget; agent?: string };

const LINK = /^quillon:\/\/([^/?#]*)\/?(\?[^#]*)?(#.*)?$/i;
const AGENT_NAME = /^[a-z0-9][a-z0-9_.-]{0,62}$/i;

export function isAgentName(name: string): boolean {
  return AGENT_NAME.test(name);
}

/** The link a text stands for, or null when it is no usable link of ours. */
export function parseLink(text: string): ParsedLink | null {
  if (typeof text !== 'string') return null;
  const match = LINK.exec(text.trim());
  if (!match) return null;
  const host = match[1].toLowerCase();
  const query = new URLSearchParams((match[2] ?? '').slice(1));
  const agent = query.get('agent');
  switch (host) {
    case 'auth': {
      const code = query.get('code');
      return code ? { kind: 'auth', code } : null;
    }
    case 'desktop':
      return agent !== null && isAgentName(agent) ? { kind: 'desktop', agent } : null;
    case 'now':
    case 'needs-you':
    case 'rooms':
      return { kind: 'navigation', target: host };
    case 'talk':
    case 'watch':
      if (agent === null) return { kind: 'navigation', target: host };
      return isAgentName(agent) ? { kind: 'navigation', target: host, agent } : null;
    default:
      return null;
  }
}

/** Link texts out of an event payload: a list of texts (anything else is no link). */
export function linkTexts(payload: unknown): string[] {
  const values: unknown[] = Array.isArray(payload) ? payload : typeof payload === 'string' ? [payload] : [];
  return values.filter((v): v is string => typeof v === 'string' && v.length > 0);
}

export const LAUNCH_LINK_KEY = 'corvane.launch-link.v1';
export const REPEAT_WINDOW_MS = 3_000;
export const PENDING_LIFETIME_MS = 120_000;

export interface PendingNavigation {
  link: Extract<ParsedLink, { kind: 'navigation' }>;
  at: number;
  fromDevice: boolean;
}

export interface PendingDesktop {
  link: Extract<ParsedLink, { kind: 'desktop' }>;
  at: number;
}

function sessionStore(): Storage | null {
  try {
    return typeof window === 'undefined' ? null : window.sessionStorage;
  } catch {
    return null;
  }
}

/**
 * Takes batches of link texts in: finishes sign-ins at once and keeps the
 * latest navigation and desktop link until the page can act on them.
 */
export class LinkIntake {
  private readonly seen = new Map<string, number>();
  pendingNavigation: PendingNavigation | null = null;
  pendingDesktop: PendingDesktop | null = null;

  constructor(
    private readonly now: () => number = Date.now,
    private readonly session: Storage | null = sessionStore(),
  ) {}

  lastLaunchLink(): string | null {
    try {
      return this.session?.getItem(LAUNCH_LINK_KEY) ?? null;
    } catch {
      return null;
    }
  }

  private rememberLaunchLink(text: string): void {
    try {
      this.session?.setItem(LAUNCH_LINK_KEY, text);
    } catch {
      // Without session storage a reload may act on the launch link again.
    }
  }

  /** The links that started the program and are still worth acting on. */
  startupBatch(texts: string[]): string[] {
    const last = this.lastLaunchLink();
    return texts.filter((text) => {
      const link = parseLink(text);
      return link !== null && link.kind !== 'auth' && text.trim() !== last;
    });
  }

  /**
   * Handles one batch; calls `finishSignIn` for an "auth" link. Returns
   * whether a pending link was set.
   */
  take(texts: string[], fromDevice: boolean, finishSignIn: (code: string) => void): boolean {
    for (const raw of texts) {
      const now = this.now();
      for (const [key, at] of this.seen) if (now - at >= REPEAT_WINDOW_MS) this.seen.delete(key);
      const text = typeof raw === 'string' ? raw.trim() : '';
      if (this.seen.has(text)) continue;
      this.seen.set(text, now);
      const link = parseLink(text);
      if (!link) continue;
      if (fromDevice && link.kind !== 'navigation') continue;
      if (link.kind === 'navigation') {
        if (!fromDevice) this.rememberLaunchLink(text);
        this.pendingNavigation = { link, at: now, fromDevice };
        return true;
      }
      if (link.kind === 'auth') {
        finishSignIn(link.code);
        return false;
      }
      this.rememberLaunchLink(text);
      this.pendingDesktop = { link, at: now };
      return true;
    }
    return false;
  }

  /** Drops pending links older than their lifetime. */
  expire(): void {
    const now = this.now();
    if (this.pendingNavigation && now - this.pendingNavigation.at > PENDING_LIFETIME_MS) this.pendingNavigation = null;
    if (this.pendingDesktop && now - this.pendingDesktop.at > PENDING_LIFETIME_MS) this.pendingDesktop = null;
  }
}
