#!/usr/bin/env node
// A fake Cell for tests: the tenant's voice, transcription and recording
// services (and the direct-route session endpoints), on 127.0.0.1 over HTTP,
// or over HTTPS with --tls DIR (a throwaway certificate for 127.0.0.1 is made
// in DIR as loopback.crt; clients trust it through SSL_CERT_FILE).
//
//   node fake-cell.mjs [--port N] [--tls DIR] [--script PATH]
//
// Prints {"port":N} once it listens. Every request is recorded with its
// body as text and as Base64 (`body_b64`, for raw audio). The control and
// rule endpoints are those of scripted-server.mjs; scripted rules answer
// first, so every misbehaviour a test needs (401/403/404, HTML error pages,
// silence, trickles, endless or cut bodies) is one rule. Beside them:
//
//   POST /__cell   sets the service's behaviour (merged into what is set):
//     lag             next_sequence reported this many below the truth
//     live_state      the live_state every record reports ("interrupted")
//     capture_denied  audio refused with 409 recording_capture_denied
//     content_bytes   a room file's content: this many zero bytes, served
//                     from a sparse file so no memory holds them
//     identity        {user_id, customer_id, cell_id, generation} of /v1/cell/me
//     hears           the sentence the service recognises in audio that holds
//                     speech (null: the canned answers below, whatever the
//                     audio). With it, detection, clip transcription, the
//                     transcription socket and recordings judge the audio
//                     they get by its loudness: silence is no speech and
//                     gets no transcript.
//     audio_busy      audio refused with 503 (the service is briefly away)
//     speech          "tone" (the default): spoken replies are tones; "espeak":
//                     the words themselves, spoken by espeak-ng
//
//   GET /__talks   what each transcription socket saw: {ticket, audio_bytes,
//                  loud, ended, sent: [the service's messages]}
//
// Built-in routes (what the client relies on):
//   GET  /me/voice-conversation[/language|/policy]   capabilities, language, policy
//   PUT  /me/voice-conversation/language             echoes the language
//   POST /me/voice-conversation/{turn,detect,review,transcription-session}
//   POST /me/voice-transcription/clip
//   POST /me/voice-conversation/speech   NDJSON bytes; the request's
//        `bytes` asks for exactly that many bytes (default a few frames), in
//        frames of `frame` bytes (default 4093, an odd size that cuts the
//        frames' "é" in two now and then); a request with a `text` and no
//        `bytes` gets real speech frames: a second of 24 kHz tone per
//        sentence (or the text spoken, with `speech` "espeak") in "audio"
//        frames, then "end"
//   WS   /v1/voice-talk/stream   live transcription: ticket, "ready", audio,
//        "partial" once speech arrived, `{"type":"end"}`, "final" (or the
//        error empty_turn when no speech arrived)
//   POST /me/recordings, GET /me/recordings, GET /me/recordings/requests,
//   GET /me/recordings/<id>, POST /me/recordings/<id>/{stop,audio,finish-accepted}
//   GET  /rooms/<id>/transcript/live[?after_revision=n], GET …/<n>/history,
//   PATCH /rooms/<id>/transcript/<n>
//   GET  /rooms/<id>/files/<ref>/content
//   POST /v1/cell/sessions/exchange, GET /v1/cell/me
import { spawn } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import https from 'node:https';
import os from 'node:os';
import path from 'node:path';

import { WebSocketServer } from 'ws';

import { makeLoopbackCertificate } from '../support/tls-front.mjs';
import { argOf, sendJson, serveScripted } from './scripted-server.mjs';

const defaults = () => ({
  lag: 0,
  live_state: 'live',
  capture_denied: false,
  content_bytes: null,
  identity: { user_id: 7, customer_id: 42, cell_id: 'cell_eu1', generation: 5 },
  hears: null,
  audio_busy: false,
  speech: 'tone',
});
let behaviour = defaults();
let recordings = new Map();
let talks = [];

// The loudness of 16-bit little-endian mono PCM, 0 to 1.
function rms(bytes) {
  const n = Math.floor(bytes.length / 2);
  if (n === 0) return 0;
  let sum = 0;
  for (let i = 0; i < n; ++i) {
    const v = bytes.readInt16LE(i * 2) / 32768;
    sum += v * v;
  }
  return Math.sqrt(sum / n);
}
// Loud enough to be a voice: well above a quiet room, well below a spoken
// sentence at the microphone's level.
const SPEECH_RMS = 0.01;
// Speech anywhere in the clip, judged 100 ms at a time.
function holdsSpeech(bytes) {
  for (let at = 0; at < bytes.length; at += 3200) if (rms(bytes.subarray(at, at + 3200)) > SPEECH_RMS) return true;
  return false;
}
const clipOf = (body) => Buffer.from(typeof body?.pcm_base64 === 'string' ? body.pcm_base64 : '', 'base64');
const sparseDir = fs.mkdtempSync(path.join(os.tmpdir(), 'fake-cell-'));

