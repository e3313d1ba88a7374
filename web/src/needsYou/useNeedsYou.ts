import { useCallback, useEffect, useRef, useState } from 'react';

import { invoke as bridgeInvoke, type Invoke } from '../bridge';
import { coalesced } from '../lib/coalesce';
import { snapshotStore, useSnapshot } from '../lib/snapshotStore';
import { useLatest } from '../lib/useLatest';
import { prefsStore } from '../storage';
import { Attention } from './attention';
import { decidableIds, normalizeNeedsYou, sendDecision, visibleNeedsYou, type NeedsYouItem } from '../model/needsYou';

export const POLL_MS = 30_000;
export const RELOAD_AFTER_DECISION_MS = 1_500;
export const SNOOZE_MS = 3_600_000;

export interface NeedsYouOptions {
  signedIn: boolean;
  /** The signed-in identity; a change starts a new notification period. */
  identityKey: string | null;
  /** Notification and badge run only inside the desktop shell, never on a mobile client. */
  attention: boolean;
  onOpenDeck(): void;
  invoke?: Invoke;
}

export interface NeedsYouApi {
  /** The needs list as loaded, less what was decided since. */
  items: NeedsYouItem[];
  /** What the views show: ordered, without expired or snoozed items. */
  visible: NeedsYouItem[];
  /** The list was read at least once in this signed-in period; before that, an empty list says nothing. */
  loaded: boolean;
  reload(): Promise<void>;
  decide(item: NeedsYouItem, approve: boolean): Promise<void>;
  snooze(item: NeedsYouItem): void;
}

async function notifyThroughAddOn(invoke: Invoke, title: string, body: string): Promise<void> {
  let granted = (await invoke('plugin:notification|is_permission_granted')) === true;
  if (!granted) granted = (await invoke('plugin:notification|request_permission')) === 'granted';
  if (granted) await invoke('plugin:notification|notify', { title, body });
}

export function useNeedsYou({ signedIn, identityKey, attention, onOpenDeck, invoke = bridgeInvoke }: NeedsYouOptions): NeedsYouApi {
  // Decisions read the list as it is now, so it lives in a store.
  const [itemsStore] = useState(() => snapshotStore<NeedsYouItem[]>([]));
  const items = useSnapshot(itemsStore);
  const setItems = itemsStore.set;
  const [snoozes, setSnoozes] = useState<ReadonlyMap<string, number>>(() => new Map());
  const [loaded, setLoaded] = useState(false);
  const signedInRef = useLatest(signedIn);
  const invokeRef = useLatest(invoke);
  const openDeckRef = useLatest(onOpenDeck);

  // The poll, the page coming back and every needs-input event ask for it;
  // asks made while a load is under way join one more load after it.
  const [reload] = useState(() =>
    coalesced(async () => {
      try {
        const answer = await invokeRef.current('needs_you_list');
        const next = normalizeNeedsYou(answer);
        if (signedInRef.current) {
          setItems(next);
          setLoaded(true);
        }
      } catch {
        // The poll or the next event tries again; the list stays as it was.
      }
    }),
  );

  const decide = useCallback(
    async (item: NeedsYouItem, approve: boolean) => {
      await sendDecision(invokeRef.current, item, approve);
      setItems(itemsStore.get().filter((x) => x.id !== item.id));
      setTimeout(() => void reload(), RELOAD_AFTER_DECISION_MS);
    },
    [reload, setItems, itemsStore, invokeRef],
  );

  const snooze = useCallback((item: NeedsYouItem) => {
    setSnoozes((map) => new Map(map).set(item.id, Date.now() + SNOOZE_MS));
  }, []);

  // Signed in: load now, every 30 s and whenever the page is shown again.
  useEffect(() => {
    if (!signedIn) {
      setItems([]);
      setLoaded(false);
      return;
    }
    void reload();
    const timer = setInterval(() => void reload(), POLL_MS);
    const onVisible = () => {
      if (document.visibilityState === 'visible') void reload();
    };
    document.addEventListener('visibilitychange', onVisible);
    return () => {
      clearInterval(timer);
      document.removeEventListener('visibilitychange', onVisible);
    };
  }, [signedIn, reload, setItems]);

  const attentionRef = useRef<Attention | null>(null);
  if (attention && attentionRef.current === null) {
    attentionRef.current = new Attention({
      now: () => Date.now(),
      documentFocused: () => document.hasFocus(),
      appFocused: async () => {
        try {
          return (await invokeRef.current('desktop_app_focused')) === true;
        } catch {
          return false;
        }
      },
      prefs: () => prefsStore.get(),
      notify: (title, body) => notifyThroughAddOn(invokeRef.current, title, body),
      setBadge: (count) => void invokeRef.current('desktop_set_badge', { count }).catch(() => undefined),
      openDeck: () => openDeckRef.current(),
    });
  }

  const scope = signedIn && identityKey !== null ? `signed-in:${identityKey}` : null;
  const scopeRef = useRef<string | null | undefined>(undefined);
  useEffect(() => {
    const tracker = attentionRef.current;
    if (!tracker) return;
    const ids = decidableIds(items);
    if (scopeRef.current !== scope) {
      scopeRef.current = scope;
      tracker.setScope(scope, ids);
    } else tracker.listChanged(ids);
  }, [items, scope]);

  useEffect(() => {
    const tracker = attentionRef.current;
    if (!tracker) return;
    const onFocus = () => tracker.windowFocused();
    window.addEventListener('focus', onFocus);
    const unsubscribe = prefsStore.subscribe(() => tracker.refreshBadge());
    return () => {
      window.removeEventListener('focus', onFocus);
      unsubscribe();
    };
  }, [attention]);

  useEffect(() => () => attentionRef.current?.dispose(), []);

  return { items, visible: visibleNeedsYou(items, snoozes, Date.now()), loaded, reload, decide, snooze };
}
