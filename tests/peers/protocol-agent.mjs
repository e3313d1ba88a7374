#!/usr/bin/env node
// An A2A agent written from the protocol's published JSON shapes alone, on
// plain node:http, so the client is not tuned to one library's habits.
//
//   node protocol-agent.mjs [--port N]
//
// Prints {"port":N} once it listens on 127.0.0.1. Every request except the
// two below is recorded as {method, path, headers, body} (headers with
// lower-case names, body parsed as JSON when it is JSON, else as text):
//   GET  /__requests  the requests so far, in order
//   POST /__reset     forgets them and every task
//   POST /__release   ends every ticking task (below) completed
//
// Agents, each with its card at <prefix>/.well-known/agent-card.json:
//   /agent       streams; JSON-RPC at /agent/rpc; no authentication, said as
//                an empty `securitySchemes` and an empty `security`
//   /blocking    the same agent without streaming
//   /rest-first  prefers HTTP+JSON (/rest-first/rest, which refuses JSON-RPC
//                with 415) and lists its JSON-RPC interface among the
//                additional interfaces
//   /rest-only   HTTP+JSON alone
// The /agent card is also served under a name of its own, /cards/agent.json.
//
// JSON-RPC methods: message/send, message/stream, tasks/get,
// tasks/resubscribe, tasks/cancel. A turn is chosen by the whole text of the
// user's message:
//   status answer  the answer only in the final status message
//   message        one Message and no task
//   ask            input-required ("Which city?"); a message naming the task
//                  completes it with "Sunny in <text>."
//   sign in        auth-required; a message naming the task completes it
//                  with "Signed in; here is your data."
//   files          an artifact "report" holding text, a file sent inline as
//                  bytes and a file by URI (/files/data.csv)
//   report, done   an artifact "Here is the report." and the final status
//                  message "Done."
//   versions       one artifact sent three times without `append`, each
//                  replacing the last: "Version three." stands
//   interleaved    two artifacts whose chunks alternate (A1, B1, A2, B2, the
//                  later ones with `append: true`): "A1A2" and "B1B2"
//   refuse         a stream request refused before streaming: HTTP 200 with
//                  a JSON-RPC error as application/json
//   anything else  a completed task whose artifact echoes "echo: <text>"
// A message naming a task that is unknown or finished is refused the same
// way (-32001 task not found, -32004 unsupported operation).
//
// Long, stubborn and dying replies (see the block of that name below):
//   long reply N   a reply of N characters in numbered lines, streamed in
//                  appended artifact chunks of 256 KiB, then completed
//   long reply N in M   the same in chunks of M characters
//   long markdown N [in M]   the same in Markdown: headings, paragraphs with
//                  emphasis and code, and short lists
//   ticking        a task that streams "tick N " every 100 ms until
//                  POST /__release ends it completed with "done." or
//                  tasks/cancel ends it canceled
//   ticking, stubborn   the same, but tasks/cancel answers -32002 (the task
//                  cannot be canceled) and the ticks go on
//   ticking, dying the same, but the agent's process dies (SIGKILL) after
//                  five ticks, in the middle of the reply
import crypto from 'node:crypto';
import http from 'node:http';

const args = process.argv.slice(2);
const portArg = args.indexOf('--port') >= 0 ? Number(args[args.indexOf('--port') + 1]) : 0;

let self = '';
let requests = [];
let tasks = new Map();

const AGENTS = {
  '/agent': { streaming: true },
  '/blocking': { streaming: false },
  '/rest-first': { streaming: true, transport: 'rest-first' },
  '/rest-only': { streaming: true, transport: 'rest-only' },
};

