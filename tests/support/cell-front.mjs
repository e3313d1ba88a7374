// One HTTPS origin for the coordinator and the Cell's voice and recording
// services, as the relay presents them: the program signs in to this origin,
// its tenant base is the relay path below it, and the page's live
// transcription socket opens on the same host. Request by request (not
// connection by connection, since a client keeps connections alive across
// paths), the voice and recording paths under the relay go to the fake Cell
// with the relay prefix taken off, the transcription socket goes to the fake
// Cell as it is, and everything else goes to the fake coordinator.
//
//   const cert = makeLoopbackCertificate(dir);            // tls-front.mjs
//   const front = await startCellFront(cert, coordinator.base, cell.base);
//   env: { SSL_CERT_FILE: cert.certPath }, coordinator base: front.base
// A fourth argument, {cellPaths: [RegExp], routes: {prefix: base}}, sends more
// of the relay's paths to the Cell and other prefixes to other peers.
import http from 'node:http';
import https from 'node:https';
import { connect } from 'node:net';
import { readFileSync } from 'node:fs';

import { listenLoopback } from './tls-front.mjs';

export const RELAY = '/v1/cells/proxy';
const CELL_PATHS = ['/me/voice-conversation', '/me/voice-transcription/', '/me/recordings'];
const SOCKET_PATH = '/v1/voice-talk/stream';

// Where one request goes: the origin and the path to ask there. `more`
// holds the front's options: `cellPaths`, more patterns of paths under the
// relay for the Cell, and `routes`, path prefixes sent as they are to other
// peers (requests and upgrades alike).
function route(path, coordinator, cell, { cellPaths = [], routes = {} } = {}) {
  for (const [prefix, target] of Object.entries(routes)) if (path.startsWith(prefix)) return { target, path };
  if (path === SOCKET_PATH || path.startsWith(`${SOCKET_PATH}?`)) return { target: cell, path };
  if (path.startsWith(RELAY)) {
    const rest = path.slice(RELAY.length);
    if (CELL_PATHS.some((p) => rest === p || rest.startsWith(p.endsWith('/') ? p : `${p}/`) || rest.startsWith(`${p}?`))) return { target: cell, path: rest };
    if (cellPaths.some((pattern) => pattern.test(rest))) return { target: cell, path: rest };
  }
  return { target: coordinator, path };
}

export async function startCellFront({ certPath, keyPath }, coordinator, cell, more = {}) {
  const sockets = new Set();
  const server = https.createServer({ cert: readFileSync(certPath), key: readFileSync(keyPath) }, (req, res) => {
    const { target, path } = route(req.url, coordinator, cell, more);
    const url = new URL(path, target);
    const out = http.request(url, { method: req.method, headers: { ...req.headers, host: url.host } }, (answer) => {
      res.writeHead(answer.statusCode ?? 502, answer.headers);
      // Streams (event streams, spoken replies) pass on as they come.
      res.flushHeaders();
      answer.pipe(res);
    });
    out.on('error', () => (res.headersSent ? res.destroy() : res.writeHead(502).end()));
    res.on('close', () => out.destroy());
    req.pipe(out);
  });
  server.on('connection', (s) => {
    sockets.add(s);
    s.on('close', () => sockets.delete(s));
  });
  server.on('secureConnection', (s) => {
    sockets.add(s);
    s.on('close', () => sockets.delete(s));
  });
  // A WebSocket upgrade: the request head is written again to the Cell and
  // the two sockets are joined.
  server.on('upgrade', (req, tls, head) => {
    const { target, path } = route(req.url, coordinator, cell, more);
    const { hostname, port } = new URL(target);
    const plain = connect(Number(port), hostname, () => {
      const lines = [`${req.method} ${path} HTTP/1.1`];
      for (let i = 0; i < req.rawHeaders.length; i += 2) lines.push(`${req.rawHeaders[i]}: ${req.rawHeaders[i + 1]}`);
      plain.write(`${lines.join('\r\n')}\r\n\r\n`);
      if (head.length) plain.write(head);
      tls.pipe(plain).pipe(tls);
    });
    sockets.add(plain);
    for (const s of [tls, plain]) {
      s.on('error', () => {
        tls.destroy();
        plain.destroy();
      });
      s.on('close', () => {
        tls.destroy();
        plain.destroy();
      });
    }
    plain.on('close', () => sockets.delete(plain));
  });
  return listenLoopback(server, sockets);
}
