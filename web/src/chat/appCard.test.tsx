import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';

vi.mock('../bridge', () => ({ invoke: vi.fn(async () => null), windowLabel: () => 'main' }));

import { newRecord, type ChatMessage } from '../conversations/record';
import { withActions } from '../conversations/__tests__/actions';
import { ChatPane } from './ChatPane';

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
