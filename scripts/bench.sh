#!/usr/bin/env bash
# Builds and runs the benchmarks; each prints its ratio to a baseline
# measured in the same run.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
source scripts/env.sh
cmake --preset bench >/dev/null
cmake --build --preset bench -j "$JOBS"
exec ./build/bench/bench/dv_bench "$@"
