# The agent at work: installed on PC1 with vxctl, spyware planted there,
# a quick scan that only logs and a full scan that quarantines, ordered from
# the console, which lists what each found; then the scan history collected
# into the console's store, shown with vxinspect.
echo "== the agent at work: install, plant, scan from the console"
lab="$net/agent-lab"
"$bin/lab" up "$lab" --clients 1 >/dev/null
console="$lab/console"
installed="$console/C/Program Files/Veltrix"
mkdir -p "$installed"
for f in VXAgent.exe Imprinter.dll VXMonitor.exe VXTrackingCookies.ini; do cp "$bin/$f" "$installed/"; done
"$bin/vxdbtool" sample --spies 3 --out "$installed/VXCESpylist.db" >/dev/null
cp "$installed/VXCESpylist.db" "$installed/ProcessSpy.db"
# shellcheck source=../lib/console_host.sh
. "$top/scripts/lib/console_host.sh"
console_host_settings "$console"
# No courtesy pauses on the demo client: the scans take a moment only.
"$bin/vxhost" --root "$lab/pc1" reg add 'HKLM\SOFTWARE\VXCorporate' /v PauseScale /t REG_DWORD /d 0 >/dev/null
echo "-- pc1 joins the console's client list (what the window's client picker does)"
vxctl clients add --group Lab pc1
echo "-- installing the agent on pc1"
vxctl copy pc1 VXAgent.exe Imprinter.dll VXMonitor.exe VXTrackingCookies.ini VXCESpylist.db ProcessSpy.db
vxctl service pc1 VXAgent start
vxctl register pc1
echo "-- planting the sample spyware on pc1 (lab plant)"
"$bin/lab" plant "$lab" PC1 | tail -n 1
echo "-- vxctl scan pc1 quick (log only)"
vxctl scan pc1 quick
echo "-- vxctl scan pc1 full quarantine"
vxctl scan pc1 full quarantine
echo "-- pc1's scan history, collected by each scan into the console's store, shown with vxinspect"
"$bin/vxinspect" "$installed/ScanHistory/pc1.ini"
"$bin/lab" down "$lab"
