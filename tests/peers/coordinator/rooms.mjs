// Built-in routes of the fake coordinator for the event stream: GET /stream
// (also under the relay path a signed-in client takes, /v1/cells/proxy)
// stays open as a server-sent event stream, and a test pushes frames into
// every open stream, counts them or closes them through the control routes.
//
//   POST /__stream/push    {"frame": value} sent as one data line and an
//                          empty line, or {"raw": text} sent as it is;
//                          answers {"streams": N}, the open streams it reached
//   GET  /__stream/open    {"streams": N}
//   POST /__stream/close   ends every open stream; answers {"streams": N}
import { sendJson } from '../scripted-server.mjs';

const open = new Set();

function openStream(req, res) {
  res.writeHead(200, { 'content-type': 'text/event-stream', 'cache-control': 'no-cache' });
  // A comment, so the head and the first bytes go out at once.
  res.write(': open\n\n');
  open.add(res);
  res.on('close', () => open.delete(res));
}

function push(req, res, record) {
  let body;
  try {
    body = JSON.parse(record.body || '{}');
  } catch (e) {
    return sendJson(res, 400, { detail: String(e) });
  }
  const text = typeof body.raw === 'string' ? body.raw : `data: ${JSON.stringify(body.frame ?? null)}\n\n`;
  for (const s of open) s.write(text);
  sendJson(res, 200, { streams: open.size });
}

function closeAll(req, res) {
  const n = open.size;
  for (const s of open) s.end();
  open.clear();
  sendJson(res, 200, { streams: n });
}

// Sends one frame to every open stream; gives how many it reached.
export function pushFrame(frame) {
  const text = `data: ${JSON.stringify(frame)}\n\n`;
  for (const s of open) s.write(text);
  return open.size;
}

export const roomRoutes = [
  ['GET', '/stream', openStream],
  ['GET', '/v1/cells/proxy/stream', openStream],
  ['POST', '/__stream/push', push],
  ['GET', '/__stream/open', (req, res) => sendJson(res, 200, { streams: open.size })],
  ['POST', '/__stream/close', closeAll],
];
