import { beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../../bridge', () => import('../../test/fakeBridge'));

import { conferenceBadge, messageApps, messageSteps } from './RoomMessageRow';
import { fake } from '../../test/fakeBridge';

beforeEach(() => {
  fake.reset();
  fake.otherwise(null);
});

describe('what a message carries', () => {
  it.each<[Record<string, unknown>, { text: string; title: string } | null]>([
    [{ source: { kind: 'conference', provider: 'google_meet', transcript_mode: 'verbatim', model: 'nova' } }, { text: 'google meet · word for word', title: 'Conference transcript · nova' }],
    [{ source: { kind: 'conference' } }, { text: 'meeting', title: 'Conference transcript · provider' }],
    [{ source: { kind: 'recording', provider: 'x' } }, null],
    [{}, null],
  ])('meta %j has the badge %j', (meta, badge) => expect(conferenceBadge(meta)).toEqual(badge));

  it('takes the steps of meta when they give any, else its own', () => {
    expect(messageSteps({ meta: { steps: ['a', 'a', { kind: 'voice', text: 'hi' }] }, steps: ['x'] })).toEqual(['a', '💬 hi']);
    expect(messageSteps({ meta: { steps: ['  '] }, steps: ['x', 'x', 'y'] })).toEqual(['x', 'y']);
  });

  it('lists app cards from both places, one per agent and slug', () => {
    const cards = messageApps({
      apps: [{ slug: 'board', title: ' Board ', agent: 'ada' }],
      meta: { apps: [{ slug: 'board', title: 'Board v2', agent: 'ada' }, { slug: 'notes', title: 'x'.repeat(130) }, { slug: '' }] },
    });
    expect(cards).toEqual([
      { slug: 'board', title: 'Board v2', agent: 'ada' },
      { slug: 'notes', title: 'x'.repeat(120), agent: null },
    ]);
  });
});
