import { cleanup, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';

vi.mock('../bridge', () => import('../test/fakeBridge'));

import { MoreMenu } from './MoreMenu';

afterEach(cleanup);

describe('the window’s More menu', () => {
  it('is a button with the desktop’s menu icon, not a combo box beside an Agent’s “…”', () => {
    render(<MoreMenu />);
    const button = screen.getByRole('button', { name: 'More for Corvane' });
    expect(button.hasAttribute('aria-haspopup')).toBe(false);
    expect(button.getAttribute('aria-expanded')).toBe('false');
    expect(button.querySelector('svg')?.getAttribute('class')).toMatch(/\blucide-menu\b/);
    expect(button.querySelector('svg')?.getAttribute('class')).not.toMatch(/ellipsis/);
  });
});
