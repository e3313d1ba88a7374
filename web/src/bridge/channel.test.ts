import { describe, expect, it } from 'vitest';

import { Channel, deliverToChannel } from './channel';

describe('Channel', () => {
  it('travels as its id and receives JSON and byte messages in order until closed', () => {
    const got: unknown[] = [];
    const channel = new Channel<{ n: number }>((m) => got.push(m));
    expect(JSON.parse(JSON.stringify({ onChunk: channel }))).toEqual({ onChunk: { __QUILLON_CHANNEL__: channel.id } });
    deliverToChannel(channel.id, { n: 1 });
    deliverToChannel(channel.id, new Uint8Array([1, 2]));
    channel.close();
    deliverToChannel(channel.id, { n: 2 });
    expect(got).toEqual([{ n: 1 }, new Uint8Array([1, 2])]);
  });

  it('a failing listener does not stop other channels', () => {
    const bad = new Channel(() => {
      throw new Error('boom');
    });
    const got: unknown[] = [];
    const good = new Channel((m) => got.push(m));
    expect(() => deliverToChannel(bad.id, 1)).not.toThrow();
    deliverToChannel(good.id, 2);
    expect(got).toEqual([2]);
    expect(good.id).not.toBe(bad.id);
  });
});
