import { describe, expect, it, vi, type Mock } from 'vitest';

import { CONVERSATION_CHANGED, NOT_PREPARED, sendSpoken } from './ComposerVoice';

const CTX = { mode: 'conversation' as const, last_heard: 'Hi.', interrupted: false };

interface Side {
  agentId: string;
  contextId: string | null;
  draft: string;
  setDraft: Mock<(text: string) => void>;
  send: Mock<(text: string, context: unknown) => void>;
  prepare?: (text: string) => Promise<boolean>;
}

function side(over: Partial<Side> = {}): Side {
  return { agentId: 'a', contextId: 'c1', draft: '', setDraft: vi.fn(), send: vi.fn(), ...over };
}

describe('sendSpoken', () => {
  it('sends the text with its voice context once prepared', async () => {
    const prepare = vi.fn(async () => true);
    const s = side({ prepare });
    await sendSpoken(() => s, 'book it', CTX);
    expect(prepare).toHaveBeenCalledWith('book it');
    expect(s.send).toHaveBeenCalledWith('book it', CTX);
  });

  it.each([
    ['', 'book it'],
    ['draft words', 'draft words book it'],
  ])('a refused preparation keeps the words in the draft %j', async (draft, kept) => {
    const s = side({ draft, prepare: async () => false });
    await expect(sendSpoken(() => s, 'book it', CTX)).rejects.toThrow(NOT_PREPARED);
    expect(s.setDraft).toHaveBeenCalledWith(kept);
    expect(s.send).not.toHaveBeenCalled();
  });

  it('sends nothing when the user switched conversation meanwhile', async () => {
    let s = side();
    const prepare = async () => {
      s = side({ contextId: 'c2' });
      return true;
    };
    s = side({ prepare });
    const first = s;
    await expect(sendSpoken(() => s, 'book it', CTX)).rejects.toThrow(CONVERSATION_CHANGED);
    expect(first.send).not.toHaveBeenCalled();
    expect(s.send).not.toHaveBeenCalled();
  });
});
