#!/usr/bin/env bash
# Builds the fuzz configuration and runs every parser's fuzz target at length:
# 10 million executions each (RUNS), a unit over 1 s counted as a hang, leaks
# reported, at most 3 targets at once (FUZZ_JOBS), at low priority. Prints per
# target the executions, the time and the result; logs, new inputs and any
# reproducer stay in build/fuzz/fuzz-long/. Names on the command line run
# only those targets (json_reader formula …).
#
# On a machine shared with other work, SLICE (executions) runs the targets in
# turns of that many executions each, every turn going on from the inputs
# found so far, so that all targets advance together; the totals are kept in
# build/fuzz/fuzz-long/totals.txt as the turns end. RESUME=1 goes on from the
# totals of an interrupted run instead of starting again from none.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/env.sh
RUNS="${RUNS:-10000000}"
SLICE="${SLICE:-$RUNS}"
FUZZ_JOBS="${FUZZ_JOBS:-3}"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$JOBS"

out=build/fuzz/fuzz-long
mkdir -p "$out"
export ASAN_OPTIONS="allocator_release_to_os_interval_ms=-1:detect_leaks=1"
export TZ=UTC

# One turn of a target: appends "executions seconds result" to its tally.
run_turn() {
  local name=$1 program=$2 seeds=$3 runs=$4
  local log="$out/$name.log" found="$out/$name-corpus"
  mkdir -p "$found"
  local start end rc=0
  start=$(date +%s)
  nice -n 10 "$program" -runs="$runs" -timeout=1 -rss_limit_mb=2048 -detect_leaks=1 -print_final_stats=1 \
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
  # libFuzzer's limit is wall-clock time, so on a busy machine a niced run can
  # be starved past 1 s on an ordinary unit. A hang counts when its unit, run
  # again alone, still takes over 1 s; otherwise it is noted and the run goes on.
  if [ "$result" = hang ]; then
    local unit
    unit=$(ls -t "$out/$name-timeout-"* | head -1)
    if "$program" -timeout=1 -runs=5 "$unit" >"$out/$name-recheck.log" 2>&1; then
      echo "$(date -u +%FT%TZ) $name: over 1 s under load, in time when run again alone: $unit" >>"$out/not-reproduced.txt"
      result=ok
    fi
  fi
  [ "$result" = ok ] || cp "$log" "$out/$name-failure.log"
  echo "${execs:-0} $((end - start)) $result" >>"$out/$name.tally"
}

# name program seeds, for the targets asked for.
targets=()
want=" $* "
while read -r name program seeds; do
  if [ $# -gt 0 ] && [[ "$want" != *" $name "* ]]; then continue; fi
  targets+=("$name $program $seeds")
  [ "${RESUME:-0}" = 1 ] || rm -f "$out/$name.tally" "$out/$name-failure.log"
done < build/fuzz/fuzz-targets.txt

# Executions so far, seconds so far and the last result of a target.
tally() {
  awk '{ n += $1; s += $2; $1 = ""; $2 = ""; r = substr($0, 3) } END { printf "%d %d %s\n", n, s, (r == "" ? "ok" : r) }' \
    "$out/$1.tally" 2>/dev/null || echo "0 0 ok"
}

report() {
  : >"$out/totals.txt"
  local t name execs secs result
  for t in "${targets[@]}"; do
    name=${t%% *}
    read -r execs secs result <<<"$(tally "$name")"
    [ "$result" = ok ] || result="$result, see $out/$name-failure.log"
    printf '%-16s %12s executions %7ss  %s\n' "$name" "$execs" "$secs" "$result" >>"$out/totals.txt"
  done
}

while :; do
  started=0
  # The targets furthest behind take their turn first.
  mapfile -t round < <(for t in "${targets[@]}"; do echo "$(tally "${t%% *}" | cut -d' ' -f1) $t"; done | sort -n -s -k1,1)
  for t in "${round[@]}"; do
    read -r _ name program seeds <<<"$t"
    read -r execs _ result <<<"$(tally "$name")"
    [ "$result" = ok ] && [ "$execs" -lt "$RUNS" ] || continue
    left=$((RUNS - execs))
    while [ "$(jobs -rp | wc -l)" -ge "$FUZZ_JOBS" ]; do wait -n || true; report; done
    run_turn "$name" "$program" "$seeds" "$((left < SLICE ? left : SLICE))" &
    started=1
  done
  wait
  report
  [ "$started" -eq 1 ] || break
done
cat "$out/totals.txt"
! grep -qv '  ok$' "$out/totals.txt"
