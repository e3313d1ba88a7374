// The settings panel of one workspace agent: who it is and how it works, with
// rename, working hours and rest or wake for those who may manage it, the
// abilities it may use, and links into the web console for the rest.
import { ChevronDown, ExternalLink } from 'lucide-react';
import { useCallback, useEffect, useEffectEvent, useRef, useState, type FormEvent, type ReactNode } from 'react';

import { invoke as bridgeInvoke, windowLabel, type Invoke, type SettingsAnswer } from '../bridge';
import { Button } from '../components/ui/button';
import { Dialog, DialogContent, DialogDescription, DialogTitle } from '../components/ui/dialog';
import { CastFace } from '../figures/AgentCast';
import { cn } from '../lib/cn';
import { settingsCommitQueue, type CommitQueue } from './commitQueue';
import { CommitNotices, useQueueNotices } from './CommitNotices';
import {
  agentConsolePath,
  capabilityList,
  collapseSpaces,
  customLabel,
  errorSentence,
  hourText,
  hoursValue,
  placementText,
  PROFILES,
  profileLabel,
  roleText,
  STATE_PILLS,
  workingHours,
  type Capability,
  type HoursKey,
  type HoursMode,
} from './sheetModel';

export type { SettingsAnswer };

export interface AgentSettingsSheetProps {
  open: boolean;
  onOpenChange(open: boolean): void;
  /** The agent's workspace name (`MyAgent.name`), sent with every command. */
  agentName: string;
  /** The rail's name, else the roster's display name, else the card's name. */
  shownName: string;
  avatarSeed?: string;
  statusSentence?: string;
  mood?: string;
  /** The rail shows the agent as parked. */
  asleep: boolean;
  /** `lifecycle.placement.desiredKind`. */
  placementKind?: string | null;
  phoneLayout?: boolean;
  /** Opens a web-console path in the system browser. */
  openConsole(path: string): void;
  /** Runs after a change (the root refreshes the roster). */
  onChanged?(): void;
  /** Editing needs the desktop shell's bridge; a plain browser page only reads. */
  inShell?: boolean;
  queue?: CommitQueue;
  invoke?: Invoke;
}

type Busy = 'rename' | 'hours' | 'wake' | null;

function ConsoleLink({ onClick, label = 'Change in the console' }: { onClick(): void; label?: string }) {
  return (
    <Button variant="bare" onClick={onClick} className="inline-flex cursor-pointer items-center gap-1 text-xs font-medium text-primary hover:underline">
      {label}
      <ExternalLink size={12} aria-hidden />
    </Button>
  );
}

function Row({ label, value, children }: { label: string; value?: ReactNode; children?: ReactNode }) {
  return (
    <div className="flex flex-wrap items-center gap-x-3 gap-y-1 py-2" data-row={label}>
      <span className="w-36 shrink-0 text-sm text-muted-foreground">{label}</span>
      <span className="min-w-0 flex-1 text-sm">{value}</span>
      {children}
    </div>
  );
}

function Group({ title, children }: { title: string; children: ReactNode }) {
  return (
    <section aria-label={title} className="grid gap-0.5 rounded-xl border border-border px-4 py-2">
      <h3 className="py-1 text-xs font-semibold tracking-wide text-muted-foreground uppercase">{title}</h3>
      {children}
    </section>
  );
}

