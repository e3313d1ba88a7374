// Scheduled tasks that remember what is done to them, for the fake
// coordinator: once seeded, an agent's tasks are listed, created, paused,
// resumed and cancelled under the relay path a signed-in client takes.
// Nothing answers until a seed arrives: a coordinator nobody seeds behaves
// as before.
//
//   POST /__scheduled-tasks   {agents: {name: [task]}}: the state, replacing any
//
// Routes (each wants a bearer token), under /v1/cells/proxy/fleet/agents/<name>/introspect:
//   GET  scheduled-tasks                {tasks}
//   POST scheduled-tasks                a new task from the body: {task}
//   POST scheduled-tasks/<id>           {enabled}: {task}
//   POST scheduled-tasks/<id>/cancel    {task}, its status "cancelled"
import { sendJson } from '../scripted-server.mjs';

const PATH = /^\/v1\/cells\/proxy\/fleet\/agents\/([^/]+)\/introspect\/scheduled-tasks(?:\/(-?\d+)(\/cancel)?)?$/;
let agents = null;

function json(body) {
  try {
    return JSON.parse(body.toString('utf8') || '{}');
  } catch {
    return undefined;
  }
}

function created(given, id) {
  const recurring = typeof given.cron === 'string' && given.cron !== '';
  return {
    id,
    title: given.title ?? '',
    prompt: given.prompt ?? '',
    status: 'active',
    enabled: true,
    recurring,
    cron: recurring ? given.cron : null,
    tz: given.tz ?? 'UTC',
    next_fire_at: Math.floor(Date.now() / 1000) + 3600,
    posture: given.posture ?? 'reflective',
    delivery: given.delivery ?? 'silent',
    runs_count: 0,
    max_runs: recurring ? null : 1,
    last_status: null,
    consec_errors: 0,
  };
}

// Answers a scheduled-task route from the seeded state; false when none applies.
export function scheduledTaskRoute(req, res, url, body) {
  const method = req.method.toUpperCase();
  if (url.pathname === '/__scheduled-tasks' && method === 'POST') {
    agents = new Map(Object.entries(json(body)?.agents ?? {}).map(([name, list]) => [name, structuredClone(list)]));
    sendJson(res, 200, { agents: agents.size });
    return true;
  }
  const found = agents && PATH.exec(url.pathname);
  const list = found && agents.get(decodeURIComponent(found[1]));
  if (!list) return false;
  if (!/^Bearer \S/.test(req.headers.authorization ?? '')) {
    sendJson(res, 401, { detail: 'Not authenticated' });
    return true;
  }
  const [, , id, cancel] = found;
  if (id === undefined) {
    if (method === 'GET') sendJson(res, 200, { tasks: list });
    else if (method === 'POST') {
      const given = json(body);
      if (!given || typeof given.prompt !== 'string') return (sendJson(res, 422, { detail: 'A task needs a prompt.' }), true);
      const task = created(given, list.reduce((n, t) => Math.max(n, t.id), 0) + 1);
      list.push(task);
      sendJson(res, 200, { task });
    } else return false;
    return true;
  }
  const task = list.find((t) => t.id === Number(id));
  if (method !== 'POST') return false;
  if (!task) return (sendJson(res, 404, { detail: 'No such scheduled task.' }), true);
  if (cancel) {
    task.status = 'cancelled';
    task.enabled = false;
    task.next_fire_at = null;
  } else {
    const given = json(body) ?? {};
    if (typeof given.enabled === 'boolean') task.enabled = given.enabled;
  }
  sendJson(res, 200, { task });
  return true;
}
