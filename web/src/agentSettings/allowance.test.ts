import { describe, expect, it } from 'vitest';

import { allowanceNotice, dollars, pollPeriod } from './allowance';

const rec = (agentUsed: number, agentLimit: number, wsUsed: number, wsLimit: number, extra: object = {}) => ({
  used_credits: agentUsed,
  limit_credits: agentLimit,
  workspace: { used_credits: wsUsed, limit_credits: wsLimit },
  ...extra,
});

describe('the allowance notice', () => {
  it.each([
    ['workspace blocked before the agent', rec(100, 100, 100, 100), 'workspace-blocked', false],
    ['agent blocked', rec(100, 100, 10, 100), 'agent-blocked', true],
    ['agent blocked by its flag below the limit', rec(10, 100, 10, 100, { blocked: true }), 'agent-blocked', true],
    ['no agent limit, workspace at 85 %', rec(0, 0, 85, 100), 'workspace-warning', false],
    ['agent 90 % beats workspace 85 %', rec(90, 100, 85, 100), 'agent-warning', true],
    ['ties go to the workspace', rec(80, 100, 80, 100), 'workspace-warning', false],
    ['agent at 80 %', rec(80, 100, 10, 100), 'agent-warning', true],
    ['under 80 % on both sides', rec(79, 100, 79, 100), null, false],
  ])('%s', (_what, record, kind, resettable) => {
    const notice = allowanceNotice(record);
    expect(notice?.kind ?? null).toBe(kind);
    if (notice) expect(notice.resettable).toBe(resettable);
  });

  it('reads the agent figures in their order of preference', () => {
    expect(allowanceNotice({ limit: 100, effective_used: 95, used_credits: 1, used: 1 })?.kind).toBe('agent-warning');
    expect(allowanceNotice(null)).toBeNull();
    expect(allowanceNotice({ limit_credits: 'x', used: 5 })).toBeNull();
  });

  it('polls every minute from half used, else every five minutes', () => {
    expect(pollPeriod(rec(49, 100, 0, 0))).toBe(300_000);
    expect(pollPeriod(rec(50, 100, 0, 0))).toBe(60_000);
    expect(pollPeriod(null)).toBe(300_000);
  });

  it('shows credits as dollars', () => {
    expect(dollars(1250)).toBe('$12.50');
  });
});
