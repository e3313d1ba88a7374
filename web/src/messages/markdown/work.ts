// What the renderer has spent, for the tests that hold its work in
// proportion to what changed. Plain counters, reset by the test that reads them.

export const markdownWork = {
  /** Highlighter instances made; one for the page's lifetime. */
  highlighters: 0,
  /** Languages registered with the highlighter. */
  languages: 0,
  /** Blocks parsed and turned into elements (cache misses). */
  blocksRendered: 0,
  /** Groups of blocks drawn again (their blocks compared). */
  groupsRendered: 0,
  /** Characters read by the block splitter, the block measure and the parser. */
  charsScanned: 0,
};

export function resetMarkdownWork(): void {
  markdownWork.blocksRendered = 0;
  markdownWork.groupsRendered = 0;
  markdownWork.charsScanned = 0;
}
