import { describe, expect, it, vi } from 'vitest';

import { fakeInvoke } from '../test/fakeInvoke';
import { DataChannel } from './dataChannel';
import { CHANNEL_DATA, HEAD_BYTES, VIDEO_FRAME, type NativeEvent, type PeerPort, type PeerSink } from './nativePeer';
import { PeerConnection, RtpReceiver } from './peerConnection';
import type { SinkFactory, VideoSink } from './videoSink';
import { eventually } from '../test/eventually';

const REMOTE_OFFER = [
  'v=0',
  'o=- 1 1 IN IP4 127.0.0.1',
  's=-',
  't=0 0',
  'm=video 9 UDP/TLS/RTP/SAVPF 96',
  'a=mid:v0',
  'a=sendonly',
  'a=msid:PA_pub|TR_screen TR_screen',
  'a=rtpmap:96 VP8/90000',
  'm=application 9 UDP/DTLS/SCTP webrtc-datachannel',
  'a=mid:d1',
  '',
].join('\r\n');

class FakePort implements PeerPort {
  sink: PeerSink | null = null;
  calls: { command: string; args: Record<string, unknown> }[] = [];
  sent: { channel: number; text: string; binary: boolean }[] = [];
  closed: number[] = [];
  fail = new Map<string, string>();
  answers: Record<string, unknown> = {
    peer_create_offer: { type: 'offer', sdp: 'v=0\r\nm=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\na=mid:0\r\n' },
    peer_create_answer: { type: 'answer', sdp: REMOTE_OFFER.replace('a=sendonly', 'a=recvonly') },
    peer_create_channel: { channel: 7 },
    peer_stats: {
      'rtp-inbound-stream-stats_1': { type: 'inbound-rtp', id: 'rtp-inbound-stream-stats_1', 'codec-id': 'codec-stats-1', 'packets-received': 120, jitter: 0.004 },
      'codec-stats-1': { type: 'codec', id: 'codec-stats-1', 'payload-type': 96, 'clock-rate': 90000 },
      'transport-stats_1': { type: 'transport', id: 'transport-stats_1', 'selected-candidate-pair-id': 'pair_1' },
    },
  };
  async open(_config: RTCConfiguration | undefined, sink: PeerSink) {
    this.sink = sink;
    return 3;
  }
  call = fakeInvoke((command, args) => {
    this.calls.push({ command, args });
    const failure = this.fail.get(command);
    if (failure) throw failure;
    return this.answers[command] ?? null;
  });
  async send(_id: number, channel: number, data: Uint8Array, binary: boolean) {
    this.sent.push({ channel, text: new TextDecoder().decode(data), binary });
  }
  close(id: number) {
    this.closed.push(id);
  }
  emit(e: NativeEvent) {
    this.sink!.event(e);
  }
  commands() {
    return this.calls.map((c) => c.command);
  }
}

function fakeSink(): { factory: SinkFactory; sinks: { pushed: unknown[]; keyRequests: number; sink: VideoSink }[] } {
  const sinks: { pushed: unknown[]; keyRequests: number; sink: VideoSink }[] = [];
  const factory: SinkFactory = (requestKeyFrame) => {
    const record = { pushed: [] as unknown[], keyRequests: 0, sink: null as unknown as VideoSink };
    record.sink = {
      track: { kind: 'video', id: 'canvas-track', stop: vi.fn() } as unknown as MediaStreamTrack,
      push: (f) => {
        record.pushed.push(f);
        if (!f.key) {
          record.keyRequests++;
          requestKeyFrame();
        }
      },
      counters: () => ({ framesDecoded: record.pushed.length, framesDropped: 0 }),
      close: vi.fn(),
    };
    sinks.push(record);
    return record.sink;
  };
  return { factory, sinks };
}

function makePeer() {
  const port = new FakePort();
  const { factory, sinks } = fakeSink();
  const stream = (id: string, track: MediaStreamTrack) => ({ id, getTracks: () => [track] }) as unknown as MediaStream;
  const pc = new PeerConnection({}, { port, sink: factory, stream });
  return { pc, port, sinks };
}

const tick = () => new Promise((r) => setTimeout(r, 0));

