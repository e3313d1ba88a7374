// RTCDataChannel over a native data channel. Sends go out one at a time, in
// order, so no message overtakes an earlier one; `bufferedAmount` counts the
// bytes the native side has not yet taken.
import { defineHandlers, domError } from './events';

export interface ChannelLink {
  /** Resolves with the native channel's key once it exists. */
  key: Promise<number>;
  send(key: number, data: Uint8Array, binary: boolean): Promise<void>;
  close(key: number): void;
}

const encoder = new TextEncoder();
const decoder = new TextDecoder();

export class DataChannel extends EventTarget {
  readonly label: string;
  readonly ordered: boolean;
  readonly maxRetransmits: number | null;
  readonly maxPacketLifeTime: number | null;
  readonly protocol: string;
  readonly negotiated: boolean;
  readonly priority: RTCPriorityType = 'low';
  id: number | null;
  readyState: RTCDataChannelState = 'connecting';
  bufferedAmount = 0;
  bufferedAmountLowThreshold = 0;
  binaryType: BinaryType = 'arraybuffer';
  declare onopen: ((event: Event) => void) | null;
  declare onmessage: ((event: MessageEvent) => void) | null;
  declare onclose: ((event: Event) => void) | null;
  declare onclosing: ((event: Event) => void) | null;
  declare onerror: ((event: Event) => void) | null;
  declare onbufferedamountlow: ((event: Event) => void) | null;
  private readonly link: ChannelLink;
  private sending: Promise<void> = Promise.resolve();

  constructor(label: string, init: Omit<RTCDataChannelInit, 'id'> & { id?: number | null }, link: ChannelLink) {
    super();
    this.label = label;
    this.ordered = init.ordered ?? true;
    this.maxRetransmits = init.maxRetransmits ?? null;
    this.maxPacketLifeTime = init.maxPacketLifeTime ?? null;
    this.protocol = init.protocol ?? '';
    this.negotiated = init.negotiated ?? false;
    this.id = init.id ?? null;
    this.link = link;
  }

  send(data: string | ArrayBuffer | ArrayBufferView | Blob): void {
    if (this.readyState !== 'open') throw domError('InvalidStateError', `data channel is ${this.readyState}`);
    if (typeof Blob !== 'undefined' && data instanceof Blob) {
      const size = data.size;
      this.bufferedAmount += size;
      const bytes = data.arrayBuffer().then((b) => new Uint8Array(b));
      this.enqueue(bytes, size, true);
      return;
    }
    let bytes: Uint8Array;
    let binary = true;
    if (typeof data === 'string') {
      bytes = encoder.encode(data);
      binary = false;
    } else if (data instanceof ArrayBuffer) {
      bytes = new Uint8Array(data.slice(0));
    } else {
      const view = data as ArrayBufferView;
      bytes = new Uint8Array(view.buffer.slice(view.byteOffset, view.byteOffset + view.byteLength));
    }
    this.bufferedAmount += bytes.length;
    this.enqueue(Promise.resolve(bytes), bytes.length, binary);
  }

  close(): void {
    if (this.readyState === 'closing' || this.readyState === 'closed') return;
    this.readyState = 'closing';
    void this.link.key.then((key) => this.link.close(key)).catch(() => this.closed());
  }

  private enqueue(bytes: Promise<Uint8Array>, size: number, binary: boolean): void {
    this.sending = this.sending.then(async () => {
      try {
        const [key, data] = await Promise.all([this.link.key, bytes]);
        if (this.readyState === 'open') await this.link.send(key, data, binary);
      } catch (error) {
        this.dispatchEvent(Object.assign(new Event('error'), { error: domError('OperationError', String(error)) }));
      }
      const before = this.bufferedAmount;
      this.bufferedAmount = Math.max(0, this.bufferedAmount - size);
      if (before > this.bufferedAmountLowThreshold && this.bufferedAmount <= this.bufferedAmountLowThreshold) this.dispatchEvent(new Event('bufferedamountlow'));
    });
  }

  /** The native channel opened. */
  opened(id: number | null): void {
    if (this.readyState !== 'connecting') return;
    if (id !== null && id >= 0) this.id = id;
    this.readyState = 'open';
    this.dispatchEvent(new Event('open'));
  }

  /** A message arrived. */
  received(data: Uint8Array | string): void {
    if (this.readyState !== 'open') return;
    let payload: unknown = data;
    if (typeof data !== 'string') {
      const copy = data.slice().buffer;
      payload = this.binaryType === 'blob' && typeof Blob !== 'undefined' ? new Blob([copy]) : copy;
    }
    this.dispatchEvent(new MessageEvent('message', { data: payload }));
  }

  failed(message: string): void {
    this.dispatchEvent(Object.assign(new Event('error'), { error: domError('OperationError', message) }));
  }

  /** The native channel (or the whole connection) closed. */
  closed(): void {
    if (this.readyState === 'closed') return;
    this.readyState = 'closed';
    this.dispatchEvent(new Event('close'));
  }

  static text(data: Uint8Array): string {
    return decoder.decode(data);
  }
}

defineHandlers(DataChannel.prototype, ['open', 'message', 'close', 'closing', 'error', 'bufferedamountlow']);