function card(prefix) {
  const agent = AGENTS[prefix];
  const rpc = `${self}${prefix}/rpc`;
  const rest = `${self}${prefix}/rest`;
  const out = {
    protocolVersion: '0.3.0',
    name: 'Protocol Agent',
    description: 'An agent that speaks the protocol as published',
    url: rpc,
    preferredTransport: 'JSONRPC',
    version: '1.0.0',
    capabilities: { streaming: agent.streaming, pushNotifications: false, stateTransitionHistory: false },
    securitySchemes: {},
    security: [],
    defaultInputModes: ['text/plain'],
    defaultOutputModes: ['text/plain'],
    skills: [{ id: 'weather', name: 'Weather', description: 'Answers about the weather', tags: ['weather'] }],
  };
  if (agent.transport === 'rest-first') {
    out.url = rest;
    out.preferredTransport = 'HTTP+JSON';
    out.additionalInterfaces = [
      { url: rest, transport: 'HTTP+JSON' },
      { url: rpc, transport: 'JSONRPC' },
    ];
  } else if (agent.transport === 'rest-only') {
    out.url = rest;
    out.preferredTransport = 'HTTP+JSON';
    out.additionalInterfaces = [{ url: rest, transport: 'HTTP+JSON' }];
  }
  return out;
}

function send(res, status, type, body) {
  res.writeHead(status, { 'Content-Type': type, 'Content-Length': Buffer.byteLength(body) });
  res.end(body);
}
const sendJson = (res, status, value) => send(res, status, 'application/json', JSON.stringify(value));

const now = () => new Date().toISOString();
const id = () => crypto.randomUUID();
const textPart = (text) => ({ kind: 'text', text });
const agentMessage = (task, text) => ({
  kind: 'message',
  role: 'agent',
  messageId: id(),
  taskId: task.id,
  contextId: task.contextId,
  parts: [textPart(text)],
});

function newTask(contextId) {
  const task = { kind: 'task', id: id(), contextId, status: { state: 'submitted', timestamp: now() }, artifacts: [], history: [] };
  tasks.set(task.id, task);
  return task;
}

// Each turn is a list of events: a Task, status updates and artifact
// updates, applied to the stored task as they are produced.
function statusUpdate(task, state, text, final) {
  task.status = { state, timestamp: now(), ...(text === undefined ? {} : { message: agentMessage(task, text) }) };
  return { kind: 'status-update', taskId: task.id, contextId: task.contextId, status: task.status, final };
}

function artifactUpdate(task, artifact) {
  task.artifacts.push(artifact);
  return { kind: 'artifact-update', taskId: task.id, contextId: task.contextId, artifact, lastChunk: true };
}

// One chunk of an artifact, as the protocol reads it: with `append: true`
// its parts join the artifact of that id, otherwise they replace it.
function artifactChunk(task, artifactId, text, append) {
  const stored = task.artifacts.find((a) => a.artifactId === artifactId);
  if (stored && append) stored.parts.push(textPart(text));
  else if (stored) stored.parts = [textPart(text)];
  else task.artifacts.push({ artifactId, parts: [textPart(text)] });
  return {
    kind: 'artifact-update',
    taskId: task.id,
    contextId: task.contextId,
    artifact: { artifactId, parts: [textPart(text)] },
    ...(append ? { append: true } : {}),
    lastChunk: false,
  };
}

const snapshot = (task) => structuredClone(task);

function turnEvents(text, task) {
  switch (text) {
    case 'status answer':
      return [snapshot(task), statusUpdate(task, 'working', 'Looking it up', false), statusUpdate(task, 'completed', 'The answer is 42.', true)];
    case 'ask':
      return [snapshot(task), statusUpdate(task, 'working', 'Looking', false), statusUpdate(task, 'input-required', 'Which city?', true)];
    case 'sign in':
      return [snapshot(task), statusUpdate(task, 'auth-required', 'Sign in at https://login.example/protocol to continue.', true)];
    case 'files':
      return [
        snapshot(task),
        artifactUpdate(task, {
          artifactId: 'report-1',
          name: 'report',
          parts: [
            textPart('Here is the report.'),
            { kind: 'file', file: { name: 'notes.txt', mimeType: 'text/plain', bytes: Buffer.from('inline notes\n').toString('base64') } },
            { kind: 'file', file: { name: 'data.csv', mimeType: 'text/csv', uri: `${self}/files/data.csv` } },
          ],
        }),
        statusUpdate(task, 'completed', undefined, true),
      ];
    case 'report, done':
      return [snapshot(task), artifactUpdate(task, { artifactId: 'report-1', name: 'report', parts: [textPart('Here is the report.')] }), statusUpdate(task, 'completed', 'Done.', true)];
    case 'versions':
      return [
        snapshot(task),
        artifactChunk(task, 'draft', 'Version one.', false),
        artifactChunk(task, 'draft', 'Version two.', false),
        artifactChunk(task, 'draft', 'Version three.', false),
        statusUpdate(task, 'completed', undefined, true),
      ];
    case 'interleaved':
      return [
        snapshot(task),
        artifactChunk(task, 'a', 'A1', false),
        artifactChunk(task, 'b', 'B1', false),
        artifactChunk(task, 'a', 'A2', true),
        artifactChunk(task, 'b', 'B2', true),
        statusUpdate(task, 'completed', undefined, true),
      ];
    default:
      return [snapshot(task), artifactUpdate(task, { artifactId: 'answer', name: 'answer', parts: [textPart(`echo: ${text}`)] }), statusUpdate(task, 'completed', undefined, true)];
  }
}

