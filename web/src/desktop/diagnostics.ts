// The desktop viewer's diagnostic records: what the token reply named for the
// attempt, the bit rates the publisher announced, the attempt's timings and
// the receiver's own statistics, gathered into one record per phase. Nothing
// is recorded without the reply's diagnostic id, so a service that does not
// ask for records gets none.
import { bitrate, type Json } from './controlMessages';
import type { TrackPort } from './roomPort';

/** Milliseconds from the attempt's start to each of its first milestones. */
export type Timings = Partial<Record<'token_ms' | 'participant_ms' | 'connect_ms' | 'track_ms' | 'first_frame_ms', number>>;

export interface DiagnosticsOptions {
  /** Sends one finished record. */
  report(payload: Record<string, unknown>): void;
  /** The track on screen now, whose receiver is asked for its statistics. */
  attached(): TrackPort | null;
  /** The shown track's codec as its publication announced it; read after the statistics came. */
  attachedMime(): string;
}

export class DiagnosticRecords {
  private id = '';
  private codec = '';
  private publisherCount: number | undefined;
  private rates: { target?: number; pacer?: number } = {};

  constructor(private readonly o: DiagnosticsOptions) {}

  /** The codec the token reply chose; empty when it named none. */
  get selectedCodec(): string {
    return this.codec;
  }

  /** A new attempt records nothing until its token reply names its diagnostic id. */
  clear(): void {
    this.id = '';
  }

  /** Takes the record's members the token reply carries. */
  begin(reply: Json): void {
    this.id = typeof reply.diagnostic_id === 'string' ? reply.diagnostic_id : '';
    this.codec = typeof reply.codec === 'string' ? reply.codec : '';
    this.publisherCount = typeof reply.publisher_count === 'number' && Number.isFinite(reply.publisher_count) ? reply.publisher_count : undefined;
  }

  /** The bit rates of a publisher status; a rate it leaves out or garbles keeps the last one. */
  noteRates(m: Json): void {
    this.rates = { target: bitrate(m.target_bitrate_bps) ?? this.rates.target, pacer: bitrate(m.pacer_bitrate_bps) ?? this.rates.pacer };
  }

  /** Builds and sends one record of the attempt; nothing without a diagnostic id. */
  async record(phase: string, timings: Timings, extra: Record<string, unknown> = {}): Promise<void> {
    if (!this.id) return;
    const payload: Record<string, unknown> = { diagnostic_id: this.id, phase };
    if (this.codec) payload.selected_codec = this.codec;
    Object.assign(payload, timings, extra);
    if (this.rates.target !== undefined) payload.target_bitrate_bps = this.rates.target;
    if (this.rates.pacer !== undefined) payload.pacer_bitrate_bps = this.rates.pacer;
    if (this.publisherCount !== undefined) payload.publisher_count = this.publisherCount;
    const track = this.o.attached();
    if (track) {
      let report: RTCStatsReport | undefined;
      try {
        report = await track.stats?.();
      } catch {
        report = undefined;
      }
      Object.assign(payload, readStats(report));
      const mime = this.o.attachedMime();
      if (payload.actual_codec === undefined && mime) payload.actual_codec = mime;
    }
    this.o.report(payload);
  }
}

function num(v: unknown): number | undefined {
  return typeof v === 'number' && Number.isFinite(v) ? v : undefined;
}

const CANDIDATE_TYPES = new Set(['host', 'srflx', 'prflx', 'relay']);

/** The record's statistics members from a receiver's report. */
export function readStats(report: RTCStatsReport | undefined): Record<string, unknown> {
  if (!report) return {};
  const all = [...(report as Map<string, Record<string, unknown>>).values()];
  const out: Record<string, unknown> = {};
  const transport = all.find((s) => s.type === 'transport' && typeof s.selectedCandidatePairId === 'string');
  const pair =
    (transport && all.find((s) => s.id === transport.selectedCandidatePairId)) ??
    all.find((s) => s.type === 'candidate-pair' && (s.selected === true || (s.nominated === true && s.state === 'succeeded')));
  if (pair) {
    const local = all.find((s) => s.id === pair.localCandidateId);
    const remote = all.find((s) => s.id === pair.remoteCandidateId);
    const protocol = (local?.protocol ?? remote?.protocol) as unknown;
    out.transport_protocol = protocol === 'udp' || protocol === 'tcp' ? protocol : 'unknown';
    out.local_candidate_type = CANDIDATE_TYPES.has(String(local?.candidateType)) ? local!.candidateType : 'unknown';
    out.remote_candidate_type = CANDIDATE_TYPES.has(String(remote?.candidateType)) ? remote!.candidateType : 'unknown';
    const rtt = num(pair.currentRoundTripTime);
    if (rtt !== undefined) out.rtt_ms = Math.round(rtt * 1000);
  }
  const inbound = all.find((s) => s.type === 'inbound-rtp' && s.kind === 'video');
  if (inbound) {
    const codec = all.find((s) => s.id === inbound.codecId);
    if (typeof codec?.mimeType === 'string') out.actual_codec = codec.mimeType;
    const jitter = num(inbound.jitter);
    if (jitter !== undefined) out.jitter_ms = Math.round(jitter * 1000);
    const counters: Record<string, string> = {
      packets_received: 'packetsReceived',
      packets_lost: 'packetsLost',
      nack_count: 'nackCount',
      pli_count: 'pliCount',
      frames_decoded: 'framesDecoded',
      frames_dropped: 'framesDropped',
      freeze_count: 'freezeCount',
    };
    for (const [k, v] of Object.entries(counters)) {
      const n = num(inbound[v]);
      if (n !== undefined) out[k] = Math.max(0, Math.round(n));
    }
  }
  return out;
}
