#!/usr/bin/env bash
# Benchmark of release verification and unpacking: makes a release with both executables of the
# given size (MiB each, default 200), runs digest and unpack on it under Wine, then times
# sha256sum and Info-ZIP unzip natively on the same release, so the ratio is read from one run.
#   scripts/bench.sh [MiB per executable]
# TOV_BENCH_BUILD chooses the Windows build folder (default build/windows); WINEPREFIX is honoured.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$here"
size=${1:-200}
build=${TOV_BENCH_BUILD:-build/windows}

cmake --preset windows -B "$build" >/dev/null
cmake --build "$build" --target UnpackBench >/dev/null

work=$(mktemp -d "${TMPDIR:-/tmp}/tov-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
echo "making a release of 2 x $size MiB ..."
/usr/bin/python3 bench/release_bench.py make "$work" "$size"
read -r archive_sha game_sha < "$work/release.sha256"
echo "archive: $(stat -c %s "$work/release.zip") bytes"

windows_path() { local p=$1; printf 'Z:%s' "${p//\//\\}"; }
echo "== launcher's digest and unpack, under Wine"
scripts/wine-run.sh "$build/UnpackBench.exe" "$(windows_path "$work/release.zip")" "$archive_sha" "$game_sha" \
  "$(windows_path "$work")"
echo "== sha256sum and unzip, native"
/usr/bin/python3 bench/release_bench.py native "$work"
