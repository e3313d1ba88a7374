#!/usr/bin/env bash
# Runs clang-tidy (the checks of .clang-tidy) over the program's own code:
# every translation unit of src/ and plugins/ in the build's compile
# database. Modules are unity builds, so a unit is a batch of a module's
# files, and a finding is reported once however many units include it.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
root=$(pwd)
units=$(python3 - "$build/compile_commands.json" "$root" "$build" <<'PY'
import json, sys
db, root, build = sys.argv[1:]
for entry in json.load(open(db)):
    f = entry["file"]
    ours = f.startswith((root + "/src/", root + "/plugins/"))
    batch = f.startswith((build + "/src/", build + "/plugins/")) and "/Unity/" in f
    if ours or batch:
        print(f)
PY
)
out=$(mktemp)
trap 'rm -f "$out"' EXIT
# g++ takes warning flags clang does not know; they say nothing to the checks.
# The checks are named by path: clang-tidy would look for .clang-tidy beside
# each unit, and a unity unit lives in the build folder, which may be outside
# the tree.
status=0
echo "$units" | xargs -P "$(nproc)" -n 1 clang-tidy -p "$build" --config-file="$root/.clang-tidy" --quiet \
  --extra-arg=-Wno-unknown-warning-option >"$out" 2>/dev/null || status=1
if [[ $status -ne 0 ]]; then
  # A module's headers are reached through its include root in the build
  # (build/include/<module>/<folder>); findings name them by their place in
  # the tree instead.
  sed -E "s#^$build/include/[^/]+/plugins/#$root/plugins/#; s#^$build/include/[^/]+/#$root/src/#" "$out" |
    grep -E '^/.*: (warning|error):' | sort -u >&2 || cat "$out" >&2
  echo "clang-tidy: fix the findings above (or, for noise, exclude the check in .clang-tidy with its reason); check again with scripts/check-tidy.sh $build" >&2
  exit 1
fi
