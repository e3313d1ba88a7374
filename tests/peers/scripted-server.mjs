// The scaffolding every fake peer shares: a server on 127.0.0.1 that records
// requests and answers scripted rules before its own built-in routes.
//
// Control endpoints:
//   GET  /__requests       the recorded requests, oldest first
//   GET  /__answered       "METHOD path" of each scripted answer the peer
//                          has begun to send, oldest first: how a test knows
//                          that a delayed answer is out without timing it
//   POST /__reset          forget recorded requests and scripted rules; a body
//                          {"rules": [...]} is the new script, with no moment
//                          in between when none is scripted
//   POST /__script         add rules: one rule object or {"rules": [...]}
//
// A rule answers requests that match its method and path (exact, or a prefix
// when `path` ends in "*"); rules are tried newest first. Rule fields:
//   method, path             what to match ("*" or absent method: any)
//   body_includes            a text the request body must contain (to tell
//                            apart JSON-RPC methods posted to one endpoint)
//   query_includes           a text the query string must contain (to tell
//                            apart pages of one listing)
//   status                   default 200
//   headers                  object of response headers
//   body                     string, or any JSON value (sent as JSON)
//   delay_ms                 wait before answering
//   stall                    "head": accept and never answer; "after-head": send
//                            the head, then stay silent; "body": send the head
//                            and part of the body, then hang
//   trickle                  {data, interval_ms}: the body one byte at a time
//   endless                  a text sent again and again until the client goes
//   cut                      true: send the head and part of the body, then
//                            close the connection mid-frame
//   chunks                   [{data, delay_ms}] streamed in order, then end
//                            (data_b64 in place of data: raw bytes, which
//                            may cut a UTF-8 character in two)
//   times                    answer this many requests, then drop the rule
//   then                     rules scripted as this rule answers, so what
//                            comes after a request meets a changed peer
import fs from 'node:fs';
import http from 'node:http';

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export function argOf(name, args = process.argv.slice(2)) {
  const i = args.indexOf(name);
  return i >= 0 ? args[i + 1] : undefined;
}

export function sendJson(res, status, value, headers = {}) {
  res.writeHead(status, { 'content-type': 'application/json', ...headers });
  res.end(typeof value === 'string' ? value : JSON.stringify(value));
}

function matches(rule, method, path, body, query) {
  if (rule.method && rule.method !== '*' && rule.method.toUpperCase() !== method) return false;
  if (rule.body_includes !== undefined && !body.includes(rule.body_includes)) return false;
  if (rule.query_includes !== undefined && !query.includes(rule.query_includes)) return false;
  if (!rule.path) return true;
  if (rule.path.endsWith('*')) return path.startsWith(rule.path.slice(0, -1));
  return rule.path === path;
}

async function answer(rule, res, stalled, begun) {
  if (rule.delay_ms) await sleep(rule.delay_ms);
  if (rule.stall === 'head') {
    stalled.add(res);
    return;
  }
  begun();
  const headers = { ...(rule.headers || {}) };
  let body = rule.body ?? '';
  if (typeof body !== 'string') {
    body = JSON.stringify(body);
    if (!Object.keys(headers).some((k) => k.toLowerCase() === 'content-type')) headers['content-type'] = 'application/json';
  }
  res.writeHead(rule.status ?? 200, headers);
  if (rule.stall === 'after-head') {
    res.flushHeaders();
    stalled.add(res);
    return;
  }
  if (rule.trickle) {
    res.flushHeaders();
    for (const byte of Buffer.from(rule.trickle.data ?? '')) {
      await sleep(rule.trickle.interval_ms ?? 1000);
      if (res.destroyed) return;
      res.write(Buffer.from([byte]));
    }
    res.end();
    return;
  }
  if (rule.endless !== undefined) {
    const piece = Buffer.from(String(rule.endless || 'x').repeat(4096));
    stalled.add(res);
    while (!res.destroyed) {
      if (!res.write(piece)) await new Promise((r) => res.once('drain', r).once('close', r));
    }
    return;
  }
  if (rule.cut) {
    res.write(body.slice(0, Math.max(1, Math.floor(body.length / 2))));
    await sleep(20);
    res.socket?.destroy();
    return;
  }
  if (rule.stall === 'body') {
    res.write(body.slice(0, Math.max(1, Math.floor(body.length / 2))));
    stalled.add(res);
    return;
  }
  if (rule.chunks) {
    if (res.flushHeaders) res.flushHeaders();
    for (const c of rule.chunks) {
      if (c.delay_ms) await sleep(c.delay_ms);
      res.write(c.data_b64 !== undefined ? Buffer.from(c.data_b64, 'base64') : (c.data ?? ''));
    }
    res.end();
    return;
  }
  res.end(body);
}

