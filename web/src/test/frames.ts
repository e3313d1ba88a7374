// Views read the scroll position once a frame; a test that scrolls waits for
// that frame before it looks.
import { act } from '@testing-library/react';

export async function nextFrame(): Promise<void> {
  await act(() => new Promise<void>((done) => requestAnimationFrame(() => done())));
}
