#!/usr/bin/env bash
# Runs the whole test suite of a test build RUNS times while stress-ng loads every core, and
# prints how many runs were green:
#   tools/test-under-load.sh [RUNS] [BUILD_DIR]     (defaults: 20 runs, build/test)
# Build the suite first (`make test`). The failing tests of each run are listed in
# BUILD_DIR/under-load/run-N.log.
set -u
runs=${1:-20}
build=${2:-build/test}
command -v stress-ng >/dev/null 2>&1 || { echo "stress-ng is not installed" >&2; exit 2; }
mkdir -p "$build/under-load"
stress-ng --cpu "$(nproc)" --timeout 0 >/dev/null 2>&1 &
stress=$!
trap 'kill "$stress" 2>/dev/null; wait "$stress" 2>/dev/null' EXIT
green=0
for run in $(seq 1 "$runs"); do
  log="$build/under-load/run-$run.log"
  if (cd "$build" && ctest --output-on-failure -j "$(nproc)" --timeout 600) >"$log" 2>&1; then
    green=$((green + 1))
    echo "run $run: green"
  else
    echo "run $run: FAILED: $(grep -E '^\s+[0-9]+ - .*\((Failed|Timeout|SEGFAULT|Child aborted|Exception)' "$log" | tr -s ' ' | tr '\n' ';')"
  fi
done
echo "$green of $runs runs green under stress-ng --cpu $(nproc)"
[[ $green -eq $runs ]]
