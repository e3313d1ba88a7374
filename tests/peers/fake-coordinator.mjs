#!/usr/bin/env node
// A scriptable fake coordinator for tests, on 127.0.0.1, using only node:http.
//
//   node fake-coordinator.mjs [--port N] [--port-file PATH] [--script PATH]
//
// Prints one line {"port":N} on standard output once it listens (and writes
// the port to --port-file when given). Every request except the control
// endpoints is recorded as {method, path, query, headers, body}.
//
// Control endpoints:
//   GET  /__requests       the recorded requests, oldest first
//   POST /__reset          forget recorded requests and scripted rules
//   POST /__script         add rules: one rule object or {"rules": [...]}
//
// A rule answers requests that match its method and path (exact, or a prefix
// when `path` ends in "*"); scripted rules are tried newest first, before the
// built-in route table. Rule fields:
//   method, path             what to match ("*" or absent method: any)
//   status                   default 200
//   headers                  object of response headers
//   body                     string, or any JSON value (sent as JSON)
//   delay_ms                 wait before answering
//   stall                    "head": never answer; "body": send the head and
//                            part of the body, then hang
//   chunks                   [{data, delay_ms}] streamed in order, then end
//   times                    answer this many requests, then drop the rule
// --script names a JSON file with {"rules": [...]} loaded at start.
//
// Built-in routes live in `routes` below; later peers add theirs there.
import http from 'node:http';
import fs from 'node:fs';

const args = process.argv.slice(2);
function arg(name) {
  const i = args.indexOf(name);
  return i >= 0 ? args[i + 1] : undefined;
}

const requests = [];
let rules = [];
const stalled = new Set();

function sendJson(res, status, value, headers = {}) {
  const text = JSON.stringify(value);
  res.writeHead(status, { 'content-type': 'application/json', ...headers });
  res.end(text);
}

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
];

function matches(rule, method, path) {
  if (rule.method && rule.method !== '*' && rule.method.toUpperCase() !== method) return false;
  if (!rule.path) return true;
  if (rule.path.endsWith('*')) return path.startsWith(rule.path.slice(0, -1));
  return rule.path === path;
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function answer(rule, res) {
  if (rule.delay_ms) await sleep(rule.delay_ms);
  if (rule.stall === 'head') {
    stalled.add(res);
    return;
  }
  const headers = { ...(rule.headers || {}) };
  let body = rule.body ?? '';
  if (typeof body !== 'string') {
    body = JSON.stringify(body);
    if (!Object.keys(headers).some((k) => k.toLowerCase() === 'content-type'))
      headers['content-type'] = 'application/json';
  }
  if (rule.stall === 'body') {
    res.writeHead(rule.status ?? 200, headers);
    res.write(body.slice(0, Math.max(1, Math.floor(body.length / 2))));
    stalled.add(res);
    return;
  }
  if (rule.chunks) {
    res.writeHead(rule.status ?? 200, headers);
    if (res.flushHeaders) res.flushHeaders();
    for (const c of rule.chunks) {
      if (c.delay_ms) await sleep(c.delay_ms);
      res.write(c.data ?? '');
    }
    res.end();
    return;
  }
  res.writeHead(rule.status ?? 200, headers);
  res.end(body);
}

function addRules(value) {
  const list = Array.isArray(value?.rules) ? value.rules : [value];
  for (const r of list) rules.unshift({ ...r });
}

if (arg('--script')) addRules(JSON.parse(fs.readFileSync(arg('--script'), 'utf8')));

const server = http.createServer((req, res) => {
  const chunks = [];
  req.on('data', (c) => chunks.push(c));
  req.on('end', async () => {
    const body = Buffer.concat(chunks).toString('utf8');
    const url = new URL(req.url, 'http://127.0.0.1');
    const path = url.pathname;
    const method = req.method.toUpperCase();
    if (path === '/__requests' && method === 'GET') return sendJson(res, 200, requests);
    if (path === '/__reset' && method === 'POST') {
      requests.length = 0;
      rules = [];
      return sendJson(res, 200, {});
    }
    if (path === '/__script' && method === 'POST') {
      try {
        addRules(JSON.parse(body));
      } catch (e) {
        return sendJson(res, 400, { detail: String(e) });
      }
      return sendJson(res, 200, {});
    }
    const record = { method, path, query: url.search, headers: req.headers, body };
    requests.push(record);
    const rule = rules.find((r) => matches(r, method, path));
    if (rule) {
      if (rule.times !== undefined && --rule.times <= 0) rules = rules.filter((r) => r !== rule);
      return answer(rule, res);
    }
    const route = routes.find(([m, p]) => m === method && p === path);
    if (route) return route[2](req, res, record);
    sendJson(res, 404, { detail: 'Not Found' });
  });
});

server.listen(Number(arg('--port') ?? 0), '127.0.0.1', () => {
  const port = server.address().port;
  if (arg('--port-file')) fs.writeFileSync(arg('--port-file'), String(port));
  process.stdout.write(JSON.stringify({ port }) + '\n');
});

function stop() {
  for (const res of stalled) res.destroy();
  server.close();
  process.exit(0);
}
process.on('SIGTERM', stop);
process.on('SIGINT', stop);
