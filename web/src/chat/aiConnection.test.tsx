import { cleanup, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../bridge', () => import('../test/fakeBridge'));

import type { MyAgent } from '../model/account';
import { withActions } from '../conversations/__tests__/actions';
import { newRecord } from '../model/conversation';
import { availability } from '../roster/availability';
import { fake, invoke as bridge } from '../test/fakeBridge';
import { ChatPane } from './ChatPane';

const A = 'https://c.example/a/ada';

beforeEach(() => fake.reset());
afterEach(cleanup);

function answers() {
  fake.otherwise(null);
  fake.answers({
    agent_ai_connection: JSON.stringify({ mode: 'workspace' }),
    agent_inference_budget: JSON.stringify({ limit_credits: 1000, used_credits: 10 }),
  });
}

// A roster row whose runtime reports the given admission codes.
function row(codes: string[]): MyAgent {
  return {
    name: 'ada',
    displayName: 'Ada',
    url: A,
    online: true,
    lastSeen: null,
    version: null,
    lifecycle: { phase: 'ready', readiness: { turnAdmitted: false }, evidence: { runtimeAdmissionReasonCodes: codes } },
  } as unknown as MyAgent;
}

function pane(reason: string | undefined, workspace = true) {
  return render(
    withActions(<ChatPane record={{ ...newRecord(A, { name: 'Ada' }), contextId: 'ctx' }} name="Ada" banner={null} workspace={workspace} availabilityReason={reason} hasComputer />),
  );
}

describe('an empty conversation with an agent whose AI is not connected', () => {
  it('a workspace agent admitted without its AI shows the AI-connection actions', async () => {
    answers();
    const reason = availability({ name: 'Ada', kind: 'fleet', row: row(['runtime_auth_ready_failed']) }).reason;
    expect(reason).toBe('admission_auth');
    pane(reason);
    expect(screen.getByRole('img', { name: 'Ada, AI not connected' })).toBeTruthy();
    expect(screen.getByRole('heading', { name: 'Ada can’t reply yet' })).toBeTruthy();
    expect(screen.getByText('Choose how Ada thinks — your ChatGPT plan, a free model on your computer, Corvane credits, or your own key.')).toBeTruthy();
    expect(await screen.findByRole('button', { name: 'Choose how Ada thinks' })).toBeTruthy();
    expect(bridge).toHaveBeenCalledWith('agent_ai_connection', { agentName: 'ada' });
    expect(screen.queryByText('Say hi to Ada.')).toBeNull();
  });

  it('an agent that is not a workspace agent gets the state without the actions', async () => {
    answers();
    pane('admission_auth', false);
    expect(screen.getByRole('heading', { name: 'Ada can’t reply yet' })).toBeTruthy();
    await waitFor(() => expect(bridge).not.toHaveBeenCalledWith('agent_ai_connection', expect.anything()));
  });

  it.each<[string, string | undefined]>([
    ['another admission reason', 'admission_configuration'],
    ['a spent allowance', 'admission_allowance'],
    ['a free agent', 'reachable'],
    ['no availability', undefined],
  ])('%s says hi', (_name, reason) => {
    answers();
    pane(reason);
    expect(screen.getByText('Say hi to Ada.')).toBeTruthy();
    expect(screen.queryByRole('heading', { name: 'Ada can’t reply yet' })).toBeNull();
  });
});
