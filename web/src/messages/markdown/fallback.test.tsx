import { cleanup, render } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';

import { Markdown } from './Markdown';

afterEach(cleanup);

// Before the renderer has loaded, a reply shows as plain text: a long one
// must still be drawn in pieces whose layout waits until they are seen, not
// as one run of text that the engine lays out whole.
describe('a reply shown before the renderer has loaded', () => {
  it('is drawn whole, in pieces that stand in while out of view', () => {
    const text = Array.from({ length: 4000 }, (_, i) => `Line ${i} of a reply that arrived before the renderer.\n`).join('');
    const { container } = render(<Markdown text={text} inPlace />);
    const plain = container.querySelector('[data-plain="true"]');
    expect(plain).not.toBeNull();
    const pieces = [...plain!.children] as HTMLElement[];
    expect(pieces.length).toBeGreaterThan(40);
    expect(pieces.every((p) => (p.textContent ?? '').length <= 4 * 1024)).toBe(true);
    expect(pieces.filter((p) => p.style.contentVisibility === 'auto').length).toBe(pieces.length);
    expect(plain!.textContent).toBe(text);
  });
});
