#!/usr/bin/env bash
# Prints the desktop window's page with print_to on a CUPS printer and checks
# the PDF that comes out. The cupsd is the test's own: configuration, spool,
# logs and socket live in a temporary folder, and its one printer is a
# generic PDF printer (cups-filters' driver) whose device is a file there.
#
#   print_to_cups.sh PRINT_WINDOW_CHECK XVFB_RUN
# Exit code 0 when the page arrived, 77 (skipped) when this machine cannot
# run a cupsd of its own.
set -euo pipefail
check=$1
xvfb_run=$2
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

"$xvfb_run" -a -s "-screen 0 1600x1000x24" "$check" --out "$dir/check" --printer "$printer"

# The job reaches the file after the command has answered.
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
if ! grep -q '^Pages: *1$' <<<"$info"; then
  echo "the printed PDF is not one page"
  exit 1
fi
if ! pdftotext "$dir/out/printed.pdf" - | grep -q 'Dunmara print check'; then
  echo "the printed PDF does not show the page"
  exit 1
fi
# The paper size went with the job (this generic driver then fits the page
# on its own paper; a label printer takes it as it is).
if ! grep -q 'PageSize=Custom.283.46x141.73' "$dir/log/error_log"; then
  echo "the job did not carry the 100 x 50 mm paper size"
  exit 1
fi
echo "print_to on CUPS: ok"
