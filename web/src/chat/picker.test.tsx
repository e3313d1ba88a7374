import { act, cleanup, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useState } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../bridge', () => import('../test/fakeBridge'));

import { newRecord, type Conversations } from '../model/conversation';
import { fake, invoke as bridge } from '../test/fakeBridge';
import { ChatPane } from './ChatPane';
import type { ChatRootHost } from './controller';
import type { HeldMessages } from '../conversations/held';
import { withActions } from '../conversations/__tests__/actions';

const A = 'https://c.example/a/ada';

beforeEach(() => fake.reset());
afterEach(cleanup);

function Root({ toast }: { toast(text: string): void }) {
  const [records, setRecords] = useState<Conversations>(() => new Map([[A, { ...newRecord(A, { name: 'Ada' }), attachments: ['/home/u/first.txt'] }]]));
  const host: ChatRootHost = {
    invoke: bridge,
    records: () => records,
    update: (change) => setRecords(change),
    held: {} as HeldMessages,
    toast,
    setDraft: () => undefined,
  };
  return withActions(<ChatPane record={records.get(A)!} name="Ada" banner={null} hasComputer />, { host, toast });
}

async function pick(answer: () => Promise<unknown>, toast = vi.fn()) {
  fake.otherwise(null);
  fake.answer('pick_attachments', answer);
  const user = userEvent.setup();
  render(<Root toast={toast} />);
  await user.click(screen.getByRole('button', { name: 'Message options' }));
  await user.click(await screen.findByRole('button', { name: 'Attach files' }));
  await waitFor(() => expect(bridge).toHaveBeenCalledWith('pick_attachments'));
  return toast;
}

const shown = () =>
  within(screen.getByRole('list', { name: 'Attachments' }))
    .getAllByRole('listitem')
    .map((li) => li.textContent);

describe('files chosen with the picker', () => {
  it('are appended after the attachments already there', async () => {
    await pick(async () => ['/home/u/b.png', '/home/u/first.txt']);
    await waitFor(() => expect(shown()).toEqual(['first.txt', 'b.png', 'first.txt']));
  });

  it.each<[string, unknown]>([
    ['a cancelled picker', null],
    ['an empty choice', []],
  ])('%s changes nothing', async (_name, answer) => {
    const toast = await pick(async () => answer);
    await act(() => fake.settled('pick_attachments'));
    expect(shown()).toEqual(['first.txt']);
    expect(toast).not.toHaveBeenCalled();
  });

  it('a failing picker says why and changes nothing', async () => {
    const toast = await pick(async () => {
      throw 'no dialog';
    });
    await waitFor(() => expect(toast).toHaveBeenCalledWith('no dialog'));
    expect(shown()).toEqual(['first.txt']);
  });
});
