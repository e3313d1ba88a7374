import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { fake, invoke } from '../test/fakeBridge';
import { APP_SANDBOX, AppsTool } from './AppsTool';
import { createBody, initialForm, nextRunText, runsText } from './tasksLogic';
import { TasksTool } from './TasksTool';

beforeEach(() => fake.reset());
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

function deferred<T>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((a, b) => ((resolve = a), (reject = b)));
  return { promise, resolve, reject };
}

describe('the tasks rules', () => {
  const now = 1_700_000_000_000;
  it.each([
    [null, 'No next run'],
    [now / 1000 - 5, 'Due now'],
    [now / 1000 + 59.5, 'In 59s'],
    [now / 1000 + 90, 'In 1m'],
    [now / 1000 + 7200, 'In 2h'],
    [now / 1000 + 3 * 86_400 + 5, 'In 3d'],
  ])('next run %j → %s', (at, want) => expect(nextRunText(at, now)).toBe(want));

  it('counts runs with and without a limit', () => {
    expect(runsText({ id: 1, runs_count: 3, max_runs: null })).toBe('3 runs');
    expect(runsText({ id: 1, runs_count: 3, max_runs: 10 })).toBe('3/10 runs');
  });

  it('builds a one-shot with `when`, a recurring one with `cron`, a blank zone as UTC', () => {
    const f = { ...initialForm(), title: ' T ', instruction: ' do it ', tz: '  ' };
    expect(createBody(f)).toEqual({ title: 'T', prompt: 'do it', tz: 'UTC', posture: 'reflective', delivery: 'silent', cron: '0 9 * * 1-5' });
    expect(createBody({ ...f, kind: 'once' })).toEqual({ title: 'T', prompt: 'do it', tz: 'UTC', posture: 'reflective', delivery: 'silent', when: '+1h' });
  });
});

