// One meeting recording, from the page: the recording is created on the
// service, the microphone cut into numbered chunks that stay in the page's
// memory until the service accepted them, the chunks uploaded strictly in
// order, and the recording closed with every chunk accepted (or, by the
// user's choice, with only what was accepted). The service's acknowledged
// sequence always decides what still has to be sent, so a resumed or
// retried upload never sends a chunk twice.
import { errorText } from '../bridge';
import { isTouchOnly, VOICE_OWNER_EVENT } from '../voice/microphone';
import { VoiceAudio } from '../voice/VoiceAudio';
import { base64Length, toBase64 } from '../lib/base64';
import { bufferedRecordings, chunkBuffer, chunksOf, detachedRecorders, pendingStarts, queuedBytes, type DetachedRecorder, type RecorderChunk } from './memory';
import { agentOf, durationMs, finalSequence, isFinalState, isObj, liveTranscription, nextSequence, recordingKey, roomIdOf, sessionId, stateOf, type RecordingSnapshot } from './snapshot';
import type { RecordingContext, RecordingTransport, Reply } from './transport';

export const BYTES_PER_SECOND = 32_000;
export const BUFFER_CAP_BYTES = 3_840_000;
export const FLUSH_LIVE = 8_000;
export const FLUSH_BACKLOG = 16_000;
export const FLUSH_PLAIN = 160_000;
export const BACKLOG_BYTES = 96_000;
export const RECORDING_LIMIT_MS = 14_400_000;
export const FRESH_GET_MS = 2_000;
export const RETRY_LIVE_MS = 500;
export const RETRY_PLAIN_MS = 5_000;

export const CLOSED_BEFORE_CAPTURE = 'Recording controls closed before capture started';
export const CLOSED = 'Recording controls closed';
export const EARLIER_START = 'An earlier start is pending. Finish its saved transcript before starting again.';
export const ALREADY_SAVED = 'This recording is already saved. Start a new recording.';
export const BEHIND = 'Transcription is behind. Capture stopped to keep audio only in a short memory buffer. Retry while this page stays open.';
export const FOUR_HOURS = 'The four-hour recording limit was reached.';
export const ENDED_EARLY = 'This recording ended early. Only the accepted content was saved.';
export const LIVE_INTERRUPTED = 'Live transcription was interrupted. Finish the transcript saved in your Room.';
export const LIVE_INTERRUPTED_RESUME = 'Live transcription was interrupted. Finish the transcript saved in your Room, then start a new recording.';
export const STOP_FAILED = 'Could not stop the microphone: ';
export const DID_NOT_START = 'Recording did not start. Retry starting before finishing.';
export const STOP_FIRST = 'Stop the microphone before finishing the saved transcript.';
export const WAIT_UPLOAD = 'Wait for the current upload to finish, then try again.';
export const FINISHED_NOTE = 'Finished with the transcript already saved in your Room.';
export const RECOVERED_START = 'Recovered an interrupted start request.';
export const NOT_CLOSED = 'The transcript was saved, but the recording did not finish closing. Finish the saved transcript before starting another recording.';
export const NO_AUDIO_HERE = 'No audio is buffered here. If another device is still transcribing, return to it. Otherwise finish the transcript already saved in the Room.';
export const NO_LONGER_BUFFERED = 'Audio is no longer buffered. Finish the transcript already saved in your Room.';
export const BACKGROUND = 'Recording stopped when this browser went into the background. Open the app for recording with the screen locked.';
export const OTHER_MICROPHONE = 'Recording stopped because another microphone activity started.';
export const INVALID_REPLY = 'Recording service returned an invalid response. Try again.';
export const SESSION_EXPIRED = 'Your session expired. Sign in again: the audio waiting here is kept and uploads once you are signed in. Keep this page open.';

/** Errors after which the recording can no longer be fed from here. */
const ENDS_UPLOADING = /access changed:|permission changed|recording was revoked|live transcription was interrupted/i;
/** The recording service's retryable answer to an expired session; the buffer stays. */
const EXPIRED = /session expired|sign in again/i;

