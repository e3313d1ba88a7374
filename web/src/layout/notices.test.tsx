import { act, cleanup, fireEvent, render, renderHook, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { NOTICE_LIFETIME_MS, NOTICE_WITH_ACTION_LIFETIME_MS, Notices, useNotices } from './Notices';

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('notices', () => {
  it.each([
    ['without an action', undefined, NOTICE_LIFETIME_MS, 2_500],
    ['with an action', { label: 'Retry', run: () => undefined }, NOTICE_WITH_ACTION_LIFETIME_MS, 6_000],
  ])('%s lasts its time', (_name, action, lifetime, expected) => {
    expect(lifetime).toBe(expected);
    const { result } = renderHook(() => useNotices());
    act(() => result.current.show('hello', action));
    act(() => vi.advanceTimersByTime(lifetime - 1));
    expect(result.current.notices.map((n) => n.text)).toEqual(['hello']);
    act(() => vi.advanceTimersByTime(1));
    expect(result.current.notices).toEqual([]);
  });

  it('one at a time: a new notice replaces the shown one and brings its own time', () => {
    const { result } = renderHook(() => useNotices());
    act(() => result.current.show('first', { label: 'Undo', run: () => undefined }));
    act(() => vi.advanceTimersByTime(2_000));
    act(() => result.current.show('second'));
    expect(result.current.notices.map((n) => n.text)).toEqual(['second']);
    act(() => vi.advanceTimersByTime(NOTICE_LIFETIME_MS));
    expect(result.current.notices).toEqual([]);
  });

  it('a failure toast is a sentence; its native text waits under Details, and opening them keeps the toast', () => {
    const raw = "Couldn't connect to Scout: GET https://agents.example/a/scout/.well-known/agent-card.json: HTTP 404 Not Found";
    function Host() {
      const n = useNotices();
      return (
        <>
          <button onClick={() => n.show(raw)}>show</button>
          <Notices notices={n.notices} onDismiss={n.dismiss} onHold={n.hold} />
        </>
      );
    }
    render(<Host />);
    fireEvent.click(screen.getByText('show'));
    const toast = screen.getByRole('status');
    expect(toast.querySelector('p')?.textContent).toBe("Couldn't connect to Scout. It wasn’t found. Check the address, then try again.");
    expect(toast.querySelector('p')?.textContent).not.toMatch(/https?:|HTTP 404/);
    const details = screen.getByTestId('failure-details') as HTMLDetailsElement;
    expect(details.textContent).toContain(raw);
    act(() => {
      details.open = true;
      details.dispatchEvent(new Event('toggle'));
    });
    act(() => vi.advanceTimersByTime(NOTICE_LIFETIME_MS * 4));
    expect(screen.getByRole('status')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: /dismiss/i }));
    expect(screen.queryByRole('status')).toBeNull();
  });
});
