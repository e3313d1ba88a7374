#!/usr/bin/env bash
# Runs a command in the private environment every test suite runs in:
# private XDG folders (no suite reads or writes the user's own
# configuration, data, cache or keyrings), a private Xvfb when there is no
# display, and a private D-Bus session with an unlocked gnome-keyring.
#
#   scripts/test-env.sh <build dir> <command> [arguments...]
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:?usage: scripts/test-env.sh <build dir> <command> [arguments...]}")
shift
export QUILLON_BUILD_DIR="$build"
mkdir -p tests/artifacts

scratch=$(mktemp -d "${TMPDIR:-/tmp}/quillon-tests.XXXXXX")
export XDG_CONFIG_HOME="$scratch/config" XDG_DATA_HOME="$scratch/data" XDG_CACHE_HOME="$scratch/cache"
export XDG_RUNTIME_DIR="$scratch/run"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
cleanup() {
  [[ -n "${xvfb_pid:-}" ]] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT

if [[ -z "${DISPLAY:-}" ]]; then
  for n in $(seq 90 120); do [[ -e /tmp/.X11-unix/X$n ]] || break; done
  Xvfb ":$n" -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  export DISPLAY=":$n"
  for _ in $(seq 50); do [[ -e /tmp/.X11-unix/X$n ]] && break; sleep 0.1; done
fi

dbus-run-session -- bash -c '
  set -euo pipefail
  echo "" | gnome-keyring-daemon --unlock --components=secrets >/dev/null
  # Many suites start at once and call the keyring: none may reach the bus
  # before the unlocked daemon owns its name, or the bus would start a daemon
  # of its own for that call.
  gdbus wait --session --timeout 20 org.freedesktop.secrets
  # One item stored and cleared before any suite runs, so the login collection
  # exists and is the default before many suites write to it at once.
  printf warm | timeout 20 secret-tool store --label=warm-up service quillon-test-warm-up username warm-up
  timeout 20 secret-tool clear service quillon-test-warm-up username warm-up
  "$@"
' bash "$@"
