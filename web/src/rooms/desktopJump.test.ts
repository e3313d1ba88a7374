import { describe, expect, it } from 'vitest';

import type { MyAgent } from '../model/account';
import { desktopJumpStep } from './desktopJump';

const scout = { name: 'Scout', url: 'https://c.example/a/Scout/' } as MyAgent;

describe('following a desktop jump', () => {
  it('waits, opens the agent regardless of case, names a stranger and drops stale requests', () => {
    const at = 1_000_000;
    expect(desktopJumpStep({ agent: 'scout', at }, at + 10, false, [scout])).toEqual({ kind: 'wait' });
    expect(desktopJumpStep({ agent: 'scout', at }, at + 120_000, true, [scout])).toEqual({ kind: 'open', agent: scout });
    expect(desktopJumpStep({ agent: 'scout', at }, at + 120_001, true, [scout])).toEqual({ kind: 'drop' });
    expect(desktopJumpStep({ agent: 'Quill', at }, at, true, [scout])).toEqual({
      kind: 'missing',
      text: 'Quill isn’t one of the Agents in the account Corvane is signed in to.',
    });
  });
});
