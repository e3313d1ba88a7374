#!/usr/bin/env node
// A real A2A agent built on the reference SDK, for the client's tests.
//
//   node server.mjs [--port N] [--name NAME] [--reply markdown]
//                   [--bearer TOKEN] [--protocol current]
//
// Prints {"port":N} once it listens on 127.0.0.1. --name is the name its
// card gives (default "SDK Peer"). With --bearer, the card asks for an HTTP
// bearer token (the SDK writes its scheme as "Bearer") and every JSON-RPC
// call without "Authorization: Bearer TOKEN" is refused with 401. With
// --protocol current, the SDK serves only the protocol version it speaks
// natively (its legacy-compatibility layer off, the card's interface
// declaring version 1.0), as an agent that has moved past 0.3 does. With
// --protocol card-only, the SDK speaks only its newer version as with
// current, but a 0.3 card written before it moved on is served in front of
// it, so every 0.3 call is refused as a version not supported. With --reply markdown, a message that
// plays no scripted turn gets a Markdown reply streamed piece by piece that
// quotes it, with two shared files (one inline, one by URL), in place of the
// echo. The SDK speaks the newer
// protocol natively; the client speaks 0.3, which the SDK serves only with
// its legacy-compatibility layer switched on and a card interface that
// declares protocol version 0.3. The agent answers every message with a
// completed task whose status message echoes the text ("echo: <text>"),
// except for a few message texts that play scripted turns (see `turns`).
//
// GET /__requests lists the JSON-RPC calls received so far, in order, as
// {"method":…,"id":<params.id or null>,"at":<arrival, ms since the epoch>},
// with "sent_during_task_id" added for a message that carries it, "task_id"
// for a message that names the task it continues, "text" for the text of a
// message, and "voice_context" for a message spoken in a voice conversation.
// GET /__file_requests lists the paths of the files the agent shared that
// were fetched.
//
// A second card, under /via-rest/.well-known/agent-card.json, prefers the
// HTTP+JSON transport (served at /rest by the SDK's REST handler) and lists
// the JSON-RPC interface among its additional interfaces.
import express from 'express';
import { Role, TaskState } from '@a2a-js/sdk';
import { AgentEvent, DefaultRequestHandler, InMemoryTaskStore } from '@a2a-js/sdk/server';
import { agentCardHandler, jsonRpcHandler, restHandler, UserBuilder } from '@a2a-js/sdk/server/express';

const args = process.argv.slice(2);
const optionOf = (name) => (args.indexOf(name) >= 0 ? args[args.indexOf(name) + 1] : undefined);
const portArg = Number(optionOf('--port') ?? 0);
const cardName = optionOf('--name') ?? 'SDK Peer';
const replyMode = optionOf('--reply') ?? 'echo';
if (!['echo', 'markdown'].includes(replyMode)) throw new Error(`--reply takes echo or markdown, not ${replyMode}`);
const bearerToken = optionOf('--bearer');
const protocol = optionOf('--protocol') ?? 'legacy';
if (!['legacy', 'current', 'card-only'].includes(protocol)) throw new Error(`--protocol takes legacy, current or card-only, not ${protocol}`);
const legacyCompat = { enabled: protocol === 'legacy' };
const interfaceVersion = protocol === 'legacy' ? '0.3' : '1.0';

// The text of a 0.3 message as the client sends it.
function legacyMessage(message) {
  return {
    parts: (message?.parts ?? []).map((p) => (p.kind === 'text' ? { content: { $case: 'text', value: p.text } } : {})),
  };
}

function textOf(message) {
  return (message?.parts ?? []).map((p) => (p.content?.$case === 'text' ? p.content.value : '')).join('');
}

function agentMessage(ctx, text) {
  return {
    messageId: `m-${ctx.taskId}-${Math.random().toString(16).slice(2)}`,
    contextId: ctx.contextId,
    taskId: ctx.taskId,
    role: Role.ROLE_AGENT,
    parts: [{ content: { $case: 'text', value: text }, metadata: undefined, filename: '', mediaType: 'text/plain' }],
    metadata: undefined,
    extensions: [],
    referenceTaskIds: [],
  };
}

function status(ctx, state, text) {
  return AgentEvent.statusUpdate({
    taskId: ctx.taskId,
    contextId: ctx.contextId,
    status: { state, message: text === undefined ? undefined : agentMessage(ctx, text), timestamp: new Date().toISOString() },
    metadata: undefined,
  });
}

