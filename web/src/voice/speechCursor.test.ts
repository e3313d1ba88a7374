import { describe, expect, it } from 'vitest';

import { chatReplies, roomReplies, SpeechCursor, speakableText, wordBreak, type VoiceReply } from './speechCursor';

const NOW = 1_000_000;
const cursor = (segmenter = true) => new SpeechCursor({ now: () => NOW, segmenter });
const reply = (text: string, final = false, extra: Partial<VoiceReply> = {}): VoiceReply => ({ id: 'r1', text, final, ...extra });
const texts = (c: SpeechCursor, ...replies: VoiceReply[]) => c.take(replies).map((p) => p.text);

describe.each([true, false])('SpeechCursor (platform segmenter %s)', (seg) => {
  it('speaks a complete sentence and waits for the one still growing', () => {
    const c = cursor(seg);
    expect(texts(c, reply('Hello there. And'))).toEqual(['Hello there.']);
    expect(texts(c, reply('Hello there. And then'))).toEqual([]);
    expect(texts(c, reply('Hello there. And then more. '))).toEqual(['And then more.']);
  });

  it('speaks the unfinished tail once the reply is final', () => {
    const c = cursor(seg);
    expect(texts(c, reply('One. Two'))).toEqual(['One.']);
    expect(texts(c, reply('One. Two', true))).toEqual(['Two']);
    expect(texts(c, reply('One. Two', true))).toEqual([]);
  });

  it('suppresses a reply that was rewritten rather than extended', () => {
    const c = cursor(seg);
    expect(texts(c, reply('First take. Then'))).toEqual(['First take.']);
    expect(texts(c, reply('Another text entirely. '))).toEqual([]);
    expect(texts(c, reply('Another text entirely. More. ', true))).toEqual([]);
  });

  it('after a baseline speaks only what grows later', () => {
    const c = cursor(seg);
    c.baseline([reply('Old words. ', true), { id: 'r2', text: 'Growing. ', final: false }]);
    expect(texts(c, reply('Old words. ', true), { id: 'r2', text: 'Growing. ', final: false })).toEqual([]);
    expect(texts(c, { id: 'r2', text: 'Growing. Then new. ', final: false })).toEqual(['Then new.']);
  });

  it('skips an old final reply that shows up late, speaks a recent one', () => {
    const c = cursor(seg);
    expect(texts(c, reply('Stale reply.', true, { time: NOW - 3 }))).toEqual([]);
    expect(texts(c, reply('Fresh reply.', true, { id: 'r2', time: NOW - 1 }))).toEqual(['Fresh reply.']);
  });

  it('never speaks an interrupted reply again', () => {
    const c = cursor(seg);
    const r = reply('Part one. Part');
    expect(texts(c, r)).toEqual(['Part one.']);
    c.interrupt([r]);
    expect(texts(c, reply('Part one. Part two. ', true))).toEqual([]);
  });

  it('cuts a long run without punctuation at word breaks', () => {
    const words = Array.from({ length: 120 }, (_, i) => `w${i % 10}rd`).join(' ');
    const c = cursor(seg);
    expect(texts(c, reply(words.slice(0, 250)))).toEqual([]);
    const phrases = c.take([reply(words)]);
    expect(phrases.length).toBeGreaterThan(0);
    for (const p of phrases) {
      expect(p.text.length).toBeLessThanOrEqual(240);
      expect(p.text).toMatch(/^w\drd( w\drd)*$/);
    }
    const all = [...phrases, ...c.take([reply(words, true)])].map((p) => p.text).join(' ');
    expect(all).toBe(words);
  });

  it('waits inside an unfinished link and speaks its text once complete', () => {
    const c = cursor(seg);
    expect(texts(c, reply('See [the guide](https://exa'))).toEqual([]);
    expect(texts(c, reply('See [the guide](https://example.com/a). Next'))).toEqual(['See the guide.']);
  });

  it('speaks a code block as a pointer to the chat, never the code', () => {
    const c = cursor(seg);
    expect(texts(c, reply('Run this:\n```\nrm -rf /tmp/x\n'))).toEqual(['Run this:']);
    expect(texts(c, reply('Run this:\n```\nrm -rf /tmp/x\n```\nDone. ', true))).toEqual(['The code is in the chat.', 'Done.']);
  });

  it('cuts Japanese at the ideographic full stop', () => {
    const c = cursor(seg);
    expect(texts(c, reply('こんにちは。元気ですか'))).toEqual(['こんにちは。']);
  });

  it('tags phrases with the reply and its speaker', () => {
    const c = cursor(seg);
    expect(c.take([reply('Hi all.', true, { speaker: 'Ada' })])).toEqual([{ text: 'Hi all.', reply: 'r1', speaker: 'Ada' }]);
  });
});

