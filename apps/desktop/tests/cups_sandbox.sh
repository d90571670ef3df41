# Sourced by the CUPS print tests: starts a cupsd of the test's own
# (configuration, spool, logs and socket in a temporary folder) with one
# generic PDF printer (cups-filters' driver) whose device is $dir/out/printed.pdf,
# and stops it again at exit. Exits 77 (skipped) when this machine cannot run
# a cupsd of its own. Sets dir, printer and CUPS_SERVER.
cupsd=/usr/sbin/cupsd
lpadmin=/usr/sbin/lpadmin
ppd=/usr/share/ppd/cupsfilters/Generic-PDF_Printer-PDF.ppd
printer=dv-test-pdf

if [ ! -x "$cupsd" ] || [ ! -x "$lpadmin" ] || [ ! -f "$ppd" ]; then
  echo "skipped: cupsd, lpadmin or the generic PDF printer driver is missing"
  exit 77
fi

dir=$(mktemp -d /tmp/dv-print-cups.XXXXXX)
cupsd_pid=
cleanup() {
  if [ -n "$cupsd_pid" ]; then
    kill "$cupsd_pid" 2>/dev/null || true
    wait "$cupsd_pid" 2>/dev/null || true
  fi
  rm -rf "$dir"
}
trap cleanup EXIT

# cupsd runs its filters as the user lp: the folders it reaches are open to it.
mkdir -p "$dir"/{spool,cache,state,log,tmp,out}
chmod 0755 "$dir"
chmod 0777 "$dir/out"
cat > "$dir/cupsd.conf" <<CONF
Listen $dir/cups.sock
LogLevel debug
Browsing No
WebInterface No
DefaultAuthType None
<Location />
  Order allow,deny
  Allow all
</Location>
CONF
cat > "$dir/cups-files.conf" <<CONF
ServerRoot $dir
RequestRoot $dir/spool
CacheDir $dir/cache
StateDir $dir/state
TempDir $dir/tmp
AccessLog $dir/log/access_log
ErrorLog $dir/log/error_log
PageLog $dir/log/page_log
Printcap $dir/printcap
FileDevice Yes
CONF

"$cupsd" -f -c "$dir/cupsd.conf" -s "$dir/cups-files.conf" &
cupsd_pid=$!
export CUPS_SERVER=$dir/cups.sock
for _ in $(seq 100); do
  [ -S "$CUPS_SERVER" ] && break
  kill -0 "$cupsd_pid" 2>/dev/null || break
  sleep 0.1
done
if [ ! -S "$CUPS_SERVER" ]; then
  cat "$dir/log/error_log" 2>/dev/null || true
  if [ "$(id -u)" -ne 0 ]; then
    echo "skipped: cupsd would not start for this user"
    exit 77
  fi
  echo "cupsd did not start"
  exit 1
fi

"$lpadmin" -p "$printer" -E -v "file://$dir/out/printed.pdf" -P "$ppd" 2>/dev/null
"$lpadmin" -d "$printer"

# Waits for the printed file (the job reaches it after the command has
# answered) and prints its pdfinfo; fails when none came.
await_printed_pdf() {
  for _ in $(seq 300); do
    if [ -s "$dir/out/printed.pdf" ] && pdfinfo "$dir/out/printed.pdf" >/dev/null 2>&1; then break; fi
    sleep 0.1
  done
  if ! info=$(pdfinfo "$dir/out/printed.pdf" 2>&1); then
    echo "no PDF came out of the printer: $info"
    cat "$dir/log/error_log" || true
    exit 1
  fi
  echo "$info"
}