export type Phase = 'preparing' | 'recording' | 'saving' | 'saved' | 'interrupted';

export interface RecorderState {
  phase: Phase;
  /** Captured milliseconds. */
  duration: number;
  /** Chunks waiting to be sent. */
  pending: number;
  native: boolean;
  snapshot: RecordingSnapshot | null;
  error: string | null;
  /** A remark that is not a failure. */
  note: string | null;
  captureStarted: boolean;
  retryable: boolean;
}

/** The part of the page's audio engine a recording uses. */
export interface CaptureEngine {
  onInput: (pcm: Int16Array) => void;
  onError: (text: string) => void;
  open(): Promise<void>;
  finishCapture(): Promise<void>;
  close(): void;
}

export interface Timers {
  set(run: () => void, ms: number): unknown;
  clear(handle: unknown): void;
}

export interface ControllerOptions {
  engine?: () => CaptureEngine;
  uuid?: () => string;
  now?: () => number;
  timers?: Timers;
  /** Where the page listeners go; the window unless a test says otherwise. */
  target?: EventTarget;
}

const realTimers: Timers = {
  set: (run, ms) => setTimeout(run, ms),
  clear: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
};

const num = (v: unknown): number => (typeof v === 'number' && Number.isFinite(v) ? v : 0);

export class RecordingSessionController implements DetachedRecorder {
  private state: RecorderState = {
    phase: 'preparing',
    duration: 0,
    pending: 0,
    native: false,
    snapshot: null,
    error: null,
    note: null,
    captureStarted: false,
    retryable: true,
  };
  private scope: RecordingContext;
  private frames: Int16Array[] = [];
  private unflushed = 0;
  private next = 0;
  private elapsed = 0;
  private uploading = false;
  private pumpAgain = false;
  private stopped = false;
  private disposed = false;
  private missingBuffer = false;
  private ending = false;
  private microphoneOpened = false;
  private stopPromise: Promise<void> | null = null;
  private stopReason: string | null = null;
  private startPayload: Record<string, unknown> | null = null;
  private deviceRecord: Reply | null = null;
  private fetchedAt = Number.NEGATIVE_INFINITY;
  private timer: unknown = null;
  private passDone: Promise<void> = Promise.resolve();
  /** The error the last failed upload pass showed, until a pass goes through. */
  private passError: string | null = null;
  private engine: CaptureEngine | null = null;
  private key: string | null = null;
  private listening = false;
  private readonly makeEngine: () => CaptureEngine;
  private readonly uuid: () => string;
  private readonly now: () => number;
  private readonly timers: Timers;
  private readonly target: EventTarget;

  constructor(
    private readonly transport: RecordingTransport,
    scope: RecordingContext,
    private readonly onChange: (state: RecorderState) => void,
    options: ControllerOptions = {},
  ) {
    this.scope = { ...scope };
    this.makeEngine = options.engine ?? (() => new VoiceAudio());
    this.uuid = options.uuid ?? (() => crypto.randomUUID());
    this.now = options.now ?? (() => Date.now());
    this.timers = options.timers ?? realTimers;
    this.target = options.target ?? window;
  }

  get current(): RecorderState {
    return this.state;
  }

  get context(): RecordingContext {
    return { ...this.scope };
  }

  private publish(patch: Partial<RecorderState>): void {
    this.state = { ...this.state, ...patch };
    if (!this.disposed) this.onChange(this.state);
  }

  private get snapshot(): RecordingSnapshot | null {
    return this.state.snapshot;
  }

  private get sid(): string {
    return sessionId(this.snapshot);
  }

  private request(operation: string, payload: unknown, withScope = true): Promise<Reply> {
    return this.transport.request(operation, payload, withScope ? this.scope : undefined);
  }

  /** The service's current record of this recording; a reply about another recording (or none) is refused, not taken. */
  private async get(): Promise<RecordingSnapshot> {
    const expected = this.sid;
    const snapshot = await this.request('get', { session_id: expected });
    if (sessionId(snapshot) !== expected) throw new Error(INVALID_REPLY);
    this.fetchedAt = this.now();
    return snapshot;
  }

