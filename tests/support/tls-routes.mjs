// HTTPS in front of more than one plain peer on one origin: each connection
// goes to the peer whose path prefix its first request line names, else to
// the default one. The console's WebSocket must share the coordinator's
// origin, so both sit behind the same front. Bytes pass through unchanged.
//
//   const cert = makeLoopbackCertificate(dir);          // from tls-front.mjs
//   const front = await startRoutedTlsFront(cert, coordinator.base, { '/v1/console/': consoleBase });
import { readFileSync } from 'node:fs';
import { connect } from 'node:net';
import { createServer } from 'node:tls';

import { listenLoopback } from './tls-front.mjs';

export async function startRoutedTlsFront({ certPath, keyPath }, fallback, routes = {}) {
  const sockets = new Set();
  const pick = (head) => {
    const line = head.toString('latin1').split('\r\n', 1)[0];
    const path = line.split(' ')[1] ?? '';
    for (const [prefix, target] of Object.entries(routes)) if (path.startsWith(prefix)) return target;
    return fallback;
  };
  const server = createServer({ cert: readFileSync(certPath), key: readFileSync(keyPath) }, (tls) => {
    sockets.add(tls);
    tls.on('close', () => sockets.delete(tls));
    tls.on('error', () => tls.destroy());
    // A connection carries one kind of traffic: an upgrade never shares a
    // connection with plain requests, so its first line decides.
    tls.once('data', (head) => {
      const { hostname, port } = new URL(pick(head));
      const plain = connect(Number(port), hostname);
      sockets.add(plain);
      plain.on('close', () => sockets.delete(plain));
      plain.on('error', () => {
        tls.destroy();
        plain.destroy();
      });
      tls.on('close', () => plain.destroy());
      plain.on('close', () => tls.destroy());
      plain.write(head);
      tls.pipe(plain).pipe(tls);
    });
  });
  return listenLoopback(server, sockets);
}