function chunk(ctx, text, append, artifactId = 'response') {
  return AgentEvent.artifactUpdate({
    taskId: ctx.taskId,
    contextId: ctx.contextId,
    artifact: {
      artifactId,
      name: artifactId,
      description: '',
      parts: [{ content: { $case: 'text', value: text }, metadata: undefined, filename: '', mediaType: 'text/plain' }],
      metadata: undefined,
      extensions: [],
    },
    append,
    lastChunk: false,
    metadata: undefined,
  });
}

function submitted(ctx) {
  return AgentEvent.task({
    id: ctx.taskId,
    contextId: ctx.contextId,
    status: { state: TaskState.TASK_STATE_SUBMITTED, message: undefined, timestamp: new Date().toISOString() },
    artifacts: [],
    history: [ctx.userMessage],
    metadata: undefined,
  });
}

// One-shot signals between the scripted agent and the response watcher,
// keyed by task id and name, created by whichever side comes first.
const latches = new Map();
function latch(taskId, name) {
  const key = `${taskId}\0${name}`;
  if (!latches.has(key)) {
    let open;
    const opened = new Promise((resolve) => (open = resolve));
    latches.set(key, { opened, open });
  }
  return latches.get(key);
}

// While a cut turn's gap events are still being stored, new calls wait, so a
// resubscriber's snapshot holds them.
let gapPending = null;

// A story told in status updates and artifact chunks.
function story(ctx) {
  return [
    submitted(ctx),
    status(ctx, TaskState.TASK_STATE_WORKING, 'Thinking'),
    chunk(ctx, 'Once ', false),
    chunk(ctx, 'upon ', true),
    status(ctx, TaskState.TASK_STATE_WORKING, 'Still writing'),
    chunk(ctx, 'a time.', true),
    status(ctx, TaskState.TASK_STATE_COMPLETED),
  ];
}

// Scripted turns, chosen by the whole text of the user's message.
//   story: the story in one stream.
//   story, cut: the same story; the response socket is destroyed after the
//     first four events ("Once " and "upon " included), and the agent goes on
//     only once a resubscriber's stream has begun.
//   story, cut early: the socket is destroyed after three events; the agent
//     then publishes "upon " into the gap (the task store keeps it), and goes
//     on once a resubscriber's stream has begun.
//   story, cut late: the socket is destroyed after four events, and the agent
//     finishes the story while no stream is open, so a resubscription finds
//     the task completed and is refused.
//   ask: a question (input-required, which the 0.3 wire marks final:false);
//     the response is then held open as by an agent waiting for the answer.
//   hello world: the SDK's hello-world shape, one Message and no task.
//   sign in: a task that needs the user's authorisation (auth-required),
//     held open like "ask".
//   files: an artifact named "report" with text, a file sent inline as
//     bytes and a file shared by URL (/files/data.csv on this peer).
//   report, done: an artifact "Here is the report." and the final status
//     message "Done.".
//   versions: one artifact sent three times without append, each replacing
//     the last: "Version three." stands.
//   interleaved: two artifacts whose chunks alternate (A1, B1, A2, B2, the
//     later ones appended): "A1A2" and "B1B2".
//   A message that names an "ask" or "sign in" task continues it from the
//     SDK's task store: "Sunny in <text>." or "Signed in; here is your data."
//   slow: a long task that writes "tick N " every 100 ms for up to 30 s and
//     ends "canceled" as soon as tasks/cancel reaches it. A message sent
//     during it (metadata sent_during_task_id naming it) is answered on its
//     own stream and reaches the running task, which writes "heard: <text> ".
// A reply in Markdown with a code block, streamed in pieces that split the
// fence, then one shared file.
const MARKDOWN = ['# Plan\n\nSteps:\n\n- read\n', '- write\n\n```python\ndef add(a, b):\n', '    return a + b\n```\n\n', 'Done.'];

function sharedFile(ctx, name, uri, mediaType) {
  return AgentEvent.artifactUpdate({
    taskId: ctx.taskId,
    contextId: ctx.contextId,
    artifact: {
      artifactId: 'files',
      name: 'files',
      description: '',
      parts: [{ content: { $case: 'url', value: uri }, metadata: undefined, filename: name, mediaType }],
      metadata: undefined,
      extensions: [],
    },
    append: false,
    lastChunk: false,
    metadata: undefined,
  });
}

