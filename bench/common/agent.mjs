// The agent the real-window benchmarks talk to, in the benchmark's process:
// an A2A agent (protocol 0.3.0, streamed JSON-RPC) under any number of
// prefixes /a/<k>, and the same replies as a plain event stream for the bare
// page, with the same chunks at the same pace.
//
// A user message "bench <kind> <id>" is answered with the reply <kind>:
//   paced   200 KB of Markdown prose in 2,000 chunks over 14 s
//   burst   the same prose, every chunk at once
//   code    one 200 KB code block in 2,000 chunks at once
//   short   an 8 KB Markdown reply with a code block, at once
// Every reply ends with the word marker(id), so a page can tell when the
// last of it is drawn. GET /bare/<kind>/<id> streams the same chunks as
// `data: {"text": …}` frames to the bare page.
import { createServer } from 'node:http';

export const marker = (id) => `endmark${id}x`;

const REPLY_BYTES = 200 * 1024;
const CHUNKS = 2000;
const PACED_MS = 14000;

const words = (
  'the plan keeps every step small enough to check and names who owns it so that nothing waits on a ' +
  'question nobody asked while the timeline moves forward with the dates we agreed and the risks we wrote down'
).split(' ');

function sentence(i) {
  const n = 9 + (i % 8);
  const out = [];
  for (let k = 0; k < n; k++) out.push(words[(i * 7 + k * 3) % words.length]);
  if (i % 5 === 0) out[2] = `**${out[2]}**`;
  if (i % 7 === 0) out[4] = `\`${out[4]}\``;
  if (i % 11 === 0) out[5] = `*${out[5]}*`;
  const s = out.join(' ');
  return `${s[0].toUpperCase()}${s.slice(1)}.`;
}

// Markdown prose: headings, paragraphs and a list now and then.
function prose(id) {
  const parts = [];
  let size = 0;
  for (let i = 0; size < REPLY_BYTES - 200; i++) {
    let block;
    if (i % 12 === 0) block = `## Stage ${i / 12 + 1} of the plan`;
    else if (i % 6 === 0) block = [1, 2, 3, 4].map((k) => `- ${sentence(i * 4 + k)}`).join('\n');
    else block = [0, 1, 2, 3, 4].map((k) => sentence(i * 5 + k)).join(' ');
    parts.push(block);
    size += block.length + 2;
  }
  return `${parts.join('\n\n')}\n\nThat is the whole plan, ${marker(id)}.`;
}

function codeBlock(id, bytes) {
  const lines = ['```python'];
  let size = 0;
  for (let i = 0; size < bytes - 100; i++) {
    const line = i % 10 === 0 ? `def step_${i}(plan, owner="ada"):` : `    total_${i} = plan.get("step_${i}", 0) + len(owner) * ${i}  # keep the count`;
    lines.push(line);
    size += line.length + 1;
  }
  lines.push(`# ${marker(id)}`, '```');
  return `${lines.join('\n')}\n`;
}

function short(id) {
  const text = [0, 1, 2, 3, 4, 5].map((k) => sentence(k * 5) + ' ' + sentence(k * 5 + 1) + ' ' + sentence(k * 5 + 2)).join('\n\n');
  return `# Notes\n\n${text}\n\n${codeBlock('', 3000).replace(`# ${marker('')}\n`, '')}\nDone, ${marker(id)}.`;
}

function chunksOf(text, count) {
  const size = Math.ceil(text.length / count);
  const out = [];
  for (let i = 0; i < text.length; i += size) out.push(text.slice(i, i + size));
  return out;
}

export function reply(kind, id) {
  if (kind === 'paced' || kind === 'burst') return { chunks: chunksOf(prose(id), CHUNKS), paced: kind === 'paced' };
  if (kind === 'code') return { chunks: chunksOf(codeBlock(id, REPLY_BYTES), CHUNKS), paced: false };
  return { chunks: chunksOf(short(id), 40), paced: false };
}

