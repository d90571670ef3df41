#!/usr/bin/env bash
# A released report saved as PDF from the desktop window (report_pdf_check)
# and read back: pdftotext finds the patient, the LDL value 120 and the
# signatory; zbarimg reads the order number from the QR code on the page
# rendered by pdftoppm. Home, data and configuration folders are the test's
# own, and no session bus is used, so the key goes to a file store there.
#
#   report_pdf_check.sh REPORT_PDF_CHECK XVFB_RUN
set -euo pipefail
check=$1
xvfb_run=$2
dir=$(mktemp -d /tmp/dv-report-pdf.XXXXXX)
trap 'rm -rf "$dir"' EXIT
mkdir -p "$dir"/{home,data,config,runtime}
chmod 0700 "$dir/runtime"

answer=$(env -u DBUS_SESSION_BUS_ADDRESS HOME="$dir/home" XDG_DATA_HOME="$dir/data" \
  XDG_CONFIG_HOME="$dir/config" XDG_RUNTIME_DIR="$dir/runtime" \
  "$xvfb_run" -a -s "-screen 0 1600x1000x24" "$check" --out "$dir/report.pdf")
order=$(sed -n 's/^order \([0-9A-Za-z-]*\)$/\1/p' <<<"$answer")
[ -n "$order" ] || { echo "no order number in: $answer"; exit 1; }

text=$(pdftotext -layout "$dir/report.pdf" -)
status=0
for wanted in "Ravi Kumar" "120" "Dr Meera Iyer" "Authorised signatory" "$order"; do
  if ! grep -qF -- "$wanted" <<<"$text"; then
    echo "the PDF lacks \"$wanted\""
    status=1
  fi
done

pdftoppm -r 200 -png -f 1 -l 1 "$dir/report.pdf" "$dir/page"
codes=$(zbarimg --quiet --raw "$dir"/page*.png || true)
if [ "$codes" != "$order" ]; then
  echo "zbarimg read \"$codes\", wanted \"$order\""
  status=1
fi
if [ "$status" -ne 0 ]; then
  echo "--- pdftotext:"
  echo "$text"
fi
exit "$status"
