// Live transcription of one utterance over a socket straight to the voice
// service: a ticket first, audio once the service is ready, partial texts as
// the user speaks, one final text after the page's end message. Every bound
// fails the turn instead of queueing without end.

/** The fixed start of every voice transcription ticket. */
export const TICKET_PREFIX = 'cvvt_';
export const STREAM_PATH = '/v1/voice-talk/stream';
/** 30 seconds of 16 kHz 16-bit audio. */
export const MAX_TOTAL_BYTES = 960_000;
export const MAX_UNSENT_BYTES = 256_000;
export const MAX_PIECE_BYTES = 32_000;
export const MAX_MESSAGE_CHARS = 32_000;
export const MAX_OUTPUT_CHARS = 256_000;
export const MAX_TEXT_CHARS = 12_000;
export const TRANSCRIPTION_TIMEOUT_MS = 60_000;

export interface TranscriptionSession {
  websocket_url?: unknown;
  ticket?: unknown;
  expires_at?: unknown;
  relay_assertion?: unknown;
}

export type TranscriptionOpener = (signal: AbortSignal) => Promise<TranscriptionSession>;

/** The part of a socket this module uses, so tests can hand in their own. */
export interface SocketLike {
  readonly readyState: number;
  readonly bufferedAmount: number;
  binaryType: string;
  onopen: ((event: unknown) => void) | null;
  onmessage: ((event: { data: unknown }) => void) | null;
  onerror: ((event: unknown) => void) | null;
  onclose: ((event: unknown) => void) | null;
  send(data: string | ArrayBuffer): void;
  close(): void;
}

export interface LiveTranscriptionOptions {
  socket?: (url: string) => SocketLike;
  /** Milliseconds since the epoch. */
  now?: () => number;
}

const CODE_TEXTS: Record<string, string> = {
  connection_timeout: 'Voice took too long to connect or finish. Resume voice and try again.',
  authorization_changed: 'Your voice access changed. Refresh this page before trying again.',
  provider_unavailable: 'The selected listening service is unavailable. Check Settings → Voice, then try again.',
  connection_interrupted: 'The voice connection was lost. This turn was not sent. Resume voice and try again.',
  empty_turn: 'No speech was detected. Try again.',
};

/** The text shown for an error code of the service. */
export function transcriptionCodeText(code: unknown): string {
  return (typeof code === 'string' && Object.hasOwn(CODE_TEXTS, code) ? CODE_TEXTS[code] : undefined) ?? CODE_TEXTS.connection_interrupted;
}

const OPEN = 1;
const INTERRUPTED = 'Voice transcription was interrupted';
const TOO_SLOW = 'Voice input connection is too slow';

/** Whether the session reply names an address and ticket the page may use now. */
export function validSession(session: TranscriptionSession, nowMs: number): URL | null {
  if (typeof session.websocket_url !== 'string' || typeof session.ticket !== 'string') return null;
  let url: URL;
  try {
    url = new URL(session.websocket_url);
  } catch {
    return null;
  }
  if (url.protocol !== 'ws:' && url.protocol !== 'wss:') return null;
  if (url.username || url.password || url.search || url.hash || session.websocket_url.includes('?') || session.websocket_url.includes('#')) return null;
  if (url.pathname !== STREAM_PATH) return null;
  if (!session.ticket.startsWith(TICKET_PREFIX)) return null;
  if (typeof session.expires_at !== 'number' || !(session.expires_at * 1000 > nowMs)) return null;
  return url;
}

function littleEndian(samples: Int16Array): ArrayBuffer {
  const out = new ArrayBuffer(samples.length * 2);
  const view = new DataView(out);
  for (let i = 0; i < samples.length; i++) view.setInt16(i * 2, samples[i], true);
  return out;
}

export class LiveTranscription {
  readonly result: Promise<{ text: string }>;
  private resolve!: (value: { text: string }) => void;
  private reject!: (error: Error) => void;
  private socket: SocketLike | null = null;
  private queued: ArrayBuffer[] = [];
  private bytes = 0;
  private total = 0;
  private output = 0;
  private ready = false;
  private ending = false;
  private done = false;
  private readonly timer: ReturnType<typeof setTimeout>;
  private readonly onAbort = () => this.cancel();
  private readonly openSocket: (url: string) => SocketLike;
  private readonly now: () => number;

