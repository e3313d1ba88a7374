// An agent of a benchmark's own on 127.0.0.1: it serves its card and answers
// a pre-warm, and hands every other request's JSON-RPC call to `onCall`,
// which streams the reply on `res` as server-sent events.
import { createServer } from 'node:http';

/** One event of the reply stream: a JSON-RPC result. */
export const frame = (result) => `data: ${JSON.stringify({ jsonrpc: '2.0', id: 1, result })}\n\n`;

/**
 * Writes `count` events, `eventAt(i)` each, as fast as the connection takes
 * them: a batch of 512, then a wait for the socket to drain (or close).
 */
export async function writeFlood(res, count, eventAt) {
  for (let i = 0; i < count && !res.destroyed;) {
    let batch = '';
    for (let k = 0; k < 512 && i < count; k++) batch += eventAt(i++);
    if (!res.write(batch))
      await new Promise((r) => {
        const go = () => {
          res.off('drain', go).off('close', go);
          r();
        };
        res.on('drain', go).on('close', go);
      });
  }
}

export async function startStreamAgent({ name, description, skill }, onCall) {
  const agent = createServer((req, res) => {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => {
      const self = `http://127.0.0.1:${agent.address().port}`;
      if (req.method === 'GET' && req.url.endsWith('/.well-known/agent-card.json')) {
        res.writeHead(200, { 'content-type': 'application/json' });
        res.end(
          JSON.stringify({
            name,
            description,
            version: '1.0.0',
            protocolVersion: '0.3.0',
            url: `${self}/rpc`,
            capabilities: { streaming: true },
            defaultInputModes: ['text/plain'],
            skills: [{ ...skill, tags: ['bench'], examples: [] }],
          }),
        );
        return;
      }
      if (req.method === 'POST' && req.url.endsWith('/prewarm')) {
        res.writeHead(204);
        res.end();
        return;
      }
      onCall(JSON.parse(Buffer.concat(chunks).toString('utf8') || '{}'), res);
    });
  });
  await new Promise((r) => agent.listen(0, '127.0.0.1', r));
  return agent;
}
