// Rooms that remember what is said in them, for the fake coordinator: a
// test (or the local workspace) seeds them, and from then on the room's
// listing, messages, members and posts answer from that state under the
// relay path a signed-in client takes. A post is listed from then on, goes
// out on the event stream as a room message, and the room's first agent
// member answers it with a live turn (start, a few deltas) and then the
// delivered message, so the room shows an agent at work. A meeting attached
// to a room is listed, and its live transcript plays on the event stream:
// words still being recognised, then the finished utterance as a room
// message carrying its transcript document. Nothing answers
// until a seed arrives: a coordinator nobody seeds behaves as before.
//
//   POST /__rooms   {rooms: [room], messages: {id: [message]}, self: member id,
//                    reply_delay_ms}: the state, replacing any before
//
// Routes (each wants a bearer token):
//   GET  /v1/cells/proxy/rooms                 {rooms}
//   GET  /v1/cells/proxy/rooms/<id>            {room, self_member_id}
//   GET  /v1/cells/proxy/rooms/<id>/messages   {messages, has_more}; `before`
//                                              and `limit` page back
//   POST /v1/cells/proxy/rooms/<id>/message    {text}: {messages: [the post]}
//   POST /v1/cells/proxy/rooms/<id>/members    {add, remove}: {room}
//   GET  /v1/cells/proxy/rooms/<id>/sessions   {sessions}: the meetings attached
//   POST /v1/cells/proxy/rooms/<id>/sessions   a meeting: {session}, then its transcript
import { sendJson } from '../scripted-server.mjs';
import { pushFrame } from './rooms.mjs';

const RELAY = '/v1/cells/proxy';
let state = null;
let turns = 0;

function seed(body) {
  const given = JSON.parse(body.toString('utf8') || '{}');
  state = {
    rooms: new Map((given.rooms ?? []).map((r) => [r.id, structuredClone(r)])),
    messages: new Map(Object.entries(given.messages ?? {}).map(([id, list]) => [id, [...list]])),
    self: given.self ?? null,
    agents: new Map((given.agents ?? []).map((a) => [a.id, a])),
    replyDelayMs: given.reply_delay_ms ?? 150,
    sessions: new Map(),
  };
}

const nextId = (list) => list.reduce((n, m) => Math.max(n, Number(m.id) || 0), 0) + 1;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// The first agent member answers a post: a live draft word by word, then
// the message it becomes.
async function answer(room, post) {
  const agent = room.members.find((m) => m.kind === 'agent');
  if (!agent) return;
  const turn = ++turns;
  const words = `${agent.display} here: noted “${post.text}”. I will take it from here.`.split(/(?<= )/);
  const base = { room_id: room.id, turn_seq: turn, speaker_id: agent.id };
  await sleep(state.replyDelayMs);
  pushFrame({ type: 'room.turn.start', ...base, speaker_display: agent.display, cancelable: false });
  let n = 0;
  for (const word of words) {
    await sleep(state.replyDelayMs);
    pushFrame({ type: 'room.turn.delta', ...base, delta_seq: ++n, text: word });
  }
  const list = state.messages.get(room.id);
  const message = { id: nextId(list), ts: Math.floor(Date.now() / 1000), text: words.join(''), from_id: agent.id, from_agent: agent.display, meta: { turn_seq: turn } };
  list.push(message);
  pushFrame({ type: 'room.message', ...base, ...message });
}

