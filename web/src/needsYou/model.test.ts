import { beforeEach, describe, expect, it } from 'vitest';

import { fake, invoke } from '../test/fakeBridge';
import { decisionRoutes, failureStatus, moneyText, needsYouTier, normalizeNeedsYou, orderNeedsYou, readTime, sendDecision, type NeedsYouItem } from '../model/needsYou';

const unified = (entries: unknown[]) => normalizeNeedsYou({ items: entries });
const one = (entry: object) => unified([{ id: 'x', kind: 'run_approval', ...entry }])[0];

describe('readers', () => {
  it.each([
    [1.5, 1500],
    ['1.5', 1500],
    [' -2 ', -2000],
    ['2024-01-02T03:04:05Z', Date.parse('2024-01-02T03:04:05Z')],
    ['soon', null],
    ['  ', null],
    [Number.NaN, null],
    [null, null],
  ])('time %j gives %j', (value, ms) => expect(readTime(value)).toBe(ms));

  it('reads unified and legacy entries by their own rules', () => {
    expect(unified([{ id: 'a', kind: ' run_approval ' }]).map((i) => i.kind)).toEqual(['run_approval']);
    expect(
      unified([
        { id: ' ', kind: 'run_approval' },
        { id: 'b', kind: 'other' },
      ]),
    ).toEqual([]);
    expect(one({}).canDecide).toBe(false);
    expect(one({ can_decide: true, agent_name: 'n', title: '  ' })).toMatchObject({ canDecide: true, agent: 'n', title: 'An Agent is asking' });
    expect(one({ created_at: 'soon' }).createdAtMs).toBe(0);
    expect(unified([{ id: 'run:r1:a:2', kind: 'run_approval' }])[0]).toMatchObject({ runId: 'r1', approvalId: 'a:2' });
    const legacy = normalizeNeedsYou({
      legacy: true,
      items: [
        { kind: ' run_approval', run_id: 'r', approval_id: 'a' },
        { kind: 'run_approval', decision_path: '/work/runs/r%2F1/approvals/a%201/decision', approval_version: '4' },
        { kind: 'run_approval', decision_path: '/work/runs/%E0/approvals/a/decision' },
      ],
    });
    expect(legacy).toHaveLength(1);
    expect(legacy[0]).toMatchObject({ id: 'run:r/1:a 1', runId: 'r/1', approvalId: 'a 1', canDecide: true, version: 4, source: 'work' });
    expect(normalizeNeedsYou({ items: null })).toEqual([]);
    expect(() => normalizeNeedsYou({ items: {} })).toThrow();
  });

  it('cleans changes and derives facts', () => {
    const item = one({ changes: ['a \n  b', '', 3, 'x'.repeat(250), ...'cdefghij'], spend_limit_usd: '12.5', risk_class: 'identity', data_boundary: 'inside_workspace' });
    expect(item.changes).toHaveLength(8);
    expect(item.changes[0]).toBe('a b');
    expect(item.changes[1]).toBe('x'.repeat(199) + '…');
    expect(item.facts).toEqual([
      { label: 'Up to', value: '$12.50' },
      { label: 'What it does', value: 'Acts as you' },
      { label: 'Data', value: 'inside workspace' },
    ]);
    expect(moneyText(40)).toBe('$40');
    expect(moneyText(1250)).toBe('$1,250');
  });
});

describe('tiers', () => {
  it.each([
    ['run_approval', 'low', 'financial', null, 5, 'low'],
    ['run_approval', 'Money', 'identity', null, null, 'commit'],
    ['run_approval', null, null, null, null, 'money'],
    ['run_approval', null, 'external_write', null, null, 'commit'],
    ['teamwork_decision', null, null, null, 5, 'money'],
    ['teamwork_decision', null, null, null, null, 'low'],
    ['mission_approval', null, null, 'ad_spend', null, 'money'],
    ['mission_approval', null, null, 'budget_increase', null, 'money'],
    ['persona_proposal', null, null, null, null, 'commit'],
    ['access_request', null, 'financial', null, null, 'money'],
    ['mission_approval', null, null, null, 0, 'commit'],
  ] as const)('%s %j %j %j %j is %s', (kind, tier, risk, request, spend, expected) => expect(needsYouTier(kind, tier, risk, request, spend)).toBe(expected));
});

