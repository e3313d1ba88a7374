// The room live records for the whole page, with the timers that expire
// captions and bidding rounds and the loads of the open room.
import type { Invoke } from '../bridge';
import { coalescedBy } from '../lib/coalesce';
import { reportUiSignal } from '../signals';
import {
  applyCancelableRefresh,
  applyRoomLoad,
  biddingLifetime,
  CAPTION_LIFETIME_MS,
  cancelableSupportOf,
  reduceRoomEvent,
  turnKey,
  type Json,
  type RoomLiveMap,
  type RoomLiveRecord,
} from './roomLive';

export interface RoomStoreHost {
  invoke: Invoke;
  now(): number;
  /** A live room message counts as unread in a room that is not open. */
  bumpRoomUnread(roomId: string): void;
  /** The room list entry with this id, changed in place. */
  patchRoomEntry(roomId: string, patch: (entry: Json) => Json): void;
  loadRooms(): void;
  /** The transcript views listen for room messages and transcript events. */
  transcript(frame: Json): void;
  changed(map: RoomLiveMap): void;
}

export class RoomStore {
  private map: RoomLiveMap = new Map();
  private cancelableSupport: boolean | null = null;
  private readonly recall = new Map<string, unknown[]>();
  private readonly timers = new Set<ReturnType<typeof setTimeout>>();

  constructor(private readonly host: RoomStoreHost) {}

  get state(): RoomLiveMap {
    return this.map;
  }

  private set(map: RoomLiveMap): void {
    if (map === this.map) return;
    this.map = map;
    this.host.changed(map);
  }

  private update(roomId: string, change: (r: RoomLiveRecord) => RoomLiveRecord): void {
    const r = this.map.get(roomId);
    if (!r) return;
    const next = change(r);
    if (next !== r) this.set(new Map(this.map).set(roomId, next));
  }

  private later(ms: number, run: () => void): void {
    const t = setTimeout(() => {
      this.timers.delete(t);
      run();
    }, ms);
    this.timers.add(t);
  }

  /** One frame whose type begins with "room.". */
  apply(frame: Json, openRoom: string | null): void {
    const { map, effects } = reduceRoomEvent(this.map, frame, {
      openRoom,
      now: this.host.now(),
      cancelableSupport: this.cancelableSupport,
      recall: this.recall,
    });
    if (effects.transcript) this.host.transcript(effects.transcript);
    this.set(map);
    if (effects.unreadRoom) this.host.bumpRoomUnread(effects.unreadRoom);
    if (effects.caption) {
      const { roomId, key, revision } = effects.caption;
      this.later(CAPTION_LIFETIME_MS, () =>
        this.update(roomId, (r) => {
          if (r.captions?.get(key)?.revision !== revision) return r;
          const captions = new Map(r.captions);
          captions.delete(key);
          return { ...r, captions };
        }),
      );
    }
    if (effects.bidding) {
      const { roomId, bidding } = effects.bidding;
      this.later(biddingLifetime(bidding), () => this.update(roomId, (r) => (r.bidding === bidding ? { ...r, bidding: null } : r)));
    }
    if (effects.refreshCancelable) void this.refreshCancelable(effects.refreshCancelable);
    if (effects.roomListPatch) this.host.patchRoomEntry(effects.roomListPatch.roomId, effects.roomListPatch.patch);
    if (effects.loadRooms) this.host.loadRooms();
  }

  private noteSupport(answer: unknown): void {
    const support = cancelableSupportOf(answer);
    if (support !== null) this.cancelableSupport = support;
  }

  /**
   * Reloads a room with `get_room`; any failure leaves its record as it was.
   * Loads of one room (and one kind) coalesce, so reconnect frames in a burst
   * cost two reads.
   */
  loadOpenRoom(roomId: string, reconnect: boolean): Promise<void> {
    return this.roomLoads(`${reconnect ? 'reconnect' : 'open'}:${roomId}`);
  }

  private readonly roomLoads = coalescedBy(async (load: string): Promise<void> => {
    const reconnect = load.startsWith('reconnect:');
    const roomId = load.slice(load.indexOf(':') + 1);
    let answer: unknown;
    try {
      answer = await this.host.invoke('get_room', { roomId });
    } catch {
      return;
    }
    this.noteSupport(answer);
    this.set(new Map(this.map).set(roomId, applyRoomLoad(this.map.get(roomId), answer, reconnect)));
  });

  // Every turn start in the open room asks; a burst of them costs two reads.
  private readonly refreshCancelable = coalescedBy(async (roomId: string): Promise<void> => {
    let answer: unknown;
    try {
      answer = await this.host.invoke('get_room', { roomId });
    } catch {
      return;
    }
    this.noteSupport(answer);
    this.update(roomId, (r) => applyCancelableRefresh(r, answer));
  });

  /** The room view's operations on its own record. */
  clear(roomId: string): void {
    if (!this.map.has(roomId)) return;
    const next = new Map(this.map);
    next.delete(roomId);
    this.set(next);
  }

  drainFinals(roomId: string, count: number): void {
    this.update(roomId, (r) => (r.finals.length === 0 ? r : { ...r, finals: r.finals.slice(count) }));
  }

  setStopping(roomId: string, key: string, stopping: boolean): void {
    this.update(roomId, (r) => {
      const held = r.live.get(key);
      if (!held || !!held.stopping === stopping) return r;
      const turn = { ...held, stopping };
      const speaker = r.speaker && `${r.speaker.turnSeq}:${r.speaker.speakerId}` === key ? turn : r.speaker;
      return { ...r, live: new Map(r.live).set(key, turn), speaker };
    });
  }

  /**
   * Asks the coordinator to stop a live turn. The turn shows as stopping at
   * once; the coordinator's events end it. A refusal takes the mark back off
   * and is passed on for the view to show.
   */
  async stop(roomId: string, turnSeq: number, speakerId: string): Promise<void> {
    const key = turnKey(turnSeq, speakerId);
    this.setStopping(roomId, key, true);
    try {
      await this.host.invoke('cancel_room_turn', { roomId, turnSeq, speakerId });
    } catch (failure) {
      this.setStopping(roomId, key, false);
      reportUiSignal('client.room.stop_failed', 'error');
      throw failure;
    }
  }

  dispose(): void {
    for (const t of this.timers) clearTimeout(t);
    this.timers.clear();
  }
}
