import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { drain, FakeSocket, fakeSocket } from '../test/voiceFakes';
import { LiveTranscription, MAX_PIECE_BYTES, TRANSCRIPTION_TIMEOUT_MS, type TranscriptionSession } from './liveTranscription';

const NOW = 1_700_000_000_000;
const SESSION: TranscriptionSession = { websocket_url: 'wss://cell.example:8443/v1/voice-talk/stream', ticket: 'cvvt_abc', expires_at: NOW / 1000 + 60 };
const frame = (n = 1600) => new Int16Array(n);

async function started(session: TranscriptionSession = SESSION, life = new AbortController()) {
  const partials: string[] = [];
  const live = new LiveTranscription(
    async () => session,
    life.signal,
    (t) => partials.push(t),
    { socket: fakeSocket, now: () => NOW },
  );
  await drain();
  return { live, partials, life, socket: FakeSocket.made.at(-1) };
}

async function ready(session?: TranscriptionSession) {
  const s = await started(session);
  s.socket!.open();
  s.socket!.receive('{"type":"ready"}');
  return s;
}

const failure = (live: LiveTranscription) =>
  live.result.then(
    () => 'resolved',
    (e: Error) => e.message,
  );

beforeEach(() => {
  FakeSocket.made = [];
});
afterEach(() => vi.useRealTimers());