function markdown(ctx) {
  return [
    submitted(ctx),
    status(ctx, TaskState.TASK_STATE_WORKING, 'Writing'),
    ...MARKDOWN.map((piece, i) => chunk(ctx, piece, i > 0)),
    sharedFile(ctx, 'notes.txt', 'http://127.0.0.1:9/files/notes.txt', 'text/plain'),
    status(ctx, TaskState.TASK_STATE_COMPLETED),
  ];
}

function textPart(text) {
  return { content: { $case: 'text', value: text }, metadata: undefined, filename: '', mediaType: 'text/plain' };
}

// The SDK's hello-world agent: the reply is one Message, no task is made.
function hello(ctx, bus) {
  bus.publish(
    AgentEvent.message({
      messageId: `hello-${Math.random().toString(16).slice(2)}`,
      contextId: ctx.contextId,
      taskId: '',
      role: Role.ROLE_AGENT,
      parts: [textPart('Hello World')],
      metadata: undefined,
      extensions: [],
      referenceTaskIds: [],
    }),
  );
  bus.finished();
}

// Where the shared files live; known once the server listens.
let selfBase = '';

function files(ctx) {
  return [
    submitted(ctx),
    AgentEvent.artifactUpdate({
      taskId: ctx.taskId,
      contextId: ctx.contextId,
      artifact: {
        artifactId: 'report',
        name: 'report',
        description: '',
        parts: [
          textPart('Here is the report.'),
          { content: { $case: 'raw', value: Buffer.from('inline notes\n') }, metadata: undefined, filename: 'notes.txt', mediaType: 'text/plain' },
          { content: { $case: 'url', value: `${selfBase}files/data.csv` }, metadata: undefined, filename: 'data.csv', mediaType: 'text/csv' },
        ],
        metadata: undefined,
        extensions: [],
      },
      append: false,
      lastChunk: true,
      metadata: undefined,
    }),
    status(ctx, TaskState.TASK_STATE_COMPLETED),
  ];
}

// The answer to a task that waited for the user, found in the task store.
function resumed(ctx) {
  const signIn = ctx.task.status?.state === TaskState.TASK_STATE_AUTH_REQUIRED;
  return [
    AgentEvent.task({ ...ctx.task, status: { state: TaskState.TASK_STATE_WORKING, message: undefined, timestamp: new Date().toISOString() } }),
    status(ctx, TaskState.TASK_STATE_WORKING, 'Checking'),
    chunk(ctx, signIn ? 'Signed in; here is your data.' : `Sunny in ${textOf(ctx.userMessage)}.`, false),
    status(ctx, TaskState.TASK_STATE_COMPLETED),
  ];
}

// The reply of --reply markdown: the user's words quoted in a Markdown
// answer with a list, a table and a code block, streamed in pieces a reader
// can watch arrive, then the files it mentions.
function markdownAnswer(ctx) {
  const asked = textOf(ctx.userMessage).trim() || '(an empty message)';
  const quoted = asked
    .split('\n')
    .map((line) => `> ${line}`)
    .join('\n');
  const pieces = [
    `## ${cardName} on it\n\n`,
    `You wrote:\n\n${quoted}\n\n`,
    'Here is the plan:\n\n1. Read what is there\n',
    '2. Write the **first draft**\n3. Share the files\n\n',
    '| step | state |\n| --- | --- |\n| read | done |\n| draft | done |\n\n',
    '```js\nconst plan = ["read", "draft", "share"];\n',
    'console.log(plan.join(" → "));\n```\n\n',
    'The notes and the data are attached below.',
  ];
  return [
    submitted(ctx),
    status(ctx, TaskState.TASK_STATE_WORKING, 'Writing'),
    ...pieces.map((piece, i) => chunk(ctx, piece, i > 0)),
    AgentEvent.artifactUpdate({
      taskId: ctx.taskId,
      contextId: ctx.contextId,
      artifact: {
        artifactId: 'files',
        name: 'files',
        description: '',
        parts: [
          { content: { $case: 'raw', value: Buffer.from(`# Notes\n\nAsked: ${asked}\n`) }, metadata: undefined, filename: 'notes.md', mediaType: 'text/markdown' },
          { content: { $case: 'url', value: `${selfBase}files/data.csv` }, metadata: undefined, filename: 'data.csv', mediaType: 'text/csv' },
        ],
        metadata: undefined,
        extensions: [],
      },
      append: false,
      lastChunk: true,
      metadata: undefined,
    }),
    status(ctx, TaskState.TASK_STATE_COMPLETED),
  ];
}