function record(session) {
  return {
    customer_id: behaviour.identity.customer_id,
    owner_user_id: behaviour.identity.user_id,
    request_id: session.request_id,
    session: {
      id: session.id,
      state: session.state,
      room_id: session.room_id,
      title: session.title,
      designated_agent_id: session.agent,
      metadata: session.metadata,
    },
    stop_requested: false,
    partials: [],
    live_state: behaviour.live_state,
    next_sequence: Math.max(0, session.next_sequence - behaviour.lag),
    duration_ms: session.duration_ms,
    final_sequence: session.final_sequence,
    files: session.files,
    transcript: session.transcript,
  };
}

// The text spoken by espeak-ng as 24 kHz 16-bit mono PCM (sox resamples it).
function espoken(text) {
  return new Promise((resolve, reject) => {
    const speak = spawn('espeak-ng', ['-s', '160', '--stdout', text], { stdio: ['ignore', 'pipe', 'ignore'] });
    const sox = spawn('sox', ['-t', 'wav', '-', '-t', 'raw', '-r', '24000', '-e', 'signed', '-b', '16', '-c', '1', '-'], { stdio: ['pipe', 'pipe', 'ignore'] });
    speak.stdout.pipe(sox.stdin);
    const chunks = [];
    sox.stdout.on('data', (c) => chunks.push(c));
    speak.once('error', reject);
    sox.once('error', reject);
    sox.once('exit', (code) => (code === 0 ? resolve(Buffer.concat(chunks)) : reject(new Error(`sox exited with ${code}`))));
  });
}

// Real speech frames for a text: per sentence a second of a soft 440 Hz
// tone at 24 kHz, in frames of a tenth of a second; with `speech` "espeak",
// the text itself spoken.
async function spoken(res, text) {
  if (behaviour.speech === 'espeak') {
    let pcm;
    try {
      pcm = await espoken(text);
    } catch (error) {
      return sendJson(res, 503, { detail: `speech unavailable: ${error.message}` });
    }
    res.writeHead(200, { 'content-type': 'application/x-ndjson' });
    const lines = [];
    for (let at = 0; at < pcm.length; at += 4800) lines.push(`${JSON.stringify({ type: 'audio', sample_rate: 24000, pcm: pcm.subarray(at, at + 4800).toString('base64') })}\n`);
    return res.end(`${lines.join('')}{"type":"end"}\n`);
  }
  res.writeHead(200, { 'content-type': 'application/x-ndjson' });
  const sentences = Math.max(1, (text.match(/[.!?]+(\s|$)/g) ?? []).length);
  const frame = Buffer.alloc(4800);
  for (let i = 0; i < 2400; ++i) frame.writeInt16LE(Math.round(3000 * Math.sin((2 * Math.PI * 440 * i) / 24000)), i * 2);
  const line = `${JSON.stringify({ type: 'audio', sample_rate: 24000, pcm: frame.toString('base64') })}\n`;
  res.end(line.repeat(10 * sentences) + '{"type":"end"}\n');
}

function speech(res, body) {
  if (typeof body?.text === 'string' && body.bytes === undefined) return spoken(res, body.text);
  const wanted = Number.isInteger(body?.bytes) ? body.bytes : 3 * 4096;
  const frame = Number.isInteger(body?.frame) && body.frame > 0 ? body.frame : 4093;
  const line = Buffer.from(`${JSON.stringify({ pcm: 'AAAAAAAAAAAAAAAA', text: 'héllo wörld' })}\n`);
  res.writeHead(200, { 'content-type': 'application/x-ndjson' });
  res.flushHeaders();
  let sent = 0;
  const more = () => {
    while (sent < wanted) {
      const size = Math.min(frame, wanted - sent);
      const piece = Buffer.alloc(size);
      for (let i = 0; i < size; ++i) piece[i] = line[(sent + i) % line.length];
      sent += size;
      if (!res.write(piece)) return res.once('drain', more);
    }
    res.end();
  };
  res.on('close', () => (sent = wanted));
  more();
}

