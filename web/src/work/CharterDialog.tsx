// The rules that bound agents' self-created goals, the goals agents propose,
// and the review of portable Agent Apps: one loader, one busy key, one error line.
import { useCallback, useEffect, useRef, useState } from 'react';

import { invoke as bridgeInvoke, errorText, type Invoke } from '../bridge';
import { Button } from '../components/ui/button';
import { Dialog, DialogContent, DialogDescription, DialogTitle } from '../components/ui/dialog';
import { Spinner } from '../components/ui/spinner';
import { Badge } from './Badge';
import {
  approvalBlock,
  CHARTER_FLAGS,
  CHARTER_LISTS,
  CHARTER_NUMBERS,
  charterList,
  charterNumber,
  CHECKS,
  decisionNote,
  HASH_CHANGED,
  keepReviewed,
  listLine,
  listOf,
  listText,
  NO_CHECKS,
  readCharterRecord,
  reviewQuestion,
  SELF_GOALS,
  sourceMatches,
  withField,
  type AppPackage,
  type CharterRecord,
  type Checklist,
  type GoalProposal,
  type PackageSource,
  type ReviewMark,
} from './charter';
import { stateLabel, type Asker, type Tone } from './model';
import { useAsker } from './useAsker';

export interface CharterDialogProps {
  open: boolean;
  onClose(): void;
  onChanged(): void;
  invoke?: Invoke;
  asker?: Asker;
}

export function CharterDialog(props: CharterDialogProps) {
  return (
    <Dialog open={props.open} onOpenChange={(o) => !o && props.onClose()}>
      {props.open && <CharterBody {...props} />}
    </Dialog>
  );
}

const field = 'w-full rounded-md border border-border bg-background px-2 py-1 text-sm';

function proposalTone(state: string | undefined): Tone {
  return state === 'approved' || state === 'auto_started' ? 'ok' : state === 'proposed' ? 'warning' : 'muted';
}

function packageTone(status: string | undefined): Tone {
  return status === 'approved' ? 'ok' : status === 'proposed' ? 'warning' : 'muted';
}

