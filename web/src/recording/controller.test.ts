import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../bridge', () => import('../test/fakeBridge'));

import { fake, invoke } from '../test/fakeBridge';
import { drain, FakeAudioStack } from '../test/voiceFakes';
import { VOICE_OWNER_EVENT } from '../voice/microphone';
import { VoiceAudio } from '../voice/VoiceAudio';
import {
  BEHIND,
  BUFFER_CAP_BYTES,
  EARLIER_START,
  ENDED_EARLY,
  FINISHED_NOTE,
  FOUR_HOURS,
  INVALID_REPLY,
  LIVE_INTERRUPTED,
  NO_AUDIO_HERE,
  OTHER_MICROPHONE,
  RecordingSessionController,
  RETRY_LIVE_MS,
  RETRY_PLAIN_MS,
  SESSION_EXPIRED,
  type RecorderState,
} from './controller';
import { chunkBuffer, chunksOf, clearRecordingMemory, queuedBytes } from './memory';
import { recordingTransport, type Reply } from './transport';

const SID = 'rs_0123456789abcdef0123456789abcdef';
const CONNECTION = 'Connection interrupted. Pending audio is still on this device.';

interface AudioCall {
  sequence: number;
  started_at_ms: number;
  bytes: number;
}

/**
 * The recording service as the native side forwards it: one recording, its
 * accepted sequence and duration, and per operation an optional override
 * (a thrown text, a promise that never settles, another reply).
 */
function service(options: { live?: boolean; duration?: number } = {}) {
  const s = {
    next: 0,
    duration: options.duration ?? 0,
    final: null as number | null,
    state: 'live',
    liveState: 'running',
    stopRequested: false,
    audio: [] as AudioCall[],
    ops: [] as string[],
    override: new Map<string, (payload: Reply) => unknown>(),
    /** The `get` answers this many sequences behind what was accepted. */
    lag: 0,
    snapshot(): Reply {
      return {
        customer_id: 7,
        owner_user_id: 9,
        request_id: 'req-1',
        session: { id: SID, room_id: 'room-1', title: 'Standup', state: s.state, designated_agent_id: 'ada', metadata: { live_transcription: options.live ?? true } },
        next_sequence: Math.max(0, s.next - s.lag),
        final_sequence: s.final,
        duration_ms: s.duration,
        live_state: s.liveState,
        stop_requested: s.stopRequested,
        transcript: [],
        partials: [],
      };
    },
  };
  fake.answer('recording_device', ({ operation }: Record<string, unknown>) =>
    operation === 'available' ? { available: false } : Promise.reject('Native background recording is available on iPhone and iPad'),
  );
  fake.answer('recording_request', (args: Record<string, unknown>) => {
    const operation = args.operation as string;
    const payload = (args.payload ?? {}) as Reply;
    s.ops.push(operation);
    const special = s.override.get(operation);
    if (special) return special(payload);
    switch (operation) {
      case 'create':
      case 'get':
        return s.snapshot();
      case 'audio': {
        const bytes = atob(payload.pcm_base64 as string).length;
        s.audio.push({ sequence: payload.sequence as number, started_at_ms: payload.started_at_ms as number, bytes });
        if (payload.sequence === s.next) {
          s.next += 1;
          s.duration += bytes / 32;
        }
        return { next_sequence: s.next };
      }
      case 'stop':
        s.final = payload.final_sequence as number;
        s.state = 'ended';
        return s.snapshot();
      case 'finish-accepted':
        s.final = s.next;
        s.state = 'ended';
        return s.snapshot();
      default:
        throw 'Unknown recording operation';
    }
  });
  return s;
}

/** Timers the test runs by hand: what is scheduled, and after how long. */
function manualTimers() {
  const queue = new Map<number, { run: () => void; ms: number }>();
  let id = 0;
  return {
    queue,
    set: (run: () => void, ms: number) => (queue.set(++id, { run, ms }), id),
    clear: (handle: unknown) => void queue.delete(handle as number),
    delays: () => [...queue.values()].map((t) => t.ms),
    /** Runs the passes asked for at once, as the event loop would, until none is left. */
    async runImmediate() {
      for (let round = 0; round < 50; round++) {
        const due = [...queue.entries()].filter(([, t]) => t.ms === 0);
        if (due.length === 0) return;
        for (const [k, t] of due) {
          queue.delete(k);
          t.run();
        }
        await settle();
      }
    },
    runAll() {
      const due = [...queue.values()];
      queue.clear();
      for (const t of due) t.run();
    },
  };
}