function content(res) {
  const bytes = behaviour.content_bytes;
  if (bytes === null) return res.end('# Transcript\n\nHello.\n');
  const file = path.join(sparseDir, `content-${bytes}`);
  if (!fs.existsSync(file)) {
    const fd = fs.openSync(file, 'w');
    fs.ftruncateSync(fd, bytes);
    fs.closeSync(fd);
  }
  res.writeHead(200, { 'content-type': 'text/markdown', 'content-length': bytes });
  fs.createReadStream(file).pipe(res);
}

function json(body) {
  try {
    return JSON.parse(body.toString('utf8'));
  } catch {
    return undefined;
  }
}

function builtIn(req, res, { url, body }) {
  const method = req.method.toUpperCase();
  const p = url.pathname;
  const auth = /^Bearer \S/.test(req.headers.authorization ?? '');
  if (p === '/__talks' && method === 'GET') return sendJson(res, 200, talks);
  if (p === '/__cell' && method === 'POST') {
    behaviour = { ...behaviour, ...(json(body) ?? {}) };
    return sendJson(res, 200, behaviour);
  }
  if (p === '/v1/cell/sessions/exchange' && method === 'POST') return sendJson(res, 200, { session_token: 'cvcel_fake' });
  if (p === '/v1/cell/me' && method === 'GET') return sendJson(res, 200, behaviour.identity);
  if (!auth) return sendJson(res, 401, { detail: 'Not authenticated' });

  const voice = {
    'GET /me/voice-conversation': () => ({ available: true, transcription_streaming: true }),
    'GET /me/voice-conversation/language': () => ({ language: 'en' }),
    'PUT /me/voice-conversation/language': () => ({ language: json(body)?.language ?? null }),
    'GET /me/voice-conversation/policy': () => ({ require_customer: false, requires_direct: false }),
    'POST /me/voice-conversation/turn': () => ({ complete: true }),
    'POST /me/voice-conversation/detect': () => {
      if (behaviour.hears === null) return { speech: true };
      const given = json(body);
      const clip = clipOf(given);
      // The utterance is complete once its last half second is quiet.
      const tail = clip.subarray(Math.max(0, clip.length - 16000));
      return { speech: holdsSpeech(clip), complete: given?.endpoint === true && !holdsSpeech(tail) };
    },
    'POST /me/voice-conversation/review': () => ({ text: json(body)?.text ?? '' }),
    'POST /me/voice-conversation/transcription-session': () => ({
      ticket: 'cvvt_fake',
      expires_at: Math.floor(Date.now() / 1000) + 60,
    }),
    'POST /me/voice-transcription/clip': () => {
      if (behaviour.hears === null) return { text: 'hello there' };
      return { text: holdsSpeech(clipOf(json(body))) ? behaviour.hears : '' };
    },
  }[`${method} ${p}`];
  if (voice) return sendJson(res, 200, voice());
  if (method === 'POST' && p === '/me/voice-conversation/speech') return speech(res, json(body));

  if (p === '/me/recordings' && method === 'POST') {
    const id = `rs_${crypto.randomBytes(16).toString('hex')}`;
    const given = json(body) ?? {};
    recordings.set(id, {
      id,
      state: 'live',
      request_id: given.request_id ?? null,
      title: given.title ?? '',
      agent: given.agent ?? null,
      room_id: given.room_id ?? 'room_1',
      metadata: { live_transcription: given.live_transcription ?? true },
      next_sequence: 0,
      duration_ms: 0,
      final_sequence: null,
      files: [],
      transcript: [],
    });
    return sendJson(res, 200, record(recordings.get(id)));
  }
  if (p === '/me/recordings' && method === 'GET') return sendJson(res, 200, { recordings: [...recordings.values()].map(record) });
  if (p === '/me/recordings/requests' && method === 'GET') return sendJson(res, 200, { requests: [] });
  const rec = /^\/me\/recordings\/(rs_[0-9a-fA-F]{32})(?:\/(stop|audio|finish-accepted))?$/.exec(p);
  if (rec) {
    const session = recordings.get(rec[1]);
    if (!session) return sendJson(res, 404, { detail: 'Recording not found' });
    const op = rec[2];
    if (!op && method === 'GET') return sendJson(res, 200, record(session));
    if (op === 'stop' && method === 'POST') {
      session.state = 'ended';
      session.final_sequence = json(body)?.final_sequence ?? session.next_sequence;
      if (session.transcript.length) session.files = [{ kind: 'transcript', name: `${session.title || 'Recording'}.md`, ref: 'file_1' }];
      return sendJson(res, 200, record(session));
    }
    if (op === 'audio' && method === 'POST') {
      if (behaviour.capture_denied)
        return sendJson(res, 409, {
          detail: { message: 'Recording permission was withdrawn', code: 'recording_capture_denied' },
        });
      if (behaviour.audio_busy) return sendJson(res, 503, { detail: 'The recording service is busy. Try again.' });
      const sequence = Number(url.searchParams.get('sequence'));
      if (sequence === session.next_sequence) {
        // Transcribed live: the first speech of a recording becomes its line.
        if (behaviour.hears !== null && session.transcript.length === 0 && holdsSpeech(body))
          session.transcript.push({
            id: 'line_1',
            started_at_ms: Number(url.searchParams.get('started_at_ms')),
            speaker: 'Ada',
            text: behaviour.hears,
          });
        session.next_sequence += 1;
        session.duration_ms += Math.floor(body.length / 32);
      } else if (sequence > session.next_sequence) {
        return sendJson(res, 409, { detail: { message: 'Audio is out of order', code: 'sequence_gap' } });
      }
      return sendJson(res, 200, record(session));
    }
    if (op === 'finish-accepted' && method === 'POST') {
      session.state = 'saved';
      session.transcript = [{ text: 'Hello.' }];
      session.files = [{ kind: 'transcript', name: 'Meeting.md', ref: 'file_1', size_bytes: 21 }];
      return sendJson(res, 200, record(session));
    }
  }

  const room = /^\/rooms\/([^/]+)\/(transcript|files)\/(.*)$/.exec(p);
  if (room && room[2] === 'transcript') {
    const rest = room[3];
    if (rest === 'live' && method === 'GET') return sendJson(res, 200, { events: [], partials: [], cursor: 0, has_more: false });
    const history = /^\+?(\d+)\/history$/.exec(rest);
    if (history && method === 'GET') return sendJson(res, 200, { revisions: [] });
    if (/^\+?\d+$/.test(rest) && method === 'PATCH') return sendJson(res, 200, { event: { id: rest, ...(json(body) ?? {}) } });
  }
  if (room && room[2] === 'files' && method === 'GET' && /^[^/]+\/content$/.test(room[3])) return content(res);
  return sendJson(res, 404, { detail: `no route ${method} ${p}` });
}

