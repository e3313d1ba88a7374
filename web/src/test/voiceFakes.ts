// Stand-ins for the browser parts the voice code talks to: a transcription
// socket the test drives, and an audio worklet port that records what the
// page posts and lets the test post back as the processor would.
import type { SocketLike } from '../voice/liveTranscription';

export class FakeSocket implements SocketLike {
  static made: FakeSocket[] = [];
  readyState = 0;
  bufferedAmount = 0;
  binaryType = 'blob';
  onopen: ((event: unknown) => void) | null = null;
  onmessage: ((event: { data: unknown }) => void) | null = null;
  onerror: ((event: unknown) => void) | null = null;
  onclose: ((event: unknown) => void) | null = null;
  sent: Array<string | ArrayBuffer> = [];
  closed = false;

  constructor(readonly url: string) {
    FakeSocket.made.push(this);
  }

  send(data: string | ArrayBuffer): void {
    if (this.readyState !== 1) throw new Error('socket not open');
    this.sent.push(data);
  }

  close(): void {
    this.closed = true;
    this.readyState = 3;
  }

  open(): void {
    this.readyState = 1;
    this.onopen?.({});
  }

  receive(data: unknown): void {
    this.onmessage?.({ data });
  }

  /** What was sent: texts as they are, binary pieces as their sample counts. */
  get log(): Array<string | number> {
    return this.sent.map((d) => (typeof d === 'string' ? d : d.byteLength / 2));
  }
}

export const fakeSocket = (url: string) => new FakeSocket(url);

/** Lets pending promise callbacks run. */
export async function drain(rounds = 5): Promise<void> {
  for (let i = 0; i < rounds; i++) await Promise.resolve();
}