// A code block of about 100 KB, too long to highlight, in a few large chunks.
const LONG_CODE_LINES = 2400;
function longCode(ctx) {
  const lines = Array.from({ length: LONG_CODE_LINES }, (_, i) => `line_${i} = compute(${i}, "step")  # keep ${i}`);
  const text = `\`\`\`python\n${lines.join('\n')}\n\`\`\`\n\nEnd of the listing.`;
  const size = Math.ceil(text.length / 8);
  const parts = Array.from({ length: 8 }, (_, i) => text.slice(i * size, (i + 1) * size));
  return [submitted(ctx), ...parts.map((piece, i) => chunk(ctx, piece, i > 0)), status(ctx, TaskState.TASK_STATE_COMPLETED)];
}

// About 100 KB of Markdown prose (headings, paragraphs, lists) in a few large
// chunks, so it arrives nearly at once.
const LONG_PROSE_PARAGRAPHS = 400;
function longProse(ctx) {
  const blocks = Array.from({ length: LONG_PROSE_PARAGRAPHS }, (_, i) => {
    const words = `Paragraph ${i} keeps the **plan** small enough to check, names who owns each \`step\` and what it waits on.`;
    if (i % 20 === 0) return `## Part ${i / 20}\n\n${words}`;
    if (i % 7 === 0) return `- ${words}\n- and a second point of paragraph ${i}`;
    return `${words} ${words.replace('Paragraph', 'Again, paragraph')}`;
  });
  const text = `${blocks.join('\n\n')}\n\nEnd of the prose.`;
  const size = Math.ceil(text.length / 8);
  const parts = Array.from({ length: 8 }, (_, i) => text.slice(i * size, (i + 1) * size));
  return [submitted(ctx), ...parts.map((piece, i) => chunk(ctx, piece, i > 0)), status(ctx, TaskState.TASK_STATE_COMPLETED)];
}

const turns = {
  story: { events: story },
  'long code': { events: longCode },
  'long prose': { events: longProse },
  markdown: { events: markdown },
  'story, cut': { events: story, cut: { after: 4, gap: 0 } },
  'story, cut early': { events: story, cut: { after: 3, gap: 1 } },
  'story, cut late': { events: story, cut: { after: 4, gap: 3 } },
  ask: {
    events: (ctx) => [submitted(ctx), status(ctx, TaskState.TASK_STATE_WORKING, 'Looking'), status(ctx, TaskState.TASK_STATE_INPUT_REQUIRED, 'Which city?')],
    holdOpen: true,
  },
  'sign in': {
    events: (ctx) => [submitted(ctx), status(ctx, TaskState.TASK_STATE_AUTH_REQUIRED, 'Sign in at https://login.example/peer to continue.')],
    holdOpen: true,
  },
  files: { events: files },
  'report, done': {
    events: (ctx) => [submitted(ctx), chunk(ctx, 'Here is the report.', false, 'report'), status(ctx, TaskState.TASK_STATE_COMPLETED, 'Done.')],
  },
  versions: {
    events: (ctx) => [submitted(ctx), ...['Version one.', 'Version two.', 'Version three.'].map((text) => chunk(ctx, text, false, 'draft')), status(ctx, TaskState.TASK_STATE_COMPLETED)],
  },
  interleaved: {
    events: (ctx) => [
      submitted(ctx),
      chunk(ctx, 'A1', false, 'a'),
      chunk(ctx, 'B1', false, 'b'),
      chunk(ctx, 'A2', true, 'a'),
      chunk(ctx, 'B2', true, 'b'),
      status(ctx, TaskState.TASK_STATE_COMPLETED),
    ],
  },
};

// Running slow tasks by id: their context, whether a cancel reached them,
// and the messages sent to them while they run.
const slowTasks = new Map();

async function playSlow(ctx, bus) {
  const task = { ctx, cancelled: false, inbox: [] };
  slowTasks.set(ctx.taskId, task);
  bus.publish(submitted(ctx));
  bus.publish(status(ctx, TaskState.TASK_STATE_WORKING, 'Working'));
  for (let i = 0; i < 300; ++i) {
    await new Promise((resolve) => setTimeout(resolve, 100));
    if (task.cancelled) return; // the cancel settles the task
    const heard = task.inbox.shift();
    bus.publish(chunk(ctx, heard === undefined ? `tick ${i} ` : `heard: ${heard} `, i > 0));
  }
  slowTasks.delete(ctx.taskId);
  bus.publish(status(ctx, TaskState.TASK_STATE_COMPLETED));
  bus.finished();
}

