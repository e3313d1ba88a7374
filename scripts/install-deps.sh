#!/usr/bin/env bash
# Installs whatever the project needs and is missing: Debian packages with
# apt-get, page and test modules with npm ci from the committed lock files.
set -euo pipefail
cd "$(dirname "$0")/.."

missing=()
while read -r pkg; do
  [[ -z "$pkg" || "$pkg" == \#* ]] && continue
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$pkg")
  fi
done < deps/apt-packages.txt
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  missing+=(nodejs npm)
fi

if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  sudo_cmd=()
  [[ $(id -u) -ne 0 ]] && sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# npm ci only when the lock file changed since the last install.
for dir in web tests tests/peers/a2a-peer tests/peers/voltagent-peer tests/peers/livekit-room bench/sse; do
  [[ -f "$dir/package-lock.json" ]] || continue
  # A linked folder belongs to another checkout, which installs its own:
  # npm ci here would empty it through the link.
  [[ -L "$dir/node_modules" ]] && continue
  stamp="$dir/node_modules/.lock-stamp"
  if [[ ! -f "$stamp" ]] || ! cmp -s "$dir/package-lock.json" "$stamp"; then
    (cd "$dir" && npm ci --no-audit --no-fund --ignore-scripts)
    # a lock file without packages leaves no node_modules behind
    mkdir -p "$dir/node_modules"
    cp "$dir/package-lock.json" "$stamp"
  fi
done
