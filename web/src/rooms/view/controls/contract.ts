// The room's contract as its band shows it: the mode and state, the lead and
// phase, the current phase's obligations and their blocked steps, the tally.
import type { ConfirmRequest } from '../../../components/ui/confirm-dialog';
import type { Json } from '../../roomLive';
import { isObj, list, objects, spaced, str } from './read';

export const WAIVE_CONFIRM: ConfirmRequest = { title: 'Waive this step?', message: 'Waive this required Room step?', action: 'Waive', destructive: true };
export const WAIVE_REASON = 'Waived by the Room controller';

export type ChipTone = 'satisfied' | 'blocked' | 'other';

export interface ObligationChip {
  id: string;
  text: string;
  title: string;
  tone: ChipTone;
}

export interface BlockedStep {
  id: string;
  text: string;
}

export interface ContractBandTexts {
  heading: string;
  objective: string;
  lead: string;
  phase: string;
  chips: ObligationChip[];
  blocked: BlockedStep[];
  tally: string | null;
}

function tallyLine(config: unknown): string | null {
  if (!isObj(config) || !isObj(config.tally)) return null;
  let out = `Tally: ${Object.entries(config.tally)
    .map(([label, count]) => `${label} ${String(count)}`)
    .join(' · ')}`;
  const winners = list(config.winner_labels).map(String);
  if (winners.length > 0) out += ` · Winner: ${winners.join(', ')}`;
  return out;
}

export function contractBand(contract: Json): ContractBandTexts {
  const phase = str(contract.phase);
  const current = objects(contract.obligations).filter((o) => str(o.phase) === phase);
  return {
    heading: `${spaced(contract.mode)} · ${str(contract.state)}`,
    objective: str(contract.objective),
    lead: `Lead: ${str(contract.lead_agent_id) || 'unassigned'}`,
    phase: `Phase: ${spaced(phase)}`,
    chips: current.map((o) => ({
      id: str(o.id),
      text: `${str(o.assignee_id)} · ${str(o.kind)} · ${str(o.state)}`,
      title: str(o.blocked_reason) || str(o.kind),
      tone: o.state === 'satisfied' ? 'satisfied' : o.state === 'blocked' ? 'blocked' : 'other',
    })),
    blocked: current
      .filter((o) => o.state === 'blocked')
      .map((o) => ({
        id: str(o.id),
        text: `${str(o.assignee_id)}: ${str(o.blocked_reason) || 'This required step could not be verified.'}`,
      })),
    tally: tallyLine(contract.config),
  };
}

/** The arguments of `update_room_obligation` for an action on one obligation. */
export function obligationArgs(roomId: string, contract: Json | null, action: string, obligationId: string, assigneeId?: string) {
  const version = contract?.version;
  return {
    roomId,
    obligationId,
    action,
    expectedVersion: typeof version === 'number' && Number.isInteger(version) && version >= 0 ? version : null,
    reason: action === 'waive' ? WAIVE_REASON : '',
    assigneeId: assigneeId ?? '',
  };
}
