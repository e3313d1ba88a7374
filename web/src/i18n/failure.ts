// Failure texts a person reads. Native commands fail with texts written for a
// developer ("POST http://…: Couldn't connect to server", "HTTP 502 Bad
// Gateway: {…}", "agent error: {…}"); the page shows a sentence that says what
// failed and what to do, and keeps the native text for a "Details" disclosure.

export interface FailureWords {
  /** What failed, in the user's terms, and what to do. Never a URL, port or markup. */
  sentence: string;
  /** The native text, for a person who needs to report it; null when the sentence is the text. */
  details: string | null;
}

type Kind = 'agent' | 'status' | 'connect' | 'timeout' | 'unreadable' | 'other';

interface Reading {
  kind: Kind;
  status?: number;
  /** The peer's own words (a JSON-RPC `message`, a body's `detail`), cleaned of addresses. */
  said?: string;
}

const MAX_SAID = 160;

// Where developer text begins inside a shown text. The lead before it is the
// caller's sentence ("Couldn't connect to Scout: …").
const TECHNICAL_START = [
  /\bagent error\b/i,
  /\b(?:GET|POST|PUT|PATCH|DELETE|HEAD)\s+\S+/,
  /\bHTTP\s+\d{3}\b/,
  /\bhttps?:\/\//i,
  /<!doctype|<html|<body|<head/i,
  /\{"/,
  /\bparse (?:JSON|agent card|response)/i,
  /\berror (?:sending request|decoding response)/i,
  /\bCouldn't (?:connect to server|resolve host(?: name)?|resolve proxy)/,
  /\b(?:Timeout was reached|Failure when receiving data|Failed sending data|SSL|TLS|Server returned nothing)/,
  /\bE(?:CONNREFUSED|CONNRESET|HOSTUNREACH|NETUNREACH|TIMEDOUT|AI_AGAIN|NOTFOUND)\b/,
  /\b(?:\d{1,3}\.){3}\d{1,3}(?::\d{1,5})?\b/,
  /\blocalhost:\d{1,5}\b/i,
];

function technicalStart(text: string): number {
  let first = -1;
  // "add members returned 502 Bad Gateway": the operation's own label is developer text too.
  const returned = /\breturned \d{3}\b/.exec(text);
  if (returned) {
    const colon = text.lastIndexOf(': ', returned.index);
    first = colon < 0 ? 0 : colon + 2;
  }
  for (const pattern of TECHNICAL_START) {
    const m = pattern.exec(text);
    if (m && (first < 0 || m.index < first)) first = m.index;
  }
  return first;
}

function looksLikeMarkup(text: string): boolean {
  return /<[a-z!/][^>]*>/i.test(text);
}

/** The peer's words with addresses, error codes and markup taken out; empty when nothing readable is left. */
function cleanSaid(raw: string): string {
  if (looksLikeMarkup(raw)) return '';
  let text = raw.replace(/\s+/g, ' ').trim();
  // "agent unreachable: connect ECONNREFUSED 127.0.0.1:41919" keeps its readable head.
  const colon = text.indexOf(': ');
  if (colon > 0 && technicalStart(text.slice(colon + 2)) >= 0) text = text.slice(0, colon);
  text = text
    .replace(/\bhttps?:\/\/\S+/gi, '')
    .replace(/\b(?:\d{1,3}\.){3}\d{1,3}(?::\d{1,5})?\b/g, '')
    .replace(/\blocalhost:\d{1,5}\b/gi, '')
    .replace(/\bE[A-Z]{4,}\b/g, '')
    .replace(/\s+/g, ' ')
    .replace(/[\s:;,(-]+$/, '')
    .trim();
  if (technicalStart(text) >= 0 || !/[A-Za-z]/.test(text)) return '';
  if (text.length > MAX_SAID) text = `${text.slice(0, MAX_SAID - 1).trimEnd()}…`;
  return text.replace(/[.!?…]+$/, '');
}

function parseObject(text: string): Record<string, unknown> | null {
  const open = text.indexOf('{');
  if (open < 0) return null;
  try {
    const value: unknown = JSON.parse(text.slice(open));
    return value && typeof value === 'object' && !Array.isArray(value) ? (value as Record<string, unknown>) : null;
  } catch {
    return null;
  }
}

function bodyWords(body: Record<string, unknown> | null): string {
  if (!body) return '';
  for (const key of ['message', 'detail', 'error'] as const) {
    const value = body[key];
    if (typeof value === 'string') return value;
    if (value && typeof value === 'object' && !Array.isArray(value)) {
      const inner = bodyWords(value as Record<string, unknown>);
      if (inner) return inner;
    }
  }
  return '';
}

function read(tail: string): Reading {
  const agent = /\bagent error(?: (-?\d+))?:\s*(.*)$/is.exec(tail);
  if (agent) {
    const said = agent[1] !== undefined ? agent[2] : bodyWords(parseObject(agent[2]));
    return { kind: 'agent', said: cleanSaid(said) };
  }
  const status = /\b(?:HTTP|returned)\s+(\d{3})\b[^:]*:?\s*(.*)$/is.exec(tail);
  if (status) {
    const body = status[2] ?? '';
    return { kind: 'status', status: Number(status[1]), said: cleanSaid(bodyWords(parseObject(body))) };
  }
  if (/\b(?:Timeout was reached|timed out|ETIMEDOUT|no data for \d+ ms)\b/i.test(tail)) return { kind: 'timeout' };
  if (
    /\b(?:Couldn't connect|Couldn't resolve|error sending request|ECONNREFUSED|ECONNRESET|EHOSTUNREACH|ENETUNREACH|EAI_AGAIN|Failure when receiving data|Failed sending data|Server returned nothing|SSL|TLS)\b/i.test(
      tail,
    )
  ) {
    return { kind: 'connect' };
  }
  if (/\b(?:parse|decoding)\b/i.test(tail) || looksLikeMarkup(tail)) return { kind: 'unreadable' };
  return { kind: 'other' };
}

const LEADS: Record<Kind, string> = {
  agent: 'The agent couldn’t do that.',
  status: 'That didn’t work.',
  connect: 'Corvane couldn’t reach the service.',
  timeout: 'The answer took too long.',
  unreadable: 'The answer couldn’t be read.',
  other: 'Something went wrong.',
};

function statusAdvice(status: number): string {
  if (status === 401) return 'Sign in again, then try again.';
  if (status === 403) return 'This account isn’t allowed to do that.';
  if (status === 404) return 'It wasn’t found. Check the address, then try again.';
  if (status === 408 || status === 429) return 'The service is busy. Wait a moment, then try again.';
  if (status >= 500) return 'The service couldn’t be reached. Try again in a moment.';
  return 'Try again in a moment.';
}

function advice(reading: Reading): string {
  switch (reading.kind) {
    case 'agent':
      return 'Try again, or start a new topic if it keeps happening.';
    case 'status':
      return statusAdvice(reading.status ?? 0);
    case 'connect':
      return 'Check your connection, then try again.';
    case 'timeout':
    case 'unreadable':
    case 'other':
      return 'Try again in a moment.';
  }
}

function asSentence(lead: string): string {
  const text = lead.replace(/[\s:;,—–-]+$/, '').trim();
  if (!text) return '';
  return /[.!?…]$/.test(text) ? text : `${text}.`;
}

/**
 * The sentence and details of a failure text. A text with no developer part
 * is its own sentence; otherwise the caller's lead (the words before the
 * developer part) is kept, the peer's own words are quoted when readable, and
 * advice follows. The whole native text goes to the details.
 */
export function failureWords(text: string): FailureWords {
  const collapsed = text.replace(/\s+/g, ' ').trim();
  if (!collapsed) return { sentence: 'Something went wrong. Try again.', details: null };
  // The session map's refusal names the agent by its address.
  if (/^Not connected to \S+\.?$/.test(collapsed)) return { sentence: 'This agent isn’t connected. Open them again from the list, then try again.', details: text.trim() };
  const start = technicalStart(collapsed);
  // A sentence of the page keeps its own line breaks.
  if (start < 0) return { sentence: text.trim(), details: null };
  const reading = read(collapsed.slice(start));
  const lead = asSentence(collapsed.slice(0, start)) || LEADS[reading.kind];
  const said = reading.said ? `It said: “${reading.said}”.` : '';
  const sentence = [lead, said, advice(reading)].filter(Boolean).join(' ');
  return { sentence, details: text.trim() };
}

export type FailureKind = Kind | 'none';

/** What kind of failure a native text tells of: "connect" and "timeout" mean the peer was not reached. */
export function failureKind(text: string): FailureKind {
  const collapsed = text.replace(/\s+/g, ' ').trim();
  const start = technicalStart(collapsed);
  return start < 0 ? 'none' : read(collapsed.slice(start)).kind;
}
