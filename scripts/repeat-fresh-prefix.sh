#!/usr/bin/env bash
# Hunts a rare test failure under Wine: runs a Windows test program RUNS times, each time in a Wine
# prefix made for that run alone (as a fresh CI machine has), and prints one line per run and every
# failure with its message. Wine's own error messages and those of the programs the tests start are
# kept with each run's log; WINEDEBUG (default err+all) chooses what Wine adds to them.
#   bash scripts/repeat-fresh-prefix.sh RUNS build/windows/gamekit_win_tests.exe [gtest arguments...]
#   e.g. ... 4 build/windows/gamekit_win_tests.exe --gtest_filter='RequestUpdate.*' --gtest_repeat=60 --gtest_shuffle
set -u
if [ $# -lt 2 ]; then
    sed -n '2,7p' "$0" >&2
    exit 2
fi
runs=$1
program=$(realpath "$2")
shift 2
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
logs=$(mktemp -d "${TMPDIR:-/tmp}/tov-repeat.XXXXXX")
failed_runs=0
for run in $(seq 1 "$runs"); do
    prefix=$logs/prefix-$run
    log=$logs/run-$run.log
    start=$(date +%s)
    # No display: a dialog then returns at once instead of waiting for a player.
    env -u DISPLAY WINEPREFIX="$prefix" WINEDEBUG="${WINEDEBUG:-err+all}" \
        nice -n 10 "$here/scripts/wine-run.sh" "$program" "$@" >"$log" 2>&1
    rc=$?
    failures=$(grep -c '^\[  FAILED  \] .*(' "$log")
    echo "run $run: exit $rc, $failures failed, $(( $(date +%s) - start )) s, log $log"
    if [ "$rc" -ne 0 ]; then
        failed_runs=$((failed_runs + 1))
        grep -B2 -A8 ': Failure$' "$log" | sed 's/^/    /'
    fi
    WINEPREFIX="$prefix" /usr/lib/wine/wineserver -k 2>/dev/null
    WINEPREFIX="$prefix" /usr/lib/wine/wineserver -w 2>/dev/null
    rm -rf "$prefix"
done
echo "$failed_runs of $runs runs failed; logs in $logs"
[ "$failed_runs" -eq 0 ]
