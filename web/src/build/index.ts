// The page's own build stamp, fixed when the page is built.
declare const __CORVANE_VERSION__: string;
declare const __CORVANE_COMMIT__: string;
declare const __CORVANE_BUILT_AT__: string;

const version = __CORVANE_VERSION__;
const commit = __CORVANE_COMMIT__;

export const BUILD_STAMP = Object.freeze({
  version,
  commit,
  builtAt: __CORVANE_BUILT_AT__,
  label: `${version}+g${commit}`,
});

export function builtTooltip(): string {
  return `Built ${BUILD_STAMP.builtAt}`;
}
