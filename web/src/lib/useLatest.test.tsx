import { cleanup, render } from '@testing-library/react';
import { useLayoutEffect, type RefObject } from 'react';
import { afterEach, describe, expect, it } from 'vitest';

import { useLatest } from './useLatest';

afterEach(cleanup);

// The child reports from its layout effect, which runs before the parent's.
function Child({ report }: { report: () => void }) {
  useLayoutEffect(() => {
    report();
  });
  return null;
}

function Parent({ value, seen, refs }: { value: string; seen: string[]; refs: RefObject<string>[] }) {
  const latest = useLatest(value);
  refs.push(latest);
  return <Child report={() => seen.push(latest.current)} />;
}

describe('useLatest', () => {
  it('reads the newest value through one ref, already in a child effect of the same render', () => {
    const seen: string[] = [];
    const refs: RefObject<string>[] = [];
    const view = render(<Parent value="first" seen={seen} refs={refs} />);
    view.rerender(<Parent value="second" seen={seen} refs={refs} />);
    view.rerender(<Parent value="third" seen={seen} refs={refs} />);
    expect(seen).toEqual(['first', 'second', 'third']);
    expect(new Set(refs).size).toBe(1);
    expect(refs[0].current).toBe('third');
  });
});