function resumedEvents(task, text) {
  const signIn = task.status.state === 'auth-required';
  return [
    statusUpdate(task, 'working', 'Checking', false),
    artifactUpdate(task, { artifactId: 'answer', name: 'answer', parts: [textPart(signIn ? 'Signed in; here is your data.' : `Sunny in ${text}.`)] }),
    statusUpdate(task, 'completed', undefined, true),
  ];
}

const rpcError = (rid, code, message) => ({ jsonrpc: '2.0', id: rid, error: { code, message } });

// The events of one message, or a JSON-RPC error to answer instead.
function play(rid, message) {
  const text = (message?.parts ?? [])
    .filter((p) => p?.kind === 'text')
    .map((p) => p.text)
    .join('');
  const contextId = typeof message?.contextId === 'string' ? message.contextId : id();
  if (typeof message?.taskId === 'string') {
    const task = tasks.get(message.taskId);
    if (!task) return { error: rpcError(rid, -32001, 'Task not found') };
    if (task.status.state !== 'input-required' && task.status.state !== 'auth-required')
      return { error: rpcError(rid, -32004, `Task ${task.id} is ${task.status.state} and takes no more messages`) };
    task.history.push(message);
    return { events: resumedEvents(task, text) };
  }
  if (text === 'refuse') return { error: rpcError(rid, -32602, 'This agent cannot take that message.') };
  if (text === 'message') return { events: [{ kind: 'message', role: 'agent', messageId: id(), contextId, parts: [textPart('Hello from a message.')] }] };
  const task = newTask(contextId);
  task.history.push(message);
  return { events: turnEvents(text, task) };
}

function streamEvents(res, rid, events) {
  res.writeHead(200, { 'Content-Type': 'text/event-stream', 'Cache-Control': 'no-cache' });
  for (const result of events) res.write(`data: ${JSON.stringify({ jsonrpc: '2.0', id: rid, result })}\n\n`);
  res.end();
}

// ---- Long, stubborn and dying replies ----
// Turns that take time or size: they are played on a stream that stays open
// while they run, rather than from a list of events written at once.
const LONG_REPLY = /^long (reply|markdown) (\d+)(?: in (\d+))?$/;
const LONG_CHUNK = 256 * 1024;
const TICK_MS = 100;
const DYING_AFTER_TICKS = 5;
// Ticking tasks by id: how each one ends early.
const ticking = new Map();

function longReplyText(chars, markdown) {
  let text = '';
  for (let i = 0; text.length < chars; i++) {
    if (!markdown) text += `Line ${i} of the long reply, kept whole from its first word.\n`;
    else if (i % 3 === 0) text += `## Part ${i}\n\nParagraph ${i} keeps the **plan** small, names who owns each \`step\` and what it waits on.\n\n`;
    else text += `- point ${i} of the list\n- and a *second* one\n\n`;
  }
  return text.slice(0, chars);
}

function playsLong(text) {
  return LONG_REPLY.test(text) || text === 'ticking' || text === 'ticking, stubborn' || text === 'ticking, dying';
}

function writeEvent(res, rid, result) {
  return res.write(`data: ${JSON.stringify({ jsonrpc: '2.0', id: rid, result })}\n\n`);
}

