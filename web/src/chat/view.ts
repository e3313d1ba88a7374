// Small rules of the chat view: message keys, day dividers, the quote form of
// Edit / reuse, the send gate.
import type { ChatMessage } from '../model/conversation';

const generated = new WeakMap<object, string>();
let nextKey = 1;

/** A message's key: its id, its origin and role, or a key made once for the object. */
export function messageKey(m: ChatMessage): string {
  if (m.id) return `id:${m.id}`;
  if (m.originMessageId) return `${m.originMessageId}:${m.role}`;
  let k = generated.get(m);
  if (!k) generated.set(m, (k = `gen:${nextKey++}`));
  return k;
}

export function sameLocalDay(aSeconds: number, bSeconds: number): boolean {
  const a = new Date(aSeconds * 1000);
  const b = new Date(bSeconds * 1000);
  return a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth() && a.getDate() === b.getDate();
}

/** Whether a date divider stands before message i. */
export function dividerBefore(list: readonly ChatMessage[], i: number): boolean {
  if (i === 0) return true;
  const prev = list[i - 1].ts;
  const cur = list[i].ts;
  if (!cur || !prev) return false;
  return !sameLocalDay(prev, cur);
}

/** The draft after Edit / reuse of a message. */
export function quoteInto(draft: string, text: string): string {
  const chars = Array.from(text);
  const cut = chars.length > 280 ? `${chars.slice(0, 280).join('')}…` : text;
  const quote = cut
    .split('\n')
    .map((l) => `> ${l}`)
    .join('\n');
  return `${draft !== '' ? `${draft.replace(/\s+$/, '')}\n\n${quote}` : quote}\n\n`;
}

/** Enter sends only outside an input-method composition and without Shift. */
export function enterSends(e: { key: string; shiftKey: boolean; isComposing?: boolean; keyCode?: number }): boolean {
  return e.key === 'Enter' && !e.shiftKey && !e.isComposing && e.keyCode !== 229;
}

export function canSend(draft: string, attachments: readonly string[], hasComputer: boolean): boolean {
  return hasComputer && (draft.trim() !== '' || attachments.length > 0);
}

export function fileBaseName(path: string): string {
  return path.split(/[/\\]/).pop() ?? path;
}

/** The fleet name of an agent URL: the segment after "/a/", URL-decoded. */
export function fleetNameOf(agentUrl: string, fallback: string): string {
  const m = /\/a\/([^/?#]+)/.exec(agentUrl);
  if (!m) return fallback;
  try {
    return decodeURIComponent(m[1]);
  } catch {
    return m[1];
  }
}
