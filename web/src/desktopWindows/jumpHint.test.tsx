import { act, cleanup, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { dismissJumpHint, hintAllowed, hintDay, JUMP_HINT_DELAY_MS, JUMP_HINT_KEY, noteHintShown, readJumpHint } from './jumpHint';
import { JumpHint } from './JumpHint';

const day = (d: string) => new Date(`${d}T12:00:00Z`);

beforeEach(() => localStorage.clear());
afterEach(cleanup);

describe('the jump hint record', () => {
  it('allows the hint on at most three different days, once a day', () => {
    for (const d of ['2026-01-01', '2026-01-02', '2026-01-05']) {
      expect(hintAllowed(readJumpHint(), day(d))).toBe(true);
      noteHintShown(day(d));
      expect(hintAllowed(readJumpHint(), day(d))).toBe(false);
    }
    expect(hintAllowed(readJumpHint(), day('2026-01-09'))).toBe(false);
    expect(JSON.parse(localStorage.getItem(JUMP_HINT_KEY)!)).toEqual({ done: false, days: ['2026-01-01', '2026-01-02', '2026-01-05'] });
  });

  it('counts days in UTC, as the first ten characters of the ISO time', () => {
    expect(hintDay(new Date('2026-03-04T23:59:59.999Z'))).toBe('2026-03-04');
    expect(hintDay(new Date('2026-03-04T23:30:00-02:00'))).toBe('2026-03-05');
  });

  it('never allows it again once dismissed, and says so to the page', () => {
    const heard = vi.fn();
    window.addEventListener('corvane:jump-hint-dismissed', heard);
    noteHintShown(day('2026-01-01'));
    dismissJumpHint();
    window.removeEventListener('corvane:jump-hint-dismissed', heard);
    expect(heard).toHaveBeenCalledOnce();
    expect(readJumpHint()).toEqual({ done: true, days: ['2026-01-01'] });
    expect(hintAllowed(readJumpHint(), day('2026-02-01'))).toBe(false);
  });

  it.each(['not json', '[]', '"yes"', '{"done":"no","days":[]}', '{"done":false,"days":[1]}', '{"done":false}'])('counts the unreadable record %j as done', (text) => {
    localStorage.setItem(JUMP_HINT_KEY, text);
    expect(readJumpHint().done).toBe(true);
  });

  it('keeps only the last three days it was shown on', () => {
    localStorage.setItem(JUMP_HINT_KEY, JSON.stringify({ done: false, days: ['2026-01-01', '2026-01-02'] }));
    noteHintShown(day('2026-01-03'));
    noteHintShown(day('2026-01-04'));
    expect(readJumpHint().days).toEqual(['2026-01-02', '2026-01-03', '2026-01-04']);
  });
});

describe('the jump hint beside the button', () => {
  beforeEach(() => vi.useFakeTimers({ now: day('2026-01-01') }));
  afterEach(() => vi.useRealTimers());

  function sidebar() {
    document.body.innerHTML = `
      <div data-agent-row-frame id="other"><button>Bo</button><button data-jump-hint>j</button></div>
      <div data-agent-row-frame id="selected"><button aria-current="page">Ada</button><button data-jump-hint id="jump">j</button></div>`;
    const container = document.createElement('div');
    document.body.appendChild(container);
    return container;
  }

  it('shows 3 s after arming beside the selected row, and "Got it" hides it for good', () => {
    const container = sidebar();
    render(<JumpHint armed name="Ada" />, { container });
    act(() => vi.advanceTimersByTime(JUMP_HINT_DELAY_MS - 1));
    expect(screen.queryByRole('status')).toBeNull();
    act(() => vi.advanceTimersByTime(1));
    expect(screen.getByRole('status').textContent).toContain('Drag Ada onto your Desktop, or click');
    expect(screen.getByRole('status').textContent).toContain('to jump them out into their own window.');
    expect(document.getElementById('selected')!.classList.contains('is-hinting')).toBe(true);
    expect(readJumpHint().days).toEqual(['2026-01-01']);
    act(() => screen.getByRole('button', { name: 'Got it' }).click());
    expect(screen.queryByRole('status')).toBeNull();
    expect(document.getElementById('selected')!.classList.contains('is-hinting')).toBe(false);
    expect(readJumpHint().done).toBe(true);
  });

  it('does not show when disarmed before 3 s, or when the button is not drawn', () => {
    const container = sidebar();
    const { rerender } = render(<JumpHint armed name={null} />, { container });
    act(() => vi.advanceTimersByTime(1000));
    rerender(<JumpHint armed={false} name={null} />);
    act(() => vi.advanceTimersByTime(JUMP_HINT_DELAY_MS));
    expect(screen.queryByRole('status')).toBeNull();
    document.getElementById('jump')!.remove();
    rerender(<JumpHint armed name={null} />);
    act(() => vi.advanceTimersByTime(JUMP_HINT_DELAY_MS));
    expect(screen.queryByRole('status')).toBeNull();
    expect(readJumpHint().days).toEqual([]);
  });

  it('stands in the flow where it is placed, and goes on a press elsewhere without being done', () => {
    const container = sidebar();
    render(<JumpHint armed name="Ada" />, { container });
    act(() => vi.advanceTimersByTime(JUMP_HINT_DELAY_MS));
    const hint = screen.getByRole('status');
    expect(hint.parentElement).toBe(container);
    expect(hint.className).not.toMatch(/\b(fixed|absolute)\b/);
    act(() => hint.dispatchEvent(new MouseEvent('pointerdown', { bubbles: true })));
    expect(screen.getByRole('status')).toBe(hint);
    act(() => document.getElementById('other')!.dispatchEvent(new MouseEvent('pointerdown', { bubbles: true })));
    expect(screen.queryByRole('status')).toBeNull();
    expect(document.getElementById('selected')!.classList.contains('is-hinting')).toBe(false);
    expect(readJumpHint()).toEqual({ done: false, days: ['2026-01-01'] });
  });
});