export function AgentSettingsSheet(props: AgentSettingsSheetProps) {
  const { open, agentName, asleep, placementKind, openConsole } = props;
  const invoke = props.invoke ?? bridgeInvoke;
  const queue = props.queue ?? settingsCommitQueue;
  const inShell = props.inShell ?? windowLabel() !== undefined;

  const [settings, setSettings] = useState<SettingsAnswer | null>(null);
  const [readError, setReadError] = useState<string | null>(null);
  const [capabilities, setCapabilities] = useState<Capability[] | null>(null);
  const [name, setName] = useState(props.shownName);
  const [renaming, setRenaming] = useState(false);
  const [draft, setDraft] = useState('');
  const [busy, setBusy] = useState<Busy>(null);
  const [actionError, setActionError] = useState<string | null>(null);
  const [hoursOpen, setHoursOpen] = useState(false);
  const live = useRef(0);

  useEffect(() => setName(props.shownName), [props.shownName, agentName]);
  // Redraws the rest button as its commit starts and ends.
  useQueueNotices(queue);

  const readSettings = useCallback(
    async (generation: number) => {
      try {
        const answer = await invoke('agent_settings_read', { agentName });
        if (live.current !== generation) return;
        setSettings(answer);
        setReadError(null);
      } catch (code) {
        if (live.current !== generation) return;
        setReadError(errorSentence(code, props.shownName, 'read'));
      }
    },
    [agentName, invoke, props.shownName],
  );

  // Reading starts when the sheet opens or shows another agent, and only
  // then: a new name after a rename, or a new `invoke`, reads nothing again.
  const startReading = useEffectEvent((agent: string) => {
    const generation = ++live.current;
    setSettings(null);
    setCapabilities(null);
    void readSettings(generation);
    invoke('agent_capabilities', { agentName: agent }).then(
      (answer) => live.current === generation && setCapabilities(capabilityList(answer)),
      () => live.current === generation && setCapabilities([]),
    );
  });
  // Results that arrive after closing are dropped.
  const stopReading = useEffectEvent(() => void live.current++);
  useEffect(() => {
    if (!open) return;
    startReading(agentName);
    return () => stopReading();
  }, [open, agentName]);

  const manageable = settings?.manageable === true;
  const mayEdit = manageable && inShell;
  const hours = settings ? workingHours(settings.effective_settings) : null;
  const role = settings ? roleText(settings.directory_profile) : null;
  const restId = `rest:${agentName}`;
  const restPending = queue.isPending(restId);

  const rename = async (to: string) => {
    await invoke('agent_rename', { agent: agentName, displayName: to });
    setName(to);
    props.onChanged?.();
  };

  const submitRename = async (event: FormEvent) => {
    event.preventDefault();
    const cleaned = collapseSpaces(draft);
    const previous = name;
    if (!cleaned || cleaned === previous) {
      setRenaming(false);
      return;
    }
    setBusy('rename');
    setActionError(null);
    try {
      await rename(cleaned);
      setRenaming(false);
      queue.done(`Renamed to ${cleaned}`, async () => {
        try {
          await rename(previous);
        } catch (code) {
          queue.error(errorSentence(code, cleaned, 'rename'));
        }
      });
    } catch (code) {
      setActionError(errorSentence(code, previous, 'rename'));
    } finally {
      setBusy(null);
    }
  };

  const changeHours = async (change: Partial<Record<HoursKey, string | number>>, changeName: string) => {
    if (!hours) return;
    const keys = Object.keys(change) as HoursKey[];
    const before: Record<string, string | number | null> = {};
    for (const key of keys) before[key] = hours.own[key];
    setBusy('hours');
    setActionError(null);
    try {
      await invoke('agent_set_working_hours', { agent: agentName, temporalProfile: change });
      void readSettings(live.current);
      queue.done(`Working hours: ${changeName}`, async () => {
        try {
          await invoke('agent_set_working_hours', { agent: agentName, temporalProfile: before });
          void readSettings(live.current);
        } catch (code) {
          queue.error(errorSentence(code, name, 'hours'));
        }
      });
    } catch (code) {
      setActionError(errorSentence(code, name, 'hours'));
    } finally {
      setBusy(null);
    }
  };

  const chooseMode = (mode: HoursMode) => {
    if (!hours || mode === hours.mode) return;
    void changeHours({ mode }, profileLabel(mode));
  };

  const chooseHour = (key: 'night_start_hour' | 'night_end_hour', hour: number) => {
    if (!hours) return;
    const start = key === 'night_start_hour' ? hour : hours.start;
    const end = key === 'night_end_hour' ? hour : hours.end;
    void changeHours({ [key]: hour }, customLabel(start, end));
  };

  const rest = () => {
    setActionError(null);
    const shown = name;
    const onChanged = props.onChanged;
    queue.schedule(restId, `Resting ${shown} in 5 s`, `${shown}'s computer sleeps until you wake them.`, async () => {
      try {
        await invoke('agent_rest', { agent: agentName });
        queue.done(`${shown} is resting`);
        onChanged?.();
      } catch (code) {
        queue.error(errorSentence(code, shown, 'rest'));
      }
    });
  };

  const wake = async () => {
    setBusy('wake');
    setActionError(null);
    try {
      await invoke('agent_wake', { agent: agentName });
      queue.done(`Waking ${name}`);
      props.onChanged?.();
    } catch (code) {
      setActionError(errorSentence(code, name, 'wake'));
    } finally {
      setBusy(null);
    }
  };

  const close = (next: boolean) => {
    if (!next) setRenaming(false);
    props.onOpenChange(next);
  };

  const hourSelect = (key: 'night_start_hour' | 'night_end_hour', value: number, label: string) => (
    <label className="flex items-center gap-1 text-sm">
      {label}
      <select value={value} disabled={busy === 'hours'} onChange={(e) => chooseHour(key, Number(e.target.value))} className="rounded-md border border-border bg-background px-1 py-0.5">
        {Array.from({ length: 24 }, (_, h) => (
          <option key={h} value={h}>
            {hourText(h)}
          </option>
        ))}
      </select>
    </label>
  );

  return (
    <Dialog open={open} onOpenChange={close}>
      <DialogContent
        hideClose={props.phoneLayout}
        closeLabel="Close settings"
        className="max-w-xl"
        onEscapeKeyDown={(e) => {
          if (renaming) e.preventDefault();
        }}
      >
        {props.phoneLayout && (
          <div className="flex items-center justify-between">
            <span aria-hidden className="mx-auto h-1 w-10 rounded-full bg-muted-foreground/40" />
            <Button variant="ghost" size="sm" onClick={() => close(false)}>
              Done
            </Button>
          </div>
        )}
        <DialogTitle className="sr-only">Settings</DialogTitle>
        <DialogDescription className="sr-only">Settings of {name}</DialogDescription>
        <header className="flex items-center gap-4">
          <CastFace aria-hidden id={props.avatarSeed ?? agentName} name={name} mood={props.mood} size={64} />
          <div className="min-w-0">
            <h2 dir="auto" className="truncate font-heading text-xl font-semibold">
              {name}
            </h2>
            <p className="flex items-center gap-2 text-sm text-muted-foreground">
              <span aria-hidden className={cn('size-2 rounded-full', asleep ? 'bg-muted-foreground/60' : 'bg-success')} />
              {props.statusSentence}
            </p>
          </div>
        </header>

        {actionError && (
          <p role="alert" className="text-sm text-destructive">
            {actionError}
          </p>
        )}
        {readError && (
          <p role="alert" className="text-sm text-destructive">
            {readError}
          </p>
        )}

        <Group title="About">
          <Row label="Name" value={renaming ? null : name}>
            {renaming ? (
              <form onSubmit={submitRename} className="flex w-full items-center gap-2">
                <input
                  autoFocus
                  aria-label="Name"
                  value={draft}
                  maxLength={64}
                  onChange={(e) => setDraft(e.target.value)}
                  onKeyDown={(e) => {
                    if (e.key === 'Escape') {
                      e.preventDefault();
                      e.stopPropagation();
                      setRenaming(false);
                    }
                  }}
                  className="h-8 min-w-0 flex-1 rounded-lg border border-border bg-background px-2 text-sm"
                />
                <Button type="submit" size="sm" disabled={busy === 'rename'}>
                  Save
                </Button>
                <Button type="button" size="sm" variant="ghost" onClick={() => setRenaming(false)}>
                  Cancel
                </Button>
              </form>
            ) : (
              mayEdit && (
                <Button
                  size="sm"
                  variant="outline"
                  aria-label={`Rename ${name}`}
                  onClick={() => {
                    setDraft(name);
                    setRenaming(true);
                  }}
                >
                  Edit
                </Button>
              )
            )}
          </Row>
          {role && <Row label="Role" value={role} />}
        </Group>

        <Group title={`How ${name} works`}>
          <Row label="Voice" value="Set for your workspace">
            <ConsoleLink onClick={() => openConsole('/settings?section=voice')} />
          </Row>
          {hours && (
            <>
              <Row label="Working hours" value={hoursValue(hours)}>
                {mayEdit && (
                  <Button
                    variant="bare"
                    aria-label={`Change ${name}'s working hours`}
                    aria-expanded={hoursOpen}
                    onClick={() => setHoursOpen((v) => !v)}
                    className="cursor-pointer rounded-md p-1 hover:bg-accent"
                  >
                    <ChevronDown size={16} aria-hidden className={cn('transition-transform', hoursOpen && 'rotate-180')} />
                  </Button>
                )}
              </Row>
              {mayEdit && hoursOpen && (
                <div className="grid gap-2 pb-2">
                  <div role="radiogroup" aria-label="Working hours" className="grid gap-1">
                    {PROFILES.map((p) => (
                      <label key={p.mode} className="flex cursor-pointer items-start gap-2 rounded-lg p-2 hover:bg-accent">
                        <input type="radio" name={`hours-${agentName}`} checked={hours.mode === p.mode} disabled={busy === 'hours'} onChange={() => chooseMode(p.mode)} />
                        <span>
                          <span className="block text-sm font-medium">{p.label}</span>
                          <span className="block text-xs text-muted-foreground">{p.blurb}</span>
                        </span>
                      </label>
                    ))}
                  </div>
                  {hours.mode === 'custom' && (
                    <div className="flex flex-wrap items-center gap-3">
                      {hourSelect('night_start_hour', hours.start, 'Quiet from ')}
                      {hourSelect('night_end_hour', hours.end, 'until ')}
                      {hours.homeTz && <span className="text-xs text-muted-foreground">{hours.homeTz}</span>}
                    </div>
                  )}
                </div>
              )}
            </>
          )}
          <Row label="Works on" value={placementText(placementKind)}>
            {manageable && <ConsoleLink onClick={() => openConsole(`/chat?${new URLSearchParams({ agent: agentName, choose: 'computer' }).toString()}`)} />}
          </Row>
        </Group>

        <Group title={`What ${name} may use`}>
          {capabilities === null ? (
            <p className="py-2 text-sm text-muted-foreground">Checking…</p>
          ) : capabilities.length === 0 ? (
            <p className="py-2 text-sm text-muted-foreground">No abilities to show.</p>
          ) : (
            capabilities.map((c) => (
              <div key={c.id} className="grid gap-0.5 py-2" data-capability={c.id}>
                <div className="flex items-center gap-2">
                  <span className="flex-1 text-sm font-medium">{c.label}</span>
                  <span className="rounded-full border border-border px-2 text-xs">{STATE_PILLS[c.state]}</span>
                </div>
                {c.detail && <p className="text-xs text-muted-foreground">{c.detail}</p>}
                <p className="text-xs text-muted-foreground">{c.risk === 'acts' ? 'acts for you' : 'quick'}</p>
                <ConsoleLink onClick={() => openConsole(agentConsolePath(agentName, c.id))} />
              </div>
            ))
          )}
        </Group>

        <Group title="People">
          <Row label={`Who can talk to ${name}`} value="Owners and admins, and members you assign">
            <ConsoleLink onClick={() => openConsole('/settings?section=people')} />
          </Row>
        </Group>

        {mayEdit && placementKind && placementKind !== 'parked' && (
          <div className="rounded-xl border border-border p-4">
            {asleep ? (
              <Button variant="outline" disabled={busy === 'wake'} onClick={() => void wake()}>
                {` Wake ${name}`}
              </Button>
            ) : (
              <Button variant="outline" disabled={restPending} onClick={rest}>
                {restPending ? `Resting ${name} soon…` : `Rest ${name}`}
              </Button>
            )}
          </div>
        )}

        {/* The sheet scrolls; its notices stay in view at its bottom edge. */}
        <CommitNotices queue={queue} className="sticky bottom-0 z-10" />

        <footer>
          <ConsoleLink label="All settings in the console" onClick={() => openConsole(agentConsolePath(agentName))} />
        </footer>
      </DialogContent>
    </Dialog>
  );
}