function sentDuring(message) {
  const meta = message?.metadata;
  return meta && typeof meta === 'object' ? meta.sent_during_task_id : undefined;
}

async function playTurn(turn, ctx, bus) {
  const events = turn.events(ctx);
  for (let i = 0; i < events.length; ++i) {
    if (turn.cut && i === turn.cut.after) await latch(ctx.taskId, 'cut').opened;
    if (turn.cut && i === turn.cut.after + turn.cut.gap) await latch(ctx.taskId, 'resubscribed').opened;
    bus.publish(events[i]);
    // One event per turn of the loop, so each is written on its own; a
    // paced turn waits between events, so a person sees the reply grow.
    await new Promise((resolve) => (turn.paceMs ? setTimeout(resolve, turn.paceMs) : setImmediate(resolve)));
  }
  // The SDK settles the bus: it closes it after a final state and keeps it
  // for the answer after input-required.
}

const executor = {
  async execute(ctx, bus) {
    const running = slowTasks.get(sentDuring(ctx.userMessage));
    if (running) {
      running.inbox.push(textOf(ctx.userMessage));
      return playTurn({ events: (c) => [submitted(c), chunk(c, 'noted', false), status(c, TaskState.TASK_STATE_COMPLETED)] }, ctx, bus);
    }
    const waiting = ctx.task?.status?.state;
    if (waiting === TaskState.TASK_STATE_INPUT_REQUIRED || waiting === TaskState.TASK_STATE_AUTH_REQUIRED) return playTurn({ events: resumed }, ctx, bus);
    if (textOf(ctx.userMessage) === 'slow') return playSlow(ctx, bus);
    if (textOf(ctx.userMessage) === 'hello world') return hello(ctx, bus);
    const turn = turns[textOf(ctx.userMessage)];
    if (turn) return playTurn(turn, ctx, bus);
    if (replyMode === 'markdown') return playTurn({ events: markdownAnswer, paceMs: 150 }, ctx, bus);
    const reply = {
      messageId: `reply-${ctx.taskId}`,
      contextId: ctx.contextId,
      taskId: ctx.taskId,
      role: Role.ROLE_AGENT,
      parts: [{ content: { $case: 'text', value: `echo: ${textOf(ctx.userMessage)}` }, metadata: undefined, filename: '', mediaType: 'text/plain' }],
      metadata: undefined,
      extensions: [],
      referenceTaskIds: [],
    };
    bus.publish(
      AgentEvent.task({
        id: ctx.taskId,
        contextId: ctx.contextId,
        status: { state: TaskState.TASK_STATE_COMPLETED, message: reply, timestamp: new Date().toISOString() },
        artifacts: [],
        history: [ctx.userMessage],
        metadata: undefined,
      }),
    );
    bus.finished();
  },
  async cancelTask(taskId, bus) {
    const slow = slowTasks.get(taskId);
    if (slow) {
      slow.cancelled = true;
      slowTasks.delete(taskId);
      bus.publish(status(slow.ctx, TaskState.TASK_STATE_CANCELED, 'Stopped'));
    }
    bus.finished();
  },
};

const app = express();

