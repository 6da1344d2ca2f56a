# Deployment and collection with vxctl: the console's installation folder
# staged by the build, the agent installed on PC1, spyware planted and
# scanned, the client's records collected into the console's store, then an
# update run over both clients (PC2 gets the agent, PC1 is current),
# PC1's agent removed through the uninstaller service, and HostAudit on
# PC1 (no agent any more) and on PC2 switched off.
echo "== deployment and collection: vxctl install, scan, collect, update, uninstall"
lab="$net/deploy-lab"
"$bin/lab" up "$lab" --clients 2 >/dev/null
# shellcheck source=../lib/console_host.sh
. "$top/scripts/lib/console_host.sh"
setup_console_host "$lab"

vxctl clients add --group Lab pc1 pc2
echo "-- vxctl install pc1"
vxctl install pc1
echo "-- planting the sample spyware on pc1, then a quick scan that quarantines"
"$bin/lab" plant "$lab" PC1 | tail -n 1
vxctl scan pc1 quick quarantine | tail -n 3
echo "-- vxctl collect pc1: the scan collected already; what the client recorded since moves too"
vxctl collect pc1
(cd "$installed" && find ScanHistory LogFolder -type f | sort)
echo "-- the collected scan log, shown with vxinspect"
# sed reads to the end: head would leave vxinspect writing into a closed pipe
"$bin/vxinspect" "$installed/LogFolder/pc1/"*"#1.txt" | sed -n 1,8p
echo "-- the seven HTML reports over the store (vxctl report; the staged TopBanner.gif beside them)"
for kind in spy-found-summary infected-machine-details spywares-found-details machine-history \
            active-monitor-log infected-machine-summary top-ten; do
  vxctl report "$kind" | tail -n 1
done
echo "-- vxctl update pc1 pc2: pc1 is current, pc2 gets the agent"
vxctl update pc1 pc2
echo "-- vxctl uninstall pc1"
vxctl uninstall pc1
echo "-- HostAudit.exe --text -PC1#VX (from the console's system folder, as a status line's double click starts it)"
audit() { VX_HOST_ROOT="$console" "$console/C/WINDOWS/system32/HostAudit.exe" --text "$@"; }
audit '-PC1#VX' || true
echo "-- lab stop: PC2 is switched off; HostAudit names the fault"
"$bin/lab" stop "$lab" PC2
audit '-PC2#VX' || true
"$bin/lab" down "$lab"
