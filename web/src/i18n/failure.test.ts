import { describe, expect, it } from 'vitest';
import { failureWords } from './failure';

// The raw shapes are the native texts people met in the transcript and in toasts.
const RPC = 'agent error: {"code":-32601,"message":"Method not found"}';
const BAD_GATEWAY = 'HTTP 502 Bad Gateway: {"detail":"agent unreachable: connect ECONNREFUSED 127.0.0.1:41919"}';
const NO_SERVER = "POST http://127.0.0.1:44003/v1/cells/proxy/a/scout/: Couldn't connect to server: Failed to connect to 127.0.0.1 port 44003 after 0 ms";
const CARD_404 = "Couldn't connect to Scout: GET https://agents.example/a/scout/.well-known/agent-card.json: HTTP 404 Not Found";
const HTML_BODY = 'Apps couldn’t load: HTTP 502 Bad Gateway: <!DOCTYPE html><html><body><h1>502</h1></body></html>';

describe('failure words', () => {
  it.each([
    ['a JSON-RPC error frame', RPC, 'The agent couldn’t do that. It said: “Method not found”. Try again, or start a new topic if it keeps happening.'],
    [
      'a blocking JSON-RPC error',
      'agent error -32000: Tool budget exhausted.',
      'The agent couldn’t do that. It said: “Tool budget exhausted”. Try again, or start a new topic if it keeps happening.',
    ],
    ['a gateway answer with a detail', BAD_GATEWAY, 'That didn’t work. It said: “agent unreachable”. The service couldn’t be reached. Try again in a moment.'],
    ['a refused connection', NO_SERVER, 'Corvane couldn’t reach the service. Check your connection, then try again.'],
    ['a caller’s lead and a missing card', CARD_404, "Couldn't connect to Scout. It wasn’t found. Check the address, then try again."],
    ['an HTML body', HTML_BODY, 'Apps couldn’t load. The service couldn’t be reached. Try again in a moment.'],
    [
      'a coordinator status',
      'Couldn’t add Bo to Planning: add members returned 503 Service Unavailable',
      'Couldn’t add Bo to Planning. The service couldn’t be reached. Try again in a moment.',
    ],
    ['an expired session', 'HTTP 401 Unauthorized: {"detail":{"message":"token expired"}}', 'That didn’t work. It said: “token expired”. Sign in again, then try again.'],
    ['a time-out', 'GET http://10.0.0.2:8080/apps: Timeout was reached: the request took longer than 30000 ms', 'The answer took too long. Try again in a moment.'],
    ['an unreadable card', 'parse agent card: error decoding response body for url (http://x.test/card)', 'The answer couldn’t be read. Try again in a moment.'],
  ])('%s becomes a sentence with the native text behind it', (_name, raw, sentence) => {
    const words = failureWords(raw);
    expect(words.sentence).toBe(sentence);
    expect(words.details).toBe(raw);
    expect(words.sentence).not.toMatch(/https?:|\d+\.\d+\.\d+\.\d+|:\d{2,5}\b|<|\{/);
  });

  it.each([
    ['a sentence of the page', 'Apps couldn’t load. The Agent may not be running.'],
    ['the session text', 'session expired — sign in again'],
  ])('%s is its own sentence', (_name, text) => {
    expect(failureWords(text)).toEqual({ sentence: text, details: null });
  });

  it('a missing connection names no address', () => {
    const raw = 'Not connected to https://agents.example/a/scout/.';
    expect(failureWords(raw)).toEqual({ sentence: 'This agent isn’t connected. Open them again from the list, then try again.', details: raw });
  });

  it('an empty text still says something', () => {
    expect(failureWords('  ')).toEqual({ sentence: 'Something went wrong. Try again.', details: null });
  });

  it('cuts a long peer text and never quotes markup', () => {
    const long = `agent error: {"code":1,"message":"${'word '.repeat(60)}"}`;
    expect(failureWords(long).sentence.length).toBeLessThan(260);
    expect(failureWords('agent error: {"code":1,"message":"<b>x</b>"}').sentence).toBe('The agent couldn’t do that. Try again, or start a new topic if it keeps happening.');
  });
});
