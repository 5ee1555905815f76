#!/usr/bin/env bash
# Benchmark of the launcher against the platform's floor, under Wine; it prints figures and passes
# or fails nothing.
#   scripts/bench.sh [MiB per executable ...]      (default: 50 200)
#   scripts/bench.sh --start-only                   (parts 2 and 3 only)
# 1. The install's heavy work: for each size, a release with both executables of that size; the
#    launcher's unpack, the floor (FloorUnpack.exe: CNG, zlib, write, flush, hash back, bare) and
#    the native tools (sha256sum, unzip, sync) in turn, TOV_BENCH_ROUNDS times (default 9), with
#    medians, ratios and peak memory; then unpack and the floor in turn within one process
#    (AlternatingUnpack.exe), as many rounds.
# 2. Launcher-mode start against a bare CreateProcessW program (StartBench.exe), TOV_START_ROUNDS
#    alternating starts each (default 31).
# 3. The shipped executable: its size, its sections and its import table.
# TOV_BENCH_BUILD chooses the Windows build folder (default build/windows); WINEPREFIX (default
# build/wineprefix) is honoured.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$here"
sizes=("$@")
if [ "${1:-}" = --start-only ]; then sizes=(); elif [ ${#sizes[@]} -eq 0 ]; then sizes=(50 200); fi
build=${TOV_BENCH_BUILD:-build/windows}
rounds=${TOV_BENCH_ROUNDS:-9}
start_rounds=${TOV_START_ROUNDS:-31}

cmake --preset windows -B "$build" >/dev/null
cmake --build "$build" --target TovellarkLauncher UnpackBench FloorUnpack AlternatingUnpack StartBench BareGameStart \
  BenchGame >/dev/null

# One wine server for the whole benchmark, kept a minute past its last program: otherwise it ends
# a few seconds after each Windows program, and the next one would do its work beside the set-up
# of a new server and its services.
export WINEPREFIX=${WINEPREFIX:-$here/build/wineprefix}
mkdir -p "$WINEPREFIX"
/usr/lib/wine/wineserver -p60 </dev/null >/dev/null 2>&1 || true
scripts/wine-run.sh cmd.exe /c exit </dev/null >/dev/null 2>&1 || true

work=$(mktemp -d "${TMPDIR:-/tmp}/tov-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
windows_path() { local p=$1; printf 'Z:%s' "${p//\//\\}"; }

for size in ${sizes[@]+"${sizes[@]}"}; do
  echo "== the install's heavy work: a release of 2 x $size MiB"
  rm -rf "$work/release"
  /usr/bin/python3 bench/release_bench.py make "$work/release" "$size"
  /usr/bin/python3 bench/release_bench.py compare "$work/release" "$rounds" "$build"
  read -r archive_sha game_sha < "$work/release/release.sha256"
  scripts/wine-run.sh "$build/AlternatingUnpack.exe" "$(windows_path "$work/release/release.zip")" "$archive_sha" \
    "$game_sha" "$(windows_path "$work/release")" "$rounds"
done
rm -rf "$work/release"

echo "== launcher-mode start against a bare CreateProcessW program"
mkdir "$work/game"
cp "$build/TovellarkLauncher.exe" "$build/BareGameStart.exe" "$work/game/"
cp "$build/BenchGame.exe" "$work/game/Tovellark.exe"
# Started from another folder than the game's, as a shortcut would.
(cd "$work" && "$here/scripts/wine-run.sh" "$here/$build/StartBench.exe" "$start_rounds" "$(windows_path "$work/game")")

echo "== the shipped executable"
launcher="$build/TovellarkLauncher.exe"
echo "TovellarkLauncher.exe: $(stat -c %s "$launcher") bytes (limit 524288)"
x86_64-w64-mingw32-size -A "$launcher" | awk '$1 ~ /^\./ { printf "  %-16s %7d bytes\n", $1, $2 }'
x86_64-w64-mingw32-objdump -h "$launcher" | grep -q .gnu_debuglink && echo "  debug information in $(basename "$launcher").debug, named by .gnu_debuglink"
# The import table: each DLL with the functions taken from it.
x86_64-w64-mingw32-objdump -p "$launcher" | awk '
  /DLL Name:/ { if (dll) print "  " dll " (" n "):" names; dll = $3; n = 0; names = ""; next }
  dll && NF == 3 && $1 ~ /^[0-9a-f]+$/ { n++; names = names " " $3; next }
  dll && NF == 0 && n > 0 { print "  " dll " (" n "):" names; dll = "" }'
