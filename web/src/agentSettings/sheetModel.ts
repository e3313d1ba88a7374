// What the agent settings sheet derives from the settings and capability
// answers, and the sentences it shows for the commands' result codes.

export type HoursMode = 'human' | 'low_sleep' | 'robot' | 'custom';
export type HoursKey = 'mode' | 'home_tz' | 'night_start_hour' | 'night_end_hour';
export const HOURS_KEYS: HoursKey[] = ['mode', 'home_tz', 'night_start_hour', 'night_end_hour'];

export const PROFILES: Array<{ mode: HoursMode; label: string; blurb: string }> = [
  { mode: 'human', label: 'Human hours', blurb: 'Awake in the day, asleep at night.' },
  { mode: 'low_sleep', label: 'Mostly on', blurb: 'On almost all the time, with a short nightly quiet window.' },
  { mode: 'robot', label: 'Always on', blurb: 'Never sleeps.' },
  { mode: 'custom', label: 'Custom hours', blurb: 'Your own quiet hours.' },
];

export interface WorkingHours {
  mode: HoursMode;
  homeTz: string;
  start: number;
  end: number;
  /** The agent's own values (its layer), null where it has none. */
  own: Record<HoursKey, string | number | null>;
}

type Obj = Record<string, unknown>;
const isObj = (v: unknown): v is Obj => typeof v === 'object' && v !== null && !Array.isArray(v);
const isHour = (v: unknown): v is number => typeof v === 'number' && Number.isInteger(v) && v >= 0 && v <= 23;

export function workingHours(effectiveSettings: unknown): WorkingHours | null {
  if (!isObj(effectiveSettings) || !isObj(effectiveSettings.settings)) return null;
  const settings = effectiveSettings.settings;
  const entry = (key: HoursKey): Obj | null => {
    const e = settings[`temporal_profile.${key}`];
    return isObj(e) ? e : null;
  };
  const modeEntry = entry('mode');
  if (!modeEntry) return null;
  const value = (key: HoursKey) => entry(key)?.effective;
  const mode = value('mode');
  const own = {} as Record<HoursKey, string | number | null>;
  for (const key of HOURS_KEYS) {
    const layers = entry(key)?.layers;
    const mine = isObj(layers) ? layers.agent : undefined;
    own[key] = typeof mine === 'string' || typeof mine === 'number' ? mine : null;
  }
  const tz = value('home_tz');
  const start = value('night_start_hour');
  const end = value('night_end_hour');
  return {
    mode: PROFILES.some((p) => p.mode === mode) ? (mode as HoursMode) : 'human',
    homeTz: typeof tz === 'string' ? tz : '',
    start: isHour(start) ? start : 23,
    end: isHour(end) ? end : 7,
    own,
  };
}

export const hourText = (h: number) => `${String(h).padStart(2, '0')}:00`;

export function profileLabel(mode: HoursMode): string {
  return PROFILES.find((p) => p.mode === mode)!.label;
}

export function customLabel(start: number, end: number): string {
  return `${profileLabel('custom')} · quiet ${hourText(start)}–${hourText(end)}`;
}

export function hoursValue(hours: WorkingHours): string {
  return hours.mode === 'custom' ? customLabel(hours.start, hours.end) : profileLabel(hours.mode);
}

export function placementText(kind: string | null | undefined): string {
  switch (kind) {
    case 'gke':
      return 'A Corvane computer in the cloud';
    case 'mac':
      return 'A Mac';
    case 'linux':
      return 'A Linux computer';
    case 'parked':
    case '':
    case null:
    case undefined:
      return 'No computer yet';
    default:
      return 'Its own computer';
  }
}

export function roleText(directoryProfile: unknown): string | null {
  const summary = isObj(directoryProfile) && typeof directoryProfile.summary === 'string' ? directoryProfile.summary : '';
  const text = summary.split(/\s+/).filter(Boolean).join(' ');
  if (!text) return null;
  const end = /[.!?]\s/.exec(text);
  const first = end ? text.slice(0, end.index + 1) : text;
  const chars = Array.from(first);
  return chars.length > 80 ? `${chars.slice(0, 79).join('').trimEnd()}…` : first;
}

