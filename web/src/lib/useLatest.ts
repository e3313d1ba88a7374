// The newest value a component rendered, for code that is set up once (a
// listener, a timer, an engine) and must still call the newest callback or
// read the newest props, without being torn down and set up again on every
// render.
//
// The ref is written as the render commits, before any effect of that commit
// runs: a child's effects run before its parent's, and a child reporting from
// its own layout effect must already reach what this render passed down. A
// render React throws away never reaches the ref.
import { useInsertionEffect, useRef, type RefObject } from 'react';

export function useLatest<T>(value: T): Readonly<RefObject<T>> {
  const ref = useRef(value);
  useInsertionEffect(() => {
    ref.current = value;
  });
  return ref;
}
