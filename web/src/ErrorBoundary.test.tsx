import { cleanup, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';

const invoke = vi.fn((..._args: unknown[]) => Promise.resolve(null));
vi.mock('./bridge', () => ({ invoke: (...args: unknown[]) => invoke(...args) }));

import { ErrorBoundary } from './ErrorBoundary';

afterEach(cleanup);

class RenderFailure extends Error {}

function Broken(): never {
  throw new RenderFailure('boom');
}

describe('error boundary', () => {
  it('replaces a crashed view with the restart notice and reports the crash', () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    render(
      <ErrorBoundary>
        <Broken />
      </ErrorBoundary>,
    );
    expect(screen.getByRole('alert').textContent).toBe('Something went wrong. Restart Corvane.');
    expect(invoke).toHaveBeenCalledWith(
      'report_ui_signal',
      expect.objectContaining({ code: 'client.ui.unhandled_error', severity: 'error', errorClass: 'RenderFailure' }),
    );
  });
});