describe('PeerConnection', () => {
  it('answers a remote offer: state changes, the track event with the offer’s stream and track ids, then frames for that m-line', async () => {
    const { pc, port, sinks } = makePeer();
    const states: string[] = [];
    pc.onsignalingstatechange = () => states.push(pc.signalingState);
    const tracks: RTCTrackEvent[] = [];
    pc.ontrack = (e) => tracks.push(e as unknown as RTCTrackEvent);

    await pc.setRemoteDescription({ type: 'offer', sdp: REMOTE_OFFER });
    expect(pc.signalingState).toBe('have-remote-offer');
    expect(tracks).toHaveLength(1);
    expect(tracks[0].streams[0].id).toBe('PA_pub|TR_screen');
    expect(tracks[0].track.id).toBe('TR_screen');
    expect(pc.getTransceivers()[0].mid).toBe('v0');

    const answer = await pc.createAnswer();
    await pc.setLocalDescription(answer);
    expect(states).toEqual(['have-remote-offer', 'stable']);
    expect(pc.currentRemoteDescription?.sdp).toBe(REMOTE_OFFER);
    expect(port.commands()).toEqual(['peer_set_description', 'peer_create_answer', 'peer_set_description']);
    expect(port.calls[0].args).toMatchObject({ id: 3, local: false, type: 'offer' });

    const frame = new Uint8Array(HEAD_BYTES + 3);
    frame.set([VIDEO_FRAME, 1, 0, 0, 0, 0, 0, 0]);
    frame.set([9, 9, 9], HEAD_BYTES);
    port.sink!.bytes(frame);
    expect(sinks[0].pushed).toHaveLength(1);
    expect(sinks[0].pushed[0]).toMatchObject({ codec: 'vp8', key: false, mline: 0 });
    await tick();
    expect(port.calls.at(-1)).toMatchObject({ command: 'peer_request_keyframe', args: { id: 3, mline: 0 } });
  });

  it('adds a receive-only audio section beside video, as the room client does before its first offer', async () => {
    // The platform's track has `kind` and `id` as accessors without setters.
    class PlatformTrack {
      get kind(): string {
        throw new TypeError('not a platform track');
      }
      get id(): string {
        throw new TypeError('not a platform track');
      }
    }
    vi.stubGlobal('MediaStreamTrack', PlatformTrack);
    vi.stubGlobal('MediaStream', class {});
    try {
      const { pc, port } = makePeer();
      const audio = pc.addTransceiver('audio', { direction: 'recvonly' });
      const video = pc.addTransceiver('video', { direction: 'recvonly' });
      expect(audio.receiver.track.kind).toBe('audio');
      expect(audio.receiver.track.id).toMatch(/^[0-9a-f-]{36}$/);
      expect(audio.receiver.track).toBeInstanceOf(PlatformTrack);
      expect(video.receiver.track.kind).toBe('video');
      await tick();
      expect(port.calls.filter((c) => c.command === 'peer_add_transceiver').map((c) => c.args.kind)).toEqual(['audio', 'video']);
    } finally {
      vi.unstubAllGlobals();
    }
  });

  it('refuses operations out of order without asking the native side', async () => {
    const { pc, port } = makePeer();
    await expect(pc.createAnswer()).rejects.toMatchObject({ name: 'InvalidStateError' });
    await expect(pc.setRemoteDescription({ type: 'answer', sdp: REMOTE_OFFER })).rejects.toMatchObject({ name: 'InvalidStateError' });
    await expect(pc.addIceCandidate({ candidate: 'candidate:1 1 udp 1 127.0.0.1 9 typ host', sdpMLineIndex: 0 })).rejects.toMatchObject({ name: 'InvalidStateError' });
    await expect(pc.setRemoteDescription({ type: 'rollback' })).rejects.toMatchObject({ name: 'NotSupportedError' });
    expect(() => pc.addTrack()).toThrow(/sends no media/);
    expect(() => pc.addTransceiver('video', { direction: 'sendonly' })).toThrow(/sends no media/);
    expect(port.calls).toEqual([]);
  });

  it('turns a native refusal (garbage SDP) into an OperationError with the native text', async () => {
    const { pc, port } = makePeer();
    port.fail.set('peer_set_description', 'session description does not start with "v=0"');
    await expect(pc.setRemoteDescription({ type: 'offer', sdp: 'garbage' })).rejects.toMatchObject({
      name: 'OperationError',
      message: 'session description does not start with "v=0"',
    });
    expect(pc.signalingState).toBe('stable');
    // The chain goes on after a failure.
    port.fail.clear();
    await pc.setRemoteDescription({ type: 'offer', sdp: REMOTE_OFFER });
    expect(pc.signalingState).toBe('have-remote-offer');
  });

  it('trickles candidates both ways: local ones carry the mid of their m-line, remote ones are found by mid', async () => {
    const { pc, port } = makePeer();
    await pc.setRemoteDescription({ type: 'offer', sdp: REMOTE_OFFER });
    await pc.setLocalDescription(await pc.createAnswer());
    const seen: (RTCIceCandidate | null)[] = [];
    pc.onicecandidate = (e) => seen.push(e.candidate as unknown as RTCIceCandidate | null);
    port.emit({ type: 'ice-candidate', mline: 1, candidate: 'candidate:1 1 UDP 2015 127.0.0.1 5000 typ host' });
    port.emit({ type: 'ice-gathering-state', state: 'complete' });
    expect(seen[0]).toMatchObject({ sdpMid: 'd1', sdpMLineIndex: 1, address: '127.0.0.1', port: 5000, type: 'host', protocol: 'udp' });
    expect(seen[1]).toBeNull();
    expect(pc.iceGatheringState).toBe('complete');

    await pc.addIceCandidate({ candidate: 'candidate:2 1 UDP 1 127.0.0.1 6000 typ host', sdpMid: 'd1' });
    expect(port.calls.at(-1)).toMatchObject({ command: 'peer_add_candidate', args: { mline: 1 } });
    await pc.addIceCandidate({ candidate: '', sdpMid: 'd1' });
    expect(port.calls.at(-1)?.command).toBe('peer_add_candidate');
    await expect(pc.addIceCandidate({ candidate: 'candidate:3 1 UDP 1 127.0.0.1 7 typ host', sdpMid: 'nope' })).rejects.toMatchObject({ name: 'OperationError' });
  });

  it('follows the native connection states with one event per change', async () => {
    const { pc, port } = makePeer();
    await tick();
    const seen: string[] = [];
    pc.onconnectionstatechange = () => seen.push(`pc:${pc.connectionState}`);
    pc.oniceconnectionstatechange = () => seen.push(`ice:${pc.iceConnectionState}`);
    for (const state of ['connecting', 'connected', 'connected']) port.emit({ type: 'connection-state', state });
    port.emit({ type: 'ice-connection-state', state: 'checking' });
    expect(seen).toEqual(['pc:connecting', 'pc:connected', 'ice:checking']);
    pc.close();
    expect(pc.connectionState).toBe('closed');
    expect(port.closed).toEqual([3]);
    port.emit({ type: 'connection-state', state: 'failed' });
    expect(pc.connectionState).toBe('closed');
    await expect(pc.createOffer()).rejects.toMatchObject({ name: 'InvalidStateError' });
  });

  it('opens a local data channel before the offer and sends and receives through it in order', async () => {
    const { pc, port } = makePeer();
    const negotiation = vi.fn();
    pc.onnegotiationneeded = negotiation;
    const channel = pc.createDataChannel('_reliable', { ordered: true });
    expect(channel.readyState).toBe('connecting');
    expect(() => channel.send('early')).toThrow(/connecting/);
    await pc.createOffer();
    expect(port.commands()).toEqual(['peer_create_channel', 'peer_create_offer']);
    expect(negotiation).toHaveBeenCalledTimes(1);

    const opened = vi.fn();
    channel.onopen = opened;
    port.emit({ type: 'channel-open', channel: 7, id: 1 });
    expect(opened).toHaveBeenCalled();
    expect(channel.id).toBe(1);

    const low = vi.fn();
    channel.onbufferedamountlow = low;
    channel.send('one');
    channel.send(new Uint8Array([0x74, 0x77, 0x6f]));
    expect(channel.bufferedAmount).toBe(6);
    await eventually(() => expect(port.sent).toHaveLength(2));
    expect(port.sent).toEqual([
      { channel: 7, text: 'one', binary: false },
      { channel: 7, text: 'two', binary: true },
    ]);
    await eventually(() => expect(channel.bufferedAmount).toBe(0));
    expect(low).toHaveBeenCalledTimes(1);

    const messages: unknown[] = [];
    channel.onmessage = (e) => messages.push(e.data);
    const bytes = new Uint8Array(HEAD_BYTES + 2);
    bytes.set([CHANNEL_DATA, 0, 0, 0, 0, 0, 0, 7]);
    bytes.set([1, 2], HEAD_BYTES);
    port.sink!.bytes(bytes);
    port.emit({ type: 'channel-text', channel: 7, text: 'hi' });
    expect(new Uint8Array(messages[0] as ArrayBuffer)).toEqual(new Uint8Array([1, 2]));
    expect(messages[1]).toBe('hi');

    port.emit({ type: 'channel-close', channel: 7 });
    expect(channel.readyState).toBe('closed');
  });

  it('hands a channel the remote side opened to ondatachannel', async () => {
    const { pc, port } = makePeer();
    await tick();
    const got: DataChannel[] = [];
    pc.ondatachannel = (e) => got.push(e.channel as DataChannel);
    port.emit({ type: 'data-channel', channel: 4, label: 'chat', ordered: true, protocol: '', negotiated: false, id: 2, maxRetransmits: 0 });
    port.emit({ type: 'channel-open', channel: 4, id: 2 });
    expect(got[0]).toMatchObject({ label: 'chat', readyState: 'open', maxRetransmits: 0, id: 2 });
  });

  it('reads the native statistics into the reports the viewer reads, with the decoder’s counters', async () => {
    const { pc } = makePeer();
    await pc.setRemoteDescription({ type: 'offer', sdp: REMOTE_OFFER });
    const report = (await pc.getStats()) as unknown as Map<string, Record<string, unknown>>;
    const inbound = report.get('rtp-inbound-stream-stats_1')!;
    expect(inbound).toMatchObject({ type: 'inbound-rtp', kind: 'video', codecId: 'codec-stats-1', packetsReceived: 120, framesDecoded: 0 });
    expect(report.get('codec-stats-1')).toMatchObject({ mimeType: 'video/VP8', payloadType: 96 });
    expect(report.get('transport-stats_1')).toMatchObject({ selectedCandidatePairId: 'pair_1' });
  });

  it('advertises only the codecs the native side can depayload', () => {
    const caps = RtpReceiver.getCapabilities('video')!;
    expect(caps.codecs.map((c) => c.mimeType)).toEqual(['video/VP8', 'video/H264']);
  });
});
