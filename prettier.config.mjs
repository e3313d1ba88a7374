// The formatter of the page, its end-to-end tests and its benchmarks: it sits
// at the top of the tree so that web/, tests/ and bench/ all read it. It keeps
// the style the code was written in (single quotes, semicolons, trailing
// commas, double quotes in JSX) and its long lines: of the widths tried, 190
// columns changes the fewest lines of the code as it stands.
/** @type {import('prettier').Config} */
export default {
  singleQuote: true,
  printWidth: 190,
};
