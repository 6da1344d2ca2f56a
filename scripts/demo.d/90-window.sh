# The console's window on a lab: opened when this machine has a display,
# else every page drawn offscreen, with the way to open it.
echo "== the console's window (VXAdmin.exe) on a lab: PC1 with the agent and a scan in the store, PC2 without"
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  "$top/scripts/console.sh" "$net/window-lab"
else
  "$top/scripts/console.sh" --screenshots "$net/screenshots" "$net/window-lab"
  echo "-- no display here: the pages above were drawn offscreen."
  echo "   On a machine with a display, scripts/console.sh opens the window on the same lab."
fi
