#!/usr/bin/env bash
# Opens the console's window on a demo lab network: a console host with the
# staged installation, client PC1 with the agent, planted sample spyware
# and one quarantining scan already in the store, client PC2 without the
# agent. Closing the window takes the lab down.
# Usage: scripts/console.sh [--screenshots DIR] [NET]
#   --screenshots DIR  draws every page offscreen into DIR instead (no display needed)
#   NET                the lab's folder (default ./demo-net/window-lab)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
shots=""
if [ "${1:-}" = "--screenshots" ]; then
  shots="$2"
  shift 2
fi
lab="${1:-$top/demo-net/window-lab}"
"$top/scripts/build.sh" "$top/build" >/dev/null
cmake --build "$top/build" --target stage >/dev/null
bin="$top/build/bin"

[ -e "$lab" ] && "$bin/lab" down "$lab" >/dev/null 2>&1 || true
rm -rf "$lab"
"$bin/lab" up "$lab" --clients 2 >/dev/null
trap '"$bin/lab" down "$lab" >/dev/null 2>&1 || true' EXIT
console="$lab/console"
installed="$console/C/Program Files/Veltrix"
mkdir -p "$installed"
cp "$top/build/stage/"* "$installed/"
cp "$top/build/stage-system32/"* "$console/C/WINDOWS/system32/"
key='HKLM\SOFTWARE\VXCorporate'
"$bin/vxhost" --root "$console" reg add "$key" /v InstalledPath /t REG_SZ /d 'C:\Program Files\Veltrix' >/dev/null
"$bin/vxhost" --root "$console" reg add "$key" /v ServerVersionNo /t REG_SZ /d 5.1 >/dev/null
"$bin/vxhost" --root "$console" reg add "$key" /v DatabaseVersionNo /t REG_SZ /d 2.0 >/dev/null
"$bin/vxhost" --root "$console" reg add "$key" /v AskPassword /t REG_DWORD /d 0 >/dev/null
"$bin/vxhost" --root "$lab/pc1" reg add "$key" /v PauseScale /t REG_DWORD /d 0 >/dev/null

vxctl() { VX_HOST_ROOT="$console" "$bin/vxctl" "$@"; }
vxctl clients add --group Lab pc1 pc2 >/dev/null
vxctl clients add --group Office accounts-1 >/dev/null
echo "-- installing the agent on pc1, planting sample spyware and scanning it once"
vxctl install pc1 >/dev/null
"$bin/lab" plant "$lab" PC1 >/dev/null
vxctl scan pc1 quick quarantine | tail -n 1

if [ -n "$shots" ]; then
  mkdir -p "$shots"
  VX_HOST_ROOT="$console" QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}" "$bin/console_screenshots" "$shots" 2>/dev/null
  exit
fi
echo "-- the console's window: close it to end the demo (the lab goes down with it)"
VX_HOST_ROOT="$console" "$installed/VXAdmin.exe"
