# Sourced by the scripts that run a console on a lab (scripts/console.sh and
# the console steps of scripts/demo.d); needs $top and $bin.
#
# console_host_settings ROOT: the settings a console installation writes
# (installation folder, the versions it ships) and no password prompt, on
# the console host at ROOT.
console_host_settings() {
  local root=$1
  local key='HKLM\SOFTWARE\VXCorporate'
  "$bin/vxhost" --root "$root" reg add "$key" /v InstalledPath /t REG_SZ /d 'C:\Program Files\Veltrix' >/dev/null
  "$bin/vxhost" --root "$root" reg add "$key" /v ServerVersionNo /t REG_SZ /d 5.1 >/dev/null
  "$bin/vxhost" --root "$root" reg add "$key" /v DatabaseVersionNo /t REG_SZ /d 2.0 >/dev/null
  "$bin/vxhost" --root "$root" reg add "$key" /v AskPassword /t REG_DWORD /d 0 >/dev/null
}

# setup_console_host LAB: the lab's console host gets the build's staged
# installation folder (C:\Program Files\Veltrix), its system-folder programs
# and the console's settings; PC1's agent runs its scans without courtesy
# pauses. Sets $console (the console host's root) and $installed (its
# installation folder).
setup_console_host() {
  local lab=$1
  cmake --build "$top/build" --target stage >/dev/null
  console="$lab/console"
  installed="$console/C/Program Files/Veltrix"
  mkdir -p "$installed"
  cp "$top/build/stage/"* "$installed/"
  cp "$top/build/stage-system32/"* "$console/C/WINDOWS/system32/"
  console_host_settings "$console"
  "$bin/vxhost" --root "$lab/pc1" reg add 'HKLM\SOFTWARE\VXCorporate' /v PauseScale /t REG_DWORD /d 0 >/dev/null
}

# vxctl as the console host's user.
vxctl() { VX_HOST_ROOT="$console" "$bin/vxctl" "$@"; }
