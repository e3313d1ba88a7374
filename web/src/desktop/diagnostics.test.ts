// The diagnostic records on their own: which codec a record names, and when
// records are sent at all. The records an attempt sends through the viewer
// are in the viewer's tests.
import { describe, expect, it } from 'vitest';

import { DiagnosticRecords, readStats } from './diagnostics';
import type { TrackPort } from './roomPort';

function statsTrack(report: Map<string, Record<string, unknown>> | null): TrackPort {
  return {
    sid: 'TR_1',
    kind: 'video',
    attach: () => undefined,
    detach: () => undefined,
    ...(report ? { stats: async () => report as unknown as RTCStatsReport } : {}),
  };
}

const INBOUND_H265 = new Map<string, Record<string, unknown>>([
  ['i', { id: 'i', type: 'inbound-rtp', kind: 'video', codecId: 'c' }],
  ['c', { id: 'c', type: 'codec', mimeType: 'video/H265' }],
]);

function records(track: TrackPort | null, mime: string) {
  const sent: Record<string, unknown>[] = [];
  const r = new DiagnosticRecords({ report: (p) => sent.push(p), attached: () => track, attachedMime: () => mime });
  return { r, sent };
}

describe('diagnostic records', () => {
  it.each([
    ['statistics that name the codec', statsTrack(INBOUND_H265), 'video/AV1', 'video/H265'],
    ['statistics that name none', statsTrack(new Map()), 'video/AV1', 'video/AV1'],
    ['a track without statistics', statsTrack(null), 'video/AV1', 'video/AV1'],
    ['no announced codec either', statsTrack(null), '', undefined],
    ['no track on screen', null, 'video/AV1', undefined],
  ])('with %s names the codec the receiver decodes, else the announced one', async (_name, track, mime, codec) => {
    const { r, sent } = records(track, mime);
    r.begin({ diagnostic_id: 'd1' });
    await r.record('track', {});
    expect(sent).toHaveLength(1);
    expect(sent[0]!.actual_codec).toBe(codec);
  });

  it('sends nothing before a reply names an id, nor once a new attempt clears it; a garbled rate keeps the last', async () => {
    const { r, sent } = records(null, '');
    await r.record('connected', {});
    r.begin({ diagnostic_id: 'd1', codec: 'h264' });
    r.noteRates({ target_bitrate_bps: 1000, pacer_bitrate_bps: 2000 });
    r.noteRates({ target_bitrate_bps: 'fast' });
    await r.record('connected', { token_ms: 3 }, { reason: 'x' });
    r.clear();
    await r.record('sample', {});
    expect(sent).toEqual([{ diagnostic_id: 'd1', phase: 'connected', selected_codec: 'h264', token_ms: 3, reason: 'x', target_bitrate_bps: 1000, pacer_bitrate_bps: 2000 }]);
  });

  it('reads the selected pair and the inbound video stream', () => {
    const report = new Map<string, Record<string, unknown>>([
      ['t', { id: 't', type: 'transport', selectedCandidatePairId: 'p' }],
      ['p', { id: 'p', type: 'candidate-pair', localCandidateId: 'l', remoteCandidateId: 'r', currentRoundTripTime: 0.0234 }],
      ['l', { id: 'l', type: 'local-candidate', protocol: 'udp', candidateType: 'srflx' }],
      ['r', { id: 'r', type: 'remote-candidate', protocol: 'udp', candidateType: 'weird' }],
      ['i', { id: 'i', type: 'inbound-rtp', kind: 'video', codecId: 'c', jitter: 0.0046, packetsReceived: 10.4, packetsLost: -3 }],
      ['c', { id: 'c', type: 'codec', mimeType: 'video/H264' }],
    ]) as unknown as RTCStatsReport;
    expect(readStats(report)).toEqual({
      transport_protocol: 'udp',
      local_candidate_type: 'srflx',
      remote_candidate_type: 'unknown',
      rtt_ms: 23,
      actual_codec: 'video/H264',
      jitter_ms: 5,
      packets_received: 10,
      packets_lost: 0,
    });
  });
});
