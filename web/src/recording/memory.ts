// What every recorder of the page shares, in memory only: audio chunks the
// service has not accepted yet, the recordings this page captured, starts
// sent but not yet capturing, and closed panels' controllers still uploading.
// Reloading the page loses all of it, and with it every unaccepted chunk.

export interface RecorderChunk {
  /** The session id, a colon and the sequence. */
  id: string;
  session: string;
  sequence: number;
  /** Milliseconds from the recording's start. */
  start: number;
  /** Milliseconds. */
  length: number;
  /** 16-bit little-endian mono PCM at 16 kHz. */
  data: Uint8Array;
}

export interface PendingStart {
  payload: Record<string, unknown>;
  text: string;
}

/** A controller as the shared table holds it, so one can take over another's recording. */
export interface DetachedRecorder {
  handOver(): Promise<{ nextSequence: number; elapsed: number }>;
}

export const chunkBuffer = new Map<string, RecorderChunk>();
export const bufferedRecordings = new Set<string>();
export const pendingStarts = new Map<string, PendingStart>();
export const detachedRecorders = new Map<string, DetachedRecorder>();

export function chunksOf(session: string): RecorderChunk[] {
  return [...chunkBuffer.values()].filter((c) => c.session === session).sort((a, b) => a.sequence - b.sequence);
}

export function queuedBytes(session: string): number {
  let bytes = 0;
  for (const c of chunkBuffer.values()) if (c.session === session) bytes += c.data.length;
  return bytes;
}

/** Forgets everything; for tests, which share one page. */
export function clearRecordingMemory(): void {
  chunkBuffer.clear();
  bufferedRecordings.clear();
  pendingStarts.clear();
  detachedRecorders.clear();
}
