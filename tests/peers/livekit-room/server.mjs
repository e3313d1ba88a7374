// A fake LiveKit room server for one viewer at a time, on 127.0.0.1. It speaks
// the room service's signalling as the LiveKit web client expects it of a
// server without the single-connection path: the client's `/rtc/v1` is
// refused (and its validate answers 404), so the client takes `/rtc` with two
// transports. The server joins the viewer with the desktop's publisher
// already in the room, offers the subscriber transport (the publisher's
// screen track and the server's `_reliable` and `_lossy` data channels),
// answers the publisher transport the client offers when it first sends
// data, trickles both ways, and answers pings. Its WebRTC is werift's; its
// own ICE candidates are on 127.0.0.1 only.
//
//   const room = await startRoomServer({ token, codec: 'vp8', colour: '3080c0' });
//   room.url                      the address to give the client (ws:// or, with tls, wss://)
//   room.received                 what reached the publisher: {topic, to, json, text}
//   room.streams                  byte streams that reached it whole: {topic, name, attributes, to, bytes}
//   room.sendData(json)           a reliable packet from the publisher to the viewer
//   room.drop()                   cuts the signalling and both transports at once
//   room.end()                    the room is gone: a leave now, and for every (re)connect
// With `pattern` (a videotestsrc pattern, "ball" for one that moves) the
// picture is that pattern in place of the solid colour.
// With `files: true` the publisher accepts every file drop and reports it
// delivered once a byte stream has come for each of its files.
// A resume is answered with a leave that asks for a full join: this server
// keeps no session to resume.
//   room.stop()
// Hostile modes: `silent` accepts the WebSocket and never says a word;
// `garbage` answers the join with bytes that are no signal response.
import { closeLeftoverSockets } from './sockets.mjs';
import { createServer as createHttp } from 'node:http';
import { createServer as createHttps } from 'node:https';
import { readFileSync } from 'node:fs';

import {
  DataPacket,
  DataPacket_Kind,
  DisconnectReason,
  JoinResponse,
  LeaveRequest,
  LeaveRequest_Action,
  ParticipantInfo,
  ParticipantInfo_State,
  ParticipantPermission,
  Pong,
  Room,
  ServerInfo,
  SessionDescription,
  SignalRequest,
  SignalResponse,
  SignalTarget,
  TrackInfo,
  TrackSource,
  TrackType,
  TrickleRequest,
  UserPacket,
} from '@livekit/protocol';
import { MediaStream, MediaStreamTrack, RTCPeerConnection } from 'werift';
import { WebSocketServer } from 'ws';

import { startPicture } from './media.mjs';

export const PUBLISHER = { sid: 'PA_desktop', identity: 'agent-desktop' };
export const VIEWER = { sid: 'PA_viewer', identity: 'viewer' };
export const TRACK = { sid: 'TR_desktop', name: 'screen' };

const LOOPBACK = '127.0.0.1';

// Only our loopback candidates leave this server.
const onLoopback = (line) => !/^a=candidate:/.test(line) || line.split(' ')[4] === LOOPBACK;
const loopbackSdp = (sdp) => sdp.split('\r\n').filter(onLoopback).join('\r\n');

function peer(picture) {
  return new RTCPeerConnection({
    codecs: { video: [picture.codecParams()] },
    iceUseIpv4: true,
    iceUseIpv6: false,
    iceAdditionalHostAddresses: [LOOPBACK],
  });
}

const encoder = new TextEncoder();
const decoder = new TextDecoder();

class Session {
  constructor(server, ws) {
    this.server = server;
    this.ws = ws;
    this.subscriber = null;
    this.publisher = null;
    this.channels = new Map();
    this.sequence = 0;
    this.offerId = 0;
    this.closed = false;
    this.pendingPublisherCandidates = [];
    this.streams = new Map();
    this.drops = new Map();
  }

  send(message) {
    if (this.closed) return;
    this.ws.send(new SignalResponse({ message }).toBinary());
  }

