// The words the deck, the Now view and the rail use for one decision.
import { moneyText, type NeedsYouItem } from '../model/needsYou';

export function approveLabel(item: NeedsYouItem): string {
  if (item.kind === 'teamwork_decision') return 'Accept';
  if (item.kind === 'access_request') return 'Allow';
  if (item.tier === 'money') return (item.spendLimitUsd ?? 0) > 0 ? `Pay ${moneyText(item.spendLimitUsd!)}` : 'Approve payment';
  return 'Approve';
}

export function successText(item: NeedsYouItem): string {
  if (item.tier === 'money') return 'Approved · the Agent will take it from here';
  if (item.kind === 'access_request') return 'Allowed';
  if (item.kind === 'teamwork_decision') return 'Accepted';
  return 'Approved';
}

export function kindLabel(item: NeedsYouItem): string {
  switch (item.kind) {
    case 'mission_approval':
      return 'Work approval';
    case 'teamwork_decision':
      return 'Plan decision';
    case 'persona_proposal':
      return 'Change how it works';
    case 'access_request':
      return 'Use of a computer';
    default:
      return item.tier === 'money' ? 'Spend money' : item.tier === 'commit' ? 'Act for you' : 'Quick decision';
  }
}

export const TIER_CHIP = { money: 'money', commit: 'acts for you', low: 'quick' } as const;

export function wordsLabel(item: NeedsYouItem, agentName: string): string | null {
  if (item.kind !== 'persona_proposal') return null;
  return agentName.trim() ? `In ${agentName.trim()}’s words` : 'In the Agent’s words';
}

/** "Hold to pay $40" from "Pay $40". */
export function holdLabel(label: string): string {
  return `Hold to ${label.charAt(0).toLowerCase()}${label.slice(1)}`;
}

const two = (n: number) => String(n).padStart(2, '0');
export const clockText = (ms: number) => {
  const d = new Date(ms);
  return `${two(d.getHours())}:${two(d.getMinutes())}`;
};

/** The panel card's time left: "expiring", "12 min left", "3 h left". */
export function panelTimeLeft(expiresAtMs: number | null, nowMs: number): string | null {
  if (expiresAtMs === null || expiresAtMs <= 0) return null;
  const minutes = Math.floor((expiresAtMs - nowMs) / 60_000);
  if (minutes <= 0) return 'expiring';
  if (minutes < 60) return `${minutes} min left`;
  return `${Math.round(minutes / 60)} h left`;
}

/** A desktop Now card's deadline. */
export function deadlineText(expiresAtMs: number | null, nowMs: number): string {
  if (expiresAtMs === null || expiresAtMs <= 0) return 'No deadline';
  const minutes = Math.round((expiresAtMs - nowMs) / 60_000);
  if (minutes <= 0) return 'Expiring';
  if (minutes < 60) return `${minutes} min left`;
  const hours = Math.round(minutes / 60);
  if (hours < 24) return `${hours} h left`;
  const days = Math.round(hours / 24);
  return `${days} ${days === 1 ? 'day' : 'days'} left`;
}

/** The rail's time left; nothing beyond a day. */
export function railTimeLeft(expiresAtMs: number | null, nowMs: number): string | null {
  if (expiresAtMs === null || expiresAtMs <= 0) return null;
  const minutes = Math.round((expiresAtMs - nowMs) / 60_000);
  if (minutes <= 0) return 'expiring';
  if (minutes < 60) return `${minutes} min left`;
  const hours = Math.round(minutes / 60);
  return hours < 24 ? `${hours} h left` : null;
}

export function workingTime(startMs: number | null, nowMs: number, phone = false): string | null {
  if (startMs === null) return null;
  const minutes = Math.max(0, Math.round((nowMs - startMs) / 60_000));
  if (minutes < 1) return phone ? 'Just started' : 'just started';
  if (minutes < 60) return `${minutes} min`;
  return `${Math.floor(minutes / 60)} h ${minutes % 60} min`;
}

export function greeting(date: Date): string {
  const h = date.getHours();
  return h < 12 ? 'Good morning' : h < 18 ? 'Good afternoon' : 'Good evening';
}

/** "Ada" from "ada.lovelace@example.com"; none when the start is not two letters or more. */
export function firstNameOf(email: string | null | undefined): string | null {
  if (!email) return null;
  const local = email.split('@')[0] ?? '';
  const part = local.split(/[._+-]/)[0] ?? '';
  if (!/^\p{L}{2,}$/u.test(part)) return null;
  return part.charAt(0).toUpperCase() + part.slice(1).toLowerCase();
}

export function needsCountText(count: number): string {
  return `${count} ${count === 1 ? 'thing needs' : 'things need'} you`;
}
