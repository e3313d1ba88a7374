#!/usr/bin/env node
// A scriptable fake coordinator for tests, on 127.0.0.1, using only node:http.
//
//   node fake-coordinator.mjs [--port N] [--port-file PATH] [--script PATH]
//                             [--agent NAME=BASE ...]
//
// Prints one line {"port":N} on standard output once it listens (and writes
// the port to --port-file when given). Every request except the control
// endpoints is recorded as {method, path, query, headers, body}.
//
// The control endpoints and scripted rules are those of scripted-server.mjs.
// --script names a JSON file with {"rules": [...]} loaded at start.
// --agent puts an agent behind the agent gateway, as the real coordinator
// does: what no rule answers under /a/NAME/ and /v1/cells/proxy/a/NAME/ is
// passed to BASE (the rest of the path appended), its answer streamed back.
//
// Built-in routes live in `routes` below; later peers add theirs there. The
// desktop routes (hosts, host viewer tokens, screen recovery) are in
// coordinator/desktop.mjs and come before the agent gateway; so do the rooms
// of coordinator/room-store.mjs and the scheduled tasks of
// coordinator/scheduled-tasks.mjs, once a test seeds them.
import http from 'node:http';

import { desktopRoute } from './coordinator/desktop.mjs';
import { roomStoreRoute } from './coordinator/room-store.mjs';
import { roomRoutes } from './coordinator/rooms.mjs';
import { scheduledTaskRoute } from './coordinator/scheduled-tasks.mjs';
import { serveScripted, sendJson } from './scripted-server.mjs';

// NAME -> base URL of the agents behind the gateway.
const gateway = new Map();
{
  const args = process.argv.slice(2);
  for (let i = 0; i < args.length; ++i) {
    if (args[i] !== '--agent') continue;
    const [name, base] = (args[++i] ?? '').split(/=(.*)/s);
    if (!name || !base) throw new Error(`--agent takes NAME=BASE, not ${args[i]}`);
    gateway.set(name, base.endsWith('/') ? base : `${base}/`);
  }
}

// The agent and the rest of the path a gateway path names, or null.
function gatewayTarget(pathname, search) {
  const found = /^(?:\/v1\/cells\/proxy)?\/a\/([^/]+)\/(.*)$/s.exec(pathname);
  const base = found && gateway.get(decodeURIComponent(found[1]));
  return base ? new URL(found[2] + search, base) : null;
}

function passToAgent(target, req, res, body) {
  const headers = { ...req.headers, host: target.host };
  delete headers['content-length'];
  const out = http.request(target, { method: req.method, headers: { ...headers, 'content-length': body.length } }, (answer) => {
    res.writeHead(answer.statusCode ?? 502, answer.headers);
    answer.pipe(res);
  });
  out.on('error', (e) => {
    if (!res.headersSent) sendJson(res, 502, { detail: `agent unreachable: ${e.message}` });
    else res.destroy();
  });
  // A client that goes away ends the agent's stream too.
  res.on('close', () => out.destroy());
  out.end(body);
}

// The built-in route table: [method, path, handler(req, res, record)].
export const routes = [
  ['POST', '/v1/signals', (req, res) => sendJson(res, 202, {})],
  // The signed-in user's roster: empty unless a rule scripts one; refused
  // without a bearer token, as the real coordinator does.
  ['GET', '/me/agents', (req, res) => (/^Bearer \S/.test(req.headers.authorization ?? '') ? sendJson(res, 200, { agents: [] }) : sendJson(res, 401, { detail: 'Not authenticated' }))],
  ...roomRoutes,
];

serveScripted({
  record: (body) => ({ body: body.toString('utf8') }),
  builtIn: (req, res, { url, body, record }) => {
    if (desktopRoute(req, res, url, body)) return;
    if (roomStoreRoute(req, res, url, body)) return;
    if (scheduledTaskRoute(req, res, url, body)) return;
    const target = gatewayTarget(url.pathname, url.search);
    if (target) return passToAgent(target, req, res, body);
    const route = routes.find(([m, p]) => m === req.method.toUpperCase() && p === url.pathname);
    if (route) return route[2](req, res, record);
    sendJson(res, 404, { detail: 'Not Found' });
  },
});
