// The phone Now view's one-tap approval of a quick decision. Its outcome is
// said in a toast: the sign-in screen's error line is not on screen while the
// user is signed in, so a failure written there would never be seen.
import { errorText } from '../bridge';
import type { NeedsYouItem } from '../model/needsYou';

export const QUICK_FAILED_TEXT = 'That didn’t go through. Try again.';

export function quickDecider(decide: (item: NeedsYouItem, approve: boolean) => Promise<void>, toast: (text: string) => void) {
  const inFlight = new Set<string>();
  return async (item: NeedsYouItem): Promise<void> => {
    if (inFlight.has(item.id)) return;
    inFlight.add(item.id);
    try {
      await decide(item, true);
      toast('Done');
    } catch (failure) {
      toast(errorText(failure, { record: 'message', missing: '' }).trim() || QUICK_FAILED_TEXT);
    } finally {
      inFlight.delete(item.id);
    }
  };
}
