#!/usr/bin/env node
// A scriptable fake coordinator for tests, on 127.0.0.1, using only node:http.
//
//   node fake-coordinator.mjs [--port N] [--port-file PATH] [--script PATH]
//
// Prints one line {"port":N} on standard output once it listens (and writes
// the port to --port-file when given). Every request except the control
// endpoints is recorded as {method, path, query, headers, body}.
//
// The control endpoints and scripted rules are those of scripted-server.mjs.
// --script names a JSON file with {"rules": [...]} loaded at start.
//
// Built-in routes live in `routes` below; later peers add theirs there.
import { roomRoutes } from './coordinator/rooms.mjs';
import { serveScripted, sendJson } from './scripted-server.mjs';

// The built-in route table: [method, path, handler(req, res, record)].
export const routes = [
  ['POST', '/v1/signals', (req, res) => sendJson(res, 202, {})],
  // The signed-in user's roster: empty unless a rule scripts one; refused
  // without a bearer token, as the real coordinator does.
  [
    'GET',
    '/me/agents',
    (req, res) =>
      /^Bearer \S/.test(req.headers.authorization ?? '')
        ? sendJson(res, 200, { agents: [] })
        : sendJson(res, 401, { detail: 'Not authenticated' }),
  ],
  ...roomRoutes,
];

serveScripted({
  record: (body) => ({ body: body.toString('utf8') }),
  builtIn: (req, res, { url, record }) => {
    const route = routes.find(([m, p]) => m === req.method.toUpperCase() && p === url.pathname);
    if (route) return route[2](req, res, record);
    sendJson(res, 404, { detail: 'Not Found' });
  },
});
