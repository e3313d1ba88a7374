// One new message in a conversation that holds 5,000: the update has to stay
// far inside a 16 ms frame. Message sizes are remembered per message object,
// so only the new message is measured; the reference passes fresh copies of
// every message, which is what an update would cost without that memory.
// Run: npx vitest bench --run src/conversations/update.bench.ts
import { bench, describe } from 'vitest';

import { updateConversations } from './budget';
import { newRecord, type ChatMessage, type Conversations } from '../model/conversation';

const COUNT = 5_000;
const context = { resetTimes: new Map<string, number>(), selected: 'a' };

function message(i: number): ChatMessage {
  return { role: i % 2 ? 'agent' : 'user', text: `Message ${i}: ${'lorem ipsum '.repeat(8)}`, ts: 1_000 + i, turnId: `t${Math.floor(i / 2)}`, id: `m${i}` };
}

const messages = Array.from({ length: COUNT }, (_, i) => message(i));
const settled: Conversations = updateConversations(new Map(), new Map([['a', { ...newRecord('a', { name: 'a' }), messages }]]), context);
const record = settled.get('a')!;
let next = COUNT;

describe(`one new message in a conversation of ${COUNT} messages`, () => {
  bench('update (sizes remembered)', () => {
    const added = message(next++);
    updateConversations(settled, (old) => new Map(old).set('a', { ...record, messages: [...record.messages, added] }), context);
  });

  bench('reference: every message measured again', () => {
    const added = message(next++);
    const copies = record.messages.map((m) => ({ ...m }));
    updateConversations(settled, (old) => new Map(old).set('a', { ...record, messages: [...copies, added] }), context);
  });
});