  async join() {
    const { picture, options } = this.server;
    const info = (p, extra) =>
      new ParticipantInfo({
        sid: p.sid,
        identity: p.identity,
        name: p.identity,
        state: ParticipantInfo_State.ACTIVE,
        joinedAt: BigInt(Math.floor(Date.now() / 1000)),
        version: 1,
        permission: new ParticipantPermission({ canSubscribe: true, canPublish: true, canPublishData: true }),
        ...extra,
      });
    const track = new TrackInfo({
      sid: TRACK.sid,
      type: TrackType.VIDEO,
      name: TRACK.name,
      source: TrackSource.SCREEN_SHARE,
      mimeType: picture.mimeType,
      width: options.width,
      height: options.height,
    });
    this.send({
      case: 'join',
      value: new JoinResponse({
        room: new Room({ sid: 'RM_desktop', name: 'desktop' }),
        participant: info(VIEWER),
        otherParticipants: [info(PUBLISHER, { tracks: [track], isPublisher: true })],
        serverVersion: '1.8.0',
        serverInfo: new ServerInfo({ version: '1.8.0', protocol: 15 }),
        subscriberPrimary: true,
        pingTimeout: 15,
        pingInterval: 5,
      }),
    });
    await this.offerSubscriber();
  }

  async offerSubscriber() {
    const { picture } = this.server;
    const pc = (this.subscriber = peer(picture));
    for (const [label, init] of [
      ['_reliable', { ordered: true }],
      ['_lossy', { ordered: false, maxRetransmits: 0 }],
    ]) {
      const channel = pc.createDataChannel(label, init);
      channel.onopen = () => {
        this.channels.set(label, channel);
        if (label === '_reliable') this.server.events.push('data channel open');
        if (label === '_reliable' && this.server.options.greeting) this.sendData(this.server.options.greeting);
      };
    }
    const track = new MediaStreamTrack({ kind: 'video' });
    const transceiver = pc.addTransceiver(track, { direction: 'sendonly' });
    transceiver.sender.trackId = TRACK.sid;
    transceiver.sender.setStreams([new MediaStream({ id: `${PUBLISHER.sid}|${TRACK.sid}` })]);
    picture.sinks.add(track);
    this.track = track;
    pc.onIceCandidate.subscribe((c) => this.trickle(c, SignalTarget.SUBSCRIBER));
    pc.connectionStateChange.subscribe((state) => this.server.events.push(`subscriber ${state}`));
    await pc.setLocalDescription(await pc.createOffer());
    this.send({
      case: 'offer',
      value: new SessionDescription({ type: 'offer', sdp: loopbackSdp(pc.localDescription.sdp), id: ++this.offerId }),
    });
  }

  trickle(candidate, target) {
    if (!candidate || !onLoopback(`a=${candidate.candidate}`)) return;
    const init = { candidate: candidate.candidate, sdpMid: candidate.sdpMid ?? '0', sdpMLineIndex: candidate.sdpMLineIndex ?? 0 };
    this.send({ case: 'trickle', value: new TrickleRequest({ candidateInit: JSON.stringify(init), target }) });
  }

  async onRequest(req) {
    const { case: kind, value } = req.message;
    switch (kind) {
      case 'answer':
        await this.subscriber?.setRemoteDescription({ type: 'answer', sdp: value.sdp });
        return;
      case 'offer':
        return this.answerPublisher(value);
      case 'trickle': {
        const init = JSON.parse(value.candidateInit);
        if (!init.candidate) return;
        if (value.target === SignalTarget.SUBSCRIBER) await this.subscriber?.addIceCandidate(init);
        else if (this.publisher?.remoteDescription) await this.publisher.addIceCandidate(init);
        else this.pendingPublisherCandidates.push(init);
        return;
      }
      case 'ping':
        this.send({ case: 'pong', value: value });
        return;
      case 'pingReq':
        this.send({ case: 'pongResp', value: new Pong({ lastPingTimestamp: value.timestamp, timestamp: BigInt(Date.now()) }) });
        return;
      case 'leave':
        this.server.events.push('viewer left');
        this.close();
        return;
      default:
        return;
    }
  }

  async answerPublisher(offer) {
    if (!this.publisher) {
      const pc = (this.publisher = peer(this.server.picture));
      pc.onIceCandidate.subscribe((c) => this.trickle(c, SignalTarget.PUBLISHER));
      pc.onDataChannel.subscribe((channel) => channel.onMessage.subscribe((bytes) => this.fromViewer(bytes)));
      pc.connectionStateChange.subscribe((state) => this.server.events.push(`publisher ${state}`));
    }
    const pc = this.publisher;
    await pc.setRemoteDescription({ type: 'offer', sdp: offer.sdp });
    for (const c of this.pendingPublisherCandidates.splice(0)) await pc.addIceCandidate(c);
    await pc.setLocalDescription(await pc.createAnswer());
    this.send({ case: 'answer', value: new SessionDescription({ type: 'answer', sdp: loopbackSdp(pc.localDescription.sdp), id: offer.id }) });
  }

