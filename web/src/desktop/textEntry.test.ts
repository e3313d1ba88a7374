import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { attachTextEntry } from './textEntry';

let field: HTMLTextAreaElement;
let keys: [string, string, string][];
let detach: () => void;

const type = (text: string) => {
  field.value += text;
  field.dispatchEvent(new Event('input'));
};
const key = (kind: 'keydown' | 'keyup', key: string, code = '', extra: KeyboardEventInit = {}) => field.dispatchEvent(new KeyboardEvent(kind, { key, code, cancelable: true, ...extra }));

beforeEach(() => {
  field = document.createElement('textarea');
  document.body.append(field);
  keys = [];
  detach = attachTextEntry(field, (k, c, a) => keys.push([k, c, a]));
});
afterEach(() => {
  detach();
  field.remove();
});

describe('the on-screen keyboard', () => {
  it('typing "hi" then Enter sends h, i and one Enter', () => {
    type('h');
    type('i');
    key('keydown', 'Enter', 'Enter');
    type('\n');
    expect(keys).toEqual([
      ['h', '', 'down'],
      ['h', '', 'up'],
      ['i', '', 'down'],
      ['i', '', 'up'],
      ['Enter', 'Enter', 'down'],
      ['Enter', 'Enter', 'up'],
    ]);
    expect(field.value).toBe('');
  });

  it('a line break typed as text, a carriage return and line feed counting once', () => {
    type('a\r\nb');
    expect(keys.filter((k) => k[2] === 'down').map((k) => k[0])).toEqual(['a', 'Enter', 'b']);
  });

  it('holds a modifier until its own key up, and lets go of it on blur', () => {
    key('keydown', 'Shift', 'ShiftLeft');
    key('keydown', 'Shift', 'ShiftLeft');
    key('keydown', 'Control', 'ControlLeft');
    key('keyup', 'Shift', 'ShiftLeft');
    field.dispatchEvent(new Event('blur'));
    expect(keys).toEqual([
      ['Shift', 'ShiftLeft', 'down'],
      ['Control', 'ControlLeft', 'down'],
      ['Shift', 'ShiftLeft', 'up'],
      ['Control', 'ControlLeft', 'up'],
    ]);
  });

  it('ignores key downs while composing and sends the composed text at its end', () => {
    field.dispatchEvent(new Event('compositionstart'));
    key('keydown', 'Process', '', { keyCode: 229 });
    field.value = 'é';
    field.dispatchEvent(new Event('input'));
    expect(keys).toEqual([]);
    field.dispatchEvent(new Event('compositionend'));
    expect(keys).toEqual([
      ['é', '', 'down'],
      ['é', '', 'up'],
    ]);
  });

  it('a delete-backward edit sends Backspace once', () => {
    field.dispatchEvent(new InputEvent('beforeinput', { inputType: 'deleteContentBackward', cancelable: true }));
    expect(keys).toEqual([
      ['Backspace', 'Backspace', 'down'],
      ['Backspace', 'Backspace', 'up'],
    ]);
  });
});
