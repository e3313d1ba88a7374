#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz and runs each for a
# while (60 s by default; FUZZ_SECONDS overrides). The corpus is kept in
# build-fuzz/corpus/<target> so later runs start from what earlier ones found;
# tests/fuzz/seeds/<target> holds a few hand-made inputs to start from.
# Any crash or disagreement leaves its input as build-fuzz/<target>-crash-*.
#
# Every tests/fuzz/<target>.cpp is a target (FUZZ_TARGETS picks some). With
# FUZZ_QUIET=1 (the brief runs of `make test`) each target's output goes to
# build-fuzz/<target>.log and only a summary, or the log's end on a failure,
# is printed.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${FUZZ_BUILD:-build-fuzz}
seconds=${FUZZ_SECONDS:-60}
quiet=${FUZZ_QUIET:-0}
cxx=${FUZZ_CXX:-$(command -v clang++ || command -v clang++-14 || true)}
if [[ -z "$cxx" ]]; then
  echo "run-fuzz: clang++ not found" >&2
  exit 1
fi

targets=${FUZZ_TARGETS:-$(cd tests/fuzz && ls -- *_fuzz.cpp | sed 's/\.cpp$//')}
mkdir -p "$build"
cmake -S tests/fuzz -B "$build" -DQUILLON_FUZZ=ON -DCMAKE_CXX_COMPILER="$cxx" >/dev/null
if [[ "$quiet" == 1 ]]; then
  if ! cmake --build "$build" -j "${FUZZ_JOBS:-4}" >"$build/build.log" 2>&1; then
    tail -n 40 "$build/build.log" >&2
    echo "run-fuzz: the fuzz targets do not build (log: $build/build.log)" >&2
    exit 1
  fi
else
  cmake --build "$build" -j "${FUZZ_JOBS:-4}"
fi

status=0
for target in $targets; do
  corpus="$build/corpus/$target"
  seeds="tests/fuzz/seeds/$target"
  mkdir -p "$corpus" "$seeds"
  # New inputs go to the first folder; the committed seeds are only read.
  # Readers that report unusable files on standard error would drown the
  # fuzzer's own output, which goes on through its own copy of the stream.
  run=("$build/$target" -max_total_time="$seconds" -max_len=4096 -print_final_stats=1
       -close_fd_mask=2 -artifact_prefix="$build/$target-" "$corpus" "$seeds")
  if [[ "$quiet" == 1 ]]; then
    if "${run[@]}" >"$build/$target.log" 2>&1; then
      echo "$target: $(grep -o 'Done [0-9]* runs in [0-9]* second(s)' "$build/$target.log" | tail -n 1)"
    else
      tail -n 40 "$build/$target.log" >&2
      echo "$target: FAILED (log: $build/$target.log)" >&2
      status=1
    fi
  else
    echo "== $target (${seconds}s)"
    "${run[@]}" || status=1
  fi
done
exit $status