  // ---- starting ----

  async start(payload: Record<string, unknown>): Promise<void> {
    const requestId = typeof payload.request_id === 'string' && payload.request_id !== '' ? payload.request_id : this.uuid();
    const startPayload = { ...payload, recording_mode: 'off', live_transcription: true, request_id: requestId };
    this.startPayload = startPayload;
    this.stopPromise = null;
    this.stopReason = null;
    this.ending = false;
    this.stopped = false;
    this.publish({ phase: 'preparing', error: null, note: null, captureStarted: false, retryable: true });
    try {
      const available = await this.transport.device('available', {}).catch(() => ({}) as Reply);
      const native = available.available === true;
      if (this.disposed) throw new Error(CLOSED_BEFORE_CAPTURE);
      this.publish({ native });
      if (!native) this.engine = this.makeEngine();
      const text = JSON.stringify(startPayload);
      const earlier = pendingStarts.get(requestId);
      if (earlier && earlier.text !== text) throw new Error(EARLIER_START);
      pendingStarts.set(requestId, { payload: startPayload, text });
      const snapshot = await this.request('create', startPayload);
      if (!sessionId(snapshot)) throw new Error(INVALID_REPLY);
      this.publish({ snapshot });
      this.scope = { ...this.scope, room: roomIdOf(snapshot) };
      if (this.disposed) throw new Error(CLOSED_BEFORE_CAPTURE);
      if (finalSequence(snapshot) !== null) throw new Error(ALREADY_SAVED);
      if (native) {
        this.deviceRecord = await this.transport.device('start', { session_id: this.sid });
      } else {
        const engine = this.engine!;
        this.key = recordingKey(snapshot);
        bufferedRecordings.add(this.key);
        this.next = nextSequence(snapshot);
        this.elapsed = durationMs(snapshot);
        engine.onInput = (pcm) => this.input(pcm);
        engine.onError = (message) => void this.stop(message);
        await engine.open();
      }
      this.microphoneOpened = true;
      if (this.disposed) {
        await this.stop(CLOSED);
        return;
      }
      pendingStarts.delete(requestId);
      this.addListeners();
      this.publish({ phase: 'recording', captureStarted: true });
      void this.pump();
    } catch (error) {
      await this.startFailed(errorText(error));
    }
  }

  private async startFailed(text: string): Promise<void> {
    if (this.microphoneOpened) {
      await this.stop(text);
      return;
    }
    this.engine?.close();
    this.engine = null;
    this.stopped = true;
    this.publish({ phase: 'interrupted', error: text });
    const snapshot = this.snapshot;
    if (!snapshot || nextSequence(snapshot) !== 0 || finalSequence(snapshot) !== null) return;
    // Nothing was captured: close the recording now rather than leave an empty one open.
    try {
      if (this.state.native) await this.transport.device('stop', { session_id: this.sid });
      const reply = await this.request('stop', { session_id: this.sid, final_sequence: 0, duration_ms: 0 });
      this.publish({ snapshot: reply, phase: 'saved', error: text });
      this.clearLocal();
    } catch {
      // The retry action or a later visit closes it.
    }
  }

  // ---- capture ----

  private input(pcm: Int16Array): void {
    if (this.stopped) return;
    this.frames.push(pcm);
    this.unflushed += pcm.length;
    this.publish({ duration: this.elapsed + this.unflushed / 16 });
    const queued = queuedBytes(this.sid);
    const size = !liveTranscription(this.snapshot) ? FLUSH_PLAIN : queued >= BACKLOG_BYTES ? FLUSH_BACKLOG : FLUSH_LIVE;
    if (this.unflushed >= size) this.flush();
    if (this.ending) return;
    if (queuedBytes(this.sid) + 2 * this.unflushed >= BUFFER_CAP_BYTES) void this.stop(BEHIND);
    else if (this.state.duration >= RECORDING_LIMIT_MS) void this.stop(FOUR_HOURS);
  }