  constructor(
    opener: TranscriptionOpener,
    private readonly signal: AbortSignal,
    private readonly onPartial: (text: string) => void,
    options: LiveTranscriptionOptions = {},
  ) {
    this.result = new Promise((resolve, reject) => {
      this.resolve = resolve;
      this.reject = reject;
    });
    // A failure nobody awaits is not an unhandled rejection.
    this.result.catch(() => undefined);
    this.openSocket = options.socket ?? ((url) => new WebSocket(url) as unknown as SocketLike);
    this.now = options.now ?? Date.now;
    this.timer = setTimeout(() => this.fail('Voice transcription timed out'), TRANSCRIPTION_TIMEOUT_MS);
    if (signal.aborted) {
      this.cancel();
      return;
    }
    signal.addEventListener('abort', this.onAbort);
    opener(signal).then(
      (session) => this.connect(session),
      (error: unknown) => {
        const text = error instanceof Error ? error.message : typeof error === 'string' ? error : '';
        this.fail(text || 'Voice transcription could not connect');
      },
    );
  }

  get settled(): boolean {
    return this.done;
  }

  /** Queues one piece of captured 16-bit audio. */
  push(samples: Int16Array): void {
    if (this.ending || this.done) return;
    const piece = littleEndian(samples);
    this.total += piece.byteLength;
    this.bytes += piece.byteLength;
    if (this.total > MAX_TOTAL_BYTES || (this.ready && this.bytes > MAX_UNSENT_BYTES) || piece.byteLength > MAX_PIECE_BYTES) {
      this.fail(TOO_SLOW);
      return;
    }
    this.queued.push(piece);
    this.flush();
  }

  /** Ends the utterance; the final text follows. */
  finish(): Promise<{ text: string }> {
    if (!this.ending && !this.done) {
      this.ending = true;
      this.flush();
    }
    return this.result;
  }

  cancel(): void {
    this.fail('Voice input cancelled');
  }

  private connect(session: TranscriptionSession): void {
    if (this.done || this.signal.aborted) return;
    const url = validSession(session, this.now());
    if (!url) {
      this.fail('Invalid voice ticket');
      return;
    }
    const socket = this.openSocket(url.href);
    this.socket = socket;
    socket.binaryType = 'arraybuffer';
    socket.onopen = () => {
      if (this.done) return;
      const hello: Record<string, unknown> = { ticket: session.ticket };
      if (session.relay_assertion) hello.relay_assertion = session.relay_assertion;
      socket.send(JSON.stringify(hello));
    };
    socket.onmessage = (event) => this.receive(event.data);
    socket.onerror = () => this.fail('Voice transcription disconnected');
    socket.onclose = () => this.fail('Voice transcription ended before the final transcript');
  }

  private receive(data: unknown): void {
    if (this.done) return;
    if (typeof data !== 'string' || data.length > MAX_MESSAGE_CHARS) return this.fail(INTERRUPTED);
    this.output += data.length;
    if (this.output > MAX_OUTPUT_CHARS) return this.fail(INTERRUPTED);
    let message: unknown;
    try {
      message = JSON.parse(data);
    } catch {
      return this.fail(INTERRUPTED);
    }
    const m = (typeof message === 'object' && message !== null ? message : {}) as Record<string, unknown>;
    const textOk = typeof m.text === 'string' && m.text.length <= MAX_TEXT_CHARS;
    switch (m.type) {
      case 'ready':
        if (this.ready) return this.fail(INTERRUPTED);
        this.ready = true;
        this.flush();
        return;
      case 'partial':
        if (!this.ready || !textOk) return this.fail(INTERRUPTED);
        this.onPartial(m.text as string);
        return;
      case 'final':
        if (!this.ready || !textOk || !this.ending) return this.fail(INTERRUPTED);
        this.settle(() => this.resolve({ text: m.text as string }));
        return;
      case 'error':
        return this.fail(transcriptionCodeText(m.code));
      default:
        return this.fail(INTERRUPTED);
    }
  }

  private flush(): void {
    const socket = this.socket;
    if (!this.ready || this.done || !socket || socket.readyState !== OPEN) return;
    for (const piece of this.queued) {
      if (socket.bufferedAmount > MAX_UNSENT_BYTES) return this.fail(TOO_SLOW);
      socket.send(piece);
    }
    this.queued = [];
    this.bytes = 0;
    if (this.ending) socket.send('{"type":"end"}');
  }

  private fail(text: string): void {
    this.settle(() => this.reject(new Error(text)));
  }

  private settle(outcome: () => void): void {
    if (this.done) return;
    this.done = true;
    outcome();
    clearTimeout(this.timer);
    this.signal.removeEventListener('abort', this.onAbort);
    this.queued = [];
    this.bytes = 0;
    const socket = this.socket;
    if (socket) {
      socket.onopen = socket.onmessage = socket.onerror = socket.onclose = null;
      try {
        socket.close();
      } catch {
        // already closed
      }
    }
  }
}
