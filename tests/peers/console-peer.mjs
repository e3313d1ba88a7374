// A fake console service speaking "corvane.console.v1" on 127.0.0.1: it
// waits for console_open and acts on the ticket it carries.
//   cvtk_ok        ready, then every input comes back as a binary frame
//   cvtk_split     ready, then "é" cut across two binary frames
//   cvtk_other     a ready message with another protocol id, then output
//   cvtk_<code>    close with that code (4401, 4404, 4502, ...)
// Every text frame it received is kept; GET /__messages returns them.
// Prints {"port": n} on its first line.
import http from 'node:http';
import { WebSocketServer } from 'ws';

const messages = [];
const server = http.createServer((req, res) => {
  if (req.url === '/__messages') {
    res.writeHead(200, { 'content-type': 'application/json' });
    res.end(JSON.stringify(messages));
    return;
  }
  if (req.url === '/__reset') messages.length = 0;
  res.writeHead(204);
  res.end();
});
const wss = new WebSocketServer({ server });

wss.on('connection', (socket, req) => {
  let ticket = null;
  socket.on('message', (data, binary) => {
    const text = binary ? null : data.toString('utf8');
    messages.push({ path: req.url, protocol: req.headers['sec-websocket-protocol'] ?? null, text });
    let msg;
    try {
      msg = JSON.parse(text);
    } catch {
      return;
    }
    if (ticket === null && msg.type === 'console_open') {
      ticket = String(msg.ticket);
      const code = /^cvtk_(\d{4})$/.exec(ticket);
      if (code) return socket.close(Number(code[1]), 'refused');
      if (ticket === 'cvtk_other') {
        socket.send(JSON.stringify({ type: 'console_ready', protocol: 'corvane.console.v0' }));
        socket.send(Buffer.from('early output'));
        return;
      }
      // Output before the ready message must be dropped by the page.
      socket.send(Buffer.from('too early'));
      socket.send(JSON.stringify({ type: 'console_ready', protocol: 'corvane.console.v1', motd: 'hi' }));
      if (ticket === 'cvtk_split') {
        const e = Buffer.from('é');
        socket.send(e.subarray(0, 1));
        socket.send(e.subarray(1));
      }
      return;
    }
    if (msg.type === 'input') socket.send(Buffer.from(`echo:${msg.data}`));
  });
});

server.listen(Number(process.argv[2] ?? 0), '127.0.0.1', () => {
  process.stdout.write(JSON.stringify({ port: server.address().port }) + '\n');
});