function CharterBody({ onClose, onChanged, invoke = bridgeInvoke, asker: given }: CharterDialogProps) {
  const { asker, dialog } = useAsker(given);
  const [record, setRecord] = useState<CharterRecord | null>(null);
  const [proposals, setProposals] = useState<GoalProposal[]>([]);
  const [packages, setPackages] = useState<AppPackage[]>([]);
  const [sources, setSources] = useState<Record<string, PackageSource>>({});
  const [marks, setMarks] = useState<Record<string, ReviewMark>>({});
  const [busy, setBusy] = useState('');
  const [error, setError] = useState('');
  // Loads that finish after the dialog closed change nothing.
  const live = useRef(true);
  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
    };
  }, []);

  const load = useCallback(async () => {
    setError('');
    try {
      const [charter, goals, apps] = await Promise.all([invoke('get_agency_charter'), invoke('list_mission_goal_proposals'), invoke('list_agent_app_packages')]);
      if (!live.current) return;
      const listed = listOf<AppPackage>(apps, 'packages');
      setRecord(readCharterRecord(charter));
      setProposals(listOf<GoalProposal>(goals, 'proposals'));
      setPackages(listed);
      // What the user saw or ticked stays only while it is still the listed hash.
      setSources((s) => keepReviewed(listed, s, {}).sources);
      setMarks((m) => keepReviewed(listed, {}, m).marks);
    } catch (failure) {
      if (live.current) setError(errorText(failure, { record: 'detail' }));
    }
  }, [invoke]);

  useEffect(() => {
    void load();
  }, [load]);

  const edit = (key: string, value: unknown) => setRecord((r) => (r ? withField(r, key, value) : r));

  const save = async () => {
    if (!record) return;
    setBusy('save');
    try {
      const answer = await invoke('set_agency_charter', { charter: record.charter, expectedVersion: record.version });
      if (!live.current) return;
      setRecord(readCharterRecord(answer));
      onChanged();
    } catch (failure) {
      if (live.current) setError(errorText(failure, { record: 'detail' }));
    } finally {
      if (live.current) setBusy('');
    }
  };

  const decide = async (p: GoalProposal, decision: 'approved' | 'denied') => {
    const verb = decision === 'approved' ? 'Approve' : 'Deny';
    if (!(await asker.confirm({ title: `${verb} this goal?`, message: `${verb} “${p.title ?? ''}”?\n\n${p.rationale ?? ''}`, action: verb, destructive: decision === 'denied' }))) return;
    setBusy(p.id ?? '');
    try {
      await invoke('decide_mission_goal_proposal', { proposalId: p.id!, decision, note: decisionNote(decision) });
      await load();
      onChanged();
    } catch (failure) {
      if (live.current) setError(errorText(failure, { record: 'detail' }));
    } finally {
      if (live.current) setBusy('');
    }
  };

  const toggleSource = async (pkg: AppPackage) => {
    const id = pkg.id ?? '';
    if (sources[id]) {
      setSources(({ [id]: _gone, ...rest }) => rest);
      return;
    }
    setBusy(`source:${id}`);
    setError('');
    try {
      const answer = await invoke('get_agent_app_package', { packageId: id });
      if (!live.current) return;
      if (sourceMatches(pkg, answer)) setSources((s) => ({ ...s, [id]: answer }));
      else setError(HASH_CHANGED);
    } catch (failure) {
      if (live.current) setError(errorText(failure, { record: 'detail' }));
    } finally {
      if (live.current) setBusy('');
    }
  };

  const tick = (pkg: AppPackage, key: keyof Checklist, value: boolean) => {
    const id = pkg.id ?? '';
    setMarks((m) => {
      // Ticks given for another hash are not carried over to this one.
      const held = m[id] && m[id].hash === pkg.content_hash ? m[id].checks : NO_CHECKS;
      return { ...m, [id]: { hash: pkg.content_hash ?? '', checks: { ...held, [key]: value } } };
    });
  };

  const review = async (pkg: AppPackage, status: 'approved' | 'revoked') => {
    const id = pkg.id ?? '';
    const mark = marks[id];
    const checklist = mark && mark.hash === pkg.content_hash ? mark.checks : NO_CHECKS;
    if (status === 'approved') {
      const blocked = approvalBlock(pkg, mark, sources[id]);
      if (blocked) {
        setError(blocked);
        return;
      }
    }
    const { question, preset } = reviewQuestion(pkg, status);
    const note = (await asker.prompt(question, preset))?.trim();
    if (!note) return;
    setBusy(id);
    setError('');
    try {
      await invoke('review_agent_app_package', { packageId: id, status, expectedContentHash: pkg.content_hash!, checklist, note });
      await load();
      onChanged();
    } catch (failure) {
      if (live.current) setError(errorText(failure, { record: 'detail' }));
    } finally {
      if (live.current) setBusy('');
    }
  };

  const locked = busy !== '';
  const charter = record?.charter ?? {};

  return (
    <DialogContent data-testid="agency-charter" className="max-w-2xl">
      <DialogTitle>Agency Charter</DialogTitle>
      <DialogDescription className="sr-only">The rules for goals Agents create themselves.</DialogDescription>
      <div className="flex max-h-[70vh] flex-col gap-5 overflow-y-auto pr-1">
        {!record && !error && <Spinner label="Loading the Agency Charter" />}
        {record && (
          <section aria-label="Charter" className="flex flex-col gap-2">
            <p className="text-sm text-muted-foreground">
              The Charter bounds goals Agents originate themselves. It never overrides a Mission, Agent policy, credential boundary, or sponsor approval.
            </p>
            <label className="flex flex-col gap-1 text-xs">
              Self-created goals
              <select className={field} value={typeof charter.self_goals === 'string' ? charter.self_goals : ''} onChange={(e) => edit('self_goals', e.target.value)}>
                {SELF_GOALS.map(([value, label]) => (
                  <option key={value} value={value}>
                    {label}
                  </option>
                ))}
              </select>
            </label>
            <div className="grid grid-cols-2 gap-2">
              {CHARTER_NUMBERS.map(([key, label, step]) => (
                <NumberField key={key} label={label} step={step} value={charter[key]} onChange={(n) => edit(key, n)} />
              ))}
            </div>
            {CHARTER_LISTS.map(([key, label, placeholder]) => (
              <ListField key={key} label={label} placeholder={placeholder} value={charter[key]} onChange={(list) => edit(key, list)} />
            ))}
            <div className="grid grid-cols-2 gap-1">
              {CHARTER_FLAGS.map(([key, label]) => (
                <label key={key} className="flex items-center gap-2 text-sm">
                  <input type="checkbox" checked={!!charter[key]} onChange={(e) => edit(key, e.target.checked)} />
                  {label}
                </label>
              ))}
            </div>
            <div>
              <Button size="sm" disabled={busy === 'save'} onClick={() => void save()}>
                {busy === 'save' && <Spinner size={14} />}
                Save Charter
              </Button>
            </div>
          </section>
        )}

        <section aria-label="Agent-proposed goals" className="flex flex-col gap-2">
          <h3 className="font-medium">Agent-proposed goals</h3>
          {proposals.length === 0 && <p className="text-sm text-muted-foreground">No proposals yet.</p>}
          {proposals.map((p, i) => (
            <div key={p.id ?? i} className="flex flex-col gap-1 rounded-lg border border-border p-2 text-sm">
              <div className="flex items-center gap-2">
                <span dir="auto" className="flex-1 font-bold">
                  {p.title}
                </span>
                <Badge tone={proposalTone(p.state)}>{stateLabel(p.state ?? '')}</Badge>
              </div>
              <div>{p.objective}</div>
              <div className="text-muted-foreground">
                {p.agent_name}: {p.rationale}
              </div>
              {/* A proposal without a mission spec shows none, not the word "null". */}
              {p.mission_spec != null && <pre className="font-mono text-xs break-all whitespace-pre-wrap">{JSON.stringify(p.mission_spec)}</pre>}
              {p.state === 'proposed' && (
                <div className="flex gap-2">
                  <Button size="sm" disabled={locked} onClick={() => void decide(p, 'approved')}>
                    Approve to preflight
                  </Button>
                  <Button size="sm" variant="outline" disabled={locked} onClick={() => void decide(p, 'denied')}>
                    Deny
                  </Button>
                </div>
              )}
            </div>
          ))}
        </section>

        <section aria-label="Portable Agent Apps" className="flex flex-col gap-2">
          <h3 className="font-medium">Portable Agent Apps</h3>
          <p className="text-xs text-muted-foreground">Approval is bound to the immutable content hash. Static scans help review; they do not prove that source behavior is safe.</p>
          {packages.length === 0 && <p className="text-sm text-muted-foreground">No App packages yet.</p>}
          {packages.map((pkg, i) => {
            const id = pkg.id ?? '';
            const source = sources[id];
            const mark = marks[id];
            const checks = mark && mark.hash === pkg.content_hash ? mark.checks : NO_CHECKS;
            const ev = pkg.evidence_manifest ?? {};
            return (
              <div key={pkg.id ?? i} data-testid="app-package" className="flex flex-col gap-1 rounded-lg border border-border p-2 text-sm">
                <div className="flex items-center gap-2">
                  <span className="flex-1">
                    {pkg.title} <span className="text-muted-foreground">v{pkg.version}</span>
                  </span>
                  <Badge tone={packageTone(pkg.status)}>{stateLabel(pkg.status ?? '')}</Badge>
                </div>
                <code className="font-mono text-xs break-all">{pkg.content_hash}</code>
                <div className="text-xs text-muted-foreground">
                  {pkg.file_count} files · {pkg.size_bytes} bytes · by {pkg.created_by}
                </div>
                <ul className="text-xs">
                  <li>Entrypoint: {ev.entrypoint || 'unknown'}</li>
                  <li>License: {ev.license || 'unspecified'}</li>
                  <li>Permissions: {listLine(ev.permissions)}</li>
                  <li>Data access: {listLine(ev.data_access)}</li>
                  <li>External origins: {listLine(ev.external_origins)}</li>
                  <li>Tests: {Array.isArray(ev.test_evidence) ? ev.test_evidence.length : 0} evidence item(s)</li>
                  <li>Secret scan: {ev.secret_pattern_scan || 'unknown'}</li>
                  <li>Path/type scan: {ev.path_and_type_scan || 'unknown'}</li>
                </ul>
                <div>
                  <Button size="sm" variant="outline" disabled={locked} onClick={() => void toggleSource(pkg)}>
                    {busy === `source:${id}` && <Spinner size={14} />}
                    {source ? 'Hide immutable source' : 'Load immutable source'}
                  </Button>
                </div>
                {source?.files && (
                  <div className="max-h-64 overflow-y-auto rounded border border-border p-1">
                    {Object.entries(source.files).map(([path, text]) => (
                      <details key={path}>
                        <summary className="cursor-pointer font-mono text-xs">{path}</summary>
                        <pre className="font-mono text-xs break-words whitespace-pre-wrap">{String(text)}</pre>
                      </details>
                    ))}
                  </div>
                )}
                {pkg.status === 'proposed' && (
                  <>
                    {CHECKS.map(([key, label]) => (
                      <label key={key} className="flex items-center gap-2 text-xs">
                        <input type="checkbox" checked={checks[key]} disabled={key === 'source_reviewed' && !source} onChange={(e) => tick(pkg, key, e.target.checked)} />
                        {label}
                      </label>
                    ))}
                    <div className="flex gap-2">
                      <Button size="sm" disabled={locked || !Object.values(checks).every(Boolean)} onClick={() => void review(pkg, 'approved')}>
                        {busy === id && <Spinner size={14} />}
                        Approve exact hash
                      </Button>
                      <Button size="sm" variant="outline" disabled={locked} onClick={() => void review(pkg, 'revoked')}>
                        Reject
                      </Button>
                    </div>
                  </>
                )}
                {pkg.status === 'approved' && (
                  <div className="flex items-center gap-2">
                    <span className="flex-1 text-xs">Approved packages are visible to peer Agents for safe installation.</span>
                    <Button size="sm" variant="outline" disabled={locked} onClick={() => void review(pkg, 'revoked')}>
                      Revoke
                    </Button>
                  </div>
                )}
                {pkg.review?.note && <div className="text-xs">Review: {pkg.review.note}</div>}
              </div>
            );
          })}
        </section>
        {error && (
          <p role="alert" className="text-sm text-destructive">
            {error}
          </p>
        )}
      </div>
      <div className="flex justify-end">
        <Button variant="ghost" onClick={onClose}>
          Close
        </Button>
      </div>
      {dialog}
    </DialogContent>
  );
}

