#!/usr/bin/env bash
# Fails when a tracked C++ file is not as clang-format writes it, or a file of
# the page, its tests or benchmarks not as Prettier writes it, and says which
# files and what to run. `make format` rewrites both.
set -euo pipefail
cd "$(dirname "$0")/.."
status=0

# clang-format exits non-zero on the first unformatted file; the list is
# what matters here, so its status is read from the output.
bad=$( (git ls-files -z '*.cpp' '*.hpp' '*.h' '*.cc' |
  xargs -0 clang-format --dry-run -Werror 2>&1 || true) |
  sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: error:.*/\1/p' | sort -u)
if [[ -n "$bad" ]]; then
  echo "clang-format: these files are not formatted:" >&2
  sed 's/^/  /' <<<"$bad" >&2
  echo "fix: make format" >&2
  status=1
else
  echo "clang-format: every C++ file is formatted"
fi

if [[ -f web/package.json ]]; then
  (cd web && npm run --silent format:check) || status=1
fi
exit $status