  private flush(): void {
    if (this.unflushed === 0 || !this.snapshot) return;
    // Whole milliseconds only; the few samples left over are dropped.
    const samples = this.unflushed - (this.unflushed % 16);
    if (samples === 0) return;
    const data = new Uint8Array(samples * 2);
    const view = new DataView(data.buffer);
    let at = 0;
    for (const frame of this.frames) {
      for (let i = 0; i < frame.length && at < samples; i++, at++) view.setInt16(at * 2, frame[i], true);
      if (at >= samples) break;
    }
    this.frames = [];
    this.unflushed = 0;
    const session = this.sid;
    const chunk: RecorderChunk = { id: `${session}:${this.next}`, session, sequence: this.next, start: this.elapsed, length: samples / 16, data };
    this.next += 1;
    this.elapsed += chunk.length;
    chunkBuffer.set(chunk.id, chunk);
    void this.pump();
  }

  // ---- uploading ----

  async pump(): Promise<void> {
    if (this.missingBuffer || (this.disposed && this.state.phase === 'preparing')) return;
    if (!this.snapshot && this.state.phase === 'interrupted' && this.startPayload) {
      await this.start(this.startPayload);
      return;
    }
    if (this.uploading) {
      this.pumpAgain = true;
      return;
    }
    if (!this.snapshot || this.state.phase === 'saved' || this.state.phase === 'preparing') return;
    this.uploading = true;
    this.cancelTimer();
    let passEnded = () => undefined as void;
    this.passDone = new Promise<void>((resolve) => (passEnded = resolve));
    try {
      await this.pass();
      // A pass that went through ends the trouble an earlier one showed; a
      // recording saved whole must not read as one that ended early.
      if (this.passError !== null && this.state.error === this.passError) this.publish({ error: this.stopReason });
      this.passError = null;
    } catch (error) {
      const text = errorText(error);
      if (ENDS_UPLOADING.test(text)) await this.interrupt(text);
      else {
        const shown = EXPIRED.test(text) ? SESSION_EXPIRED : text;
        this.passError = this.stopReason ? `${this.stopReason} ${shown}` : shown;
        this.publish({ error: this.passError, ...(this.stopped ? { phase: 'interrupted' as const } : {}) });
      }
    } finally {
      this.uploading = false;
      passEnded();
      if (!this.missingBuffer && (this.state.phase as Phase) !== 'saved' && !(this.disposed && this.state.native)) {
        this.schedule(this.pumpAgain ? 0 : liveTranscription(this.snapshot) ? RETRY_LIVE_MS : RETRY_PLAIN_MS);
      }
      this.pumpAgain = false;
    }
  }

  private async pass(): Promise<void> {
    let snapshot = this.snapshot!;
    const reuse = !this.state.native && this.now() - this.fetchedAt < FRESH_GET_MS && !this.stopped && this.state.phase === 'recording';
    if (!reuse) snapshot = await this.get();
    if (finalSequence(snapshot) !== null) {
      this.closedByService(snapshot);
      return;
    }
    if (snapshot.live_state === 'interrupted') {
      await this.interrupt(LIVE_INTERRUPTED, snapshot);
      return;
    }
    if (snapshot.stop_requested === true && !this.stopped) await this.stop();
    if (this.state.native) {
      const mirrored = await this.uploadNative(snapshot);
      snapshot = mirrored.snapshot;
      if (!mirrored.managed) this.publish({ snapshot, pending: 0, phase: this.stopped ? 'saving' : 'recording' });
    } else {
      snapshot = await this.uploadBuffered(snapshot);
      this.publish({ snapshot, pending: 0, phase: this.stopped ? 'saving' : 'recording' });
    }
    if (!this.stopped) return;
    const expected = this.state.native ? num(this.deviceRecord?.nextSequence) : this.next;
    if (nextSequence(snapshot) !== expected) {
      snapshot = await this.get();
      this.publish({ snapshot });
      if (nextSequence(snapshot) !== expected) return;
    }
    const captured = this.state.native ? num(this.deviceRecord?.durationMs) : this.elapsed;
    const reply = await this.request('stop', { session_id: this.sid, final_sequence: expected, duration_ms: Math.max(durationMs(snapshot), captured) });
    this.publish({ snapshot: reply, phase: 'saved' });
    this.clearLocal();
    this.removeListeners();
  }