// Watches every JSON-RPC response: logs the call at its first write (the SDK
// has parsed the body by then), cuts or holds open the streams of scripted
// turns, and releases a cut task once its resubscriber's stream has begun.
const requests = [];
app.get('/__requests', (req, res) => res.json(requests));
const fileRequests = [];
app.get('/__file_requests', (req, res) => res.json(fileRequests));
app.get('/files/data.csv', (req, res) => {
  fileRequests.push(req.path);
  res.type('text/csv').send('a,b\n1,2\n');
});
app.use('/', async (req, res, next) => {
  if (req.method !== 'POST') return next();
  if (bearerToken !== undefined && req.headers.authorization !== `Bearer ${bearerToken}`) {
    requests.push({ method: null, id: null, at: Date.now(), refused: 'unauthorized' });
    return res.status(401).json({ error: 'a bearer token is required' });
  }
  if (gapPending) await gapPending;
  const write = res.write.bind(res);
  const end = res.end.bind(res);
  let seen = false;
  let writes = 0;
  let turn;
  let taskId;
  let gapStored;
  const first = () => {
    if (seen) return;
    seen = true;
    const body = req.body ?? {};
    const entry = { method: body.method ?? null, id: body.params?.id ?? null, at: Date.now() };
    const during = body.params?.message?.metadata?.sent_during_task_id;
    if (during !== undefined) entry.sent_during_task_id = during;
    const continued = body.params?.message?.taskId;
    if (continued !== undefined) entry.task_id = continued;
    const voice = body.params?.message?.metadata?.voice_context;
    if (voice !== undefined) entry.voice_context = voice;
    if (body.params?.message) entry.text = textOf(legacyMessage(body.params.message));
    requests.push(entry);
    if (body.method === 'message/stream') turn = turns[textOf(legacyMessage(body.params?.message))];
  };
  res.write = (data, ...rest) => {
    first();
    ++writes;
    const body = req.body ?? {};
    if (body.method === 'tasks/resubscribe' && writes === 1) {
      const opened = latch(body.params?.id, 'resubscribed');
      setImmediate(opened.open);
    }
    if (!turn?.cut) return write(data, ...rest);
    if (writes === 1) taskId = JSON.parse(String(data).slice('data: '.length)).result.id;
    if (writes === turn.cut.after) {
      if (turn.cut.gap > 0) gapPending = new Promise((resolve) => (gapStored = resolve));
      return write(data, () => {
        res.socket?.destroy();
        latch(taskId, 'cut').open();
      });
    }
    // The SDK stores each event before it writes it, also to a dead socket.
    if (writes === turn.cut.after + turn.cut.gap && gapStored) {
      gapPending = null;
      gapStored();
    }
    return write(data, ...rest);
  };
  res.end = (...args) => {
    first();
    if (turn?.holdOpen && writes > 0) return res;
    return end(...args);
  };
  next();
});
const server = app.listen(portArg, '127.0.0.1', () => {
  const port = server.address().port;
  const base = `http://127.0.0.1:${port}/`;
  const card = {
    name: cardName,
    description: replyMode === 'markdown' ? 'A reference-SDK agent that answers in Markdown' : 'A reference-SDK agent that echoes',
    supportedInterfaces: [{ url: base, protocolBinding: 'JSONRPC', tenant: '', protocolVersion: interfaceVersion }],
    provider: undefined,
    version: '1.0.0',
    capabilities: { streaming: true, pushNotifications: false, extensions: [] },
    securitySchemes:
      bearerToken === undefined ? {} : { token: { scheme: { $case: 'httpAuthSecurityScheme', value: { description: 'A token from the agent owner', scheme: 'Bearer', bearerFormat: '' } } } },
    securityRequirements: bearerToken === undefined ? [] : [{ schemes: { token: { list: [] } } }],
    defaultInputModes: ['text/plain'],
    defaultOutputModes: ['text/plain'],
    skills: [{ id: 'echo', name: 'Echo', description: 'Echoes the text', tags: ['echo'], examples: [], inputModes: [], outputModes: [], securityRequirements: [] }],
    signatures: [],
  };
  selfBase = base;
  const store = new InMemoryTaskStore();
  const handler = new DefaultRequestHandler(card, store, executor);
  // The same agent as it describes itself when REST comes first.
  const viaRest = {
    ...card,
    supportedInterfaces: [
      { url: `${base}rest`, protocolBinding: 'HTTP+JSON', tenant: '', protocolVersion: interfaceVersion },
      { url: base, protocolBinding: 'JSONRPC', tenant: '', protocolVersion: interfaceVersion },
    ],
  };
  const restFirst = new DefaultRequestHandler(viaRest, store, executor);
  if (protocol === 'card-only') {
    // The card as the agent wrote it before it moved on, kept by the front.
    app.get('/.well-known/agent-card.json', (req, res) =>
      res.json({
        name: cardName,
        description: card.description,
        version: card.version,
        url: base,
        preferredTransport: 'JSONRPC',
        protocolVersion: '0.3',
        capabilities: { streaming: true },
        skills: [],
      }),
    );
  }
  app.use('/.well-known/agent-card.json', agentCardHandler({ agentCardProvider: handler, legacyCompat }));
  app.use('/via-rest/.well-known/agent-card.json', agentCardHandler({ agentCardProvider: restFirst, legacyCompat }));
  app.use('/rest', restHandler({ requestHandler: restFirst, userBuilder: UserBuilder.noAuthentication, legacyCompat }));
  app.use('/', jsonRpcHandler({ requestHandler: handler, userBuilder: UserBuilder.noAuthentication, legacyCompat }));
  process.stdout.write(JSON.stringify({ port }) + '\n');
});

function stop() {
  server.close();
  process.exit(0);
}
process.on('SIGTERM', stop);
process.on('SIGINT', stop);
