import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../bridge', () => import('../test/fakeBridge'));

import { fake, invoke } from '../test/fakeBridge';

import { errorClassOf, frameFromStack, installUiErrorReporting, reportUiError, reportUiSignal, resetUiSignalsForTests } from '.';

beforeEach(() => {
  fake.reset();
  fake.answer('report_ui_signal', null);
  resetUiSignalsForTests();
  vi.useFakeTimers({ now: new Date('2026-03-04T12:00:00Z') });
});
afterEach(() => vi.useRealTimers());

describe('frameFromStack', () => {
  it.each([
    ['at run (app://localhost/assets/App-Bx3_k-9Q.js:120:17)', { file: 'assets/App.js', line: 120 }],
    ['run@app://localhost/assets/index-v_oiDvo_.js:7', { file: 'assets/index.js', line: 7 }],
    ['at x (app://localhost/assets/App-Bx3_k-9Q.js?v=2#top:33:1)', { file: 'assets/App.js', line: 33 }],
    ['at x (app://localhost/assets/plain.js:5:1)', { file: 'assets/plain.js', line: 5 }],
    ['at x (app://localhost/assets/App-Bx3_k-9Q.js:1000001:2)', undefined],
    ['at x (app://localhost/assets/App-Bx3_k-9Q.js:1000000:2)', { file: 'assets/App.js', line: 1000000 }],
    ['at x (app://localhost/src/App.tsx:12:3)', undefined],
    ['at x (app://localhost/assets/sub/App-Bx3_k-9Q.js:12:3)', undefined],
    [`at x (app://localhost/assets/${'a'.repeat(81)}.js:4:1)`, undefined],
    [`at x (app://localhost/assets/${'a'.repeat(81)}.js:4:1)\nat y (app://localhost/assets/b-12345678.js:9:1)`, { file: 'assets/b.js', line: 9 }],
    ['at x (app://localhost/assets/a.b.js:4:1)', undefined],
  ])('%s', (stack, frame) => {
    expect(frameFromStack(stack)).toEqual(frame);
  });
});

describe('errorClassOf', () => {
  class Custom_Failure extends Error {}
  it.each([
    [new TypeError('x'), 'TypeError'],
    [new Custom_Failure('x'), 'Custom_Failure'],
    [{}, 'Object'],
    [Object.create(null), undefined],
    [{ constructor: { name: 'has space' } }, undefined],
    [{ constructor: { name: 'A'.repeat(81) } }, undefined],
    ['a text', undefined],
    [function thrown() {}, undefined],
    [null, undefined],
    [undefined, undefined],
  ])('%o', (value, name) => {
    expect(errorClassOf(value)).toBe(name);
  });
});

describe('reporting', () => {
  it('sends at most 20 reports per minute and opens a new window afterwards', () => {
    for (let i = 0; i < 21; i += 1) reportUiSignal('client.ui.unhandled_error', 'error');
    expect(invoke).toHaveBeenCalledTimes(20);
    // Exactly 60,000 ms after the window start is still inside the window.
    vi.advanceTimersByTime(60_000);
    reportUiSignal('client.ui.unhandled_error', 'error');
    expect(invoke).toHaveBeenCalledTimes(20);
    vi.advanceTimersByTime(1);
    reportUiSignal('client.ui.unhandled_error', 'error');
    expect(invoke).toHaveBeenCalledTimes(21);
  });

  it('sends an error’s class and frame, using the location when the stack has none', () => {
    const error = new RangeError('bad');
    error.stack = 'RangeError: bad\n    at f (app://localhost/assets/App-Bx3_k-9Q.js:120:5)';
    reportUiError('client.ui.unhandled_error', error);
    reportUiError('client.ui.unhandled_error', 'text reason', 'app://localhost/assets/index-v_oiDvo_.js:42');
    expect(invoke.mock.calls).toEqual([
      [
        'report_ui_signal',
        {
          code: 'client.ui.unhandled_error',
          severity: 'error',
          errorClass: 'RangeError',
          frames: [{ file: 'assets/App.js', line: 120 }],
          attrs: null,
        },
      ],
      ['report_ui_signal', { code: 'client.ui.unhandled_error', severity: 'error', errorClass: null, frames: [{ file: 'assets/index.js', line: 42 }], attrs: null }],
    ]);
  });

  it('swallows failures of the native call, synchronous or not', async () => {
    fake.fail('report_ui_signal', 'gone');
    expect(() => reportUiSignal('client.room.post_failed', 'error')).not.toThrow();
    // A throw before any promise exists is the spy's own.
    invoke.mockImplementationOnce(() => {
      throw new Error('gone');
    });
    expect(() => reportUiSignal('client.room.post_failed', 'error')).not.toThrow();
    await Promise.resolve();
  });

  it('reports the window’s uncaught errors and unhandled rejections', () => {
    const target = new EventTarget() as unknown as Window;
    installUiErrorReporting('client.ui.unhandled_error', target);
    const error = new SyntaxError('x');
    error.stack = '';
    target.dispatchEvent(new ErrorEvent('error', { error, filename: 'app://localhost/assets/App-Bx3_k-9Q.js', lineno: 8 }));
    const rejection = new Event('unhandledrejection') as Event & { reason: unknown };
    rejection.reason = new TypeError('y');
    target.dispatchEvent(rejection);
    expect(invoke.mock.calls.map(([, args]) => args)).toEqual([
      expect.objectContaining({ errorClass: 'SyntaxError', frames: [{ file: 'assets/App.js', line: 8 }] }),
      expect.objectContaining({ errorClass: 'TypeError', frames: null }),
    ]);
  });
});