  fromViewer(bytes) {
    let packet;
    try {
      packet = DataPacket.fromBinary(new Uint8Array(bytes));
    } catch {
      this.server.events.push('undecodable packet');
      return;
    }
    const to = [...new Set(packet.destinationIdentities)];
    switch (packet.value?.case) {
      case 'streamHeader': {
        const h = packet.value.value;
        const name = h.contentHeader.case === 'byteHeader' ? h.contentHeader.value.name : '';
        this.streams.set(h.streamId, { topic: h.topic, name, attributes: { ...h.attributes }, to, chunks: [], done: false });
        return;
      }
      case 'streamChunk': {
        this.streams.get(packet.value.value.streamId)?.chunks.push(Buffer.from(packet.value.value.content));
        return;
      }
      case 'streamTrailer': {
        const stream = this.streams.get(packet.value.value.streamId);
        if (!stream) return;
        this.streams.delete(packet.value.value.streamId);
        const { chunks, ...rest } = stream;
        const arrived = { ...rest, bytes: Buffer.concat(chunks) };
        this.server.streams.push(arrived);
        this.fileArrived(arrived);
        return;
      }
      case 'user':
        break;
      default:
        return;
    }
    const user = packet.value.value;
    const text = decoder.decode(user.payload);
    let json = null;
    try {
      json = JSON.parse(text);
    } catch {
      // Kept as text.
    }
    this.server.received.push({ topic: user.topic ?? '', to: [...new Set([...to, ...user.destinationIdentities])], text, json });
    if (json?.kind === 'file_drop_begin') this.fileDropBegun(json);
  }

  // With `files`, the publisher takes every drop: it accepts the drop, and
  // once a byte stream has come for each of its files, says where they went.
  fileDropBegun(begin) {
    if (!this.server.options.files || typeof begin.id !== 'string') return;
    const files = Array.isArray(begin.items) ? begin.items.filter((i) => !i.dir).length : 0;
    this.drops.set(begin.id, files);
    this.sendData({ type: 'file_drop_status', id: begin.id, state: 'accepted' });
    if (files === 0) this.fileArrived({ attributes: { id: begin.id } });
  }

  fileArrived(stream) {
    const id = stream.attributes?.id;
    if (!this.drops.has(id)) return;
    const left = this.drops.get(id) - (stream.bytes ? 1 : 0);
    this.drops.set(id, left);
    if (left > 0) return;
    this.drops.delete(id);
    this.sendData({ type: 'file_drop_status', id, state: 'delivered', target: 'Desktop' });
  }

  sendData(json) {
    const channel = this.channels.get('_reliable');
    if (!channel) return false;
    const payload = encoder.encode(JSON.stringify(json));
    const packet = new DataPacket({
      kind: DataPacket_Kind.RELIABLE,
      participantIdentity: PUBLISHER.identity,
      participantSid: PUBLISHER.sid,
      sequence: ++this.sequence,
      value: { case: 'user', value: new UserPacket({ participantSid: PUBLISHER.sid, participantIdentity: PUBLISHER.identity, payload }) },
    });
    channel.send(Buffer.from(packet.toBinary()));
    return true;
  }

  leave(action) {
    const gone = action === LeaveRequest_Action.DISCONNECT;
    this.send({
      case: 'leave',
      value: new LeaveRequest({ canReconnect: !gone, reason: gone ? DisconnectReason.ROOM_DELETED : DisconnectReason.UNKNOWN_REASON, action }),
    });
  }

  // Resolves once both transports have let go of their sockets.
  close() {
    if (this.closed) return this.closing;
    this.closed = true;
    if (this.track) this.server.picture.sinks.delete(this.track);
    this.closing = Promise.all([this.subscriber, this.publisher].map((pc) => pc?.close().catch(() => undefined)));
    this.ws.terminate();
    return this.closing;
  }
}

