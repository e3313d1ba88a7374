#!/usr/bin/env node
// A third-party A2A agent: VoltAgent's A2A server (@voltagent/a2a-server),
// on plain node:http, for the client's tests.
//
//   node server.mjs [--port N]
//
// Prints {"port":N} once it listens on 127.0.0.1. The agent is VoltAgent's
// own A2A server around a scripted agent object of VoltAgent's agent API
// (generateText, streamText), so no language model is needed. Its card is
// at /.well-known/scripted/agent-card.json and its JSON-RPC endpoint at
// /a2a/scripted, where VoltAgent's HTTP servers put them. The server streams
// every step as the whole task record, without a `kind`; it knows no
// tasks/resubscribe.
//
// The reply to a message is its text echoed, "You said: <text>", streamed
// word by word, except for these texts:
//   story       "Once upon a time." streamed in three pieces
//   story, cut  the same; the response socket is destroyed after the
//               second piece, and the agent finishes the story meanwhile
//
// GET /__requests lists every request so far as {method, path, rpc} (rpc:
// the JSON-RPC method, or null).
import http from 'node:http';

// Outside production VoltAgent's core refreshes a model catalogue over the
// network as it loads; this peer needs no model, so it loads as in production.
process.env.NODE_ENV = 'production';
const { A2AServer } = await import('@voltagent/a2a-server');

const args = process.argv.slice(2);
const portArg = args.indexOf('--port') >= 0 ? Number(args[args.indexOf('--port') + 1]) : 0;

const pieces = (text) => (text === 'story' || text === 'story, cut' ? ['Once ', 'upon ', 'a time.'] : `You said: ${text}`.split(/(?<= )/));

// VoltAgent's agent API, scripted.
const agent = {
  id: 'scripted',
  name: 'Scripted Volt',
  purpose: 'A VoltAgent agent that answers from a script',
  getTools: () => [],
  async generateText(text) {
    return { text: pieces(text).join(''), finishReason: 'stop' };
  },
  async streamText(text) {
    const parts = pieces(text);
    async function* textStream() {
      for (const part of parts) {
        await new Promise((resolve) => setImmediate(resolve));
        yield part;
      }
    }
    return { textStream: textStream(), text: Promise.resolve(parts.join('')), finishReason: Promise.resolve('stop') };
  },
};

const server = new A2AServer({ name: 'scripted-server', version: '1.0.0', agents: { scripted: agent } });
server.initialize({ agentRegistry: { getAllAgents: () => [] } });

const requests = [];

function sendJson(res, status, value) {
  const body = JSON.stringify(value);
  res.writeHead(status, { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(body) });
  res.end(body);
}

async function rpc(req, res, body) {
  let request;
  try {
    request = JSON.parse(body);
  } catch {
    return sendJson(res, 200, { jsonrpc: '2.0', id: null, error: { code: -32700, message: 'Invalid JSON payload' } });
  }
  const text = (request?.params?.message?.parts ?? []).map((p) => p.text ?? '').join('');
  const answer = await server.handleRequest('scripted', request, { requestUrl: `http://${req.headers.host}${req.url}` });
  if (answer?.kind !== 'stream') return sendJson(res, 200, answer);
  res.writeHead(200, { 'Content-Type': 'text/event-stream', 'Cache-Control': 'no-cache', Connection: 'keep-alive' });
  let written = 0;
  for await (const event of answer.stream) {
    if (res.destroyed) continue; // the agent goes on, as it would behind a dropped client
    res.write(`data: ${JSON.stringify(event)}\n\n`);
    // The cut story: the socket goes after the frame that holds "Once upon ".
    if (text === 'story, cut' && ++written === 4) res.socket?.destroy();
  }
  if (!res.destroyed) res.end();
}

const httpServer = http.createServer((req, res) => {
  const chunks = [];
  req.on('data', (c) => chunks.push(c));
  req.on('end', () => {
    const url = new URL(req.url, 'http://127.0.0.1');
    const body = Buffer.concat(chunks).toString('utf8');
    if (req.method === 'GET' && url.pathname === '/__requests') return sendJson(res, 200, requests);
    let method = null;
    try {
      method = JSON.parse(body)?.method ?? null;
    } catch {}
    requests.push({ method: req.method, path: url.pathname, rpc: method });
    if (req.method === 'GET' && url.pathname === '/.well-known/scripted/agent-card.json')
      return sendJson(res, 200, server.getAgentCard('scripted', { requestUrl: `http://${req.headers.host}${req.url}` }));
    if (req.method === 'POST' && url.pathname === '/a2a/scripted') return void rpc(req, res, body);
    res.writeHead(404, { 'Content-Type': 'text/plain' });
    res.end('not found');
  });
});

httpServer.listen(portArg, '127.0.0.1', () => {
  process.stdout.write(JSON.stringify({ port: httpServer.address().port }) + '\n');
});

function stop() {
  httpServer.close();
  process.exit(0);
}
process.on('SIGTERM', stop);
process.on('SIGINT', stop);