function recorder() {
  const stack = new FakeAudioStack(16_000);
  const timers = manualTimers();
  const states: RecorderState[] = [];
  let clock = 0;
  const make = () =>
    new RecordingSessionController(recordingTransport(invoke), { agent: 'ada' }, (st) => states.push(st), {
      engine: () => new VoiceAudio(stack.env()),
      uuid: () => 'uuid-1',
      now: () => clock,
      timers,
    });
  const c = make();
  /** `n` frames of 100 ms from the microphone, through the real processor. */
  const speak = (n: number, samples = 1_600) => {
    for (let i = 0; i < n; i++) stack.cores.at(-1)!.process(new Float32Array(samples).fill(0.1), undefined);
  };
  return { c, make, stack, timers, states, speak, last: () => states.at(-1)!, tick: (ms: number) => (clock += ms) };
}

const started = (c: RecordingSessionController) => c.start({ request_id: 'req-1', agent: 'ada', context_id: 'ctx', room_id: null, title: 'Standup', consent: true });

const settle = async () => {
  for (let i = 0; i < 20; i++) await drain(10);
};

beforeEach(() => {
  fake.reset();
  clearRecordingMemory();
});
afterEach(() => clearRecordingMemory());

describe('starting', () => {
  it('creates the recording with live transcription on, opens the microphone and records', async () => {
    const svc = service();
    const r = recorder();
    await started(r.c);
    const create = fake.callsOf('recording_request').find((a) => a.operation === 'create')!;
    expect(create.payload).toMatchObject({ request_id: 'req-1', recording_mode: 'off', live_transcription: true, title: 'Standup' });
    expect(create.context).toEqual({ agent: 'ada' });
    expect(r.last()).toMatchObject({ phase: 'recording', captureStarted: true, native: false });
    expect(r.stack.granted).toBe(1);
    expect(svc.ops).toContain('create');
    // Later calls carry the room the service put the recording in.
    await settle();
    expect(fake.callsOf('recording_request').at(-1)!.context).toEqual({ agent: 'ada', room: 'room-1' });
  });

  it('a refused microphone closes the empty recording with final sequence 0 and shows why', async () => {
    const svc = service();
    const r = recorder();
    r.stack.refuse = Object.assign(new Error('denied'), { name: 'NotAllowedError' });
    await started(r.c);
    const stop = fake.callsOf('recording_request').find((a) => a.operation === 'stop')!;
    expect(stop.payload).toEqual({ session_id: SID, final_sequence: 0, duration_ms: 0 });
    expect(svc.final).toBe(0);
    expect(r.last()).toMatchObject({ phase: 'saved', captureStarted: false });
    expect(r.last().error).toMatch(/^Microphone access was denied/);
  });

  it('a second start with the same request id and another payload is refused while the first is pending', async () => {
    service();
    fake.answer('recording_request', () => fake.pending());
    const a = recorder();
    void started(a.c);
    await settle();
    const b = recorder();
    await b.c.start({ request_id: 'req-1', agent: 'ada', title: 'Another title' });
    expect(b.last()).toMatchObject({ phase: 'interrupted', error: EARLIER_START });
  });

  it.each([
    ['fails', () => Promise.reject(CONNECTION), CONNECTION],
    ['answers garbage', () => [1, 2], INVALID_REPLY],
  ])('a create that %s keeps the start: retrying sends the same request id again', async (_name, answer, shown) => {
    const svc = service();
    svc.override.set('create', answer);
    const r = recorder();
    await r.c.start({ agent: 'ada', title: 'T' });
    expect(r.last()).toMatchObject({ phase: 'interrupted', error: shown, retryable: true, snapshot: null });
    svc.override.delete('create');
    await r.c.pump();
    const creates = fake.callsOf('recording_request').filter((a) => a.operation === 'create');
    expect(creates.map((a) => (a.payload as Reply).request_id)).toEqual(['uuid-1', 'uuid-1']);
    expect(r.last().phase).toBe('recording');
  });
});

