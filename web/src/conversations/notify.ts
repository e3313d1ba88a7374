// The desktop notification of a finished reply, through the program's
// notification add-on: only with the preference on, only while the page is
// not in front, and only once permission is granted or obtained.
import type { Invoke } from '../bridge';
import { firstChars } from '../lib/text';

/** The most a notification's body says, in characters. */
export const NOTIFICATION_BODY_CHARS = 140;

/** A notification's body: the text's first 140 characters. */
export function notificationBody(text: string): string {
  return firstChars(text, NOTIFICATION_BODY_CHARS);
}

export interface NotifyDeps {
  invoke: Invoke;
  enabled(): boolean;
  focused(): boolean;
}

export async function notifyReply(deps: NotifyDeps, title: string, body: string): Promise<void> {
  try {
    if (!deps.enabled() || deps.focused()) return;
    let granted = (await deps.invoke('plugin:notification|is_permission_granted')) === true;
    if (!granted) granted = (await deps.invoke('plugin:notification|request_permission')) === 'granted';
    if (!granted) return;
    await deps.invoke('plugin:notification|notify', { title, body });
  } catch {
    // A notification is a courtesy; a refusal changes nothing.
  }
}
