// Capability help items in a conversation as invitations to a setup, and
// what the setup history says about each of them.
import type { HistoryEntry, SetupOutcome } from './storage';
import { capabilityTarget, type SetupTarget } from './targets';

export interface CapabilityHelpRef {
  capability_id: string;
  agent?: string | null;
  origin_context_id?: string;
  origin_message_id?: string;
}

/** The parts of a conversation message the setup flow reads. */
export interface SetupMessage {
  ts: number;
  originMessageId?: string;
  capabilityHelp?: unknown;
  [part: string]: unknown;
}

export interface Invitation {
  id: string;
  capability: string;
  target: SetupTarget | null;
}

function helpItems(message: SetupMessage): CapabilityHelpRef[] {
  const list = message.capabilityHelp;
  if (!Array.isArray(list)) return [];
  return list.filter((i): i is CapabilityHelpRef => !!i && typeof i === 'object' && typeof (i as CapabilityHelpRef).capability_id === 'string');
}

export function invitationId(message: SetupMessage, item: CapabilityHelpRef): string {
  const origin = message.originMessageId || item.origin_message_id || `legacy:${message.ts || 0}`;
  return JSON.stringify([origin, item.capability_id]);
}

/** Every invitation of the conversation, oldest first. */
export function invitations(messages: readonly SetupMessage[]): Invitation[] {
  const out: Invitation[] = [];
  for (const m of messages)
    for (const item of helpItems(m)) {
      const target = capabilityTarget(item.capability_id);
      if (!target && item.capability_id !== 'collaboration') continue;
      out.push({ id: invitationId(m, item), capability: item.capability_id, target });
    }
  return out;
}

export function invitationMatches(inv: Invitation, target: SetupTarget): boolean {
  if (inv.target) return (inv.target.provider === target.provider && inv.target.kind === target.kind) || (target.provider === 'google' && inv.capability === 'google-workspace');
  return inv.capability === 'collaboration' && target.kind === 'workspace' && (target.provider === 'slack' || target.provider === 'microsoft_teams');
}

export interface HistoryVerdict {
  outcome: SetupOutcome | 'superseded';
  target?: SetupTarget;
  restart: boolean;
}

export function historyVerdict(messages: readonly SetupMessage[], history: readonly HistoryEntry[], message: SetupMessage, item: CapabilityHelpRef): HistoryVerdict | null {
  const all = invitations(messages);
  const id = invitationId(message, item);
  const inv = all.find((i) => i.id === id);
  if (!inv) return null;
  const related = all.filter((i) => (inv.target ? invitationMatches(i, inv.target) : i.capability === inv.capability)).map((i) => i.id);
  const newestRelated = related[related.length - 1];
  const entry = [...history].reverse().find((e) => e.invitations.includes(id));
  if (entry) {
    const existing = all.map((i) => i.id).filter((i) => entry.invitations.includes(i));
    if (existing[existing.length - 1] === id) return { outcome: entry.outcome, target: entry.target, restart: newestRelated === id };
    return { outcome: 'superseded', restart: false };
  }
  if (related.indexOf(id) < related.length - 1) return { outcome: 'superseded', restart: false };
  return null;
}
