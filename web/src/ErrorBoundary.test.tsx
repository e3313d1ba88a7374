import { cleanup, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('./bridge', () => import('./test/fakeBridge'));

import { ErrorBoundary } from './ErrorBoundary';
import { fake, invoke } from './test/fakeBridge';

beforeEach(() => {
  fake.reset();
  fake.otherwise(null);
});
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
    expect(invoke).toHaveBeenCalledWith('report_ui_signal', expect.objectContaining({ code: 'client.ui.unhandled_error', severity: 'error', errorClass: 'RenderFailure' }));
  });
});
