#!/usr/bin/env bash
# The player's dark time at an update, under Wine: from the old game's end to the new game's first
# instruction, through the launcher's install and through the floor, a program that waits for the
# same process, makes the same four renames and starts the new game (bench/SwapFloor.cpp). Prints
# each round, the medians and the ratios, then what each step of the launcher's swap costs alone
# (bench/SwapStepsBench.cpp); passes or fails nothing.
#   scripts/bench-swap.sh [MiB per game executable ...]      (default: 8 200)
# TOV_SWAP_ROUNDS rounds (default 5), each size and each program in turn, the order switching
# every round. The old game hands the update over with the kit's handOverUpdate and ends once it
# returns; TOV_SWAP_GAME=request makes it call requestUpdate and end at once. TOV_SWAP_BASELINE
# names an earlier TovellarkLauncher.exe to measure beside the build's in the same run. TOV_BENCH_BUILD chooses the Windows build folder (default
# build/windows); WINEPREFIX (default build/wineprefix) is honoured.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$here"
sizes=("$@")
if [ ${#sizes[@]} -eq 0 ]; then sizes=(8 200); fi
build=${TOV_BENCH_BUILD:-build/windows}
rounds=${TOV_SWAP_ROUNDS:-5}

cmake --preset windows -B "$build" >/dev/null
cmake --build "$build" --target TovellarkLauncher SwapFloor SwapBenchGame SwapStepsBench >/dev/null

# One wine server for the whole benchmark, kept a minute past its last program, so that no
# measured swap shares the machine with the set-up of a new one.
export WINEPREFIX=${WINEPREFIX:-$here/build/wineprefix}
mkdir -p "$WINEPREFIX"
/usr/lib/wine/wineserver -p60 </dev/null >/dev/null 2>&1 || true
scripts/wine-run.sh cmd.exe /c exit </dev/null >/dev/null 2>&1 || true

work=$(mktemp -d "${TMPDIR:-/tmp}/tov-bench-swap-XXXXXX")
trap 'rm -rf "$work"' EXIT
launchers=("launcher=$here/$build/TovellarkLauncher.exe")
if [ -n "${TOV_SWAP_BASELINE:-}" ]; then launchers=("before=$TOV_SWAP_BASELINE" "after=$here/$build/TovellarkLauncher.exe"); fi
sizes_list=$(IFS=,; echo "${sizes[*]}")
echo "== the dark time of an update: game executables of $sizes_list MiB, $rounds rounds"
/usr/bin/python3 bench/swap_bench.py "$work" "$here/$build" "$rounds" "$sizes_list" "${launchers[@]}"

echo "== each step between the end and the start, alone"
mkdir "$work/steps"
windows_path() { local p=$1; printf 'Z:%s' "${p//\//\\}"; }
scripts/wine-run.sh "$build/SwapStepsBench.exe" "$(windows_path "$work/steps")" 21