  private async uploadBuffered(from: RecordingSnapshot): Promise<RecordingSnapshot> {
    let snapshot = from;
    const mine = chunksOf(this.sid);
    this.publish({ pending: mine.length });
    for (const chunk of mine) {
      if (chunk.sequence >= nextSequence(snapshot)) {
        const reply = await this.request('audio', { session_id: chunk.session, sequence: chunk.sequence, started_at_ms: chunk.start, pcm_base64: toBase64(chunk.data) });
        snapshot = await this.acknowledge(snapshot, reply, chunk.length);
        this.state = { ...this.state, snapshot };
      }
      chunkBuffer.delete(chunk.id);
    }
    return snapshot;
  }

  private async uploadNative(from: RecordingSnapshot): Promise<{ snapshot: RecordingSnapshot; managed: boolean }> {
    let snapshot = from;
    const status = await this.transport.device('status', { session_id: this.sid });
    this.deviceRecord = status;
    if (status.managed === true) {
      const upload = typeof status.uploadError === 'string' ? status.uploadError : null;
      const interruption = typeof status.interruption === 'string' ? status.interruption : null;
      this.publish({
        snapshot,
        pending: Math.max(0, num(status.nextSequence) - nextSequence(snapshot)),
        phase: status.recording === true ? 'recording' : upload ? 'interrupted' : 'saving',
        error: upload ?? interruption,
      });
      return { snapshot, managed: true };
    }
    for (let s = num(status.acknowledged); s < nextSequence(snapshot); s++) await this.transport.device('ack', { session_id: this.sid, sequence: s });
    while (nextSequence(snapshot) < num(status.nextSequence)) {
      const sequence = nextSequence(snapshot);
      const peek = await this.transport.device('peek', { session_id: this.sid, sequence });
      if (typeof peek.pcm_base64 !== 'string') throw new Error(NO_LONGER_BUFFERED);
      const reply = await this.request('audio', { session_id: this.sid, sequence, started_at_ms: durationMs(snapshot), pcm_base64: peek.pcm_base64 });
      snapshot = await this.acknowledge(snapshot, reply, base64Length(peek.pcm_base64) / 32);
      await this.transport.device('ack', { session_id: this.sid, sequence });
    }
    return { snapshot, managed: false };
  }

  private async acknowledge(previous: RecordingSnapshot, reply: Reply, ms: number): Promise<RecordingSnapshot> {
    if (typeof reply.next_sequence === 'number') return { ...previous, next_sequence: reply.next_sequence, duration_ms: durationMs(previous) + ms };
    const fresh = await this.get();
    if (fresh.live_state === 'interrupted') throw new Error(LIVE_INTERRUPTED);
    return fresh;
  }

  private closedByService(snapshot: RecordingSnapshot): void {
    if (this.state.native) void this.transport.device('stop', { session_id: this.sid }).catch(() => undefined);
    else this.closeEngine();
    this.stopped = true;
    this.publish({ snapshot, phase: 'saved', duration: durationMs(snapshot), pending: 0, ...(stateOf(snapshot) !== 'ended' ? { error: ENDED_EARLY } : {}) });
    this.clearLocal();
    this.removeListeners();
  }

  // ---- stopping ----

  stop(reason?: string): Promise<void> {
    if (this.stopPromise) return this.stopPromise;
    this.ending = true;
    this.stopReason = reason ?? null;
    const run = async () => {
      if (this.state.native) {
        try {
          this.deviceRecord = await this.transport.device('stop', { session_id: this.sid });
        } catch (error) {
          this.publish({ phase: 'interrupted', error: STOP_FAILED + errorText(error) });
          this.stopPromise = null;
          this.ending = false;
          return;
        }
      } else if (this.engine) {
        const engine = this.engine;
        await engine.finishCapture();
        this.closeEngine();
        this.flush();
      }
      this.stopped = true;
      this.publish({ phase: 'saving', ...(reason ? { error: reason } : {}) });
      void this.pump();
    };
    this.stopPromise = run();
    return this.stopPromise;
  }

