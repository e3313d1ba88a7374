import { cleanup, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../bridge', () => import('../test/fakeBridge'));

import type { ChatMessage } from '../model/conversation';
import { fake, invoke } from '../test/fakeBridge';
import { MessageRow, type RowActions, type RowContext } from './MessageRow';

beforeEach(() => {
  fake.reset();
  fake.otherwise(null);
});
afterEach(cleanup);

const actions: RowActions = {
  invoke,
  download: () => undefined,
  openApp: () => undefined,
  openPanel: () => undefined,
  openConsole: () => undefined,
  copy: () => undefined,
  report: () => undefined,
  isReported: () => false,
  resend: () => undefined,
  reuse: () => undefined,
  label: (name) => name,
};
const ctx: RowContext = { agentId: 'https://a.example/', name: 'Weather Agent', setupActive: false, controlPause: false };

function row(m: Partial<ChatMessage>) {
  render(<MessageRow m={{ role: 'agent', text: '', ts: 0, ...m }} ctx={ctx} actions={actions} />);
}

describe('a reply that waits for the user', () => {
  it('an agent that needs sign-in says so under its own words', () => {
    row({ text: 'Sign in at https://login.example to continue.', state: 'auth-required' });
    expect(screen.getByTestId('message-body').textContent).toContain('Sign in at https://login.example to continue.');
    expect(screen.getByTestId('auth-required').textContent).toBe(
      'Weather Agent needs you to sign in or give it access before it can go on. Do what it asks, then send a message to continue.',
    );
  });

  it('a question or a finished reply carries no such line', () => {
    row({ text: 'Which city?', state: 'input-required' });
    row({ text: 'Sunny.', state: 'completed' });
    expect(screen.queryByTestId('auth-required')).toBeNull();
  });
});

describe('a reply that broke off', () => {
  const interrupted = 'Connection interrupted before the agent reported a final result.';
  const prompt: ChatMessage = { role: 'user', text: 'Count for me', ts: 0 };

  it.each([
    ['agent_unreachable', 'The agent stopped responding before it finished this reply.', true],
    ['delivery_interrupted', 'The connection was interrupted.', false],
  ])('says the %s sentence; Retry offered: %s', (errorCode, sentence, retry) => {
    const resend = vi.fn();
    render(<MessageRow m={{ role: 'agent', text: interrupted, ts: 0, error: true, errorCode }} ctx={{ ...ctx, prev: prompt, prompt }} actions={{ ...actions, resend }} />);
    const body = screen.getByTestId('message-body').textContent ?? '';
    expect(body).toContain(sentence);
    expect(body).not.toContain('127.0.0.1');
    const button = screen.queryByTestId('retry-turn');
    expect(button !== null).toBe(retry);
    button?.click();
    expect(resend.mock.calls).toEqual(retry ? [['Count for me']] : []);
  });
});
