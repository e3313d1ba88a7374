// The same workloads as bench_sse.cpp through eventsource-parser, the reader
// most web clients use: bytes are decoded with a streaming TextDecoder (as a
// fetch body reader would) and fed as text. Prints one JSON line per case,
// which bench_sse reads to print its ratios.
import { createParser } from 'eventsource-parser';

function smallFrames(count) {
  const parts = [];
  for (let i = 0; i < count; i++) {
    parts.push(
      'event: message\r\ndata: {"jsonrpc":"2.0","id":1,"result":{"kind":' +
        '"artifact-update","taskId":"t-42","contextId":"c-7","artifact":{' +
        '"artifactId":"response","parts":[{"kind":"text","text":"token ' +
        i +
        ' café"}]},"append":true}}\r\n\r\n',
    );
  }
  return Buffer.from(parts.join(''), 'utf8');
}

function bigEvent(bytes) {
  return Buffer.concat([Buffer.from('data: '), Buffer.alloc(bytes, 'x'), Buffer.from('\n\n')]);
}

function run(body, chunk) {
  let events = 0;
  const parser = createParser({ onEvent: () => events++ });
  const decoder = new TextDecoder();
  for (let at = 0; at < body.length; at += chunk) {
    parser.feed(decoder.decode(body.subarray(at, Math.min(at + chunk, body.length)), { stream: true }));
  }
  return events;
}

function report(name, body, chunk) {
  let best = Infinity;
  let events = 0;
  for (let r = 0; r < 5; r++) {
    const t0 = process.hrtime.bigint();
    events = run(body, chunk);
    best = Math.min(best, Number(process.hrtime.bigint() - t0) / 1e9);
  }
  console.log(JSON.stringify({ name, mbps: body.length / 1e6 / best, events }));
}

const frames = smallFrames(100000);
report('100,000 frames, 16 KiB chunks', frames, 16 * 1024);
report('100,000 frames, 64-byte chunks', frames, 64);
const big = bigEvent(16 << 20);
report('one 16 MiB event, 16 KiB chunks', big, 16 * 1024);
report('one 16 MiB event, whole', big, big.length);
