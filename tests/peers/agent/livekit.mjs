// The desktop viewer's endpoints of an agent, matched by the end of the path
// so they answer under any prefix: under a prefix starting with /auth they
// want the bearer "agent-secret" and refuse anything else with 401.
//   POST …/livekit-token        {url, token, diagnostic_id, input_enabled,
//                               codec (the first asked for), publisher_count}
//   POST …/livekit-fallback     204
//   POST …/livekit-diagnostics  204
import { sendJson } from '../scripted-server.mjs';

export const kAgentSecret = 'agent-secret';

export function livekitRoute(req, res, path, body) {
  const method = req.method.toUpperCase();
  const found = /^(.*)\/(livekit-token|livekit-fallback|livekit-diagnostics)$/.exec(path);
  if (method !== 'POST' || !found) return false;
  if (found[1].startsWith('/auth') && req.headers.authorization !== `Bearer ${kAgentSecret}`) {
    sendJson(res, 401, { detail: { code: 'auth', reason: 'wants a bearer', retryable: true } });
    return true;
  }
  if (found[2] !== 'livekit-token') {
    res.writeHead(204);
    res.end();
    return true;
  }
  let asked = [];
  try {
    asked = JSON.parse(body.toString('utf8')).video_codecs ?? [];
  } catch {
    sendJson(res, 400, { detail: 'body is no JSON' });
    return true;
  }
  sendJson(res, 200, {
    url: 'wss://media.example/room',
    token: 'lk-viewer',
    diagnostic_id: 'diag-1',
    input_enabled: true,
    codec: asked[0] ?? 'h264',
    publisher_count: 1,
  });
  return true;
}