// A meeting's first utterance as the live transcript brings it: partial
// words, then the message that holds the finished transcript document.
async function transcribe(room, session) {
  const speaker = 'Grace Hopper';
  const said = ['Thanks for joining', 'Thanks for joining. Let us walk', 'Thanks for joining. Let us walk through the launch timeline.'];
  const key = { room_id: room.id, session_id: session.id, utterance_id: 'u-1' };
  let revision = 0;
  for (const text of said) {
    await sleep(state.replyDelayMs * 2);
    pushFrame({ type: 'room.transcript.partial', ...key, revision: ++revision, speaker, text, ts: Math.floor(Date.now() / 1000) });
  }
  await sleep(state.replyDelayMs * 2);
  const list = state.messages.get(room.id);
  const text = said.at(-1);
  const message = {
    id: nextId(list),
    ts: Math.floor(Date.now() / 1000),
    text,
    from_id: 'transcript',
    from_agent: 'Meeting transcript',
    meta: {
      source: { session_id: session.id, source_utterance_id: 'u-1' },
      live_transcript: { version: 1, state: 'final', segments: [{ segment_id: 'seg-1', speaker, text }] },
    },
  };
  list.push(message);
  pushFrame({ type: 'room.message', room_id: room.id, conversation_id: room.id, ...message });
}

function json(body) {
  try {
    return JSON.parse(body.toString('utf8') || '{}');
  } catch {
    return undefined;
  }
}

// Answers a room route from the seeded state; false when none applies.
export function roomStoreRoute(req, res, url, body) {
  const method = req.method.toUpperCase();
  if (url.pathname === '/__rooms' && method === 'POST') {
    seed(body);
    sendJson(res, 200, { rooms: state.rooms.size });
    return true;
  }
  if (!state || !url.pathname.startsWith(`${RELAY}/rooms`)) return false;
  const found = /^\/rooms(?:\/([^/]+)(?:\/(messages|message|members|sessions))?)?$/.exec(url.pathname.slice(RELAY.length));
  if (!found) return false;
  const [, id, what] = found;
  const room = id && state.rooms.get(decodeURIComponent(id));
  if (id && !room) return false;
  const key = `${method} ${what ?? (id ? 'room' : 'rooms')}`;
  const meetings = room ? (state.sessions.get(room.id) ?? []) : [];
  const handlers = {
    'GET sessions': () => sendJson(res, 200, { sessions: meetings }),
    'POST sessions': () => {
      const given = json(body) ?? {};
      const session = { id: `s-${room.id}-${meetings.length + 1}`, state: 'joining', provider: given.provider ?? 'zoom', mode: given.mode ?? 'scribe', join_uri: given.join_uri ?? null };
      state.sessions.set(room.id, [...meetings, session]);
      sendJson(res, 200, { session });
      transcribe(room, session);
    },
    'GET rooms': () => sendJson(res, 200, { rooms: [...state.rooms.values()] }),
    'GET room': () => sendJson(res, 200, { room, self_member_id: state.self }),
    'GET messages': () => {
      const before = Number(url.searchParams.get('before') ?? Infinity);
      const limit = Number(url.searchParams.get('limit') ?? 50);
      const older = state.messages.get(room.id).filter((m) => Number(m.id) < before);
      sendJson(res, 200, { messages: older.slice(-limit), has_more: older.length > limit });
    },
    'POST message': () => {
      const text = json(body)?.text;
      if (typeof text !== 'string' || text.trim() === '') return sendJson(res, 422, { detail: 'A message needs a text.' });
      const list = state.messages.get(room.id);
      const self = room.members.find((m) => m.id === state.self);
      const post = { id: nextId(list), ts: Math.floor(Date.now() / 1000), text, role: 'user', from_id: state.self, from_agent: self?.display ?? state.self };
      list.push(post);
      sendJson(res, 200, { messages: [post] });
      pushFrame({ type: 'room.message', room_id: room.id, ...post });
      answer(room, post);
    },
    'POST members': () => {
      const edit = json(body) ?? {};
      const remove = new Set(edit.remove ?? []);
      room.members = room.members.filter((m) => !remove.has(m.id));
      for (const added of edit.add ?? []) {
        if (room.members.some((m) => m.id === added)) continue;
        const agent = state.agents.get(added);
        room.members.push({ id: added, kind: 'agent', display: agent?.display ?? added });
      }
      sendJson(res, 200, { room });
    },
  }[key];
  if (!handlers) return false;
  if (!/^Bearer \S/.test(req.headers.authorization ?? '')) sendJson(res, 401, { detail: 'Not authenticated' });
  else handlers();
  return true;
}
