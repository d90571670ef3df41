#!/usr/bin/env bash
# Prints a bill from the order page with print_to on a CUPS printer of the
# test's own cupsd and reads the PDF that comes out: the invoice number and
# the bill's total must be in it.
#
#   bill_print_cups.sh BILL_PRINT_CHECK XVFB_RUN
# Exit code 0 when the bill arrived, 77 (skipped) when this machine cannot
# run a cupsd of its own.
set -euo pipefail
check=$1
xvfb_run=$2
# shellcheck source=cups_sandbox.sh
source "$(dirname "$0")/cups_sandbox.sh"

"$xvfb_run" -a -s "-screen 0 1600x1000x24" "$check" --out "$dir/check" --printer "$printer"

await_printed_pdf
invoice_no=$(cat "$dir/check/invoice_no")
text=$(pdftotext "$dir/out/printed.pdf" -)
for wanted in "$invoice_no" "317.07"; do
  if ! grep -qF "$wanted" <<<"$text"; then
    echo "the printed bill does not show $wanted:"
    echo "$text"
    exit 1
  fi
done
if ! grep -q 'PageSize=Custom.419.53x595.28' "$dir/log/error_log"; then
  echo "the job did not carry the A5 paper size"
  grep -o 'PageSize=[^ ]*' "$dir/log/error_log" | head -3 || true
  exit 1
fi
echo "bill print on CUPS: ok"
