// The phone Now view's words: who the user is, how much needs them, who works.
import { approveLabel } from './labels';
import type { NeedsYouItem } from '../model/needsYou';
import type { NowAgent } from './NowViews';

/** "AD" from "ada@example.com"; "YO" without an address. */
export function initialsOf(email: string | null | undefined): string {
  const local = (email ?? '').split('@')[0] ?? '';
  return local ? local.slice(0, 2).toUpperCase() : 'YO';
}

/** "2 things need you." for the needs and the agents waiting in chats. */
export function needsSentence(count: number): string {
  if (count <= 0) return 'Nothing needs you.';
  return `${count} ${count === 1 ? 'thing needs' : 'things need'} you.`;
}

/** "Ada is working.", "Ada and Ben are working.", "Ada, Ben and 3 more are working."; none when nobody works. */
export function workingSentence(names: readonly string[]): string | null {
  if (names.length === 0) return null;
  if (names.length === 1) return `${names[0]} is working.`;
  const who = names.length === 2 ? `${names[0]} and ${names[1]}` : `${names[0]}, ${names[1]} and ${names.length - 2} more`;
  return `${who} are working.`;
}

export function roomsSentence(unread: number): string | null {
  return unread > 0 ? `${unread} new in Rooms.` : null;
}

/** A quick decision is approved from the Now card itself; anything else is read in the deck first. */
export function decidesAtOnce(item: NeedsYouItem): boolean {
  return item.canDecide && item.tier === 'low';
}

export function mainActionLabel(item: NeedsYouItem): string {
  if (decidesAtOnce(item)) return approveLabel(item);
  if (!item.canDecide) return 'Read';
  return item.tier === 'money' ? 'Review and pay' : 'Read and decide';
}

export const unreadBadge = (count: number) => (count > 9 ? '9+' : String(count));

export interface NowGroups {
  waiting: NowAgent[];
  working: NowAgent[];
  quiet: NowAgent[];
}

export function nowGroups(agents: readonly NowAgent[], quietLimit: number): NowGroups {
  return {
    waiting: agents.filter((a) => a.waitingSteps > 0),
    working: agents.filter((a) => a.working && a.waitingSteps === 0),
    quiet: agents.filter((a) => !a.working && a.waitingSteps === 0).slice(0, quietLimit),
  };
}

/** The count on the phone's Now tab: the needs and every chat step waiting for the user. */
export function nowTabCount(visible: readonly NeedsYouItem[], agents: readonly NowAgent[]): number {
  return visible.length + agents.reduce((sum, a) => sum + Math.max(0, a.waitingSteps), 0);
}
