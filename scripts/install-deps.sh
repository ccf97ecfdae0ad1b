#!/usr/bin/env bash
# Installs what building (and, with --test, testing) needs on Debian 12.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(build-essential cmake pkg-config git libgtk-3-dev libwebkit2gtk-4.1-dev libsoup-3.0-dev
  libsqlite3-dev sqlite3 nlohmann-json3-dev libglib2.0-dev-bin zenity xdg-desktop-portal xdg-desktop-portal-gtk
  xdg-utils)
if [[ "${1:-}" == "--test" ]]; then
  packages+=(googletest libgtest-dev xvfb xauth dbus-x11 webkit2gtk-driver x11-apps xdotool imagemagick openbox
    libocct-data-exchange-dev libocct-modeling-algorithms-dev libocct-modeling-data-dev libocct-foundation-dev
    libocct-ocaf-dev libtbb-dev chromium libxml2-utils python3-openpyxl libreoffice-calc-nogui python3-meshio
    python3-gi x11-utils clang-format clang-tidy)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ! command -v node >/dev/null 2>&1; then missing+=(nodejs npm); fi
if ((${#missing[@]})); then
  SUDO=""
  [[ $(id -u) -ne 0 ]] && SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

node_major=$(node -p 'process.versions.node.split(".")[0]')
if ((node_major < 20)); then
  echo "Node.js 20 or newer is needed for the page build (found $(node --version))" >&2
  exit 1
fi

# Reinstall the page packages only when the lock file changed since the last install.
if [[ ! -f node_modules/.package-lock.json || package-lock.json -nt node_modules/.package-lock.json ]]; then
  npm ci --no-audit --no-fund
fi
