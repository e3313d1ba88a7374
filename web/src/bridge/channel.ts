// A channel the page hands to a native command as an argument: the command
// sends it messages for as long as it runs. JSON messages arrive as values,
// raw byte messages as `Uint8Array`s; the order they were sent in is kept.

type Message = unknown;

interface ChannelHooks {
  channel?: (id: number, message: Message) => void;
}

const open = new Map<number, Channel>();
let nextId = 1;

function install(): void {
  if (typeof window === 'undefined') return;
  const q = ((window as unknown as { __QUILLON__?: ChannelHooks }).__QUILLON__ ??= {});
  q.channel = (id, message) => {
    const channel = open.get(id);
    if (!channel) return;
    try {
      channel.onmessage(message);
    } catch (error) {
      console.error('channel listener failed', error);
    }
  };
}

install();

export class Channel<T = unknown> {
  readonly id = nextId++;
  /** Called with each message; a raw byte message is a `Uint8Array`. */
  onmessage: (message: T | Uint8Array) => void;

  constructor(onmessage: (message: T | Uint8Array) => void = () => undefined) {
    this.onmessage = onmessage;
    open.set(this.id, this as Channel);
  }

  /** Stops delivery; later messages for this channel are dropped. */
  close(): void {
    open.delete(this.id);
  }

  /** How the channel travels inside a command's arguments. */
  toJSON(): { __QUILLON_CHANNEL__: number } {
    return { __QUILLON_CHANNEL__: this.id };
  }
}

/** Hands a message to an open channel, as native code does (for tests). */
export function deliverToChannel(id: number, message: Message): void {
  (window as unknown as { __QUILLON__?: ChannelHooks }).__QUILLON__?.channel?.(id, message);
}
