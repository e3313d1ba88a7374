#!/usr/bin/env bash
# Runs the benchmarks: they print ratios against references measured in the
# same run and assert nothing. Without a display a private Xvfb is started
# (the page and roster benchmarks start one for each window they measure).
# BENCH_ROUNDS sets the rounds of every benchmark that takes rounds, e.g. 1
# for a quick look; BENCH_IDLE_SECONDS the idle time of the page benchmark.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
export QUILLON_BUILD_DIR="$build"

if [[ -z "${DISPLAY:-}" ]]; then
  for n in $(seq 90 120); do [[ -e /tmp/.X11-unix/X$n ]] || break; done
  Xvfb ":$n" -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  trap 'kill $xvfb_pid 2>/dev/null || true' EXIT
  export DISPLAY=":$n"
  for _ in $(seq 50); do [[ -e /tmp/.X11-unix/X$n ]] && break; sleep 0.1; done
fi

echo "== start-up"
node bench/startup/run.mjs

echo "== event-stream parsing"
"$(find "$build" -name bench_sse -type f -perm -u+x | head -n 1)"

echo "== the manifest of a dropped folder on the UI thread"; "$build/bench/bench_manifest_stall"

echo "== IPC round trips"; node bench/ipc/run.mjs

echo "== agent frames"; node bench/agent_frame/run.mjs

echo "== hostile agent floods"; node bench/hostile/run.mjs

echo "== coordinator-stream floods in the real window"; node bench/coord_floods/run.mjs

echo "== agent floods through the page's conversation"; node bench/page_floods/run.mjs

echo "== page rendering and state"; (cd web && npx vitest bench --run)

echo "== the page in the real window against a bare page"; node bench/page/run.mjs

echo "== a large roster in the real window"; node bench/roster/run.mjs

echo "== the speech relay through the channel against a bare window"; node bench/voice_relay/run.mjs

echo "== a spoken sentence from the microphone to the agent, against a typed one"; node bench/voice_capture/run.mjs

echo "== live desktop video through the bridge against a native viewer"; node bench/desktop_bridge/run.mjs
