#!/usr/bin/env bash
# Installs what is missing, builds the test configuration (AddressSanitizer +
# UBSan) and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
source scripts/env.sh
cmake --preset test >/dev/null
# The program's and the benchmarks' configurations must stay valid too.
cmake --preset release >/dev/null
cmake --preset bench >/dev/null
cmake --build --preset test -j "$JOBS"
ctest --preset test -j "$JOBS"
# Only the program waits for the front end's build.
./scripts/check-no-npm-build.sh
# The parsers' fuzz targets (clang), a few seconds each; scripts/fuzz-long.sh
# runs them at length.
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$JOBS"
ctest --preset fuzz -j "$JOBS"
# The Debian package a lab installs, built with throw-away update keys and
# checked as a lab's computer meets it.
./scripts/check-package.sh
