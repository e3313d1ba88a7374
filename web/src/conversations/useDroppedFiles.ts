// The main window's file drops: the overlay flag, and the paths of a drop
// added to the open conversation's attachments.
import { useEffect, useState } from 'react';

import { listen } from '../bridge';
import { useLatest } from '../lib/useLatest';
import { appendAttachments, dropOutcome, DRAG_DROP_EVENT, inDesktopDropZone, readDragDrop } from './drops';
import type { Conversations } from '../model/conversation';

type Listen = typeof listen;

function carriesFiles(event: DragEvent): boolean {
  return !!event.dataTransfer && Array.from(event.dataTransfer.types ?? []).includes('Files');
}

// Left alone, the web view would load a file dropped on the page in place of
// the page itself; the files reach the page through the native event instead.
function keepPage(event: DragEvent) {
  if (carriesFiles(event)) event.preventDefault();
}

export function useDroppedFiles(selected: string | null, update: (change: (old: Conversations) => Conversations) => void, listenTo: Listen = listen): { overlay: boolean } {
  const [overlay, setOverlay] = useState(false);
  const selectedRef = useLatest(selected);
  const updateRef = useLatest(update);

  useEffect(() => {
    let live = true;
    let stop: (() => void) | null = null;
    listenTo<unknown>(DRAG_DROP_EVENT, (e) => {
      const outcome = dropOutcome(readDragDrop(e.payload), (point) => inDesktopDropZone(point));
      setOverlay(outcome.overlay);
      if (outcome.attach.length > 0) {
        const id = selectedRef.current;
        updateRef.current((map) => appendAttachments(map, id, outcome.attach));
      }
    }).then(
      (unlisten) => (live ? (stop = unlisten) : unlisten()),
      () => undefined,
    );
    window.addEventListener('dragover', keepPage);
    window.addEventListener('drop', keepPage);
    return () => {
      live = false;
      stop?.();
      window.removeEventListener('dragover', keepPage);
      window.removeEventListener('drop', keepPage);
    };
  }, [listenTo, selectedRef, updateRef]);

  return { overlay };
}