describe('chunks', () => {
  it.each([
    ['with live transcription: every half second', true, 15, [16_000, 16_000, 16_000]],
    ['without live transcription: every ten seconds', false, 100, [320_000]],
  ])('%s', async (_name, live, frames, sizes) => {
    const svc = service({ live });
    svc.override.set('audio', () => fake.pending());
    const r = recorder();
    await started(r.c);
    r.speak(frames);
    await settle();
    expect(chunksOf(SID).map((c) => c.data.length)).toEqual(sizes);
    expect(chunksOf(SID).map((c) => c.start)).toEqual(sizes.map((_, i) => (i * sizes[0]) / 32));
  });

  it('with three seconds of audio queued, chunks grow to one second', async () => {
    const svc = service();
    svc.override.set('audio', () => fake.pending());
    const r = recorder();
    await started(r.c);
    r.speak(30);
    expect(queuedBytes(SID)).toBe(96_000);
    r.speak(10);
    expect(chunksOf(SID).map((c) => c.data.length)).toEqual([...Array(6).fill(16_000), 32_000]);
  });

  it('a flush of 8,010 samples keeps 8,000 of them (500 ms)', async () => {
    const svc = service({ live: false });
    const r = recorder();
    await started(r.c);
    r.speak(1, 8_010);
    await r.c.stop();
    await settle();
    expect(svc.audio).toEqual([{ sequence: 0, started_at_ms: 0, bytes: 16_000 }]);
    const stop = fake.callsOf('recording_request').find((a) => a.operation === 'stop')!;
    expect(stop.payload).toEqual({ session_id: SID, final_sequence: 1, duration_ms: 500 });
    expect(r.last().phase).toBe('saved');
  });

  it('a service that accepts nothing: capture stops at the memory cap and keeps every byte', async () => {
    const svc = service();
    svc.override.set('audio', () => fake.pending());
    const r = recorder();
    await started(r.c);
    r.speak(BUFFER_CAP_BYTES / 3_200 + 50);
    await settle();
    expect(r.last()).toMatchObject({ phase: 'saving', error: BEHIND });
    expect(queuedBytes(SID)).toBe(BUFFER_CAP_BYTES);
    expect(r.stack.tracks[0].stopped).toBe(true);
  });

  it('stops at four hours of captured audio', async () => {
    service({ duration: 14_399_900 });
    const r = recorder();
    await started(r.c);
    r.speak(1);
    await settle();
    // Capture ended; what was captured is still uploaded and saved.
    expect(r.last()).toMatchObject({ phase: 'saved', error: FOUR_HOURS });
    expect(r.stack.tracks[0].stopped).toBe(true);
  });
});

