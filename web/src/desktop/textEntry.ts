// The on-screen keyboard's adapter: a hidden text field that a touch device's
// keyboard types into, turned into key messages. Typed characters go as a
// press and release each; modifiers are held until their own key up; named
// keys and line breaks go once even when both the key and the text report them.

export type KeySink = (key: string, code: string, action: 'down' | 'up') => void;

const MODIFIERS = new Set(['Shift', 'Control', 'Alt', 'Meta']);

export function attachTextEntry(field: HTMLInputElement | HTMLTextAreaElement, sink: KeySink): () => void {
  let composing = false;
  const held = new Map<string, string>();
  const justSent = new Set<string>();
  const tap = (key: string, code: string) => {
    sink(key, code, 'down');
    sink(key, code, 'up');
  };
  const noteSent = (key: string) => {
    justSent.add(key);
    setTimeout(() => justSent.delete(key), 0);
  };
  const typed = (text: string) => {
    for (const ch of text.replace(/\r\n/g, '\n')) {
      if (ch === '\n' || ch === '\r') {
        if (!justSent.has('Enter')) tap('Enter', 'Enter');
      } else tap(ch, '');
    }
    field.value = '';
  };
  const keydown = (e: KeyboardEvent) => {
    e.stopPropagation();
    if (composing || e.isComposing || e.key === 'Process' || e.key === 'Unidentified' || e.keyCode === 229) return;
    if (MODIFIERS.has(e.key)) {
      if (!held.has(e.key)) {
        held.set(e.key, e.code);
        sink(e.key, e.code, 'down');
      }
      return;
    }
    if (e.key.length > 1 || e.ctrlKey || e.metaKey || e.altKey) {
      e.preventDefault();
      tap(e.key, e.code || e.key);
      noteSent(e.key);
    }
  };
  const keyup = (e: KeyboardEvent) => {
    e.stopPropagation();
    const code = held.get(e.key);
    if (code === undefined) return;
    held.delete(e.key);
    sink(e.key, code, 'up');
  };
  const beforeinput = (e: InputEvent) => {
    e.stopPropagation();
    if (!e.cancelable) return;
    const named =
      e.inputType === 'insertLineBreak' || e.inputType === 'insertParagraph'
        ? 'Enter'
        : e.inputType === 'deleteContentBackward'
          ? 'Backspace'
          : e.inputType === 'deleteContentForward'
            ? 'Delete'
            : null;
    if (!named) return;
    e.preventDefault();
    if (!justSent.has(named)) tap(named, named);
    field.value = '';
  };
  const input = (e: Event) => {
    e.stopPropagation();
    if (!composing) typed(field.value);
  };
  const compositionstart = () => {
    composing = true;
  };
  const compositionend = () => {
    composing = false;
    typed(field.value);
  };
  const release = () => {
    for (const [key, code] of held) sink(key, code, 'up');
    held.clear();
    composing = false;
    field.value = '';
  };
  const pairs: [string, EventListener][] = [
    ['keydown', keydown as EventListener],
    ['keyup', keyup as EventListener],
    ['beforeinput', beforeinput as EventListener],
    ['input', input],
    ['compositionstart', compositionstart],
    ['compositionend', compositionend],
    ['blur', release],
  ];
  for (const [name, fn] of pairs) field.addEventListener(name, fn);
  return () => {
    for (const [name, fn] of pairs) field.removeEventListener(name, fn);
    release();
  };
}
