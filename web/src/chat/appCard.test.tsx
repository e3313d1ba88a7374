import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../bridge', () => import('../test/fakeBridge'));

import { newRecord, type ChatMessage } from '../model/conversation';
import { withActions } from '../conversations/__tests__/actions';
import { ChatPane } from './ChatPane';
import { fake } from '../test/fakeBridge';

beforeEach(() => {
  fake.reset();
  fake.otherwise(null);
});

const A = 'https://c.example/a/ada';

afterEach(() => cleanup());

describe('an app card in the conversation', () => {
  it('“Open app” hands the card to the pane’s opener', async () => {
    const openApp = vi.fn();
    const reply = { role: 'agent', text: 'Here is the tracker', ts: 1_700_000_000, id: 'm1', appCards: [{ slug: 'tracker', title: 'Tracker', agent: 'ada' }] } as ChatMessage;
    render(
      withActions(<ChatPane record={{ ...newRecord(A, { name: 'Ada' }), contextId: 'ctx', messages: [reply] }} name="Ada" banner={null} hasComputer />, {
        openApp: (_agentId, card) => openApp(card),
      }),
    );
    fireEvent.click(await screen.findByRole('button', { name: 'Open Tracker' }));
    expect(openApp).toHaveBeenCalledWith(expect.objectContaining({ slug: 'tracker' }));
  });
});