describe('uploading', () => {
  it('sends chunks in order, then closes with every sequence accepted', async () => {
    const svc = service();
    const r = recorder();
    await started(r.c);
    r.speak(12);
    await settle();
    await r.c.stop();
    await settle();
    expect(svc.audio.map((a) => a.sequence)).toEqual([0, 1, 2]);
    expect(svc.audio.map((a) => a.started_at_ms)).toEqual([0, 500, 1_000]);
    expect(svc.final).toBe(3);
    expect(r.last()).toMatchObject({ phase: 'saved', pending: 0 });
    expect(chunkBuffer.size).toBe(0);
  });

  it('chunks below the service’s next sequence are dropped without being sent', async () => {
    const svc = service();
    svc.override.set('audio', () => Promise.reject(CONNECTION));
    const r = recorder();
    await started(r.c);
    r.speak(20);
    await settle();
    expect(chunksOf(SID)).toHaveLength(4);
    // Another device got the first two through meanwhile.
    svc.next = 2;
    svc.override.delete('audio');
    r.tick(5_000);
    r.timers.runAll();
    await settle();
    expect(svc.audio.map((a) => a.sequence)).toEqual([2, 3]);
    expect(chunksOf(SID)).toHaveLength(0);
  });

  it('no stop is sent while the service’s sequence lags; the timer tries again', async () => {
    const svc = service();
    svc.override.set('audio', (p) => {
      svc.next = (p.sequence as number) + 1;
      return {};
    });
    svc.lag = 1;
    const r = recorder();
    await started(r.c);
    r.speak(5);
    await settle();
    await r.c.stop();
    await settle();
    expect(svc.ops).not.toContain('stop');
    expect(r.last().phase).toBe('saving');
    expect(r.timers.delays()).toEqual([RETRY_LIVE_MS]);
    svc.lag = 0;
    r.timers.runAll();
    await settle();
    expect(fake.callsOf('recording_request').find((a) => a.operation === 'stop')!.payload).toMatchObject({ final_sequence: 1 });
  });

  it('an audio reply without a sequence asks again; an interrupted live transcription ends uploading', async () => {
    const svc = service();
    svc.override.set('audio', () => {
      svc.liveState = 'interrupted';
      return {};
    });
    const r = recorder();
    await started(r.c);
    r.speak(5);
    await settle();
    expect(r.last()).toMatchObject({ phase: 'interrupted', error: LIVE_INTERRUPTED, retryable: false });
    expect(r.timers.queue.size).toBe(0);
  });

  it.each([
    ['a connection failure keeps recording and retries soon', CONNECTION, 'recording', true, [RETRY_LIVE_MS], CONNECTION],
    ['an expired session keeps the buffer and says to sign in again', 'session expired — sign in again', 'recording', true, [RETRY_LIVE_MS], SESSION_EXPIRED],
    ['a changed access ends uploading', 'Access changed: Recording was revoked', 'interrupted', false, [], 'Access changed: Recording was revoked'],
  ])('%s', async (_name, failure, phase, retryable, delays, shown) => {
    const svc = service();
    svc.override.set('audio', () => Promise.reject(failure));
    const r = recorder();
    await started(r.c);
    r.speak(5);
    await settle();
    await r.timers.runImmediate();
    expect(r.last()).toMatchObject({ phase, retryable, error: shown });
    expect(r.timers.delays()).toEqual(delays);
    if (retryable) expect(chunksOf(SID)).toHaveLength(1);
  });

  it('after an expired session, signing in again uploads the held audio in order and saves it', async () => {
    const svc = service();
    svc.override.set('audio', () => Promise.reject('session expired — sign in again'));
    const r = recorder();
    await started(r.c);
    r.speak(10);
    await settle();
    await r.c.stop();
    await settle();
    expect(r.last()).toMatchObject({ phase: 'interrupted', retryable: true });
    expect(r.last().error).toContain(SESSION_EXPIRED);
    expect(chunksOf(SID).map((c) => c.sequence)).toEqual([0, 1]);
    svc.override.delete('audio');
    r.timers.runAll();
    await settle();
    expect(svc.audio.map((a) => a.sequence)).toEqual([0, 1]);
    expect(r.last()).toMatchObject({ phase: 'saved', error: null });
    expect(svc.final).toBe(2);
  });

  it.each([
    ['not an object', () => 'garbage'],
    ['another recording', () => ({ session: { id: 'rs_ffffffffffffffffffffffffffffffff' }, next_sequence: 99 })],
  ])('a get answered with %s keeps the snapshot and the audio, and retries', async (_name, reply) => {
    const svc = service();
    svc.override.set('audio', () => ({}));
    svc.override.set('get', reply);
    const r = recorder();
    await started(r.c);
    r.speak(5);
    await settle();
    await r.timers.runImmediate();
    expect(r.last().error).toBe(INVALID_REPLY);
    expect(r.last().snapshot!.session).toMatchObject({ id: SID });
    expect(chunksOf(SID)).toHaveLength(1);
    expect(r.timers.delays()).toEqual([RETRY_LIVE_MS]);
  });

  it('plain recordings retry after five seconds', async () => {
    const svc = service({ live: false });
    svc.override.set('get', () => Promise.reject(CONNECTION));
    const r = recorder();
    await started(r.c);
    await r.c.stop();
    await settle();
    await r.timers.runImmediate();
    expect(r.timers.delays()).toEqual([RETRY_PLAIN_MS]);
  });

  it('a recording the service closed is saved with the ended-early note', async () => {
    const svc = service();
    const r = recorder();
    await started(r.c);
    await settle();
    svc.final = 0;
    svc.state = 'failed';
    r.tick(5_000);
    await r.c.pump();
    expect(r.last()).toMatchObject({ phase: 'saved', error: ENDED_EARLY });
    expect(r.stack.tracks[0].stopped).toBe(true);
  });

  it('another microphone user stops capture', async () => {
    service();
    const r = recorder();
    await started(r.c);
    window.dispatchEvent(new Event(VOICE_OWNER_EVENT));
    await settle();
    expect(r.last().error).toBe(OTHER_MICROPHONE);
  });

  it('finishing with the accepted audio ends the recording', async () => {
    const svc = service();
    svc.override.set('audio', () => Promise.reject('Recording service returned HTTP 500. Try again.'));
    const r = recorder();
    await started(r.c);
    r.speak(5);
    await r.c.stop();
    await settle();
    expect(r.last().phase).toBe('interrupted');
    await r.c.finishAccepted();
    expect(svc.ops.at(-1)).toBe('finish-accepted');
    expect(r.last()).toMatchObject({ phase: 'saved', pending: 0, note: FINISHED_NOTE });
    expect(chunkBuffer.size).toBe(0);
  });
});

