import { act, cleanup, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';

import { AgentRing } from './AgentRing';

function setHidden(hidden: boolean) {
  Object.defineProperty(document, 'hidden', { configurable: true, get: () => hidden });
  document.dispatchEvent(new Event('visibilitychange'));
}

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  Object.defineProperty(document, 'hidden', { configurable: true, get: () => false });
});

describe('sign-in artwork', () => {
  it('holds still while its window is unfocused or the page is hidden', () => {
    vi.spyOn(document, 'hasFocus').mockReturnValue(true);
    render(<AgentRing />);
    const ring = screen.getByTestId('agent-ring');
    const paused = () => ring.hasAttribute('data-paused');
    expect(paused()).toBe(false);

    act(() => void window.dispatchEvent(new Event('blur')));
    expect(paused()).toBe(true);
    act(() => void window.dispatchEvent(new Event('focus')));
    expect(paused()).toBe(false);

    act(() => setHidden(true));
    expect(paused()).toBe(true);
    act(() => void window.dispatchEvent(new Event('focus')));
    expect(paused()).toBe(true);
    act(() => setHidden(false));
    expect(paused()).toBe(false);
  });

  it('starts still in a window that does not have the focus', () => {
    vi.spyOn(document, 'hasFocus').mockReturnValue(false);
    render(<AgentRing className="h-48" />);
    const ring = screen.getByTestId('agent-ring');
    expect(ring.hasAttribute('data-paused')).toBe(true);
    expect(ring.getAttribute('class')).toBe('agent-ring h-48');
  });
});