export async function startRoomServer(options = {}) {
  const o = { token: 'lk-viewer', codec: 'vp8', colour: '3080c0', width: 640, height: 360, fps: 30, mode: 'room', greeting: null, files: false, ...options };
  const picture = o.mode === 'room' ? await startPicture(o) : null;
  const sessions = new Set();
  // Every session ever opened, so stopping waits for all their transports.
  const everySession = new Set();
  const sockets = new Set();
  const state = { ended: false };
  const server = { options: o, picture, events: [], received: [], streams: [], joins: [] };

  const http = o.tls ? createHttps({ cert: readFileSync(o.tls.certPath), key: readFileSync(o.tls.keyPath) }) : createHttp();
  http.on('connection', (s) => {
    sockets.add(s);
    s.once('close', () => sockets.delete(s));
  });
  const refuse = (socket, status, text) => {
    socket.end(`HTTP/1.1 ${status} ${text}\r\ncontent-type: text/plain\r\ncontent-length: ${text.length}\r\nconnection: close\r\n\r\n${text}`);
  };
  // What the client asks when its WebSocket is refused.
  http.on('request', (req, res) => {
    const url = new URL(req.url, 'http://x');
    server.events.push(`${req.method} ${url.pathname}`);
    res.setHeader('access-control-allow-origin', '*');
    if (url.pathname.endsWith('/rtc/v1/validate')) {
      res.writeHead(404).end('not found');
    } else if (url.pathname.endsWith('/rtc/validate')) {
      const ok = url.searchParams.get('access_token') === o.token;
      res.writeHead(ok ? 200 : 401).end(ok ? 'success' : 'invalid token');
    } else {
      res.writeHead(404).end('not found');
    }
  });

  const wss = new WebSocketServer({ noServer: true });
  http.on('upgrade', (req, socket, head) => {
    const url = new URL(req.url, 'http://x');
    server.events.push(`upgrade ${url.pathname}`);
    if (!url.pathname.endsWith('/rtc')) return refuse(socket, 404, 'not found');
    if (url.searchParams.get('access_token') !== o.token) return refuse(socket, 401, 'invalid token');
    server.joins.push({ reconnect: url.searchParams.get('reconnect') === '1', sdk: url.searchParams.get('sdk'), protocol: url.searchParams.get('protocol') });
    wss.handleUpgrade(req, socket, head, (ws) => {
      if (o.mode === 'silent') return;
      // A byte of field 1 with wire type 7, which no protobuf reader accepts.
      if (o.mode === 'garbage') return ws.send(Buffer.from([0x0f, 0xff, 0xfe, 0x00, 0x13]));
      const session = new Session(server, ws);
      if (state.ended) {
        session.leave(LeaveRequest_Action.DISCONNECT);
        return;
      }
      // This server keeps no session to resume: it asks for a full join.
      if (url.searchParams.get('reconnect') === '1') {
        session.leave(LeaveRequest_Action.RECONNECT);
        return;
      }
      sessions.add(session);
      everySession.add(session);
      ws.on('message', (data) => {
        let req;
        try {
          req = SignalRequest.fromBinary(new Uint8Array(data));
        } catch {
          server.events.push('undecodable request');
          return;
        }
        session.onRequest(req).catch((error) => server.events.push(`request failed: ${error.message}`));
      });
      ws.on('close', () => {
        sessions.delete(session);
        session.close();
      });
      session.join().catch((error) => server.events.push(`join failed: ${error.message}`));
    });
  });
  await new Promise((resolve) => http.listen(0, LOOPBACK, resolve));
  const port = http.address().port;

  return {
    url: `${o.tls ? 'wss' : 'ws'}://${LOOPBACK}:${port}`,
    events: server.events,
    received: server.received,
    streams: server.streams,
    joins: server.joins,
    get sessions() {
      return sessions.size;
    },
    sendData(json) {
      let sent = false;
      for (const s of sessions) sent = s.sendData(json) || sent;
      return sent;
    },
    drop() {
      for (const s of sessions) s.close();
      sessions.clear();
    },
    end() {
      state.ended = true;
      for (const s of sessions) s.leave(LeaveRequest_Action.DISCONNECT);
    },
    async stop() {
      await Promise.all([...everySession].map((s) => s.close()));
      wss.close();
      for (const s of sockets) s.destroy();
      await new Promise((resolve) => http.close(resolve));
      await picture?.stop();
    },
  };
}

export { closeLeftoverSockets };
