// A workspace agent's scheduled tasks: listed every 15 s while visible,
// created, paused or resumed, and cancelled. Each load takes a number and an
// answer for an older one is dropped, so a slow early load cannot bring back
// a list the user has already changed.
import { useCallback, useEffect, useRef, useState } from 'react';

import { invoke, invokeCall, errorText, withKey, type CallWithout, type Invoke } from '../bridge';
import { Button } from '../components/ui/button';
import { useConfirm, type Confirm } from '../components/ui/confirm-dialog';
import { createBody, initialForm, isActive, isPaused, nextRunText, runsText, type ScheduledTask, type TaskForm } from './tasksLogic';
import { FailureText } from '../components/FailureNote';

export const TASKS_POLL_MS = 15_000;

export interface TasksToolProps {
  agentName: string;
  visible: boolean;
  call?: Invoke;
  /** Asks before a task is cancelled; the page's own confirmation dialog when absent. */
  ask?: Confirm;
}

const input = 'rounded border border-border bg-background px-2 py-1 text-sm';

export function TasksTool({ agentName, visible, call = invoke, ask: givenAsk }: TasksToolProps) {
  const own = useConfirm();
  const ask = givenAsk ?? own.confirm;
  const [answer, setAnswer] = useState<{ tasks?: ScheduledTask[] } | null>(null);
  const [error, setError] = useState('');
  const [loading, setLoading] = useState(false);
  const [formOpen, setFormOpen] = useState(false);
  const [busy, setBusy] = useState<string | null>(null);
  const [form, setForm] = useState<TaskForm>(initialForm);
  const gen = useRef(0);

  const load = useCallback(async () => {
    const n = ++gen.current;
    setLoading(true);
    try {
      const got = await call('scheduled_tasks', { agentName });
      if (n !== gen.current) return;
      setAnswer(got);
      setError('');
    } catch (e) {
      if (n !== gen.current) return;
      setError(errorText(e));
    } finally {
      if (n === gen.current) setLoading(false);
    }
  }, [agentName, call]);

  useEffect(() => {
    if (!visible) return;
    void load();
    const timer = setInterval(() => void load(), TASKS_POLL_MS);
    return () => clearInterval(timer);
  }, [visible, load]);

  const submit = async () => {
    if (!form.title.trim() || !form.instruction.trim()) {
      setError('Title and instruction are required.');
      return;
    }
    setBusy('create');
    try {
      await call('create_scheduled_task', { agentName, body: createBody(form) });
      setForm((f) => ({ ...f, title: '', instruction: '' }));
      setFormOpen(false);
      setError('');
      await load();
    } catch (e) {
      setError(errorText(e));
    } finally {
      setBusy(null);
    }
  };

  const act = async (key: string, request: CallWithout<'agentName', 'update_scheduled_task' | 'cancel_scheduled_task'>) => {
    setBusy(key);
    try {
      await invokeCall(call, withKey(request, 'agentName', agentName));
      await load();
    } catch (e) {
      setError(errorText(e));
    } finally {
      setBusy(null);
    }
  };

  const toggle = (t: ScheduledTask) => act(`toggle:${t.id}`, { cmd: 'update_scheduled_task', args: { taskId: t.id, body: { enabled: !t.enabled } } });
  const cancel = async (t: ScheduledTask) => {
    if (!(await ask({ title: 'Cancel task?', message: `Cancel “${t.title ?? ''}”? It will stop firing permanently.`, action: 'Cancel Task', dismiss: 'Keep Task', destructive: true })))
      return;
    await act(`cancel:${t.id}`, { cmd: 'cancel_scheduled_task', args: { taskId: t.id } });
  };

  const set = <K extends keyof TaskForm>(k: K, v: TaskForm[K]) => setForm((f) => ({ ...f, [k]: v }));
  const tasks = Array.isArray(answer?.tasks) ? answer!.tasks : null;
  const now = Date.now();

  return (
    <div className="h-full min-h-0 overflow-y-auto p-3 text-sm" data-testid="tasks-tool">
      <div className="flex items-start gap-2">
        <div className="flex-1">
          <div className="font-semibold">Scheduled tasks</div>
          <div className="text-xs text-muted-foreground">Things they do on a schedule, or once at a set time.</div>
        </div>
        <Button variant="bare" className="rounded border border-border px-2 py-0.5 text-xs" onClick={() => setFormOpen((o) => !o)}>
          {formOpen ? 'Close' : 'New task'}
        </Button>
      </div>
      {formOpen && (
        <form
          className="mt-2 grid gap-2"
          onSubmit={(e) => {
            e.preventDefault();
            void submit();
          }}
        >
          <input className={input} placeholder="Morning support digest" aria-label="Title" value={form.title} onChange={(e) => set('title', e.target.value)} />
          <textarea
            className={input}
            rows={3}
            placeholder="Instruction to run each time…"
            aria-label="Instruction"
            value={form.instruction}
            onChange={(e) => set('instruction', e.target.value)}
          />
          <div className="flex flex-wrap gap-2">
            <select className={input} aria-label="Kind" value={form.kind} onChange={(e) => set('kind', e.target.value as TaskForm['kind'])}>
              <option value="cron">Recurring cron</option>
              <option value="once">One-shot</option>
            </select>
            {form.kind === 'cron' ? (
              <input className={input} aria-label="Schedule" placeholder="0 9 * * 1-5" value={form.cron} onChange={(e) => set('cron', e.target.value)} />
            ) : (
              <input className={input} aria-label="Schedule" placeholder="+1h or ISO timestamp" value={form.when} onChange={(e) => set('when', e.target.value)} />
            )}
            <input className={input} aria-label="Timezone" placeholder="Timezone" value={form.tz} onChange={(e) => set('tz', e.target.value)} />
            <select className={input} aria-label="Posture" value={form.posture} onChange={(e) => set('posture', e.target.value as TaskForm['posture'])}>
              <option value="reflective">Reflective</option>
              <option value="act">Can act</option>
            </select>
            <select className={input} aria-label="Delivery" value={form.delivery} onChange={(e) => set('delivery', e.target.value as TaskForm['delivery'])}>
              <option value="silent">Silent</option>
              <option value="notify_owner">Notify me</option>
            </select>
          </div>
          <Button variant="bare" type="submit" className="justify-self-start rounded bg-primary px-2 py-0.5 text-xs text-primary-foreground" disabled={busy === 'create'}>
            {busy === 'create' ? 'Creating…' : 'Create task'}
          </Button>
        </form>
      )}
      {error && <FailureText role="alert" className="mt-2 text-destructive" text={error} />}
      {loading && answer === null && <p className="mt-2 text-muted-foreground">Loading tasks…</p>}
      {tasks && tasks.length === 0 && <p className="mt-2 text-muted-foreground">No scheduled tasks.</p>}
      {tasks && tasks.length > 0 && (
        <ul className="mt-2 grid gap-2">
          {tasks.map((t) => {
            const held = busy !== null && busy.endsWith(`:${t.id}`);
            return (
              <li key={t.id} className="rounded border border-border p-2" data-testid="task">
                <div>
                  <b>{t.title}</b>{' '}
                  <span className="rounded bg-muted px-1 text-xs" data-status={isPaused(t) ? 'paused' : t.status}>
                    {isPaused(t) ? 'paused' : t.status}
                  </span>
                </div>
                <div className="text-xs">{t.recurring ? `${t.cron ?? ''} · ${t.tz ?? ''}` : `Once · ${t.tz ?? ''}`}</div>
                <div className="text-xs text-muted-foreground">
                  {[nextRunText(t.next_fire_at, now), t.posture ?? '', t.delivery === 'notify_owner' ? 'notifies you' : 'silent', runsText(t)].join(' · ')}
                </div>
                {t.last_status ? <div className={t.consec_errors ? 'text-xs text-destructive' : 'text-xs'}>Last: {t.last_status}</div> : null}
                {isActive(t) && (
                  <div className="mt-1 flex gap-2">
                    <Button variant="bare" className="rounded border border-border px-2 text-xs" disabled={held} onClick={() => void toggle(t)}>
                      {t.enabled ? 'Pause' : 'Resume'}
                    </Button>
                    <Button variant="bare" className="rounded border border-border px-2 text-xs" disabled={held} onClick={() => void cancel(t)}>
                      Cancel
                    </Button>
                  </div>
                )}
              </li>
            );
          })}
        </ul>
      )}
      {own.dialog}
    </div>
  );
}
