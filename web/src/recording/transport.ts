// The recorder's one door to the native side: recording requests with the
// recording's scope, the native background recorder, transcript downloads,
// and the main view asked to open a recording's room.
import { errorText, invoke as bridgeInvoke, type ArgsObject, type ArgsOf, type CommandName, type Invoke, type ResultOf } from '../bridge';

/** The window event that asks the page to open the room a recording belongs to. */
export const OPEN_RECORDING_ROOM_EVENT = 'corvane:open-recording-room';

export type Reply = Record<string, unknown>;

export interface RecordingContext {
  agent?: string;
  room?: string | null;
}

export interface RecordingTransport {
  request(operation: string, payload: unknown, context?: RecordingContext | null): Promise<Reply>;
  device(operation: string, payload?: unknown): Promise<Reply>;
  download(snapshot: Reply, file: Reply): Promise<unknown>;
  openRoom(roomId: string): void;
}

const asReply = (v: unknown): Reply => (typeof v === 'object' && v !== null && !Array.isArray(v) ? (v as Reply) : {});

/** Rejections carry the native side's text; callers show `message` alone. */
async function call<K extends CommandName>(run: Invoke, cmd: K, ...args: ArgsOf<K>): Promise<ResultOf<K>> {
  try {
    return await run(cmd, ...args);
  } catch (error) {
    throw new Error(errorText(error), { cause: error });
  }
}

export function recordingTransport(run: Invoke = bridgeInvoke, target: EventTarget = window): RecordingTransport {
  return {
    async request(operation, payload, context) {
      const args: ArgsObject<'recording_request'> = { operation, payload };
      if (context) args.context = context;
      return asReply(await call(run, 'recording_request', args));
    },
    async device(operation, payload = {}) {
      return asReply(await call(run, 'recording_device', { operation, payload }));
    },
    download(snapshot, file) {
      const session = asReply(snapshot.session);
      return call(run, 'recording_download', { sessionId: session.id as string, kind: file.kind as string });
    },
    openRoom(roomId) {
      target.dispatchEvent(new CustomEvent(OPEN_RECORDING_ROOM_EVENT, { detail: roomId }));
    },
  };
}

let shared: RecordingTransport | null = null;

/** The page's one recording transport. */
export function pageRecordingTransport(): RecordingTransport {
  return (shared ??= recordingTransport());
}
