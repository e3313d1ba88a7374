// Installs the page's WebRTC objects where the web engine has none, and only
// inside the program, where the native peer connections are.
import { DataChannel } from './dataChannel';
import { DataChannelEvent, IceCandidate, PeerConnectionIceEvent, SessionDescription, TrackEvent } from './events';
import { bridgePeerPort, type PeerPort } from './nativePeer';
import { PeerConnection, RtpReceiver, RtpSender, RtpTransceiver } from './peerConnection';
import { canvasSink, type SinkFactory } from './videoSink';

export function installWebRtc(scope: Record<string, unknown> = globalThis as unknown as Record<string, unknown>, port: PeerPort = bridgePeerPort, sink: SinkFactory = canvasSink): boolean {
  if (typeof scope.RTCPeerConnection === 'function') return false;
  class RTCPeerConnection extends PeerConnection {
    constructor(config?: RTCConfiguration) {
      super(config, { port, sink });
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
  for (const [name, value] of Object.entries(names))
    if (typeof scope[name] !== 'function') Object.defineProperty(scope, name, { value, configurable: true, writable: true });
  return true;
}
