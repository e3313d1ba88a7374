// Shown over the main area while files are dragged over the window. It lets
// every pointer event through, so what lies under it (a desktop viewer that
// takes drops itself) still receives the drag.
import { FileUp } from 'lucide-react';

export function DropOverlay() {
  return (
    <div
      data-testid="drop-overlay"
      className="pointer-events-none absolute inset-2 z-40 flex items-center justify-center rounded-xl border-2 border-dashed border-primary/60 bg-background/80"
    >
      <p className="flex items-center gap-2 text-sm font-medium">
        <FileUp size={18} aria-hidden />
        Drop files to attach them
      </p>
    </div>
  );
}
