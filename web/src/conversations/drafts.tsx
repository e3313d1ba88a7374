// What the user has typed in each agent conversation's composer, beside the
// records: a keystroke changes one draft, so it re-renders the composer that
// shows it and not the page that draws every record, the roster and the
// transcript.
import { useCallback, useSyncExternalStore, type ReactNode } from 'react';

import { snapshotStore } from '../lib/snapshotStore';

export interface Drafts {
  /** The agent conversation's draft; '' when there is none. */
  get(id: string): string;
  set(id: string, text: string): void;
  /** Forgets the drafts of the conversations `keep` refuses (closed ones, or all on sign-out). */
  retain(keep: (id: string) => boolean): void;
  subscribe(listener: () => void): () => void;
}

export function draftStore(): Drafts {
  const store = snapshotStore<ReadonlyMap<string, string>>(new Map());
  return {
    get: (id) => store.get().get(id) ?? '',
    set(id, text) {
      const now = store.get();
      if ((now.get(id) ?? '') === text) return;
      const next = new Map(now);
      if (text === '') next.delete(id);
      else next.set(id, text);
      store.set(next);
    },
    retain(keep) {
      const now = store.get();
      if (now.size === 0) return;
      const gone = [...now.keys()].filter((id) => !keep(id));
      if (gone.length === 0) return;
      const next = new Map(now);
      for (const id of gone) next.delete(id);
      store.set(next);
    },
    subscribe: store.subscribe,
  };
}

/** The conversation's draft in a view, which re-renders only when that draft changes. */
export function useDraft(drafts: Drafts, id: string): string {
  const read = useCallback(() => drafts.get(id), [drafts, id]);
  return useSyncExternalStore(drafts.subscribe, read, read);
}

/** Draws `children` with the conversation's draft, so only they redraw as the user types. */
export function WithDraft({ drafts, id, children }: { drafts: Drafts; id: string; children: (draft: string) => ReactNode }) {
  return children(useDraft(drafts, id));
}
