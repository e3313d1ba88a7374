// HTTPS in front of a plain-HTTP fake peer, for the paths the program takes
// only over https (the update endpoint). A throwaway certificate for
// 127.0.0.1 is made by the openssl tool at test time; the program trusts it
// through SSL_CERT_FILE. Bytes are passed through unchanged, so the peer
// records every request as usual.
//
//   const cert = makeLoopbackCertificate(dir);
//   const front = await startTlsFront(cert, coordinator.base);
//   env: { SSL_CERT_FILE: cert.certPath }, endpoint: front.base
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync } from 'node:fs';
import { connect } from 'node:net';
import { join } from 'node:path';
import { createServer } from 'node:tls';

// A self-signed certificate whose subject alternative name is IP 127.0.0.1.
export function makeLoopbackCertificate(dir) {
  mkdirSync(dir, { recursive: true });
  const certPath = join(dir, 'loopback.crt');
  const keyPath = join(dir, 'loopback.key');
  execFileSync(
    'openssl',
    [
      'req',
      '-x509',
      '-newkey',
      'ec',
      '-pkeyopt',
      'ec_paramgen_curve:prime256v1',
      '-nodes',
      '-keyout',
      keyPath,
      '-out',
      certPath,
      '-days',
      '2',
      '-subj',
      '/CN=127.0.0.1',
      '-addext',
      'subjectAltName=IP:127.0.0.1',
    ],
    { stdio: 'ignore' },
  );
  return { certPath, keyPath };
}

// Listens on a free port of 127.0.0.1 and forwards each connection to the
// plain `target` origin (http://127.0.0.1:N).
export async function startTlsFront({ certPath, keyPath }, target) {
  const { hostname, port } = new URL(target);
  const sockets = new Set();
  const server = createServer({ cert: readFileSync(certPath), key: readFileSync(keyPath) }, (tls) => {
    const plain = connect(Number(port), hostname);
    for (const s of [tls, plain]) {
      sockets.add(s);
      s.on('close', () => sockets.delete(s));
      s.on('error', () => {
        tls.destroy();
        plain.destroy();
      });
    }
    tls.pipe(plain).pipe(tls);
  });
  return listenLoopback(server, sockets);
}

/**
 * Listens on an ephemeral loopback port: the front's https base, and a stop
 * that cuts the connections it still holds before closing.
 */
export async function listenLoopback(server, sockets) {
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', resolve);
  });
  return {
    base: `https://127.0.0.1:${server.address().port}`,
    async stop() {
      for (const s of sockets) s.destroy();
      await new Promise((resolve) => server.close(resolve));
    },
  };
}
