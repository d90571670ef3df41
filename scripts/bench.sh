#!/usr/bin/env bash
# Builds and runs the benchmarks; each prints its ratio to a baseline
# measured in the same run. They run on the standard lab, a year of the
# generator's full preset (seed 7): DV_BENCH_DATA names one made before (it
# is only read, and copied where a benchmark writes); without it the year is
# made once into build/bench/year-lab and kept for later runs.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
source scripts/env.sh
cmake --preset bench >/dev/null
cmake --build --preset bench -j "$JOBS"
if [ -z "${DV_BENCH_DATA:-}" ]; then
  DV_BENCH_DATA="$PWD/build/bench/year-lab"
  if [ ! -f "$DV_BENCH_DATA/READY" ]; then
    rm -rf "$DV_BENCH_DATA"
    nice ./build/bench/bench/datagen/dv_datagen --preset full --seed 7 --days 365 --out "$DV_BENCH_DATA"
    touch "$DV_BENCH_DATA/READY"
  fi
fi
export DV_BENCH_DATA
exec ./build/bench/bench/dv_bench "$@"