  private closeEngine(): void {
    this.engine?.close();
    this.engine = null;
  }

  private async interrupt(message: string, snapshot?: RecordingSnapshot): Promise<void> {
    this.missingBuffer = true;
    this.publish({ retryable: false });
    this.cancelTimer();
    if (snapshot) this.publish({ snapshot });
    if (!this.stopped) await this.stop(message);
    this.publish({ phase: 'interrupted', error: message });
  }

  async finishAccepted(): Promise<void> {
    if (!this.snapshot) throw new Error(DID_NOT_START);
    if (!this.stopped) await this.stop();
    if (!this.stopped) throw new Error(STOP_FIRST);
    this.cancelTimer();
    if (this.uploading) throw new Error(WAIT_UPLOAD);
    const reply = await this.request('finish-accepted', { session_id: this.sid });
    this.publish({ snapshot: reply, phase: 'saved', pending: 0, note: FINISHED_NOTE });
    this.clearLocal();
    this.removeListeners();
  }

  private clearLocal(): void {
    const session = this.sid;
    if (this.state.native && session) void this.transport.device('discard', { session_id: session }).catch(() => undefined);
    for (const chunk of chunksOf(session)) chunkBuffer.delete(chunk.id);
    const key = this.key ?? (this.snapshot ? recordingKey(this.snapshot) : null);
    if (key) {
      bufferedRecordings.delete(key);
      detachedRecorders.delete(key);
    }
    this.frames = [];
    this.unflushed = 0;
    const requestId = typeof this.snapshot?.request_id === 'string' ? this.snapshot.request_id : this.startPayload?.request_id;
    if (typeof requestId === 'string') pendingStarts.delete(requestId);
  }

  // ---- resuming ----

  async recover(given: RecordingSnapshot): Promise<void> {
    try {
      let snapshot = given;
      // The recording it continues began capture (here or elsewhere): its
      // troubles are a saving's, never a start's.
      this.publish({ snapshot, duration: durationMs(snapshot), captureStarted: true });
      this.scope = { agent: agentOf(snapshot) ?? this.scope.agent, room: roomIdOf(snapshot) };
      const key = recordingKey(snapshot);
      this.key = key;
      const other = detachedRecorders.get(key);
      if (other && other !== this) {
        const counters = await other.handOver();
        this.stopped = true;
        this.next = counters.nextSequence;
        this.elapsed = counters.elapsed;
        detachedRecorders.delete(key);
        snapshot = await this.get();
        this.publish({ snapshot });
      }
      const requestId = typeof snapshot.request_id === 'string' ? snapshot.request_id : '';
      const pendingStart = requestId ? pendingStarts.get(requestId) : undefined;
      if (pendingStart) {
        snapshot = await this.request('create', pendingStart.payload);
        this.publish({ snapshot, note: RECOVERED_START });
      }
      const available = await this.transport.device('available', {}).catch(() => ({}) as Reply);
      if (available.available === true) {
        const list = await this.transport.device('list', {});
        if (Array.isArray(list.sessions) && list.sessions.includes(sessionId(snapshot))) {
          this.publish({ native: true });
          this.deviceRecord = await this.transport.device('status', { session_id: sessionId(snapshot) });
        }
      }
      const recorderRunning = this.state.native && this.deviceRecord?.recording === true;
      if (finalSequence(snapshot) !== null) {
        if (isFinalState(snapshot)) {
          this.stopped = true;
          this.publish({ phase: 'saved', ...(stateOf(snapshot) !== 'ended' ? { error: ENDED_EARLY } : {}) });
          return;
        }
        this.missingBuffer = true;
        if (recorderRunning) await this.stop();
        this.stopped = true;
        this.publish({ phase: 'interrupted', retryable: false, error: NOT_CLOSED });
        return;
      }
      if (snapshot.live_state === 'interrupted') {
        this.missingBuffer = true;
        if (!this.stopped) await this.stop(LIVE_INTERRUPTED_RESUME);
        this.publish({ retryable: false });
        throw new Error(LIVE_INTERRUPTED_RESUME);
      }
      if (!this.state.native && !bufferedRecordings.has(key) && !pendingStart) {
        this.missingBuffer = true;
        this.stopped = true;
        this.publish({ phase: 'interrupted', retryable: false, error: NO_AUDIO_HERE });
        return;
      }
      const held = chunksOf(sessionId(snapshot));
      this.next = Math.max(this.next, nextSequence(snapshot), ...held.map((c) => c.sequence + 1));
      this.elapsed = Math.max(this.elapsed, durationMs(snapshot), ...held.map((c) => c.start + c.length));
      // Page capture is never resumed: what is held is uploaded, then the recording closes.
      this.stopped = !recorderRunning;
      this.ending = this.stopped;
      const interruption = typeof this.deviceRecord?.interruption === 'string' ? this.deviceRecord.interruption : null;
      this.publish({ phase: this.stopped ? 'saving' : 'recording', duration: this.elapsed, error: interruption });
      this.addListeners();
      void this.pump();
    } catch (error) {
      this.publish({ phase: 'interrupted', error: errorText(error) });
    }
  }

