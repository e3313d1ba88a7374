// State that a poll sets with every answer. A set whose value says the same
// as the one held sets nothing at all: even a setter that returns the held
// value can make React draw the component once more, and a room polled every
// few seconds would redraw for answers that changed nothing.
import { useCallback, useRef, useState } from 'react';

import { sameValue } from './sameValue';

export function useSteadyState<T>(initial: T): [T, (next: T) => void] {
  const [value, setValue] = useState(initial);
  const held = useRef(initial);
  const set = useCallback((next: T) => {
    if (sameValue(held.current, next)) return;
    held.current = next;
    setValue(next);
  }, []);
  return [value, set];
}
