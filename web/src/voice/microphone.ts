// The rules every microphone user of the page shares: the texts of a refused
// or missing microphone, who holds the microphone, and which devices stop
// voice when the page is hidden.

export const VOICE_OWNER_EVENT = 'corvane:voice-owner';

const DENIED = 'Microphone access was denied. Allow microphone access for this site in your browser and device settings, then try again.';
const MISSING = 'No microphone was found. Connect a microphone and try again.';
const UNREADABLE = 'The microphone could not be opened. Check that it is connected and available, then try again.';

/** The text shown for an error raised while opening the microphone. */
export function microphoneErrorText(error: unknown): string {
  const name = typeof error === 'object' && error !== null && typeof (error as { name?: unknown }).name === 'string' ? (error as { name: string }).name : '';
  const message =
    typeof error === 'string'
      ? error
      : typeof error === 'object' && error !== null && typeof (error as { message?: unknown }).message === 'string'
        ? (error as { message: string }).message
        : String(error);
  if (name === 'NotAllowedError' || /permission denied|permission.*microphone|microphone.*permission/i.test(message)) return DENIED;
  // With no input device at all the web view refuses the constraints instead of finding nothing.
  if (name === 'NotFoundError' || name === 'OverconstrainedError') return MISSING;
  if (name === 'NotReadableError') return UNREADABLE;
  return message;
}

/** Says that a voice feature is about to open the microphone: every other one gives it up. */
export function claimMicrophone(): void {
  window.dispatchEvent(new Event(VOICE_OWNER_EVENT));
}

/** Listens for another feature taking the microphone; gives the function that stops listening. */
export function onMicrophoneClaimed(handler: () => void): () => void {
  window.addEventListener(VOICE_OWNER_EVENT, handler);
  return () => window.removeEventListener(VOICE_OWNER_EVENT, handler);
}

/** A device whose primary pointer is coarse and which has no fine pointer at all. */
export function isTouchOnly(): boolean {
  if (typeof window === 'undefined' || typeof window.matchMedia !== 'function') return false;
  return window.matchMedia('(pointer: coarse)').matches && !window.matchMedia('(any-pointer: fine)').matches;
}
