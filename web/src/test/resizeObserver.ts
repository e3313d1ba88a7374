// A ResizeObserver for tests: it watches what the code under test hands it
// and reports the sizes the test says, as the engine does after a frame.
export class FakeResizeObserver {
  static all: FakeResizeObserver[] = [];
  readonly watched = new Set<Element>();
  constructor(readonly report: ResizeObserverCallback) {
    FakeResizeObserver.all.push(this);
  }
  observe(el: Element) {
    this.watched.add(el);
  }
  unobserve(el: Element) {
    this.watched.delete(el);
  }
  disconnect() {
    this.watched.clear();
  }
  /** Every watched element is `height` px tall. */
  measure(height: number) {
    const entries = [...this.watched].map((target) => ({ target, borderBoxSize: [{ blockSize: height, inlineSize: 100 }], contentRect: { height } }));
    this.report(entries as unknown as ResizeObserverEntry[], this as unknown as ResizeObserver);
  }
  /** A frame of every observer that watches something: each reports its elements at `height` px. */
  static frame(height: number) {
    for (const o of FakeResizeObserver.all) if (o.watched.size > 0) o.measure(height);
  }
}
