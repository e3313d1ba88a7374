// Keeps `--kb` on the root at the height the on-screen keyboard covers, so
// layouts can lift a focused field above it. Small insets (toolbars, an
// accessory bar) are ignored.
const THRESHOLD = 150;

function editableFocused(doc: Document): boolean {
  const el = doc.activeElement as HTMLElement | null;
  if (!el) return false;
  return (
    el.tagName === 'INPUT' ||
    el.tagName === 'TEXTAREA' ||
    el.isContentEditable === true ||
    el.closest?.('[contenteditable=""], [contenteditable="true"], [contenteditable="plaintext-only"]') != null
  );
}

export function startKeyboardInset(win: Window = window): void {
  const viewport = win.visualViewport;
  if (!viewport) return;
  const root = win.document.documentElement;
  const set = (value: string) => root.style.setProperty('--kb', value);
  let pending = false;
  const measure = () => {
    pending = false;
    const inset = Math.max(0, Math.round(win.innerHeight - viewport.height - viewport.offsetTop));
    set(editableFocused(win.document) && inset > THRESHOLD ? `${inset}px` : '0px');
  };
  const schedule = () => {
    if (pending) return;
    pending = true;
    win.requestAnimationFrame(measure);
  };
  set('0px');
  viewport.addEventListener('resize', schedule);
  viewport.addEventListener('scroll', schedule);
  win.addEventListener('focusin', schedule);
  win.addEventListener('focusout', () => set('0px'));
}