// Writes `frames` (texts) to `res` on the reply's schedule, then `end`.
async function play(res, frames, paced, end) {
  if (!paced) {
    res.write(frames.join(''));
  } else {
    const start = performance.now();
    let written = 0;
    while (written < frames.length && !res.destroyed) {
      const due = Math.min(frames.length, Math.floor(((performance.now() - start) / PACED_MS) * frames.length) + 1);
      if (due > written) res.write(frames.slice(written, due).join(''));
      written = due;
      await new Promise((r) => setTimeout(r, 2));
    }
  }
  res.end(end);
}

let taskSeq = 0;

function card(self, prefix) {
  const k = prefix.split('/').pop();
  return {
    name: `Bench Agent ${k}`,
    description: 'answers the benchmarks',
    version: '1.0.0',
    protocolVersion: '0.3.0',
    url: `${self}${prefix}/rpc`,
    capabilities: { streaming: true },
    defaultInputModes: ['text/plain'],
    defaultOutputModes: ['text/plain'],
    skills: [{ id: 'bench', name: 'Bench', description: 'replies of known sizes', tags: ['bench'], examples: [] }],
  };
}

function rpc(res, body) {
  let call = {};
  try {
    call = JSON.parse(body || '{}');
  } catch {
    // answered as an unknown method below
  }
  const text = (call.params?.message?.parts ?? []).map((p) => p.text ?? '').join('');
  const [word, kind, id] = text.split(' ');
  if (word !== 'bench' || !String(call.method ?? '').startsWith('message/')) {
    res.writeHead(200, { 'content-type': 'application/json' });
    res.end(JSON.stringify({ jsonrpc: '2.0', id: call.id ?? null, error: { code: -32601, message: 'Method not found' } }));
    return;
  }
  const taskId = `bench-${++taskSeq}`;
  const contextId = call.params?.message?.contextId ?? `ctx-${taskSeq}`;
  const frame = (result) => `data: ${JSON.stringify({ jsonrpc: '2.0', id: call.id ?? 1, result })}\n\n`;
  const status = (state, final) => frame({ kind: 'status-update', taskId, contextId, status: { state }, final });
  const { chunks, paced } = reply(kind, id);
  const frames = chunks.map((t, seq) =>
    frame({ kind: 'artifact-update', taskId, contextId, append: seq > 0, lastChunk: seq === chunks.length - 1, artifact: { artifactId: 'reply', parts: [{ kind: 'text', text: t }] } }),
  );
  res.writeHead(200, { 'content-type': 'text/event-stream', 'cache-control': 'no-cache' });
  res.write(status('working', false));
  void play(res, frames, paced, status('completed', true));
}

function bare(res, kind, id) {
  const { chunks, paced } = reply(kind, id);
  res.writeHead(200, { 'content-type': 'text/event-stream', 'cache-control': 'no-cache', 'access-control-allow-origin': '*' });
  res.flushHeaders();
  void play(
    res,
    chunks.map((text) => `data: ${JSON.stringify({ text })}\n\n`),
    paced,
    '',
  );
}

export async function startAgent() {
  const server = createServer((req, res) => {
    const parts = [];
    req.on('data', (c) => parts.push(c));
    req.on('end', () => {
      const self = `http://127.0.0.1:${server.address().port}`;
      const path = new URL(req.url, self).pathname;
      const cardPath = path.match(/^(\/a\/[^/]+)\/\.well-known\/agent(-card)?\.json$/);
      if (req.method === 'GET' && cardPath) {
        res.writeHead(200, { 'content-type': 'application/json' });
        res.end(JSON.stringify(card(self, cardPath[1])));
      } else if (req.method === 'POST' && path.endsWith('/prewarm')) {
        res.writeHead(204);
        res.end();
      } else if (req.method === 'POST' && /^\/a\/[^/]+\/rpc$/.test(path)) {
        rpc(res, Buffer.concat(parts).toString('utf8'));
      } else if (req.method === 'GET' && path.startsWith('/bare/')) {
        const [, , kind, id] = path.split('/');
        bare(res, kind, id);
      } else {
        res.writeHead(404, { 'content-type': 'application/json' });
        res.end('{"detail":"Not Found"}');
      }
    });
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  const base = `http://127.0.0.1:${server.address().port}`;
  return {
    base,
    url: (k) => `${base}/a/${k}`,
    bareUrl: (kind, id) => `${base}/bare/${kind}/${id}`,
    stop: () => new Promise((r) => server.close(r)),
  };
}