describe('order', () => {
  const item = (id: string, over: Partial<NeedsYouItem>) => ({ ...one({}), id, ...over });
  it('keeps first ids, drops the expired and sorts by expiry, tier, age and id', () => {
    const now = 1_000_000;
    const list = [
      item('never', { expiresAtMs: 0, tier: 'money' }),
      item('b', { expiresAtMs: now + 10, tier: 'low', createdAtMs: 1 }),
      item('c', { expiresAtMs: now + 10, tier: 'commit', createdAtMs: 5 }),
      item('a', { expiresAtMs: now + 10, tier: 'commit', createdAtMs: 5 }),
      item('d', { expiresAtMs: now + 10, tier: 'commit', createdAtMs: 2 }),
      item('e', { expiresAtMs: now + 10, tier: 'money', createdAtMs: 9 }),
      item('gone', { expiresAtMs: now }),
      item('e', { expiresAtMs: 1, tier: 'low' }),
      item('none', { expiresAtMs: null, tier: 'low' }),
    ];
    expect(orderNeedsYou(list, now).map((i) => i.id)).toEqual(['e', 'd', 'a', 'c', 'b', 'never', 'none']);
  });
});

describe('routes', () => {
  beforeEach(() => fake.reset());

  const run = one({ can_decide: true, run_id: 'r', approval_id: 'p', binding_digest: 'dg', version: 2 });
  it.each([
    ['unified run approval', run, 'decline', ['needs_you:decline', 'inbox_approval:reject']],
    ['no digest', { ...run, bindingDigest: null }, 'approve', ['needs_you:approve']],
    ['legacy', { ...run, source: 'work' as const }, 'approve', ['inbox_approval:approve']],
    ['legacy without digest', { ...run, source: 'work' as const, bindingDigest: null }, 'approve', []],
    ['not decidable', { ...run, canDecide: false }, 'approve', []],
    ['digest-bound', { ...run, kind: 'access_request' as const }, 'approve', ['needs_you:approve']],
    ['digest-bound without digest', { ...run, kind: 'persona_proposal' as const, bindingDigest: null }, 'approve', []],
  ] as const)('%s', (_name, item, word, expected) => expect(decisionRoutes(item as NeedsYouItem, word).map((r) => `${r.endpoint}:${r.body.decision}`)).toEqual(expected));
  it('writes the needs-you body with only what the item has', () => {
    expect(decisionRoutes(run, 'approve')[0].body).toEqual({ decision: 'approve', binding_digest: 'dg', expected_version: 2 });
  });

  it.each([
    ['decide returned 404 Not Found', { status: 404, html: false }],
    ['Not Found', { status: 404, html: false }],
    ['Method Not Allowed', { status: 405, html: false }],
    ['  Error decoding response body: expected value', { status: 200, html: true }],
    ['decide returned 4091', null],
    ['nothing', null],
  ])('reads %j', (text, expected) => expect(failureStatus(text)).toEqual(expected));

  it.each([
    ['decide returned 404 Not Found', 2, null],
    ['error decoding response body', 2, null],
    ['decide returned 409 Conflict', 1, 'decide returned 409 Conflict'],
  ])('a first failure %j makes %i calls', async (text, calls, error) => {
    fake.fail('needs_you_decide', text);
    fake.answer('decide_inbox_approval', null);
    const done = sendDecision(invoke, run, false);
    if (error) await expect(done).rejects.toBe(error);
    else await done;
    expect(invoke).toHaveBeenCalledTimes(calls);
    expect(fake.calls[0]).toEqual({ cmd: 'needs_you_decide', args: { itemId: 'x', decision: 'decline', bindingDigest: 'dg', expectedVersion: 2 } });
    if (calls === 2) expect(fake.calls[1]).toEqual({ cmd: 'decide_inbox_approval', args: { runId: 'r', approvalId: 'p', decision: 'reject', bindingDigest: 'dg' } });
  });

  it('an item without a route fails without a command', async () => {
    await expect(sendDecision(invoke, { ...run, kind: 'persona_proposal', bindingDigest: null }, true)).rejects.toThrow('Open this one on the web to decide it.');
    expect(invoke).not.toHaveBeenCalled();
  });
});
