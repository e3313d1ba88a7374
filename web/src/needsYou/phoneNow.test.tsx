import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';

import type { MyAgent } from '../model/account';
import { normalizeNeedsYou } from '../model/needsYou';
import type { NowAgent, NowRoom } from './NowViews';
import { PhoneNow, type PhoneNowProps } from './PhoneNow';
import { initialsOf, mainActionLabel, needsSentence, nowTabCount, workingSentence } from './phoneNow';

const items = normalizeNeedsYou({
  items: [
    { id: 'money', kind: 'run_approval', spend_limit_usd: 40, can_decide: true, title: 'Buy ads', why_human: 'The launch needs reach', created_at: 1 },
    { id: 'commit', kind: 'run_approval', risk_class: 'external_write', can_decide: true, title: 'Post it', created_at: 2 },
    { id: 'low', kind: 'teamwork_decision', can_decide: true, title: 'Pick plan', created_at: 3 },
    { id: 'locked', kind: 'teamwork_decision', can_decide: false, title: 'Pick venue', created_at: 4 },
  ],
});
const byId = (id: string) => items.find((i) => i.id === id)!;

function agent(name: string): MyAgent {
  return { name, displayName: null, url: `https://c.example/a/${name}`, online: true, lastSeen: null, version: '1', lifecycle: null };
}

function nowAgent(name: string, fields: Partial<NowAgent> = {}): NowAgent {
  return { agent: agent(name), name, working: false, sentence: 'Resting', taskLine: null, workStartMs: null, waitingSteps: 0, ...fields };
}

const working = (name: string, fields: Partial<NowAgent> = {}) => nowAgent(name, { working: true, sentence: 'Busy', ...fields });

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('phone Now texts', () => {
  it.each<[string | null, string]>([
    ['ada.lovelace@example.com', 'AD'],
    ['x@example.com', 'X'],
    ['b7@example.com', 'B7'],
    [null, 'YO'],
    ['', 'YO'],
  ])('initials of %s are %s', (email, initials) => {
    expect(initialsOf(email)).toBe(initials);
  });

  it.each<[number, string]>([
    [0, 'Nothing needs you.'],
    [1, '1 thing needs you.'],
    [3, '3 things need you.'],
  ])('%i needing the user reads %s', (count, text) => {
    expect(needsSentence(count)).toBe(text);
  });

  it.each<[string[], string | null]>([
    [[], null],
    [['Ada'], 'Ada is working.'],
    [['Ada', 'Ben'], 'Ada and Ben are working.'],
    [['Ada', 'Ben', 'Cy'], 'Ada, Ben and 1 more are working.'],
    [['Ada', 'Ben', 'Cy', 'Dee', 'Eve'], 'Ada, Ben and 3 more are working.'],
  ])('working %j', (names, text) => {
    expect(workingSentence(names)).toBe(text);
  });

  it.each<[string, string]>([
    ['low', 'Accept'],
    ['money', 'Review and pay'],
    ['commit', 'Read and decide'],
    ['locked', 'Read'],
  ])('the first card of a %s item offers %s', (id, label) => {
    expect(mainActionLabel(byId(id))).toBe(label);
  });

  it('the Now tab counts the needs and every waiting chat step', () => {
    expect(nowTabCount(items.slice(0, 2), [nowAgent('ada', { waitingSteps: 2 }), nowAgent('ben')])).toBe(4);
  });
});

function show(over: Partial<PhoneNowProps> = {}) {
  const props: PhoneNowProps = {
    visible: [],
    loaded: true,
    lookup: () => null,
    agents: [],
    rooms: [],
    email: null,
    decide: vi.fn(async () => undefined),
    toast: vi.fn(),
    onOpenDeck: vi.fn(),
    onOpenAgent: vi.fn(),
    onOpenRoom: vi.fn(),
    onSelectTab: vi.fn(),
    now: new Date(2026, 2, 2, 9, 30),
    ...over,
  };
  render(<PhoneNow {...props} />);
  return props;
}

const summary = () => screen.getByTestId('now-summary').textContent;

