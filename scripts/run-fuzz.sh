#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz and runs each for a
# while (60 s by default; FUZZ_SECONDS overrides). The corpus is kept in
# build-fuzz/corpus/<target> so later runs start from what earlier ones found;
# tests/fuzz/seeds/<target> holds a few hand-made inputs to start from.
# Any crash or disagreement leaves its input as build-fuzz/<target>-crash-*.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${FUZZ_BUILD:-build-fuzz}
seconds=${FUZZ_SECONDS:-60}
cxx=${FUZZ_CXX:-$(command -v clang++ || command -v clang++-14 || true)}
if [[ -z "$cxx" ]]; then
  echo "run-fuzz: clang++ not found" >&2
  exit 1
fi

cmake -S tests/fuzz -B "$build" -DQUILLON_FUZZ=ON -DCMAKE_CXX_COMPILER="$cxx" >/dev/null
cmake --build "$build" -j "${FUZZ_JOBS:-4}"

status=0
for target in ${FUZZ_TARGETS:-sse_parser_fuzz json_reader_fuzz}; do
  corpus="$build/corpus/$target"
  mkdir -p "$corpus"
  echo "== $target (${seconds}s)"
  # New inputs go to the first folder; the committed seeds are only read.
  "$build/$target" -max_total_time="$seconds" -max_len=4096 -print_final_stats=1 \
    -artifact_prefix="$build/$target-" "$corpus" "tests/fuzz/seeds/$target" || status=1
done
exit $status
