import { act, cleanup, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import type { RowState } from './availability';
import { AgentList } from './AgentList';
import type { AgentItem } from './merge';

beforeEach(() => vi.useFakeTimers({ shouldAdvanceTime: true }));
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const NAMES = ['Ada', 'Bob', 'Cy', 'Dee', 'Eve', 'Fay', 'Gus', 'Hal', 'Ivy', 'Jo', 'Kit'];
const items: AgentItem[] = NAMES.map((name, i) => ({ id: `https://c.example/a/${name.toLowerCase()}`, name, online: true, kind: i === 10 ? 'saved' : 'fleet' }));
const free: RowState = { availability: { kind: 'available', reason: 'active', label: 'Active now', banner: null }, status: { state: 'free', sentence: 'Free', mood: 'calm' } };
// Bob and Jo wait for a computer.
const withoutComputer = new Set(['Bob', 'Jo']);

function list(modifier: string) {
  return render(
    <AgentList
      items={items}
      selected={null}
      collapsed={false}
      signedIn
      modifier={modifier}
      unread={{}}
      hasConversation={() => false}
      row={() => free}
      hasComputer={(item) => !withoutComputer.has(item.name)}
      onOpen={vi.fn()}
      onHover={vi.fn()}
      onForget={vi.fn()}
    />,
  );
}

async function tooltipOf(name: string): Promise<string | null> {
  const user = userEvent.setup({ advanceTimers: vi.advanceTimersByTime });
  const row = screen.getAllByTestId('agent-row').find((r) => r.getAttribute('aria-label')?.startsWith(`${name},`))!;
  await user.hover(row);
  await act(async () => void vi.advanceTimersByTime(1_000));
  const text = screen.queryByRole('tooltip')?.textContent ?? null;
  await user.unhover(row);
  await act(async () => void vi.advanceTimersByTime(1_000));
  return text;
}

describe('the tooltip of a sidebar row', () => {
  it.each<[string, string, string]>([
    ['the first row', 'Ada', 'Ada — Ctrl+1'],
    ['a row without a computer', 'Bob', 'Bob — Ctrl+2 · no computer yet'],
    ['the ninth row', 'Ivy', 'Ivy — Ctrl+9'],
    ['the tenth row has no shortcut', 'Jo', 'Jo · no computer yet'],
    ['a row past the ninth with a computer is the name alone', 'Kit', 'Kit'],
  ])('%s', async (_name, name, expected) => {
    list('Ctrl');
    expect(await tooltipOf(name)).toBe(expected);
  });

  it('names the modifier the platform uses', async () => {
    list('⌘');
    expect(await tooltipOf('Cy')).toBe('Cy — ⌘+3');
  });

  it('stays shut after its row is pressed, until the pointer leaves and comes back', async () => {
    list('Ctrl');
    const user = userEvent.setup({ advanceTimers: vi.advanceTimersByTime });
    const row = screen.getAllByTestId('agent-row')[0];
    await user.click(row);
    await act(async () => void vi.advanceTimersByTime(1_000));
    expect(screen.queryByRole('tooltip')).toBeNull();
    await user.unhover(row);
    await user.hover(row);
    await act(async () => void vi.advanceTimersByTime(1_000));
    expect(screen.getByRole('tooltip').textContent).toBe('Ada — Ctrl+1');
  });

  it('shows one hint at a time, the focused row’s at once', async () => {
    list('Ctrl');
    const user = userEvent.setup({ advanceTimers: vi.advanceTimersByTime });
    await user.hover(screen.getAllByTestId('agent-row')[2]);
    await act(async () => void vi.advanceTimersByTime(1_000));
    screen.getAllByTestId('agent-row')[0].focus();
    await act(async () => void vi.advanceTimersByTime(0));
    expect(screen.getAllByRole('tooltip').map((t) => t.textContent)).toEqual(['Ada — Ctrl+1']);
    // The focused row is described by its hint, the row pointed at before no longer.
    const describedBy = screen.getAllByTestId('agent-row')[0].getAttribute('aria-describedby');
    expect(document.getElementById(describedBy ?? '')?.textContent).toBe('Ada — Ctrl+1');
    expect(screen.getAllByTestId('agent-row')[2].hasAttribute('aria-describedby')).toBe(false);
  });
});