// A field keeps the user's own typing ("0.", "a, b,") while the charter holds
// the value it stands for; a value changed from outside (a load, a saved
// answer) replaces the text.
function useHeldText(value: string, reads: (text: string) => string): [string, (text: string) => void] {
  const [text, setText] = useState(value);
  if (reads(text) !== value) setText(value);
  return [text, setText];
}

function ListField({ label, placeholder, value, onChange }: { label: string; placeholder: string; value: unknown; onChange(list: string[]): void }) {
  const [text, setText] = useHeldText(listText(value), (t) => charterList(t).join(', '));
  return (
    <label className="flex flex-col gap-1 text-xs">
      {label}
      <input
        className={field}
        placeholder={placeholder}
        value={text}
        onChange={(e) => {
          setText(e.target.value);
          onChange(charterList(e.target.value));
        }}
      />
    </label>
  );
}

function NumberField({ label, step, value, onChange }: { label: string; step: string; value: unknown; onChange(n: number): void }) {
  const n = typeof value === 'number' && Number.isFinite(value) ? value : 0;
  const [text, setText] = useHeldText(String(n), (t) => String(charterNumber(t)));
  return (
    <label className="flex flex-col gap-1 text-xs">
      {label}
      <input
        type="number"
        min="0"
        step={step}
        className={field}
        value={text}
        onChange={(e) => {
          setText(e.target.value);
          onChange(charterNumber(e.target.value));
        }}
      />
    </label>
  );
}