  /** Another controller takes this recording over: this one stops for good and hands over its counters. */
  async handOver(): Promise<{ nextSequence: number; elapsed: number }> {
    await this.stop();
    this.missingBuffer = true;
    this.cancelTimer();
    this.removeListeners();
    await this.passDone;
    return { nextSequence: this.next, elapsed: this.elapsed };
  }

  // ---- the panel lets go ----

  dispose(): void {
    if (this.disposed) return;
    this.disposed = true;
    this.removeListeners();
    if (this.state.native) {
      if (this.deviceRecord?.recording === true) void this.stop();
      return;
    }
    const open = this.snapshot !== null && finalSequence(this.snapshot) === null && this.state.phase !== 'saved';
    if (open && this.key && bufferedRecordings.has(this.key) && !this.missingBuffer) {
      // Keeps uploading on its own timer until the recording is saved.
      detachedRecorders.set(this.key, this);
      void this.stop();
    } else {
      this.cancelTimer();
      this.closeEngine();
    }
  }

  // ---- timer and page listeners ----

  private schedule(ms: number): void {
    this.cancelTimer();
    this.timer = this.timers.set(() => {
      this.timer = null;
      void this.pump();
    }, ms);
  }

  private cancelTimer(): void {
    if (this.timer !== null) this.timers.clear(this.timer);
    this.timer = null;
  }

  private readonly onHidden = () => {
    if (typeof document !== 'undefined' && document.visibilityState === 'hidden' && this.state.phase === 'recording' && !this.state.native && isTouchOnly()) void this.stop(BACKGROUND);
  };
  private readonly onOwner = () => void this.stop(OTHER_MICROPHONE);
  private readonly onOnline = () => void this.pump();

  private addListeners(): void {
    if (this.listening) return;
    this.listening = true;
    if (typeof document !== 'undefined') document.addEventListener('visibilitychange', this.onHidden);
    this.target.addEventListener('pagehide', this.onHidden);
    this.target.addEventListener(VOICE_OWNER_EVENT, this.onOwner);
    this.target.addEventListener('online', this.onOnline);
  }

  private removeListeners(): void {
    if (!this.listening) return;
    this.listening = false;
    if (typeof document !== 'undefined') document.removeEventListener('visibilitychange', this.onHidden);
    this.target.removeEventListener('pagehide', this.onHidden);
    this.target.removeEventListener(VOICE_OWNER_EVENT, this.onOwner);
    this.target.removeEventListener('online', this.onOnline);
  }
}

/** Whether a published state shows an open recording with a snapshot of the service. */
export const hasSnapshot = (s: RecorderState | null): s is RecorderState & { snapshot: RecordingSnapshot } => !!s && isObj(s.snapshot);
