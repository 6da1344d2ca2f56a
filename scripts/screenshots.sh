#!/usr/bin/env bash
# Takes the documentation's screenshots of the console's window under an X
# server (Xvfb) with the machine's real fonts: every page on a demo lab,
# into docs/screenshots/ (console-<page>.png, console-help.png).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/deps.sh"
xvfb-run -a -s "-screen 0 1920x1200x24" env QT_QPA_PLATFORM=xcb \
  "$top/scripts/console.sh" --screenshots "$top/docs/screenshots" "${1:-$top/demo-net/screenshot-lab}"
