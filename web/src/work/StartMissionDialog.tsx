// Starts a Mission with one agent as its lead. Every opening starts from the
// defaults; closing drops what was typed.
import { useState } from 'react';

import { invoke as bridgeInvoke, errorText, type Invoke } from '../bridge';
import { Button } from '../components/ui/button';
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from '../components/ui/dialog';
import { Spinner } from '../components/ui/spinner';
import { buildMissionSpec, emptyMissionForm, MISSION_KINDS, missionFormReady, type MissionForm, type MissionKind } from './model';

export interface StartMissionDialogProps {
  open: boolean;
  /** The name jobs are matched by; it becomes the lead agent. */
  agentName: string;
  displayName: string;
  onClose(): void;
  onCreated(): void;
  invoke?: Invoke;
  nowMs?: () => number;
  uuid?: () => string;
}

const field = 'w-full rounded-md border border-border bg-background px-2 py-1.5 text-sm';

export function StartMissionDialog(props: StartMissionDialogProps) {
  return (
    <Dialog open={props.open} onOpenChange={(o) => !o && props.onClose()}>
      {props.open && <StartMissionBody {...props} />}
    </Dialog>
  );
}

function StartMissionBody({ agentName, displayName, onClose, onCreated, invoke = bridgeInvoke, nowMs = Date.now, uuid = () => crypto.randomUUID() }: StartMissionDialogProps) {
  const [form, setForm] = useState<MissionForm>(emptyMissionForm);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const edit = (key: keyof MissionForm) => (e: { target: { value: string } }) => setForm((f) => ({ ...f, [key]: e.target.value }));

  const start = async () => {
    const built = buildMissionSpec(form, agentName, nowMs(), uuid);
    if (!built) return;
    if ('error' in built) {
      setError(built.error);
      return;
    }
    setBusy(true);
    setError(null);
    try {
      await invoke('create_mission', { spec: built.spec });
      onCreated();
      onClose();
    } catch (failure) {
      setError(errorText(failure, { record: 'detail' }));
    } finally {
      setBusy(false);
    }
  };

  const number = (label: string, key: keyof MissionForm, step: string, min: string) => (
    <label className="flex flex-col gap-1 text-xs">
      {label}
      <input type="number" className={field} min={min} step={step} value={form[key]} onChange={edit(key)} />
    </label>
  );

  return (
    <DialogContent data-testid="start-mission">
      <DialogHeader>
        <DialogTitle>Start a Mission with {displayName}</DialogTitle>
        <DialogDescription>
          A Mission keeps working beyond this chat while preserving explicit success, deadline, authority, and hard resource ceilings. It starts in preflight.
        </DialogDescription>
      </DialogHeader>
      <div className="flex flex-col gap-2">
        <input autoFocus className={field} placeholder="Mission title" value={form.title} onChange={edit('title')} />
        <textarea className={field} rows={3} placeholder="Objective — what outcome should the Agent achieve?" value={form.objective} onChange={edit('objective')} />
        <textarea className={field} rows={2} placeholder="Evidence of success — what must be measurably true?" value={form.evidence} onChange={edit('evidence')} />
        <textarea className={field} rows={2} placeholder="Constraints or prohibited approaches (optional)" value={form.constraints} onChange={edit('constraints')} />
        <div className="grid grid-cols-2 gap-2">
          <label className="flex flex-col gap-1 text-xs">
            Kind
            <select className={field} value={form.kind} onChange={(e) => setForm((f) => ({ ...f, kind: e.target.value as MissionKind }))}>
              {MISSION_KINDS.map(([value, label]) => (
                <option key={value} value={value}>
                  {label}
                </option>
              ))}
            </select>
          </label>
          {number('Deadline (days)', 'deadlineDays', 'any', '1')}
          {number('Cash (USD)', 'cash', '0.01', '0')}
          {number('Compute credits', 'compute', '0.001', '0')}
          {number('Outreach actions', 'outreach', '1', '0')}
          {number('External actions', 'external', '1', '0')}
        </div>
        <p className="rounded-md bg-amber-500/10 px-2 py-1.5 text-xs text-amber-800 dark:text-amber-200">
          Budgets authorize capacity only. Account creation, payment, legal acceptance, outreach, disclosure, publishing, and irreversible operations still require exact approval and a
          governed external-action envelope.
        </p>
        {error && (
          <p role="alert" className="text-sm text-destructive">
            {error}
          </p>
        )}
      </div>
      <DialogFooter>
        <Button type="button" variant="ghost" disabled={busy} onClick={onClose}>
          Cancel
        </Button>
        <Button type="button" disabled={busy || !missionFormReady(form)} onClick={() => void start()}>
          {busy && <Spinner size={14} />}
          Start preflight
        </Button>
      </DialogFooter>
    </DialogContent>
  );
}