describe('the phone Now view', () => {
  it('one need and no one waiting: "thing needs"; nothing at all: "Nothing needs you."', () => {
    show({ visible: [byId('low')] });
    expect(summary()).toBe('1 thing needs you.');
    cleanup();
    show();
    expect(summary()).toBe('Nothing needs you.');
  });

  it('claims nothing about the needs before the list was read', () => {
    show({ loaded: false, agents: [working('Ada')] });
    expect(summary()).toBe('Ada is working.');
  });

  it('sums up needs with waiting agents, three working agents and the rooms’ news', () => {
    const rooms: NowRoom[] = [
      { id: 'r1', title: 'Launch', unread: 3, speaking: true, line: 'Ada is speaking' },
      { id: 'r2', title: 'Ops', unread: 2, speaking: false, line: '' },
    ];
    show({
      visible: [byId('low')],
      agents: [working('Ada'), working('Ben'), working('Cy'), nowAgent('Dee', { waitingSteps: 1 })],
      rooms,
    });
    expect(summary()).toBe('2 things need you. Ada, Ben and 1 more are working. 5 new in Rooms.');
    expect(screen.getByText('Dee needs you')).toBeTruthy();
    expect(screen.getByText('One step to finish before they can continue')).toBeTruthy();
  });

  it('the header greets, shows the initials and opens You; Team and All Rooms open their tabs', () => {
    const props = show({
      email: 'ada@example.com',
      agents: [working('Ada')],
      rooms: [{ id: 'r1', title: 'Launch', unread: 0, speaking: false, line: '' }],
    });
    expect(screen.getByRole('heading', { level: 1, name: 'Good morning' })).toBeTruthy();
    const you = screen.getByRole('button', { name: 'You and settings' });
    expect(you.textContent).toBe('AD');
    fireEvent.click(you);
    fireEvent.click(screen.getByRole('button', { name: 'Team' }));
    fireEvent.click(screen.getByRole('button', { name: 'All Rooms' }));
    expect(vi.mocked(props.onSelectTab).mock.calls).toEqual([['you'], ['team'], ['rooms']]);
  });

  it('without an address the initials read YO', () => {
    show();
    expect(screen.getByRole('button', { name: 'You and settings' }).textContent).toBe('YO');
  });

  it('the first card opens the deck at it, "All" at the start', () => {
    const props = show({ visible: [byId('commit'), byId('low')], lookup: () => ({ name: 'Ada', agent: agent('ada') }) });
    const card = screen.getByRole('button', { name: '2 decisions need you. First: Ada, Post it' });
    expect(card.textContent).toContain('Ada is asking');
    expect(card.textContent).toContain('1 of 2');
    fireEvent.click(card);
    fireEvent.click(screen.getByRole('button', { name: 'Read and decide' }));
    fireEvent.click(screen.getByRole('button', { name: 'All 2' }));
    expect(vi.mocked(props.onOpenDeck).mock.calls).toEqual([['commit'], ['commit'], [null]]);
  });

  it('a money item reads "Review and pay" and opens the deck without deciding', () => {
    const props = show({ visible: [byId('money')] });
    expect(screen.getByText('The launch needs reach')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Review and pay' }));
    expect(props.onOpenDeck).toHaveBeenCalledWith('money');
    expect(props.decide).not.toHaveBeenCalled();
  });

  it('a quick decision is approved from the card, once while it runs, and says "Done"', async () => {
    let finish!: () => void;
    const decide = vi.fn(() => new Promise<void>((resolve) => (finish = resolve)));
    const props = show({ visible: [byId('low')], decide });
    const accept = screen.getByRole('button', { name: 'Accept' });
    fireEvent.click(accept);
    fireEvent.click(accept);
    expect(decide).toHaveBeenCalledTimes(1);
    expect(decide).toHaveBeenCalledWith(byId('low'), true);
    expect(accept.getAttribute('aria-busy')).toBe('true');
    expect(props.onOpenDeck).not.toHaveBeenCalled();
    await act(async () => finish());
    expect(props.toast).toHaveBeenCalledWith('Done');
    fireEvent.click(accept);
    expect(decide).toHaveBeenCalledTimes(2);
  });

  it.each<[string, unknown, string]>([
    ['its message', new Error('Open this one on the web to decide it.'), 'Open this one on the web to decide it.'],
    ['a fallback for an empty one', '', 'That didn’t go through. Try again.'],
  ])('a failed quick decision is a toast with %s', async (_name, failure, text) => {
    const props = show({ visible: [byId('low')], decide: vi.fn(async () => Promise.reject(failure)) });
    await act(async () => void fireEvent.click(screen.getByRole('button', { name: 'Accept' })));
    expect(props.toast).toHaveBeenCalledWith(text);
    expect(props.toast).not.toHaveBeenCalledWith('Done');
  });

  it('working cards: task line, working time, unread badge; quiet agents are announced with their sentence', () => {
    const now = new Date(2026, 2, 2, 9, 30);
    show({
      now,
      agents: [
        working('Ada', { taskLine: 'Drafting the brief', workStartMs: now.getTime() - 75 * 60_000 }),
        working('Ben', { workStartMs: now.getTime() - 10_000 }),
        working('Cy'),
        nowAgent('Dee', { sentence: 'Waiting for Monday' }),
      ],
      unreadOf: (a) => (a.name === 'Ada' ? 12 : a.name === 'Ben' ? 3 : 0),
    });
    expect(screen.getByText('Drafting the brief')).toBeTruthy();
    expect(screen.getByText('1 h 15 min')).toBeTruthy();
    expect(screen.getByText('Just started')).toBeTruthy();
    expect(screen.getByText('Working')).toBeTruthy();
    expect(screen.getByLabelText('12 new').textContent).toBe('9+');
    expect(screen.getByLabelText('3 new').textContent).toBe('3');
    expect(screen.getByRole('button', { name: 'Dee, Waiting for Monday' })).toBeTruthy();
  });

  it('shows the first three rooms and at most eight quiet agents; rows open what they name', () => {
    const rooms: NowRoom[] = ['A', 'B', 'C', 'D'].map((t, i) => ({ id: `r${i}`, title: `Room ${t}`, unread: 0, speaking: false, line: '' }));
    const quiet = Array.from({ length: 10 }, (_, i) => nowAgent(`q${i}`));
    const props = show({ rooms, agents: quiet });
    expect(screen.queryByText('Room D')).toBeNull();
    fireEvent.click(screen.getByText('Room C'));
    expect(props.onOpenRoom).toHaveBeenCalledWith('r2');
    expect(screen.getAllByRole('button', { name: /^q\d, Resting$/ })).toHaveLength(8);
    fireEvent.click(screen.getByRole('button', { name: 'q0, Resting' }));
    expect(props.onOpenAgent).toHaveBeenCalledWith(quiet[0].agent);
  });
});
