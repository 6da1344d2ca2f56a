# Updates: a local update host (lighttpd on loopback) announces a newer
# definition database; the console's start-up check sees it, and the
# updater downloads the patch, checks its size and hash and starts it with
# /VERYSILENT (the tests' patch program stands in for a real patch).
echo "== updates: the console's check and NetRefreshVX.exe against a local update host"
upd="$net/update-host"
mkdir -p "$upd/www/uploadcorp"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
cat >"$upd/lighttpd.conf" <<CONF
server.document-root = "$upd/www"
server.bind = "127.0.0.1"
server.port = $port
server.errorlog = "$upd/lighttpd.log"
CONF
patch="$top/build/tests/testpatch"
cp "$patch" "$upd/www/uploadcorp/VXDB-db-2.5.exe"
printf 'OK\r\n' >"$upd/www/uploadcorp/test.txt"
printf '[ProductDetails]\r\nVersionNo=5.1\r\n[DataBaseDetails]\r\nVersionNo=2.5\r\nFilename=VXDB-db-2.5.exe\r\nUpdateSize=%s\r\nSha256=%s\r\n' \
  "$(stat -c %s "$patch")" "$(sha256sum "$patch" | cut -d' ' -f1)" >"$upd/www/uploadcorp/ServerVersion.txt"
/usr/sbin/lighttpd -D -f "$upd/lighttpd.conf" &
lighttpd_pid=$!
for _ in $(seq 50); do python3 -c "import socket; socket.create_connection(('127.0.0.1', $port), 1)" 2>/dev/null && break; sleep 0.1; done
key='HKLM\SOFTWARE\VXCorporate'
"$bin/vxhost" reg add "$key" /v UpdateHost /t REG_SZ /d "http://127.0.0.1:$port" >/dev/null
"$bin/vxhost" reg add "$key" /v ProductVersionNo /t REG_SZ /d 5.1 >/dev/null
"$bin/vxhost" reg add "$key" /v DatabaseVersionNo /t REG_SZ /d 2.0 >/dev/null
echo "-- vxctl updates (no console installed here, so no notice can be shown)"
"$bin/vxctl" updates || true
echo "-- NetRefreshVX.exe #AUTOMATIC (offscreen; it closes two seconds after the check)"
QT_QPA_PLATFORM=offscreen "$bin/NetRefreshVX.exe" '#AUTOMATIC' 2>&1 | grep -v -e QStandardPaths -e 'This plugin' || true
sleep 0.5
echo "-- what the patch did: DatabaseVersionNo and LastNetRefresh"
"$bin/vxhost" reg query "$key" | grep -E 'DatabaseVersionNo|LastNetRefresh' || true
kill "$lighttpd_pid"
wait "$lighttpd_pid" 2>/dev/null || true
