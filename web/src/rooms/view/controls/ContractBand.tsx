import { Button } from '../../../components/ui/button';
import { cn } from '../../../lib/cn';
import { WAIVE_CONFIRM, contractBand, type ChipTone } from './contract';
import { isObj } from './read';
import type { RoomControls } from './types';
import { FailureText } from '../../../components/FailureNote';

const CHIP_CLASS: Record<ChipTone, string> = {
  satisfied: 'border-success/40 bg-success/10 text-success',
  blocked: 'border-destructive/40 bg-destructive/10 text-destructive',
  other: 'border-border bg-muted text-muted-foreground',
};

/** The room's contract above the timeline: goal, lead, phase, required steps and the tally. */
export function ContractBand({ controls }: { controls: RoomControls }) {
  const { host } = controls;
  if (host.mode !== 'timeline' || !isObj(host.contract)) return null;
  const band = contractBand(host.contract);
  const waive = async (id: string) => {
    if (!(await controls.confirm(WAIVE_CONFIRM))) return;
    void controls.updateObligation('waive', id);
  };
  return (
    <section aria-label="Room contract" className="mx-4 my-2 grid gap-1 rounded-xl border border-border bg-card px-3 py-2 text-sm">
      <p className="font-medium">{band.heading}</p>
      {band.objective && <p className="text-muted-foreground">{band.objective}</p>}
      <p className="flex flex-wrap gap-x-3 text-xs text-muted-foreground">
        <span>{band.lead}</span>
        <span>{band.phase}</span>
      </p>
      {band.chips.length > 0 && (
        <ul className="flex flex-wrap gap-1">
          {band.chips.map((chip, i) => (
            <li key={chip.id || i} title={chip.title} data-tone={chip.tone} className={cn('rounded-full border px-2 py-0.5 text-xs', CHIP_CLASS[chip.tone])}>
              {chip.text}
            </li>
          ))}
        </ul>
      )}
      {band.blocked.length > 0 && (
        <div className="grid gap-1">
          {band.blocked.map((step, i) => (
            <div key={step.id || i} className="flex flex-wrap items-center gap-2">
              <span className="min-w-0 flex-1">{step.text}</span>
              <Button size="sm" variant="outline" disabled={controls.obligationBusy} onClick={() => void controls.updateObligation('retry', step.id)}>
                Retry
              </Button>
              <Button size="sm" variant="ghost" disabled={controls.obligationBusy} onClick={() => void waive(step.id)}>
                Waive
              </Button>
            </div>
          ))}
          {controls.obligationError !== null && <FailureText role="alert" className="text-xs text-destructive" text={controls.obligationError} />}
        </div>
      )}
      {band.tally !== null && <p className="text-xs text-muted-foreground">{band.tally}</p>}
    </section>
  );
}
