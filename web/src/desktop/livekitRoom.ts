// The one adapter between the room seam and the LiveKit web client. Nothing
// else in the page imports the client; this module is loaded only when a
// viewer really joins a room, so the page's first load does not carry it.
import { Room, RoomEvent, Track, type RemoteParticipant, type RemoteTrack, type RemoteTrackPublication } from 'livekit-client';

import type { OutgoingByteStream, ParticipantPort, PublicationPort, RoomHandlers, RoomOptions, RoomPort, SendOptions, TrackPort } from './roomPort';

const tracks = new WeakMap<RemoteTrack, TrackPort>();

function trackPort(track: RemoteTrack): TrackPort {
  let port = tracks.get(track);
  if (!port)
    tracks.set(
      track,
      (port = {
        sid: track.sid ?? '',
        kind: track.kind === Track.Kind.Video ? 'video' : 'audio',
        attach: (element) => void track.attach(element),
        detach: (element) => void track.detach(element),
        stats: () => track.getRTCStatsReport(),
      }),
    );
  return port;
}

function publicationPort(pub: RemoteTrackPublication): PublicationPort {
  return {
    trackSid: pub.trackSid,
    trackName: pub.trackName,
    kind: pub.kind === Track.Kind.Video ? 'video' : 'audio',
    mimeType: pub.mimeType || undefined,
    track: pub.track ? trackPort(pub.track) : undefined,
  };
}

function participantPort(p: RemoteParticipant): ParticipantPort {
  return { identity: p.identity, publications: () => [...p.trackPublications.values()].map(publicationPort) };
}

export function createLiveKitRoom(options: RoomOptions): RoomPort {
  const room = new Room({ adaptiveStream: options.adaptiveStream, dynacast: options.dynacast });
  return {
    connect: (url, token) => room.connect(url, token),
    disconnect: () => room.disconnect(),
    get connected() {
      return room.state === 'connected';
    },
    remoteParticipants: () => [...room.remoteParticipants.values()].map(participantPort),
    on(h: RoomHandlers) {
      const pairs: [RoomEvent, (...args: never[]) => void][] = [
        [RoomEvent.TrackSubscribed, (t: RemoteTrack, pub: RemoteTrackPublication, p: RemoteParticipant) => h.trackSubscribed(trackPort(t), publicationPort(pub), participantPort(p))],
        [RoomEvent.TrackSubscriptionFailed, (sid: string, p: RemoteParticipant) => h.trackSubscriptionFailed(sid, participantPort(p), p.trackPublications.get(sid)?.mimeType || undefined)],
        [RoomEvent.TrackUnsubscribed, (t: RemoteTrack, pub: RemoteTrackPublication, p: RemoteParticipant) => h.trackUnsubscribed(trackPort(t), publicationPort(pub), participantPort(p))],
        [RoomEvent.ParticipantConnected, (p: RemoteParticipant) => h.participantConnected(participantPort(p))],
        [RoomEvent.ParticipantDisconnected, (p: RemoteParticipant) => h.participantDisconnected(participantPort(p))],
        [RoomEvent.Reconnecting, () => h.reconnecting()],
        [RoomEvent.Reconnected, () => h.reconnected()],
        [RoomEvent.Disconnected, () => h.disconnected()],
        [RoomEvent.DataReceived, (payload: Uint8Array, p?: RemoteParticipant) => h.data(payload, p ? participantPort(p) : undefined)],
      ];
      for (const [event, fn] of pairs) room.on(event, fn as never);
      return () => {
        for (const [event, fn] of pairs) room.off(event, fn as never);
      };
    },
    publishData: (payload, o: SendOptions) =>
      room.localParticipant.publishData(payload as Uint8Array<ArrayBuffer>, { reliable: o.reliable, ...(o.to ? { destinationIdentities: [...o.to] } : {}) }),
    registerByteStreamHandler(topic, handler) {
      room.registerByteStreamHandler(topic, (reader, from) =>
        handler(
          {
            info: { id: reader.info.id, name: reader.info.name, size: reader.info.size, attributes: reader.info.attributes ?? {} },
            chunks: () => reader,
          },
          from.identity,
        ),
      );
    },
    unregisterByteStreamHandler: (topic) => room.unregisterByteStreamHandler(topic),
    async streamBytes(topic, o): Promise<OutgoingByteStream> {
      const writer = await room.localParticipant.streamBytes({ topic, name: o.name, totalSize: o.size, destinationIdentities: [...o.to], attributes: o.attributes });
      return { write: (chunk) => writer.write(chunk), close: () => writer.close() };
    },
  };
}
