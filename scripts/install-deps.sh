#!/usr/bin/env bash
# Installs the Debian packages of scripts/packages.txt that are missing. Safe to run again.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
mapfile -t wanted < <(grep -vE '^\s*(#|$)' "$here/packages.txt")
root=$(cd "$here/.." && pwd)

# The npm packages of the page tests (package.json + package-lock.json at the root): `npm ci` when
# node_modules is missing or was installed from another lock.
npm_deps() {
  [[ -f "$root/package-lock.json" ]] || return 0
  if ! command -v npm >/dev/null; then
    local sudo_npm=()
    if ((EUID != 0)); then sudo_npm=(sudo); fi
    "${sudo_npm[@]}" apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends nodejs npm
  fi
  local want have=""
  want=$(sha256sum "$root/package-lock.json" | cut -d' ' -f1)
  [[ -f "$root/node_modules/.lock-sha256" ]] && have=$(cat "$root/node_modules/.lock-sha256")
  if [[ "$want" != "$have" ]]; then
    echo "installing npm packages (npm ci)"
    (cd "$root" && npm ci --no-audit --no-fund --loglevel=error)
    echo "$want" >"$root/node_modules/.lock-sha256"
  fi
}

missing=()
for pkg in "${wanted[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$pkg")
done
if ((${#missing[@]} == 0)); then
  npm_deps
  exit 0
fi
echo "installing: ${missing[*]}"
sudo=()
if ((EUID != 0)); then sudo=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
lock=(-o DPkg::Lock::Timeout=900)
"${sudo[@]}" apt-get "${lock[@]}" update -qq
"${sudo[@]}" apt-get "${lock[@]}" install -y -qq --no-install-recommends "${missing[@]}"
npm_deps
