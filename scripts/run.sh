#!/usr/bin/env bash
# Starts the program; without a display it starts a private Xvfb first.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  echo "no display: starting Xvfb on :77" >&2
  Xvfb :77 -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
  trap 'kill $! 2>/dev/null' EXIT
  export DISPLAY=:77
  sleep 0.5
fi
if [[ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]]; then
  exec dbus-run-session -- "$build/quillon" "${@:2}"
fi
exec "$build/quillon" "${@:2}"
