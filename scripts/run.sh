#!/usr/bin/env bash
# Installs what is missing, builds the program in release form and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
source scripts/env.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$JOBS"
exec ./build/release/apps/desktop/dunmara-veyl "$@"