describe('resuming', () => {
  it('a reopened panel takes over the detached controller’s chunks and sequence', async () => {
    const svc = service();
    svc.override.set('audio', () => Promise.reject(CONNECTION));
    const first = recorder();
    await started(first.c);
    first.speak(15);
    await settle();
    first.c.dispose();
    await settle();
    expect(chunksOf(SID).map((c) => c.sequence)).toEqual([0, 1, 2]);
    svc.override.delete('audio');
    const states: RecorderState[] = [];
    const second = new RecordingSessionController(recordingTransport(invoke), { agent: 'ada' }, (s) => states.push(s), { timers: manualTimers() });
    await second.recover(svc.snapshot());
    await settle();
    expect(svc.audio.map((a) => a.sequence)).toEqual([0, 1, 2]);
    expect(svc.final).toBe(3);
    expect(states.at(-1)!.phase).toBe('saved');
    // The first one never sends again.
    first.timers.runAll();
    await settle();
    expect(svc.audio).toHaveLength(3);
  });

  it('a resumed recording that the service refused for a while is saved whole, as a started one', async () => {
    const svc = service();
    svc.override.set('audio', () => Promise.reject('The recording service is busy. Try again.'));
    const first = recorder();
    await started(first.c);
    first.speak(10);
    await settle();
    first.c.dispose();
    await settle();
    const states: RecorderState[] = [];
    const timers = manualTimers();
    const second = new RecordingSessionController(recordingTransport(invoke), { agent: 'ada' }, (s) => states.push(s), { timers });
    await second.recover(svc.snapshot());
    await settle();
    expect(states.at(-1)).toMatchObject({ phase: 'interrupted', captureStarted: true, error: 'The recording service is busy. Try again.' });
    svc.override.delete('audio');
    timers.runAll();
    await settle();
    expect(svc.audio.filter((a) => a.bytes > 0).map((a) => a.sequence)).toEqual([0, 1]);
    expect(states.at(-1)).toMatchObject({ phase: 'saved', error: null, captureStarted: true });
  });

  it('a page that never captured the recording offers only finishing', async () => {
    const svc = service();
    svc.next = 4;
    const states: RecorderState[] = [];
    const c = new RecordingSessionController(recordingTransport(invoke), { agent: 'ada' }, (s) => states.push(s), { timers: manualTimers() });
    await c.recover(svc.snapshot());
    expect(states.at(-1)).toMatchObject({ phase: 'interrupted', retryable: false, error: NO_AUDIO_HERE });
  });
});