const tlsDir = argOf('--tls');
let createServer;
if (tlsDir) {
  const { certPath, keyPath } = makeLoopbackCertificate(tlsDir);
  const options = { cert: fs.readFileSync(certPath), key: fs.readFileSync(keyPath) };
  createServer = (handler) => https.createServer(options, handler);
}

const server = serveScripted({
  record: (b) => ({ body: b.toString('utf8'), body_b64: b.toString('base64') }),
  builtIn,
  reset: () => {
    behaviour = defaults();
    recordings = new Map();
    talks = [];
  },
  createServer,
});

// The live transcription socket. Nothing is checked of the ticket but its
// prefix; what the page sends and what the service answered is kept.
const sockets = new WebSocketServer({ noServer: true, maxPayload: 64 * 1024 });
server.on('upgrade', (req, socket, head) => {
  if (new URL(req.url, 'http://127.0.0.1').pathname !== '/v1/voice-talk/stream') return socket.destroy();
  sockets.handleUpgrade(req, socket, head, (ws) => talk(ws));
});

function talk(ws) {
  const seen = { ticket: null, audio_bytes: 0, loud: false, ended: false, sent: [] };
  talks.push(seen);
  const send = (message) => {
    seen.sent.push(message);
    ws.send(JSON.stringify(message));
  };
  const words = (behaviour.hears ?? 'hello there').split(/\s+/);
  ws.on('message', (data, binary) => {
    if (binary) {
      seen.audio_bytes += data.length;
      if (!seen.loud && (behaviour.hears === null || holdsSpeech(Buffer.from(data)))) {
        seen.loud = true;
        send({ type: 'partial', text: words.slice(0, Math.ceil(words.length / 2)).join(' ') });
      }
      return;
    }
    const message = json(Buffer.from(data));
    if (seen.ticket === null) {
      seen.ticket = message?.ticket ?? '';
      if (!seen.ticket.startsWith('cvvt_')) return ws.close(1008);
      return send({ type: 'ready' });
    }
    if (message?.type === 'end') {
      seen.ended = true;
      if (seen.loud) send({ type: 'final', text: words.join(' ') });
      else send({ type: 'error', code: 'empty_turn' });
    }
  });
}
process.on('exit', () => fs.rmSync(sparseDir, { recursive: true, force: true }));