describe('speakableText', () => {
  it.each([
    ['```js\nx()\n```', 'The code is in the chat.'],
    ['~~~\nunclosed', 'The code is in the chat.'],
    ['Look ![chart](a.png) here', 'Look here'],
    ['Open [the docs](https://x.y/z) now', 'Open the docs now'],
    ['Go to https://example.com/page?q=1 today', 'Go to the link in chat today'],
    ['<b>bold</b> text', 'bold text'],
    ['| a | b |\n|---|---|\nafter', 'after'],
    ['## Title\n> quoted\n- item\n* star\n+ plus\n12. numbered', 'Title quoted item star plus numbered'],
    ['**strong** _em_ `code`', 'strong em code'],
    ['  many \n\n spaces\t here ', 'many spaces here'],
  ])('%j → %j', (input, out) => {
    expect(speakableText(input)).toBe(out);
  });
});

describe('wordBreak', () => {
  it.each([
    ['fits', 'short', 10, 5],
    ['at the last space', 'aaaa bbbb cccc', 10, 9],
    ['no space, no segmenter: at the limit', 'abcdefghijkl', 5, 5],
  ])('%s', (_name, text, limit, at) => {
    expect(wordBreak(text, limit, undefined, false)).toBe(at);
  });

  it('never splits a surrogate pair', () => {
    const text = 'ab😀cd';
    expect(wordBreak(text, 3, undefined, false)).toBe(2);
  });
});

describe('reply lists', () => {
  it('builds a chat list whose streaming reply shares its stored id', () => {
    const messages = [
      { role: 'user', text: 'q1', ts: 1, originMessageId: 'm1' },
      { role: 'agent', text: 'a1', ts: 2, originMessageId: 'm1' },
      { role: 'agent', text: 'bad', ts: 3, error: true },
      { role: 'agent', text: 'stopped', ts: 4, state: 'Cancelled' },
      { role: 'agent', text: 'broke', ts: 5, state: 'FAILED' },
      { role: 'user', text: 'q2', ts: 6 },
      { role: 'agent', text: 'a2', ts: 7 },
    ];
    expect(chatReplies(messages, { streaming: true, text: 'live', originMessageId: '' })).toEqual([
      { id: 'turn:m1', text: 'a1', final: true, time: 2 },
      { id: 'turn:6:q2', text: 'a2', final: true, time: 7 },
      { id: 'turn:6:q2', text: 'live', final: false },
    ]);
    expect(chatReplies([], { streaming: true, text: 'x', originMessageId: '' })).toEqual([]);
    expect(chatReplies([], { streaming: true, text: 'x', originMessageId: 'o' })).toEqual([{ id: 'turn:o', text: 'x', final: false }]);
  });

  it('builds a room list with speakers', () => {
    expect(
      roomReplies([
        { id: 'a', ts: 5, text: 'hi', from_agent: 'Fay', from_id: 'fay-1' },
        { ts: 6, from_agent: 'Gus' },
        { id: 7, ts: 8 },
      ]),
    ).toEqual([
      { id: 'room:a', text: 'hi', final: true, time: 5, speaker: 'Fay', speakerId: 'fay-1' },
      { id: 'room:6', text: '', final: true, time: 6, speaker: 'Gus', speakerId: 'Gus' },
      { id: 'room:7', text: '', final: true, time: 8, speaker: 'Agent', speakerId: '' },
    ]);
  });
});
