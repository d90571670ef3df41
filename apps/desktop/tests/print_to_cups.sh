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
# shellcheck source=cups_sandbox.sh
source "$(dirname "$0")/cups_sandbox.sh"

"$xvfb_run" -a -s "-screen 0 1600x1000x24" "$check" --out "$dir/check" --printer "$printer"

await_printed_pdf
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
