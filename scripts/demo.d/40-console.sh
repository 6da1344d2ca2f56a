# The console's connection to its clients, with vxctl: the agent installed
# on PC1, an older agent on PC3, none on PC2; then one check of all three.
echo "== console and clients: vxctl check against three clients"
lab="$net/console-lab"
"$bin/lab" up "$lab" --clients 3 >/dev/null
console="$lab/console"
installed="$console/C/Program Files/Veltrix"
mkdir -p "$installed"
cp "$bin/VXAgent.exe" "$installed/"
echo "spy definitions 2.0" >"$installed/VXCESpylist.db"
echo "process definitions 2.0" >"$installed/ProcessSpy.db"
# shellcheck source=../lib/console_host.sh
. "$top/scripts/lib/console_host.sh"
console_host_settings "$console"
for pc in pc1 pc3; do
  echo "-- installing the agent on $pc"
  vxctl copy "$pc" VXAgent.exe
  vxctl service "$pc" VXAgent start
  vxctl register "$pc"
done
echo "-- pc3 is made to look like an older installation (ClientVersionNo 4.0)"
"$bin/vxhost" --root "$lab/pc3" reg add 'HKLM\Software\VXCorporate' /v ClientVersionNo /t REG_SZ /d 4.0 >/dev/null
echo "-- vxctl check pc1 pc2 pc3"
vxctl check pc1 pc2 pc3 || true
"$bin/lab" down "$lab"
