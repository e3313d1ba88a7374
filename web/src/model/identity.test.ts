import { describe, expect, it } from 'vitest';

import { clearConversationKeys, identityKey, settingsScope } from './identity';
import type { CoordinatorStatus } from './account';

describe('identityKey', () => {
  it.each([
    [' HTTPS://Coord.Example/ ', ' Ada@Example.COM ', encodeURIComponent('https://coord.example|ada@example.com')],
    ['https://c.example//', 'a@b', encodeURIComponent('https://c.example/|a@b')],
    ['https://c.example', null, null],
    ['https://c.example', '  ', null],
    ['/', 'a@b', null],
  ])('%j + %j', (baseUrl, email, expected) => {
    expect(identityKey({ baseUrl, email })).toBe(expected);
  });

  it('scopes pending settings by identity and Cell, and to nothing while signed out', () => {
    const status: CoordinatorStatus = {
      baseUrl: 'https://c.example',
      email: 'a@b',
      signedIn: true,
      providers: { google: true, apple: false, email: false },
      cell: null,
      isMobile: false,
    };
    expect(settingsScope(status)).toBe(`${identityKey(status)}|`);
    expect(settingsScope({ ...status, cell: { cellId: 'cell_7' } as CoordinatorStatus['cell'] })).toBe(`${identityKey(status)}|cell_7`);
    expect(settingsScope({ ...status, signedIn: false })).toBeNull();
  });
});

describe('clearConversationKeys', () => {
  it('removes the conversation keys and nothing else', () => {
    localStorage.clear();
    for (const k of ['a2a.chat.ctx.v2:x', 'a2a.chat.ctx:y', 'cowork.always.v2:z', 'cowork.always.w', 'corvane.prefs.v1', 'a2a.other']) localStorage.setItem(k, '1');
    clearConversationKeys(localStorage);
    expect(Object.keys(localStorage).sort()).toEqual(['a2a.other', 'corvane.prefs.v1']);
  });
});