describe('the tasks tool', () => {
  const tasks = [
    {
      id: 7,
      title: 'Digest',
      status: 'active',
      enabled: false,
      recurring: true,
      cron: '0 9 * * *',
      tz: 'UTC',
      next_fire_at: null,
      runs_count: 3,
      max_runs: null,
      last_status: 'boom',
      consec_errors: 2,
    },
    { id: 8, title: 'Old', status: 'completed', enabled: true, recurring: false, tz: 'UTC', next_fire_at: null, runs_count: 1, max_runs: 1 },
  ];

  it('sends nothing while hidden and loads at once when shown', async () => {
    fake.answers({ scheduled_tasks: { tasks }, update_scheduled_task: { tasks } });
    const view = render(<TasksTool agentName="scout" visible={false} call={invoke} />);
    expect(invoke).not.toHaveBeenCalled();
    view.rerender(<TasksTool agentName="scout" visible call={invoke} />);
    await waitFor(() => expect(screen.getAllByTestId('task')).toHaveLength(2));
    expect(invoke).toHaveBeenCalledWith('scheduled_tasks', { agentName: 'scout' });
    // A paused task: its tag and a Resume that sends enabled true.
    expect(screen.getByText('paused')).toBeTruthy();
    expect(screen.getByText('Last: boom').className).toContain('destructive');
    expect(screen.getAllByRole('button', { name: 'Resume' })).toHaveLength(1);
    expect(screen.queryByRole('button', { name: 'Pause' })).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Resume' }));
    await waitFor(() => expect(invoke).toHaveBeenCalledWith('update_scheduled_task', { agentName: 'scout', taskId: 7, body: { enabled: true } }));
  });

  it('a load that answers late never replaces a newer answer', async () => {
    const first = deferred<unknown>();
    const second = deferred<unknown>();
    fake.answerInTurn('scheduled_tasks', first.promise, second.promise);
    vi.useFakeTimers({ shouldAdvanceTime: true });
    render(<TasksTool agentName="scout" visible call={invoke} />);
    await act(async () => void vi.advanceTimersByTime(15_000));
    expect(invoke).toHaveBeenCalledTimes(2);
    await act(async () => second.resolve({ tasks: [] }));
    expect(screen.getByText('No scheduled tasks.')).toBeTruthy();
    await act(async () => first.resolve({ tasks }));
    expect(screen.queryAllByTestId('task')).toHaveLength(0);
  });

  it('refuses a blank title without sending; a failed cancel keeps the list and shows the error', async () => {
    fake.answer('scheduled_tasks', { tasks: [{ ...tasks[0], enabled: true }] });
    fake.fail('cancel_scheduled_task', 'cancel scheduled task returned 500 Internal Server Error');
    const ask = vi.fn(async () => true);
    render(<TasksTool agentName="scout" visible call={invoke} ask={ask} />);
    await waitFor(() => expect(screen.getAllByTestId('task')).toHaveLength(1));
    fireEvent.click(screen.getByRole('button', { name: 'New task' }));
    fireEvent.change(screen.getByLabelText('Title'), { target: { value: '   ' } });
    fireEvent.change(screen.getByLabelText('Instruction'), { target: { value: 'x' } });
    fireEvent.click(screen.getByRole('button', { name: 'Create task' }));
    expect(screen.getByRole('alert').textContent).toBe('Title and instruction are required.');
    expect(fake.calls.some((c) => c.cmd === 'create_scheduled_task')).toBe(false);
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    await waitFor(() => expect(screen.getByRole('alert').querySelector('p')?.textContent).toBe('That didn’t work. The service couldn’t be reached. Try again in a moment.'));
    expect(screen.getByTestId('failure-details').textContent).toContain('cancel scheduled task returned 500 Internal Server Error');
    expect(ask).toHaveBeenCalledWith(expect.objectContaining({ message: 'Cancel “Digest”? It will stop firing permanently.', title: 'Cancel task?', action: 'Cancel Task' }));
    expect(screen.getAllByTestId('task')).toHaveLength(1);
  });

  it('asks before cancelling in the page’s own dialog, keeping the task on a stray Enter', async () => {
    fake.answer('scheduled_tasks', { tasks: [{ ...tasks[0], enabled: true }] });
    fake.answer('cancel_scheduled_task', { tasks: [] });
    render(<TasksTool agentName="scout" visible call={invoke} />);
    await waitFor(() => expect(screen.getAllByTestId('task')).toHaveLength(1));
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    const dialog = await screen.findByRole('alertdialog');
    expect(dialog.textContent).toContain('Cancel “Digest”? It will stop firing permanently.');
    const keep = within(dialog).getByRole('button', { name: 'Keep Task' });
    await waitFor(() => expect(document.activeElement).toBe(keep));
    fireEvent.click(keep);
    await waitFor(() => expect(screen.queryByRole('alertdialog')).toBeNull());
    expect(fake.calls.some((c) => c.cmd === 'cancel_scheduled_task' || c.cmd === 'plugin:dialog|message')).toBe(false);
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    fireEvent.click(within(await screen.findByRole('alertdialog')).getByRole('button', { name: 'Cancel Task' }));
    await waitFor(() => expect(fake.calls.some((c) => c.cmd === 'cancel_scheduled_task')).toBe(true));
  });
});

