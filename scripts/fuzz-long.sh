#!/usr/bin/env bash
# Builds the fuzz configuration and runs every parser's fuzz target at length:
# 10 million executions each (RUNS), a unit over 1 s counted as a hang, leaks
# reported, at most 3 targets at once (FUZZ_JOBS), at low priority. Prints per
# target the executions, the time and the result; logs, new inputs and any
# reproducer stay in build/fuzz/fuzz-long/. Names on the command line run
# only those targets (json_reader formula …).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/env.sh
RUNS="${RUNS:-10000000}"
FUZZ_JOBS="${FUZZ_JOBS:-3}"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$JOBS"

out=build/fuzz/fuzz-long
mkdir -p "$out"
export ASAN_OPTIONS="allocator_release_to_os_interval_ms=-1:detect_leaks=1"
export TZ=UTC

run_one() {
  local name=$1 program=$2 seeds=$3
  local log="$out/$name.log" found="$out/$name-corpus"
  mkdir -p "$found"
  local start end rc=0
  start=$(date +%s)
  nice -n 10 "$program" -runs="$RUNS" -timeout=1 -rss_limit_mb=2048 -detect_leaks=1 -print_final_stats=1 \
    -artifact_prefix="$out/$name-" "$found" "$seeds" >"$log" 2>&1 || rc=$?
  end=$(date +%s)
  local execs result
  execs=$(awk '/^stat::number_of_executed_units:/ {print $2}' "$log" | tail -1)
  [ -n "$execs" ] || execs=$(grep -o '^#[0-9]*' "$log" | tail -1 | tr -d '#')
  if [ "$rc" -eq 0 ]; then result=ok
  elif grep -q 'ERROR: libFuzzer: timeout' "$log"; then result=hang
  elif grep -q 'ERROR: LeakSanitizer' "$log"; then result=leak
  elif grep -q 'out-of-memory' "$log"; then result=out-of-memory
  else result="crash ($(grep -m1 -o 'ERROR: [A-Za-z]*: [a-z-]*\|runtime error: .*\|deadly signal' "$log" || echo "exit $rc"))"
  fi
  [ "$result" = ok ] || result="$result, see $log"
  printf '%-16s %12s executions %7ss  %s\n' "$name" "${execs:-0}" "$((end - start))" "$result"
  [ "$rc" -eq 0 ]
}

want=("$@")
pids=()
while read -r name program seeds; do
  if [ ${#want[@]} -gt 0 ] && [[ ! " ${want[*]} " == *" $name "* ]]; then continue; fi
  while [ "$(jobs -rp | wc -l)" -ge "$FUZZ_JOBS" ]; do wait -n || true; done
  run_one "$name" "$program" "$seeds" &
  pids+=($!)
done < build/fuzz/fuzz-targets.txt
status=0
for p in "${pids[@]}"; do wait "$p" || status=1; done
exit $status
