#!/usr/bin/env bash
# Starts the program. With COORDINATOR=<base> it runs against that
# coordinator in the user's own configuration (coordinator.json names the
# base); without it, against the local workspace in a throwaway one
# (scripts/local-workspace.mjs), with the build whose web views trust the
# workspace's throwaway certificate. Without a display it starts a private Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
xvfb_pid=
cleanup() { [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null; true; }
trap cleanup EXIT
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  for n in $(seq 77 120); do [[ -e /tmp/.X11-unix/X$n ]] || break; done
  echo "no display: starting Xvfb on :$n" >&2
  Xvfb ":$n" -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  export DISPLAY=":$n"
  for _ in $(seq 50); do [[ -e /tmp/.X11-unix/X$n ]] && break; sleep 0.1; done
fi
if [[ -z "${COORDINATOR:-}" ]]; then
  status=0
  node scripts/local-workspace.mjs "$build/quillon-test-trusted-cell" "${@:2}" || status=$?
  exit $status
fi
node scripts/use-coordinator.mjs "$COORDINATOR"
status=0
if [[ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]]; then
  dbus-run-session -- "$build/quillon" "${@:2}" || status=$?
else
  "$build/quillon" "${@:2}" || status=$?
fi
exit $status
