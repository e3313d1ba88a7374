#!/usr/bin/env node
// A fake host daemon on a Unix socket, for the local host agent tests.
//
//   node host-daemon.mjs --socket PATH --mode MODE [--status LINE] [--body TEXT] [--every MS]
//
// Prints {"port":1} once it listens (the line every peer prints first) and
// records nothing. Every connection is answered by MODE:
//   reply      the status line (default "HTTP/1.1 200 OK"), a length header,
//              an empty line and the body, then closes
//   silent     reads the request and never answers
//   flood      answers a 200 head and then JSON white space without end
//   garbage    bytes that are no UTF-8, then closes
//   no-split   a status line and body without the empty line between, then closes
//   trickle    the reply one byte every MS milliseconds (default 20), then
//              closes: each byte in time, the whole far too slow when MS is large
import fs from 'node:fs';
import net from 'node:net';

import { argOf } from './scripted-server.mjs';

const socketPath = argOf('--socket');
const mode = argOf('--mode') ?? 'reply';
const status = argOf('--status') ?? 'HTTP/1.1 200 OK';
const body = argOf('--body') ?? '{"agent_name":"  ada  ","installed":true}';
const every = Number(argOf('--every') ?? 20);
const reply = () => `${status}\r\nContent-Length: ${Buffer.byteLength(body)}\r\n\r\n${body}`;

const open = new Set();
const server = net.createServer((socket) => {
  open.add(socket);
  socket.on('close', () => open.delete(socket));
  socket.on('error', () => {});
  let request = '';
  socket.on('data', async (chunk) => {
    request += chunk.toString('latin1');
    if (!request.includes('\r\n\r\n')) return;
    socket.removeAllListeners('data');
    if (mode === 'silent') return;
    if (mode === 'reply') return socket.end(reply());
    if (mode === 'no-split') return socket.end(`${status}\r\n${body}`);
    if (mode === 'garbage') return socket.end(Buffer.from([0xff, 0xfe, 0x0d, 0x0a, 0x0d, 0x0a, 0xc0]));
    if (mode === 'flood') {
      socket.write('HTTP/1.1 200 OK\r\n\r\n');
      const spaces = Buffer.alloc(16384, 0x20);
      while (!socket.destroyed) {
        if (!socket.write(spaces)) await new Promise((r) => socket.once('drain', r).once('close', r));
      }
      return;
    }
    if (mode === 'trickle') {
      for (const byte of Buffer.from(reply())) {
        await new Promise((r) => setTimeout(r, every));
        if (socket.destroyed) return;
        socket.write(Buffer.from([byte]));
      }
      socket.end();
    }
  });
});

fs.rmSync(socketPath, { force: true });
server.listen(socketPath, () => process.stdout.write(JSON.stringify({ port: 1 }) + '\n'));
const stop = () => {
  for (const s of open) s.destroy();
  server.close();
  fs.rmSync(socketPath, { force: true });
  process.exit(0);
};
process.on('SIGTERM', stop);
process.on('SIGINT', stop);