export type CapabilityState = 'on' | 'setup' | 'starting' | 'off' | 'unavailable' | 'unknown';
export interface Capability {
  id: string;
  label: string;
  detail: string;
  state: CapabilityState;
  risk: 'acts' | 'quick';
}

const STATE_ORDER: CapabilityState[] = ['on', 'setup', 'starting', 'off', 'unavailable', 'unknown'];
export const STATE_PILLS: Record<CapabilityState, string> = {
  on: 'On',
  setup: 'Needs setup',
  starting: 'Starting',
  off: 'Off',
  unavailable: 'Not available',
  unknown: 'Checking',
};
const ACTING = new Set(['email', 'phone', 'github', 'shopify', 'google-workspace', 'slack', 'microsoft-teams', 'google-meet', 'zoom', 'ads', 'browser-profile', 'collaboration']);

function stateOf(entry: Obj): CapabilityState {
  const primary = entry.primary_state;
  const status = entry.status;
  if (entry.effective === true || primary === 'ready' || primary === 'available_unverified' || primary === 'degraded') return 'on';
  if (primary === 'finish_setup' || primary === 'needs_attention' || status === 'needs_setup' || status === 'no_scope') return 'setup';
  if (primary === 'off' || status === 'disabled') return 'off';
  if (primary === 'waiting_for_agent') return 'starting';
  if (primary === 'unavailable' || status === 'unavailable') return 'unavailable';
  return 'unknown';
}

/** The capability answer (a text or a parsed value) as the sheet lists it. */
export function capabilityList(answer: unknown): Capability[] {
  let value = answer;
  if (typeof value === 'string') {
    try {
      value = JSON.parse(value);
    } catch {
      return [];
    }
  }
  const list = isObj(value) && Array.isArray(value.capability_statuses) ? value.capability_statuses : [];
  const seen = new Set<string>();
  const out: Capability[] = [];
  for (const entry of list) {
    if (!isObj(entry) || typeof entry.id !== 'string' || entry.id === '' || seen.has(entry.id)) continue;
    seen.add(entry.id);
    const label = typeof entry.label === 'string' ? entry.label.trim() : '';
    const detail = typeof entry.detail === 'string' ? entry.detail.trim() : '';
    out.push({ id: entry.id, label: label || entry.id, detail, state: stateOf(entry), risk: ACTING.has(entry.id) ? 'acts' : 'quick' });
  }
  return out.sort((a, b) => STATE_ORDER.indexOf(a.state) - STATE_ORDER.indexOf(b.state) || a.label.localeCompare(b.label));
}

export type SheetAction = 'read' | 'rename' | 'hours' | 'rest' | 'wake';

/** The sentence for a command's failure code. */
export function errorSentence(code: unknown, name: string, action: SheetAction): string {
  switch (code) {
    case 'session_expired':
      return 'Your sign-in expired. Sign in again to change this.';
    case 'not_allowed':
      return `You can't change this for ${name}. An owner or admin can.`;
    case 'name_taken':
      return 'Another Agent in your workspace already has that name.';
    case 'invalid':
      return action === 'rename' ? 'Names need 1 to 64 characters.' : "That setting wasn't accepted.";
    case 'conflict':
      if (action === 'wake') return `${name} is still settling in; try again in a minute.`;
      if (action === 'rest') return `${name} can't rest right now. An Agent that's always on or in the middle of work keeps running.`;
      return 'Something changed in the meantime. Try again.';
    default:
      return action === 'read' ? "Couldn't load these settings. Check your connection." : "Couldn't reach Corvane. Nothing was changed.";
  }
}

/** The agent's page in the web console, optionally at one capability. */
export function agentConsolePath(name: string, capability?: string): string {
  const base = `/agents/${encodeURIComponent(name)}`;
  if (capability === undefined) return base;
  const query = new URLSearchParams({ tab: 'customize', section: 'abilities', capability, intent: 'view' });
  return `${base}?${query.toString()}`;
}

export const collapseSpaces = (text: string) => text.split(/\s+/).filter(Boolean).join(' ');