async function streamLongReply(res, rid, task, chars, size, markdown) {
  res.writeHead(200, { 'Content-Type': 'text/event-stream', 'Cache-Control': 'no-cache' });
  writeEvent(res, rid, snapshot(task));
  const text = longReplyText(chars, markdown);
  for (let at = 0; at < text.length; at += size) {
    const artifact = { artifactId: 'answer', name: 'answer', parts: [textPart(text.slice(at, at + size))] };
    task.artifacts = [{ ...artifact, parts: [textPart(text.slice(0, at + size))] }];
    const event = { kind: 'artifact-update', taskId: task.id, contextId: task.contextId, artifact, append: at > 0, lastChunk: at + size >= text.length };
    if (!writeEvent(res, rid, event)) await new Promise((resolve) => res.once('drain', resolve));
  }
  writeEvent(res, rid, statusUpdate(task, 'completed', undefined, true));
  res.end();
}

function streamTicking(res, rid, task, mode) {
  res.writeHead(200, { 'Content-Type': 'text/event-stream', 'Cache-Control': 'no-cache' });
  writeEvent(res, rid, snapshot(task));
  writeEvent(res, rid, statusUpdate(task, 'working', 'Working', false));
  const run = { mode, end: null };
  ticking.set(task.id, run);
  let tick = 0;
  let text = '';
  const timer = setInterval(() => {
    if (run.end) {
      clearInterval(timer);
      ticking.delete(task.id);
      if (run.end === 'released') {
        task.artifacts = [{ artifactId: 'answer', name: 'answer', parts: [textPart(`${text}done.`)] }];
        writeEvent(res, rid, {
          kind: 'artifact-update',
          taskId: task.id,
          contextId: task.contextId,
          artifact: { artifactId: 'answer', name: 'answer', parts: [textPart('done.')] },
          append: true,
          lastChunk: true,
        });
        writeEvent(res, rid, statusUpdate(task, 'completed', undefined, true));
      } else writeEvent(res, rid, statusUpdate(task, 'canceled', undefined, true));
      res.end();
      return;
    }
    const piece = `tick ${tick} `;
    text += piece;
    task.artifacts = [{ artifactId: 'answer', name: 'answer', parts: [textPart(text)] }];
    writeEvent(res, rid, {
      kind: 'artifact-update',
      taskId: task.id,
      contextId: task.contextId,
      artifact: { artifactId: 'answer', name: 'answer', parts: [textPart(piece)] },
      append: tick > 0,
      lastChunk: false,
    });
    tick += 1;
    if (mode === 'dying' && tick === DYING_AFTER_TICKS) process.kill(process.pid, 'SIGKILL');
  }, TICK_MS);
  res.on('close', () => {
    if (!run.end) run.end = 'gone';
  });
}

function playLong(res, rid, message) {
  const text = textOf(message);
  const task = newTask(typeof message?.contextId === 'string' ? message.contextId : id());
  task.history.push(message);
  const long = LONG_REPLY.exec(text);
  if (long) return streamLongReply(res, rid, task, Number(long[2]), long[3] ? Number(long[3]) : LONG_CHUNK, long[1] === 'markdown');
  return streamTicking(res, rid, task, text === 'ticking' ? 'plain' : text.slice('ticking, '.length));
}

// The answer to tasks/cancel of a ticking task, or null for other tasks.
function cancelTicking(rid, task) {
  const run = ticking.get(task.id);
  if (!run) return null;
  if (run.mode === 'stubborn') return rpcError(rid, -32002, 'Task cannot be canceled');
  run.end = 'canceled';
  statusUpdate(task, 'canceled', undefined, true);
  return { jsonrpc: '2.0', id: rid, result: snapshot(task) };
}

function releaseTicking() {
  for (const run of ticking.values()) if (!run.end) run.end = 'released';
}
// ---- end of long, stubborn and dying replies ----

function textOf(message) {
  return (message?.parts ?? [])
    .filter((p) => p?.kind === 'text')
    .map((p) => p.text)
    .join('');
}

