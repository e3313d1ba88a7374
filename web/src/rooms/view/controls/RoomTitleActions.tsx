import { Check, Pencil, X } from 'lucide-react';

import { Button } from '../../../components/ui/button';
import { Tooltip } from '../../../components/ui/tooltip';
import { RENAME_MAX } from './room';
import type { RoomControls } from './types';

/** The rename pencil beside the room's title, and the inline field it opens. */
export function RoomTitleActions({ controls }: { controls: RoomControls }) {
  const { facts } = controls;
  if (!facts.loaded || facts.external) return null;
  if (!controls.renameOpen) {
    return (
      <Tooltip content="Rename Room">
        <Button variant="ghost" size="icon" className="size-7" aria-label="Rename Room" onClick={controls.openRename}>
          <Pencil aria-hidden />
        </Button>
      </Tooltip>
    );
  }
  return (
    <span className="inline-flex min-w-0 items-center gap-1">
      <input
        aria-label="Room name"
        placeholder="Room name"
        maxLength={RENAME_MAX}
        autoFocus
        value={controls.renameText}
        onChange={(e) => controls.setRenameText(e.target.value)}
        onKeyDown={(e) => {
          if (e.nativeEvent.isComposing) return;
          if (e.key === 'Escape') {
            e.preventDefault();
            e.stopPropagation();
            controls.cancelRename();
          } else if (e.key === 'Enter') {
            e.preventDefault();
            void controls.saveRename();
          }
        }}
        className="h-8 min-w-0 rounded-md border border-input bg-background px-2 text-sm font-semibold focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring"
      />
      <Button variant="ghost" size="icon" className="size-7" aria-label="Save Room name" title="Save Room name" disabled={controls.renaming} onClick={() => void controls.saveRename()}>
        <Check aria-hidden />
      </Button>
      <Button variant="ghost" size="icon" className="size-7" aria-label="Cancel renaming" title="Cancel renaming" onClick={controls.cancelRename}>
        <X aria-hidden />
      </Button>
    </span>
  );
}
