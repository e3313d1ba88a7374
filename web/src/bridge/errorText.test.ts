import { describe, expect, it } from 'vitest';

import { errorText, type ErrorTextOptions } from './errorText';

const cyclic: Record<string, unknown> = { code: 'loop' };
cyclic.self = cyclic;

const plain: ErrorTextOptions = {};
const message: ErrorTextOptions = { record: 'message', missing: '' };
const detail: ErrorTextOptions = { record: 'detail' };

describe('the text of a failure', () => {
  it.each<[string, unknown, string, string, string]>([
    // what failed, the failure, then its text read plainly, by `message` with nothing for a missing one, and by `detail`
    ['a command text', 'session expired — sign in again', 'session expired — sign in again', 'session expired — sign in again', 'session expired — sign in again'],
    ['an empty text', '', '', '', ''],
    ['an Error', new TypeError('bad answer'), 'bad answer', 'bad answer', 'bad answer'],
    ['a record with a message', { message: 'vault is full', code: 7 }, '[object Object]', 'vault is full', 'vault is full'],
    ['a record with a reason only', { code: 'desktop_unavailable', reason: 'desktop request returned 503' }, '[object Object]', '[object Object]', 'desktop request returned 503'],
    ['a record whose message is no text', { message: 5 }, '[object Object]', '[object Object]', '{"message":5}'],
    ['a record with neither', { code: 'x' }, '[object Object]', '[object Object]', '{"code":"x"}'],
    ['a list', ['a', 'b'], 'a,b', 'a,b', '["a","b"]'],
    ['a record that cannot be written out', cyclic, '[object Object]', '[object Object]', '[object Object]'],
    ['null (a failed answer without a body)', null, 'null', '', 'null'],
    ['nothing at all', undefined, 'undefined', '', 'undefined'],
    ['a number', 404, '404', '404', '404'],
  ])('%s', (_what, failure, asPlain, asMessage, asDetail) => {
    expect(errorText(failure, plain)).toBe(asPlain);
    expect(errorText(failure)).toBe(asPlain);
    expect(errorText(failure, message)).toBe(asMessage);
    expect(errorText(failure, detail)).toBe(asDetail);
  });
});