describe('LiveTranscription', () => {
  it.each([
    ['a query', { websocket_url: 'wss://c.example/v1/voice-talk/stream?x=1' }],
    ['an empty query', { websocket_url: 'wss://c.example/v1/voice-talk/stream?' }],
    ['a fragment', { websocket_url: 'wss://c.example/v1/voice-talk/stream#f' }],
    ['credentials', { websocket_url: 'wss://u:p@c.example/v1/voice-talk/stream' }],
    ['another path', { websocket_url: 'wss://c.example/v1/voice-talk/stream/x' }],
    ['another scheme', { websocket_url: 'https://c.example/v1/voice-talk/stream' }],
    ['garbage for an address', { websocket_url: 'not a url' }],
    ['a ticket without the prefix', { ticket: 'abc' }],
    ['an expiry in the past', { expires_at: NOW / 1000 - 1 }],
    ['an expiry that is no number', { expires_at: 'soon' }],
  ])('refuses a session with %s and opens no socket', async (_name, change) => {
    const { live } = await started({ ...SESSION, ...change });
    expect(await failure(live)).toBe('Invalid voice ticket');
    expect(FakeSocket.made).toEqual([]);
  });

  it('sends the ticket (and a relay assertion only when truthy) once the socket opens', async () => {
    const plain = await started();
    plain.socket!.open();
    expect(plain.socket!.sent).toEqual(['{"ticket":"cvvt_abc"}']);
    const relayed = await started({ ...SESSION, relay_assertion: { sig: 1 } });
    relayed.socket!.open();
    expect(relayed.socket!.sent).toEqual(['{"ticket":"cvvt_abc","relay_assertion":{"sig":1}}']);
    expect(relayed.socket!.url).toBe('wss://cell.example:8443/v1/voice-talk/stream');
  });

  it('keeps audio pushed before ready in order, and an early finish sends end right after it', async () => {
    const { live, socket } = await started();
    socket!.open();
    live.push(frame(10));
    live.push(frame(20));
    void live.finish();
    live.push(frame(30));
    expect(socket!.log).toEqual(['{"ticket":"cvvt_abc"}']);
    socket!.receive('{"type":"ready"}');
    expect(socket!.log).toEqual(['{"ticket":"cvvt_abc"}', 10, 20, '{"type":"end"}']);
    socket!.receive('{"type":"final","text":"hello"}');
    await expect(live.result).resolves.toEqual({ text: 'hello' });
    expect(socket!.closed).toBe(true);
  });

  it('writes samples little-endian', async () => {
    const { live, socket } = await ready();
    live.push(Int16Array.of(1, -2));
    expect([...new Uint8Array(socket!.sent.at(-1) as ArrayBuffer)]).toEqual([1, 0, 0xfe, 0xff]);
  });

  it('hands partials on and settles on the final text', async () => {
    const { live, socket, partials } = await ready();
    socket!.receive('{"type":"partial","text":"hel"}');
    expect(partials).toEqual(['hel']);
    void live.finish();
    socket!.receive('{"type":"final","text":"hello"}');
    await expect(live.result).resolves.toEqual({ text: 'hello' });
  });

  it.each([
    ['a final before the page finished', ['{"type":"final","text":"x"}'], false],
    ['a partial before ready', ['{"type":"partial","text":"x"}'], 'notReady'],
    ['a second ready', ['{"type":"ready"}'], false],
    ['a binary message', [new ArrayBuffer(2)], false],
    ['garbage', ['not json'], false],
    ['an unknown type', ['{"type":"hello"}'], false],
    ['a partial text over 12,000 characters', [JSON.stringify({ type: 'partial', text: 'x'.repeat(12_001) })], false],
    ['a partial whose text is no text', ['{"type":"partial","text":5}'], false],
    ['a message over 32,000 characters', [JSON.stringify({ type: 'partial', text: 'x', pad: 'y'.repeat(32_000) })], false],
    ['output over 256,000 characters in all', Array.from({ length: 23 }, () => JSON.stringify({ type: 'partial', text: 'x'.repeat(11_900) })), false],
  ])('fails on %s', async (_name, messages, notReady) => {
    const { live, socket } = notReady ? await started() : await ready();
    if (notReady) socket!.open();
    for (const m of messages) socket!.receive(m);
    expect(await failure(live)).toBe('Voice transcription was interrupted');
    expect(socket!.closed).toBe(true);
  });

  it.each([
    ['empty_turn', 'No speech was detected. Try again.'],
    ['connection_timeout', 'Voice took too long to connect or finish. Resume voice and try again.'],
    ['authorization_changed', 'Your voice access changed. Refresh this page before trying again.'],
    ['provider_unavailable', 'The selected listening service is unavailable. Check Settings → Voice, then try again.'],
    ['something_new', 'The voice connection was lost. This turn was not sent. Resume voice and try again.'],
    [undefined, 'The voice connection was lost. This turn was not sent. Resume voice and try again.'],
    ['toString', 'The voice connection was lost. This turn was not sent. Resume voice and try again.'],
  ])('an error frame with code %s reads %j', async (code, text) => {
    const { live, socket } = await started();
    socket!.open();
    socket!.receive(JSON.stringify({ type: 'error', code }));
    expect(await failure(live)).toBe(text);
  });

  it('takes 30 seconds of audio before ready and refuses one piece more', async () => {
    const { live, socket } = await started();
    socket!.open();
    for (let i = 0; i < 300; i++) live.push(frame());
    expect(live.settled).toBe(false);
    live.push(frame(1));
    expect(await failure(live)).toBe('Voice input connection is too slow');
  });

  it('refuses a piece over 32,000 bytes', async () => {
    const { live } = await ready();
    live.push(frame(MAX_PIECE_BYTES / 2 + 1));
    expect(await failure(live)).toBe('Voice input connection is too slow');
  });

  it('fails when the socket cannot keep up', async () => {
    const { live, socket } = await ready();
    socket!.bufferedAmount = 256_001;
    live.push(frame());
    expect(await failure(live)).toBe('Voice input connection is too slow');
  });

  it('counts audio the socket has not taken yet after ready', async () => {
    const { live, socket } = await started();
    socket!.open();
    socket!.receive('{"type":"ready"}');
    // The socket closes under the page without telling: pieces stay queued.
    socket!.readyState = 2;
    for (let i = 0; i < 80; i++) live.push(frame());
    expect(live.settled).toBe(false);
    live.push(frame());
    expect(await failure(live)).toBe('Voice input connection is too slow');
  });

  it.each([
    ['an error', (s: FakeSocket) => s.onerror?.({}), 'Voice transcription disconnected'],
    ['a close before the final', (s: FakeSocket) => s.onclose?.({}), 'Voice transcription ended before the final transcript'],
  ])('fails on %s of the socket', async (_name, act, text) => {
    const { live, socket } = await ready();
    act(socket!);
    expect(await failure(live)).toBe(text);
  });

  it('rejects with "Voice input cancelled" on abort and closes the socket', async () => {
    const { live, socket, life } = await ready();
    life.abort();
    expect(await failure(live)).toBe('Voice input cancelled');
    expect(socket!.closed).toBe(true);
  });

  it('times out a silent service after 60 seconds, whatever the stage', async () => {
    vi.useFakeTimers();
    const { live, socket } = await started();
    socket!.open();
    await vi.advanceTimersByTimeAsync(TRANSCRIPTION_TIMEOUT_MS - 1);
    expect(live.settled).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(await failure(live)).toBe('Voice transcription timed out');
  });

  it.each([
    ['its own text', () => Promise.reject(new Error('Voice is busy')), 'Voice is busy'],
    ['a text rejection', () => Promise.reject('Voice connection is unavailable'), 'Voice connection is unavailable'],
    ['the fallback', () => Promise.reject(null), 'Voice transcription could not connect'],
  ])('a failed session call fails with %s', async (_name, opener, text) => {
    const live = new LiveTranscription(opener, new AbortController().signal, () => undefined, { socket: fakeSocket });
    expect(await failure(live)).toBe(text);
  });

  it('ignores everything once settled', async () => {
    const { live, socket, partials } = await ready();
    live.cancel();
    socket!.receive('{"type":"partial","text":"late"}');
    live.push(frame());
    expect(partials).toEqual([]);
    expect(await failure(live)).toBe('Voice input cancelled');
  });
});
