// The road between the page's WebRTC objects and the native peer
// connections: commands through the bridge, events and received bytes on a
// channel of each connection's own, data-channel messages as raw bodies. The
// objects only see `PeerPort`, so tests hand them a fake.
import { Channel, invoke, invokeRaw, type ArgsOf, type CommandName, type ResultOf } from '../bridge';

/** An event of a native peer connection (JSON); `type` says which. */
export interface NativeEvent {
  type: string;
  [key: string]: unknown;
}

export interface PeerSink {
  event(event: NativeEvent): void;
  bytes(message: Uint8Array): void;
}

export interface PeerPort {
  /** Opens a native peer connection; gives its id. */
  open(config: RTCConfiguration | undefined, sink: PeerSink): Promise<number>;
  call<K extends CommandName>(command: K, ...args: ArgsOf<K>): Promise<ResultOf<K>>;
  /** Sends one data-channel message; resolves once the native side took it. */
  send(id: number, channel: number, data: Uint8Array, binary: boolean): Promise<void>;
  /** Closes the native connection and stops its events. */
  close(id: number): void;
}

// Byte messages: a 16-byte head, then the payload.
export const VIDEO_FRAME = 1;
export const CHANNEL_DATA = 2;
export const HEAD_BYTES = 16;

export interface VideoFrameMessage {
  codec: 'vp8' | 'h264';
  key: boolean;
  mline: number;
  /** Microseconds. */
  timestamp: number;
  data: Uint8Array;
}

export function readVideoFrame(m: Uint8Array): VideoFrameMessage | null {
  if (m.length < HEAD_BYTES || m[0] !== VIDEO_FRAME || (m[1] !== 1 && m[1] !== 2)) return null;
  const view = new DataView(m.buffer, m.byteOffset, m.byteLength);
  return {
    codec: m[1] === 1 ? 'vp8' : 'h264',
    key: (m[2] & 1) === 1,
    mline: view.getUint32(4),
    timestamp: Number(view.getBigUint64(8)),
    data: m.subarray(HEAD_BYTES),
  };
}

export function readChannelData(m: Uint8Array): { channel: number; data: Uint8Array } | null {
  if (m.length < HEAD_BYTES || m[0] !== CHANNEL_DATA) return null;
  return { channel: new DataView(m.buffer, m.byteOffset, m.byteLength).getUint32(4), data: m.subarray(HEAD_BYTES) };
}

function plainConfig(config: RTCConfiguration | undefined): Record<string, unknown> | null {
  if (!config) return null;
  return {
    iceServers: (config.iceServers ?? []).map((s) => ({ urls: s.urls, username: s.username, credential: s.credential })),
    iceTransportPolicy: config.iceTransportPolicy,
    bundlePolicy: config.bundlePolicy,
  };
}

const channels = new Map<number, Channel>();

export const bridgePeerPort: PeerPort = {
  async open(config, sink) {
    const channel = new Channel((m: unknown) => {
      if (m instanceof Uint8Array) sink.bytes(m);
      else if (m && typeof m === 'object' && typeof (m as NativeEvent).type === 'string') sink.event(m as NativeEvent);
    });
    try {
      const { id } = await invoke('peer_open', { config: plainConfig(config), events: channel });
      channels.set(id, channel);
      return id;
    } catch (error) {
      channel.close();
      throw error;
    }
  },
  call: (command, ...args) => invoke(command, ...args),
  async send(id, channel, data, binary) {
    await invokeRaw('peer_channel_send', data, { 'x-peer-id': String(id), 'x-peer-channel': String(channel), 'x-peer-binary': binary ? '1' : '0' });
  },
  close(id) {
    channels.get(id)?.close();
    channels.delete(id);
    void invoke('peer_close', { id }).catch(() => undefined);
  },
};
