#!/usr/bin/env bash
# Runs each libFuzzer target for the given number of seconds (default 20), starting from its seeds,
# and prints its runs and runs per second.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds=${1:-20}
shopt -s nullglob
for source in "$here"/tests/fuzz/*.cpp; do
  name=$(basename "$source" .cpp)
  corpus="$here/build/fuzz/corpus/$name"
  mkdir -p "$corpus"
  seeds=()
  [ -d "$here/tests/fuzz/seeds/$name" ] && seeds=("$here/tests/fuzz/seeds/$name")
  echo "-- $name for ${seconds}s"
  "$here/build/fuzz/$name" -max_total_time="$seconds" -max_len=20000 -rss_limit_mb=1024 \
    -print_final_stats=1 "$corpus" "${seeds[@]}" 2>&1 | grep -E '^(stat::number_of_executed_units|stat::average_exec_per_sec|INFO: -max_total_time|==|SUMMARY|Done)' || true
  test "${PIPESTATUS[0]}" -eq 0
done
