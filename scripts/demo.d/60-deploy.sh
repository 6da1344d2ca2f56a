# Deployment and collection with vxctl: the console's installation folder
# staged by the build, the agent installed on PC1, spyware planted and
# scanned, the client's records collected into the console's store, then an
# update run over both clients (PC2 gets the agent, PC1 is current),
# PC1's agent removed through the uninstaller service, and HostAudit on
# PC1 (no agent any more) and on PC2 switched off.
echo "== deployment and collection: vxctl install, scan, collect, update, uninstall"
cmake --build "$top/build" --target stage >/dev/null
lab="$net/deploy-lab"
"$bin/lab" up "$lab" --clients 2 >/dev/null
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
"$bin/vxinspect" "$installed/LogFolder/pc1/"*"#1.txt" | head -n 8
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
