// What is dropped on the page where no drop zone takes it stays a drop on
// the program: left to the engine, a dropped file or link would replace the
// program's page with the file or the link's page, with no way back. The
// drop itself still reaches native code, which records the dropped files.
// Text dropped into a field keeps the engine's own handling.

function editable(target: EventTarget | null): boolean {
  return target instanceof HTMLElement && (target.isContentEditable || target.closest('input, textarea, [contenteditable="true"]') !== null);
}

function carriesFiles(event: DragEvent): boolean {
  return Array.from(event.dataTransfer?.types ?? []).includes('Files');
}

function keep(event: DragEvent): void {
  if (event.defaultPrevented) return;
  if (carriesFiles(event) || !editable(event.target)) event.preventDefault();
}

/** Installs the page-wide catch of stray drops; returns its removal. */
export function keepStrayDropsInPage(target: Window = window): () => void {
  target.addEventListener('dragover', keep);
  target.addEventListener('drop', keep);
  return () => {
    target.removeEventListener('dragover', keep);
    target.removeEventListener('drop', keep);
  };
}
