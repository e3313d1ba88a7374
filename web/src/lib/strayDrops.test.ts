import { afterEach, describe, expect, it } from 'vitest';

import { keepStrayDropsInPage } from './strayDrops';

let remove = () => undefined as void;
afterEach(() => {
  remove();
  document.body.textContent = '';
});

// jsdom has no DataTransfer: a drag event with the types a real one carries.
function drag(type: 'dragover' | 'drop', target: Element, types: string[], handled = false): boolean {
  const event = new Event(type, { bubbles: true, cancelable: true }) as DragEvent;
  Object.defineProperty(event, 'dataTransfer', { value: { types } });
  if (handled) target.addEventListener(type, (e) => e.preventDefault(), { once: true });
  target.dispatchEvent(event);
  return event.defaultPrevented;
}

describe('stray drops', () => {
  it.each([
    ['a file on the page', 'div', ['Files'], true],
    ['a file on a text field', 'textarea', ['Files'], true],
    ['a link on the page', 'div', ['text/uri-list', 'text/plain'], true],
    ['text on a text field', 'textarea', ['text/plain'], false],
    ['text on an input', 'input', ['text/plain'], false],
  ])('%s: the engine default is kept from running: %s', (_, tag, types, prevented) => {
    remove = keepStrayDropsInPage();
    const el = document.body.appendChild(document.createElement(tag));
    expect(drag('dragover', el, types)).toBe(prevented);
    expect(drag('drop', el, types)).toBe(prevented);
  });

  it('a drop zone that took the drop is left alone, and removal stops the catch', () => {
    remove = keepStrayDropsInPage();
    const el = document.body.appendChild(document.createElement('div'));
    expect(drag('drop', el, ['Files'], true)).toBe(true);
    remove();
    expect(drag('drop', el, ['Files'])).toBe(false);
  });
});
