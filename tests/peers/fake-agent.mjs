#!/usr/bin/env node
// A scriptable fake A2A agent for tests, on 127.0.0.1, using only node:http.
//
//   node fake-agent.mjs [--port N]
//
// Prints one line {"port":N} once it listens. Every request except the
// control endpoints is recorded as
//   {method, path, query, headers, body, body_length, body_sha256}
// (`body` as UTF-8 text, left out above 64 KiB).
//
// The control endpoints and scripted rules are those of scripted-server.mjs;
// /__reset also restarts the token counter.
//
// Built-in routes match the end of the path, so they answer the same under a
// gateway prefix such as /t/acme/a/bob:
//   GET  …/.well-known/agent-card.json  a card; under /cards/<variant>/ one of
//        the variants below (`slow` answers after ?delay_ms=N, 3000 by
//        default); its `url` is the prefix followed by /rpc
//   POST …/token        client-credentials grant; ?expires_in=N adds that
//                       lifetime, ?status=401 refuses with the body "denied";
//                       tokens are "tok-1", "tok-2", …
//   POST …/prewarm      204
//   POST …/rpc          JSON-RPC: message/send (a completed task echoing the
//                       text) and tasks/cancel (a canceled task)
//   PUT  …/a2a/upload   {"uri":"https://files.example/uploads/<name>"}
//   GET  …/files/<name> the text "content of <name>", or ?size=N bytes of "x";
//                       Content-Type text/plain; charset=utf-8
//   POST …/livekit-token, …/livekit-fallback, …/livekit-diagnostics: the
//                       desktop viewer's endpoints (agent/livekit.mjs)
import crypto from 'node:crypto';

import { livekitRoute } from './agent/livekit.mjs';
import { serveScripted, sendJson, sleep } from './scripted-server.mjs';

let tokens = 0;

function baseCard(self, prefix) {
  return {
    name: 'Fake Agent',
    description: 'answers tests',
    version: '1.0.0',
    protocolVersion: '0.3.0',
    url: `${self}${prefix}/rpc`,
    capabilities: {
      streaming: true,
      extensions: [{ uri: 'https://fleet.corvane.ai/extensions/mid-task-disposition/v1', params: { a: 1 } }],
    },
    skills: [{ id: 'echo', name: 'Echo', tags: ['t'], examples: [] }],
    defaultInputModes: ['text/plain'],
  };
}

// Card variants: each returns the body text (some are not JSON objects a
// serializer would write, such as a repeated key).
const cards = {
  ok: (c) => JSON.stringify(c),
  'missing-name': (c) => {
    delete c.name;
    return JSON.stringify(c);
  },
  'duplicate-key': (c) => JSON.stringify(c).replace('{"name":"Fake Agent"', '{"name":"Fake Agent","name":"Again"'),
  'null-description': (c) => JSON.stringify({ ...c, description: null }),
  bearer: (c) => JSON.stringify({ ...c, securitySchemes: { token: { type: 'http', scheme: 'bearer' } } }),
  oauth: (c, self, prefix) =>
    JSON.stringify({
      ...c,
      securitySchemes: {
        cc: {
          type: 'oauth2',
          flows: { clientCredentials: { tokenUrl: `${self}${prefix}/token`, scopes: { write: 'w', read: 'r' } } },
        },
      },
    }),
  'api-key': (c) => JSON.stringify({ ...c, securitySchemes: { key: { type: 'apiKey', in: 'header', name: 'X-Key' } } }),
  'empty-schemes': (c) => JSON.stringify({ ...c, securitySchemes: {} }),
  'null-schemes': (c) => JSON.stringify({ ...c, securitySchemes: null }),
  empty: () => '',
};

function rpcAnswer(res, body) {
  let call;
  try {
    call = JSON.parse(body);
  } catch {
    return sendJson(res, 200, { jsonrpc: '2.0', id: null, error: { code: -32700, message: 'Parse error' } });
  }
  const id = call.id ?? null;
  if (call.method === 'message/send') {
    const message = call.params?.message ?? {};
    const text = (message.parts ?? [])
      .filter((p) => p.kind === 'text')
      .map((p) => p.text)
      .join('');
    return sendJson(res, 200, {
      jsonrpc: '2.0',
      id,
      result: {
        kind: 'task',
        id: 'task-1',
        contextId: message.contextId ?? 'ctx-1',
        status: {
          state: 'completed',
          message: { kind: 'message', role: 'agent', messageId: 'm-1', parts: [{ kind: 'text', text: `echo: ${text}` }] },
        },
      },
    });
  }
  if (call.method === 'tasks/cancel') {
    return sendJson(res, 200, {
      jsonrpc: '2.0',
      id,
      result: { kind: 'task', id: call.params?.id, contextId: 'ctx-1', status: { state: 'canceled' } },
    });
  }
  return sendJson(res, 200, { jsonrpc: '2.0', id, error: { code: -32601, message: 'Method not found' } });
}

async function builtIn(req, res, url, body, self) {
  const path = url.pathname;
  const method = req.method.toUpperCase();
  const card = path.match(/^(.*)\/\.well-known\/agent-card\.json$/);
  if (method === 'GET' && card) {
    const prefix = card[1];
    const variant = prefix.match(/^\/cards\/([^/]+)/)?.[1] ?? 'ok';
    if (variant === 'slow') await sleep(Number(url.searchParams.get('delay_ms') ?? 3000));
    const make = variant === 'slow' ? cards.ok : cards[variant];
    if (!make) return sendJson(res, 404, { detail: 'no such card' });
    return sendJson(res, 200, make(baseCard(self, prefix), self, prefix));
  }
  if (method === 'POST' && path.endsWith('/token')) {
    if (url.searchParams.get('status') === '401') {
      res.writeHead(401, { 'content-type': 'text/plain' });
      return res.end('denied');
    }
    tokens += 1;
    const answer = { access_token: `tok-${tokens}`, token_type: 'Bearer' };
    if (url.searchParams.has('expires_in')) answer.expires_in = Number(url.searchParams.get('expires_in'));
    return sendJson(res, 200, answer);
  }
  if (method === 'POST' && path.endsWith('/prewarm')) {
    res.writeHead(204);
    return res.end();
  }
  if (method === 'POST' && path.endsWith('/rpc')) return rpcAnswer(res, body.toString('utf8'));
  if (livekitRoute(req, res, path, body)) return;
  if (method === 'PUT' && path.endsWith('/a2a/upload')) {
    const name = url.searchParams.get('name') ?? '';
    return sendJson(res, 200, { uri: `https://files.example/uploads/${encodeURIComponent(name)}` });
  }
  const file = path.match(/\/files\/([^/]+)$/);
  if (method === 'GET' && file) {
    const size = url.searchParams.get('size');
    const content = size !== null ? 'x'.repeat(Number(size)) : `content of ${decodeURIComponent(file[1])}`;
    res.writeHead(200, { 'content-type': 'text/plain; charset=utf-8' });
    return res.end(content);
  }
  return sendJson(res, 404, { detail: 'Not Found' });
}

// Bodies can be large uploads: kept as text only up to 64 KiB, always hashed.
function record(body) {
  const entry = {
    body_length: body.length,
    body_sha256: crypto.createHash('sha256').update(body).digest('hex'),
  };
  if (body.length <= 65536) entry.body = body.toString('utf8');
  return entry;
}

serveScripted({
  record,
  builtIn: (req, res, { url, body, self }) => builtIn(req, res, url, body, self),
  reset: () => {
    tokens = 0;
  },
});
