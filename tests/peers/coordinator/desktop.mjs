// Built-in routes of the fake coordinator for desktops, each refused with 401
// without a bearer token:
//   GET  /me/hosts?remote_access=true    two hosts (400 without the query)
//   POST /fleet/hosts/<id>/livekit-viewer-token   a viewer token naming the host
//   POST /fleet/hosts/<id>/livekit-fallback, …/livekit-diagnostics   204
//   GET  /a/<name>/desktop-recovery      the screen's state, with `expected`
//   POST /a/<name>/desktop-recovery      {"confirmed":true,"expected":…} as
//                                        last answered: restarting; else 409
import { sendJson } from '../scripted-server.mjs';

const expected = { generation: 7 };

function signedIn(req, res) {
  if (/^Bearer \S/.test(req.headers.authorization ?? '')) return true;
  sendJson(res, 401, { detail: 'Not authenticated' });
  return false;
}

function hosts(req, res, url) {
  if (url.searchParams.get('remote_access') !== 'true') return sendJson(res, 400, { detail: 'remote_access' });
  sendJson(res, 200, {
    hosts: [
      { host_id: 'host-1', label: 'Studio', platform: 'linux', online: true },
      { host_id: 'host-2', label: '', platform: null, online: 'yes' },
    ],
  });
}

function hostDesktop(req, res, url, body, [, host, what]) {
  if (what !== 'livekit-viewer-token') {
    res.writeHead(204);
    return res.end();
  }
  sendJson(res, 200, { url: 'wss://media.example/host', token: `lk-host-${decodeURIComponent(host)}`, codec: 'h264' });
}

function recovery(req, res, url, body, [, name]) {
  const agent = decodeURIComponent(name);
  if (req.method.toUpperCase() === 'GET')
    return sendJson(res, 200, {
      agent,
      recovery: { state: 'failed' },
      message: 'The screen stopped.',
      can_restart: true,
      expected,
    });
  let ask;
  try {
    ask = JSON.parse(body.toString('utf8'));
  } catch {
    return sendJson(res, 400, { detail: 'body is no JSON' });
  }
  if (ask?.confirmed !== true || JSON.stringify(ask.expected) !== JSON.stringify(expected)) return sendJson(res, 409, { detail: 'stale' });
  sendJson(res, 200, { agent, recovery: { state: 'restarting' }, can_restart: false });
}

// [method, pattern of the path, handler(req, res, url, body, match)]
export const desktopRoutes = [
  ['GET', /^\/me\/hosts$/, hosts],
  ['POST', /^\/fleet\/hosts\/([^/]+)\/(livekit-viewer-token|livekit-fallback|livekit-diagnostics)$/, hostDesktop],
  ['*', /^\/a\/([^/]+)\/desktop-recovery$/, recovery],
];

// Answers a desktop route; false when none matches.
export function desktopRoute(req, res, url, body) {
  const method = req.method.toUpperCase();
  for (const [m, pattern, handler] of desktopRoutes) {
    const found = pattern.exec(url.pathname);
    if (!found || (m !== '*' && m !== method)) continue;
    if (signedIn(req, res)) handler(req, res, url, body, found);
    return true;
  }
  return false;
}
