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
bin="$top/build/bin"
# shellcheck source=lib/console_host.sh
. "$top/scripts/lib/console_host.sh"

[ -e "$lab" ] && "$bin/lab" down "$lab" >/dev/null 2>&1 || true
rm -rf "$lab"
"$bin/lab" up "$lab" --clients 2 >/dev/null
trap '"$bin/lab" down "$lab" >/dev/null 2>&1 || true' EXIT
setup_console_host "$lab"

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