describe('the apps tool', () => {
  it('a failed list says so in words and keeps the agent’s HTML answer under Details', async () => {
    const raw = 'HTTP 502 Bad Gateway: <!DOCTYPE html><html><body><h1>Bad gateway</h1></body></html>';
    fake.fail('list_apps', raw);
    render(<AppsTool agentId="a" visible call={invoke} />);
    const alert = await screen.findByRole('alert');
    expect(alert.querySelector('p')?.textContent).toBe('Apps couldn’t load. The Agent may not be running.');
    const details = screen.getByTestId('failure-details') as HTMLDetailsElement;
    expect(details.open).toBe(false);
    expect(details.querySelector('pre')?.textContent).toBe(raw);
  });

  it('opens an app in a sandboxed frame without same-origin', async () => {
    fake.answers({
      list_apps: JSON.stringify({ apps: [{ slug: 'ok', title: 'Board' }, { slug: 'Bad' }] }),
      app_token: { url: 'http://127.0.0.1:9/apps/ok/t/x/', expires_at: null },
    });
    render(<AppsTool agentId="a" visible call={invoke} />);
    await waitFor(() => expect(screen.getByRole('button', { name: 'Board' })).toBeTruthy());
    expect(screen.queryByText('Bad')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Board' }));
    const frame = (await screen.findByTestId('app-frame')) as HTMLIFrameElement;
    expect(frame.getAttribute('sandbox')).toBe(APP_SANDBOX);
    expect(APP_SANDBOX).not.toMatch(/same-origin|top-navigation|popups/);
    expect(frame.getAttribute('referrerpolicy')).toBe('no-referrer');
    expect(invoke).toHaveBeenCalledWith('app_token', { agentId: 'a', slug: 'ok' });
  });

  it('shows only the second of two opens, and never the old agent’s app', async () => {
    const mints: Record<string, ReturnType<typeof deferred<{ url: string }>>> = { one: deferred(), two: deferred() };
    fake.answers({ list_apps: '{"apps":[{"slug":"one"},{"slug":"two"}]}', app_token: (args: { slug?: string }) => mints[args.slug!]!.promise });
    const view = render(<AppsTool agentId="a" visible call={invoke} />);
    await waitFor(() => expect(screen.getByRole('button', { name: 'one' })).toBeTruthy());
    fireEvent.click(screen.getByRole('button', { name: 'one' }));
    fireEvent.click(screen.getByRole('button', { name: 'Back to apps' }));
    await waitFor(() => expect(screen.getByRole('button', { name: 'two' })).toBeTruthy());
    fireEvent.click(screen.getByRole('button', { name: 'two' }));
    await act(async () => mints.two!.resolve({ url: 'http://127.0.0.1:9/two' }));
    await act(async () => mints.one!.resolve({ url: 'http://127.0.0.1:9/one' }));
    expect((screen.getByTestId('app-frame') as HTMLIFrameElement).src).toBe('http://127.0.0.1:9/two');
    // A new agent while a mint is under way.
    const late = deferred<{ url: string }>();
    mints.two = late;
    fireEvent.click(screen.getByRole('button', { name: 'Reload two' }));
    view.rerender(<AppsTool agentId="b" visible call={invoke} />);
    await act(async () => late.resolve({ url: 'http://127.0.0.1:9/old' }));
    expect(screen.queryByTestId('app-frame')).toBeNull();
  });

  it('renews the token quietly 30 s before expiry, after a banner', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: false, now: 1_000_000 });
    let mint = 0;
    fake.answers({
      list_apps: '{"apps":[{"slug":"ok"}]}',
      app_token: () => {
        mint++;
        // Seconds from the agent: 100 s after this mint.
        return { url: `http://127.0.0.1:9/t${mint}`, expires_at: (Date.now() + 100_000) / 1000 };
      },
    });
    render(<AppsTool agentId="a" visible call={invoke} />);
    await act(async () => {});
    fireEvent.click(screen.getByRole('button', { name: 'ok' }));
    await act(async () => {});
    expect(screen.getByRole('status').textContent).toBe('This app will refresh in 2 minutes · Refresh now');
    await act(async () => void vi.advanceTimersByTime(15_000));
    expect(screen.getByRole('status').textContent).toContain('in 1 minute ·');
    await act(async () => void vi.advanceTimersByTime(60_000));
    expect(mint).toBe(2);
    expect((screen.getByTestId('app-frame') as HTMLIFrameElement).src).toBe('http://127.0.0.1:9/t2');
  });

  it('names the failure of a delete', async () => {
    fake.answer('list_apps', '{"apps":[{"slug":"ok","title":"Board"}],"disabled":true}');
    fake.fail('delete_app', 'DELETE http://x/apps/ok: HTTP 404 Not Found');
    render(<AppsTool agentId="a" visible call={invoke} ask={async () => true} />);
    await waitFor(() => expect(screen.getByText('Apps are turned off for this Agent.')).toBeTruthy());
    fake.answer('list_apps', '{"apps":[{"slug":"ok","title":"Board"}]}');
    fake.fail('delete_app', 'HTTP 404 Not Found');
    cleanup();
    render(<AppsTool agentId="a" visible call={invoke} ask={async () => true} />);
    fireEvent.click(await screen.findByRole('button', { name: 'Delete Board' }));
    // Told in the tool, not in a dialog.
    await waitFor(() => expect(screen.getByRole('alert').textContent).toBe('Couldn’t delete Board. This app or its Agent no longer exists.'));
    expect(fake.calls.some((c) => c.cmd === 'plugin:dialog|message')).toBe(false);
  });
});
