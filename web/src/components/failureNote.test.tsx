import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { FailureText } from './FailureNote';

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

describe('failure note', () => {
  it('shows the sentence, and the native text behind a closed Details that copies it', async () => {
    const writeText = vi.fn(async () => undefined);
    vi.stubGlobal('navigator', { ...navigator, clipboard: { writeText } });
    const raw = 'HTTP 502 Bad Gateway: {"detail":"agent unreachable: connect ECONNREFUSED 127.0.0.1:41919"}';
    render(<FailureText text={raw} />);
    expect(screen.getByText('That didn’t work. It said: “agent unreachable”. The service couldn’t be reached. Try again in a moment.')).toBeTruthy();
    const details = screen.getByTestId('failure-details') as HTMLDetailsElement;
    expect(details.open).toBe(false);
    expect(details.textContent).toContain(raw);
    fireEvent.click(screen.getByRole('button', { name: 'Copy details' }));
    expect(writeText).toHaveBeenCalledWith(raw);
    expect(await screen.findByText('Copied')).toBeTruthy();
  });

  it('a plain sentence has no details', () => {
    render(<FailureText text="Thanks — reported." />);
    expect(screen.getByText('Thanks — reported.')).toBeTruthy();
    expect(screen.queryByTestId('failure-details')).toBeNull();
  });
});