// Starts the peer from its command line (--port N, --port-file PATH,
// --script PATH with {"rules": [...]}) and prints {"port":N} once it listens.
//   record(method, path, url, body)     the request as recorded (body: Buffer)
//   builtIn(req, res, {url, body, self, record})  answers what no rule took
//   reset()                             forgets the peer's own counters
//   createServer(handler)               the server to listen with (plain
//                                       HTTP unless given, e.g. HTTPS)
export function serveScripted({ record, builtIn, reset = () => {}, createServer = http.createServer }) {
  let requests = [];
  let answered = [];
  let rules = [];
  const stalled = new Set();
  const addRules = (value) => {
    const list = Array.isArray(value?.rules) ? value.rules : [value];
    for (const r of list) rules.unshift({ ...r });
  };
  if (argOf('--script')) addRules(JSON.parse(fs.readFileSync(argOf('--script'), 'utf8')));

  const server = createServer((req, res) => {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', async () => {
      const body = Buffer.concat(chunks);
      const url = new URL(req.url, 'http://127.0.0.1');
      const self = `${req.socket.encrypted ? 'https' : 'http'}://127.0.0.1:${server.address().port}`;
      const path = url.pathname;
      const method = req.method.toUpperCase();
      if (path === '/__requests' && method === 'GET') return sendJson(res, 200, requests);
      if (path === '/__answered' && method === 'GET') return sendJson(res, 200, answered);
      if (path === '/__reset' && method === 'POST') {
        let next = null;
        try {
          if (body.length) next = JSON.parse(body.toString('utf8'));
        } catch (e) {
          return sendJson(res, 400, { detail: String(e) });
        }
        requests = [];
        answered = [];
        rules = [];
        reset();
        // Only a list of rules is a new script: an empty object resets alone.
        if (Array.isArray(next?.rules)) addRules(next);
        return sendJson(res, 200, {});
      }
      if (path === '/__script' && method === 'POST') {
        try {
          addRules(JSON.parse(body.toString('utf8')));
        } catch (e) {
          return sendJson(res, 400, { detail: String(e) });
        }
        return sendJson(res, 200, {});
      }
      const entry = { method, path, query: url.search, headers: req.headers, ...record(body) };
      requests.push(entry);
      const text = body.toString('utf8');
      const rule = rules.find((r) => matches(r, method, path, text, url.search));
      if (rule) {
        if (rule.times !== undefined && --rule.times <= 0) rules = rules.filter((r) => r !== rule);
        if (Array.isArray(rule.then)) addRules({ rules: rule.then });
        return answer(rule, res, stalled, () => answered.push(`${method} ${path}`));
      }
      return builtIn(req, res, { url, body, self, record: entry });
    });
  });

  server.listen(Number(argOf('--port') ?? 0), '127.0.0.1', () => {
    const port = server.address().port;
    if (argOf('--port-file')) fs.writeFileSync(argOf('--port-file'), String(port));
    process.stdout.write(JSON.stringify({ port }) + '\n');
  });

  const stop = () => {
    for (const res of stalled) res.destroy();
    server.close();
    process.exit(0);
  };
  process.on('SIGTERM', stop);
  process.on('SIGINT', stop);
  return server;
}
