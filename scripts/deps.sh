#!/usr/bin/env bash
# Installs every Debian package that building, testing and benchmarking need
# (chromium: the HTML report tests load the reports headless; fp-utils: chmcmd
# compiles the help files; libchm: the console reads their pages, and
# libchm-bin's tools list and extract them; xvfb: screenshots of the windows
# under an X server with real fonts).
# Idempotent: packages already present are not touched and apt is not asked.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config clang
  libsqlite3-dev sqlite3 libssl-dev openssl
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  attr procps hyperfine ccache
  libzip-dev unzip
  chromium
  libcurl4-openssl-dev
  qt6-base-dev libgl-dev fonts-dejavu-core fonts-noto-core
  xvfb xauth
  fp-utils libchm-dev libchm-bin
  lighttpd lighttpd-mod-openssl tinyproxy
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "deps: installing ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
