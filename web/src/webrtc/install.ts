// Installs the page's WebRTC objects where the web engine has none, and only
// inside the program, where the native peer connections are.
import { DataChannel } from './dataChannel';
import { DataChannelEvent, IceCandidate, PeerConnectionIceEvent, SessionDescription, TrackEvent } from './events';
import { bridgePeerPort, type PeerPort } from './nativePeer';
import { PeerConnection, RtpReceiver, RtpSender, RtpTransceiver } from './peerConnection';
import { generatorRoad, type DecodeWorker } from './generatorSink';
import { canvasSink, type SinkFactory } from './videoSink';
import decodeWorkerUrl from './videoDecode.worker.ts?worker&url';

/** The page's decode workers, served by the program like its other assets. */
function pageWorker(): (() => DecodeWorker) | null {
  if (typeof Worker !== 'function') return null;
  return () => new Worker(decodeWorkerUrl) as unknown as DecodeWorker;
}

export function installWebRtc(
  scope: Record<string, unknown> = globalThis as unknown as Record<string, unknown>,
  port: PeerPort = bridgePeerPort,
  video: { sink: SinkFactory; prepare?: (count: number) => Promise<unknown> } = generatorRoad(pageWorker(), canvasSink),
): boolean {
  if (typeof scope.RTCPeerConnection === 'function') return false;
  const { sink, prepare } = video;
  class RTCPeerConnection extends PeerConnection {
    constructor(config?: RTCConfiguration) {
      super(config, { port, sink, prepare });
    }
  }
  const names: Record<string, unknown> = {
    RTCPeerConnection,
    RTCDataChannel: DataChannel,
    RTCSessionDescription: SessionDescription,
    RTCIceCandidate: IceCandidate,
    RTCRtpReceiver: RtpReceiver,
    RTCRtpSender: RtpSender,
    RTCRtpTransceiver: RtpTransceiver,
    RTCPeerConnectionIceEvent: PeerConnectionIceEvent,
    RTCTrackEvent: TrackEvent,
    RTCDataChannelEvent: DataChannelEvent,
  };
  for (const [name, value] of Object.entries(names)) if (typeof scope[name] !== 'function') Object.defineProperty(scope, name, { value, configurable: true, writable: true });
  return true;
}
