// The chat view's own state beside the record: which view it shows (the
// transcript or the conversation overview), and the composer's send while
// the setup flow prepares it.
import { useEffect, useState } from 'react';

import type { ConversationRecord } from '../model/conversation';
import { snapshotStore, useSnapshot } from '../lib/snapshotStore';
import { readViewMode, storeViewMode, type ViewMode } from './FocusView';

/** The shown view: a running setup keeps the transcript; the focus shortcut toggles it. */
export function useViewMode(setupActive: boolean): [ViewMode, (mode: ViewMode) => void] {
  const [mode, setModeState] = useState<ViewMode>(() => (setupActive ? 'timeline' : readViewMode()));
  const [setupSeen, setSetupSeen] = useState(setupActive);
  if (setupActive !== setupSeen) {
    setSetupSeen(setupActive);
    if (setupActive && mode !== 'timeline') setModeState('timeline');
  }
  useEffect(() => {
    // The shown mode decides, so a storage that cannot be written still toggles.
    const toggle = () =>
      setModeState((m) => {
        const next = m === 'field' ? 'timeline' : 'field';
        storeViewMode(next);
        return next;
      });
    window.addEventListener('corvane:toggle-focus', toggle);
    return () => window.removeEventListener('corvane:toggle-focus', toggle);
  }, []);
  const setMode = (m: ViewMode) => {
    setModeState(m);
    storeViewMode(m);
  };
  return [mode, setMode];
}

/** What the composer sends: whose conversation, its draft and its attachments. */
export type ComposerState = Pick<ConversationRecord, 'id' | 'contextId' | 'attachments'> & { draft: string };

export interface ComposerSubmit {
  /** A send is being prepared. */
  pending: boolean;
  submit(): Promise<void>;
}

/**
 * The composer's send: one at a time, through the setup flow's prepare step
 * when there is one, and only if the conversation, its draft and its
 * attachments are still the ones the attempt began with.
 */
export function useComposerSubmit(
  current: () => ComposerState,
  prepare: ((text: string) => Promise<boolean>) | undefined,
  alive: () => boolean,
  send: (draft: string, attachments: string[]) => void,
): ComposerSubmit {
  const [pending] = useState(() => snapshotStore(false));
  const submit = async () => {
    if (pending.get()) return;
    pending.set(true);
    const start = current();
    const identity = `${start.id}:${start.contextId}`;
    const { draft, attachments } = start;
    try {
      const ok = prepare ? await prepare(draft) : true;
      if (!ok || !alive()) return;
      const now = current();
      if (`${now.id}:${now.contextId}` !== identity || now.draft !== draft || now.attachments !== attachments) return;
      send(draft, attachments);
    } finally {
      pending.set(false);
    }
  };
  return { pending: useSnapshot(pending), submit };
}
