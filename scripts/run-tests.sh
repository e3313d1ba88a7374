#!/usr/bin/env bash
# Runs every check and suite: formatting, clang-tidy, native (CTest), the
# fuzz smoke, page (ESLint, Vitest) and end to end (WebDriver), in the
# private test environment of scripts/test-env.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
exec scripts/test-env.sh "${1:-build}" bash -c '
  set -euo pipefail
  status=0
  echo "== formatting"
  scripts/check-format.sh || status=1
  echo "== clang-tidy"
  scripts/check-tidy.sh "$QUILLON_BUILD_DIR" || status=1
  echo "== native tests"
  ctest --test-dir "$QUILLON_BUILD_DIR" --output-on-failure -j "$(nproc)" || status=1
  # Every fuzz target builds and runs a few seconds, so none can rot unseen.
  echo "== fuzz smoke"
  FUZZ_QUIET=1 FUZZ_SECONDS=3 FUZZ_JOBS="$(nproc)" FUZZ_BUILD="$QUILLON_BUILD_DIR-fuzz" \
    scripts/run-fuzz.sh || status=1
  if [[ -f web/package.json ]]; then
    echo "== page lint"
    (cd web && npm run --silent lint) || { echo "fix: cd web && npx eslint --fix . (then what it cannot fix by hand)" >&2; status=1; }
    echo "== page tests"
    (cd web && npm test --silent) || status=1
  fi
  if [[ -f tests/package.json ]]; then
    echo "== end-to-end and peer tests"
    (cd tests && npm test --silent) || status=1
  fi
  exit $status
'