function rpc(res, body) {
  const rid = body?.id ?? null;
  const params = body?.params ?? {};
  switch (body?.method) {
    case 'message/send': {
      const played = play(rid, params.message);
      if (played.error) return sendJson(res, 200, played.error);
      const last = played.events[played.events.length - 1];
      const result = last.kind === 'message' ? last : snapshot(tasks.get(last.taskId ?? last.id));
      return sendJson(res, 200, { jsonrpc: '2.0', id: rid, result });
    }
    case 'message/stream': {
      if (typeof params.message?.taskId !== 'string' && playsLong(textOf(params.message))) return playLong(res, rid, params.message);
      const played = play(rid, params.message);
      if (played.error) return sendJson(res, 200, played.error);
      return streamEvents(res, rid, played.events);
    }
    case 'tasks/get':
    case 'tasks/resubscribe': {
      const task = tasks.get(params.id);
      if (!task) return sendJson(res, 200, rpcError(rid, -32001, 'Task not found'));
      if (body.method === 'tasks/get') return sendJson(res, 200, { jsonrpc: '2.0', id: rid, result: snapshot(task) });
      return streamEvents(res, rid, [snapshot(task)]);
    }
    case 'tasks/cancel': {
      const task = tasks.get(params.id);
      if (!task) return sendJson(res, 200, rpcError(rid, -32001, 'Task not found'));
      const tickingAnswer = cancelTicking(rid, task);
      if (tickingAnswer) return sendJson(res, 200, tickingAnswer);
      statusUpdate(task, 'canceled', undefined, true);
      return sendJson(res, 200, { jsonrpc: '2.0', id: rid, result: snapshot(task) });
    }
    default:
      return sendJson(res, 200, rpcError(rid, -32601, 'Method not found'));
  }
}

function parsed(text) {
  try {
    return JSON.parse(text);
  } catch {
    return text;
  }
}

const server = http.createServer((req, res) => {
  const chunks = [];
  req.on('data', (c) => chunks.push(c));
  req.on('end', () => {
    const url = new URL(req.url, 'http://127.0.0.1');
    const path = url.pathname;
    const text = Buffer.concat(chunks).toString('utf8');
    if (req.method === 'GET' && path === '/__requests') return sendJson(res, 200, requests);
    if (req.method === 'POST' && path === '/__release') {
      releaseTicking();
      return sendJson(res, 200, {});
    }
    if (req.method === 'POST' && path === '/__reset') {
      requests = [];
      tasks = new Map();
      return sendJson(res, 200, {});
    }
    requests.push({ method: req.method, path, headers: req.headers, body: text === '' ? null : parsed(text) });

    if (req.method === 'GET' && path === '/cards/agent.json') return sendJson(res, 200, card('/agent'));
    if (req.method === 'GET' && path === '/files/data.csv') return send(res, 200, 'text/csv', 'a,b\n1,2\n');
    const prefix = Object.keys(AGENTS).find((p) => path.startsWith(`${p}/`));
    if (!prefix) return send(res, 404, 'text/plain', 'not found');
    const rest = path.slice(prefix.length);
    if (req.method === 'GET' && rest === '/.well-known/agent-card.json') return sendJson(res, 200, card(prefix));
    if (req.method === 'POST' && rest === '/prewarm') return send(res, 404, 'text/plain', 'not found');
    if (rest === '/rest' || rest.startsWith('/rest/')) return send(res, 415, 'text/plain', 'this endpoint takes HTTP+JSON requests');
    if (req.method === 'POST' && rest === '/rpc' && AGENTS[prefix].transport !== 'rest-only') {
      const body = parsed(text);
      if (typeof body !== 'object' || body === null) return sendJson(res, 200, rpcError(null, -32700, 'Parse error'));
      return rpc(res, body);
    }
    return send(res, 404, 'text/plain', 'not found');
  });
});

server.listen(portArg, '127.0.0.1', () => {
  const { port } = server.address();
  self = `http://127.0.0.1:${port}`;
  process.stdout.write(JSON.stringify({ port }) + '\n');
});

function stop() {
  server.close();
  process.exit(0);
}
process.on('SIGTERM', stop);
process.on('SIGINT', stop);
