// The room's one test picture: a gst-launch pipeline encodes a solid colour,
// or with `pattern` one of videotestsrc's patterns ("ball" moves), (VP8 or H.264, a key frame every second so a late viewer starts within
// one) and sends its RTP to a UDP socket of ours on 127.0.0.1; every
// subscriber's track gets each packet as it comes.
import { spawn } from 'node:child_process';
import { createSocket } from 'node:dgram';

import { RTCRtpCodecParameters } from 'werift';

const FEEDBACK = [{ type: 'nack' }, { type: 'nack', parameter: 'pli' }, { type: 'goog-remb' }];

export const CODECS = {
  vp8: {
    mimeType: 'video/VP8',
    params: () => new RTCRtpCodecParameters({ mimeType: 'video/VP8', clockRate: 90000, payloadType: 96, rtcpFeedback: FEEDBACK }),
    encoder: 'vp8enc deadline=1 keyframe-max-dist=30 target-bitrate=1500000 ! rtpvp8pay pt=96 mtu=1200',
  },
  h264: {
    mimeType: 'video/H264',
    params: () =>
      new RTCRtpCodecParameters({
        mimeType: 'video/H264',
        clockRate: 90000,
        payloadType: 102,
        parameters: 'level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42e01f',
        rtcpFeedback: FEEDBACK,
      }),
    encoder:
      'openh264enc complexity=low rate-control=off gop-size=30 ! h264parse ! video/x-h264,stream-format=byte-stream,alignment=au ! ' +
      'rtph264pay config-interval=-1 aggregate-mode=zero-latency pt=102 mtu=1200',
  },
};

// Starts the picture; `sinks` is the live set of tracks to feed.
export async function startPicture({ codec, colour, pattern, width, height, fps }) {
  const spec = CODECS[codec];
  if (!spec) throw new Error(`no such codec ${codec}`);
  const sinks = new Set();
  const socket = createSocket('udp4');
  socket.on('message', (packet) => {
    for (const track of sinks) track.writeRtp(packet);
  });
  await new Promise((resolve) => socket.bind(0, '127.0.0.1', resolve));
  const source = pattern ? `pattern=${pattern}` : `pattern=solid-color foreground-color=0xff${colour}`;
  const pipeline =
    `videotestsrc is-live=true ${source} ! ` +
    `video/x-raw,width=${width},height=${height},framerate=${fps}/1 ! videoconvert ! ${spec.encoder} ! ` +
    `udpsink host=127.0.0.1 port=${socket.address().port} sync=false`;
  const gst = spawn('gst-launch-1.0', ['-q', ...pipeline.split(' ')], { stdio: ['ignore', 'ignore', 'inherit'] });
  const exited = new Promise((resolve) => gst.once('exit', resolve));
  return {
    mimeType: spec.mimeType,
    codecParams: spec.params,
    sinks,
    async stop() {
      gst.kill('SIGTERM');
      await exited;
      socket.close();
    },
  };
}
