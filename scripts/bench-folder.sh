#!/usr/bin/env bash
# Benchmark of folder releases (bench/folder/folder_bench.py): a generated engine-like game and
# five updates of it (a code change in the DLLs, 1 % of a pak changed in place, an insertion near
# a pak's start, a new file, renamed files); for each, side by side, the bytes a player holding the
# first version downloads and the time to apply it with this project's chunks and patches, casync
# (same chunk sizes, its store on nginx, extract --seed), rsync -z over loopback and zstd
# --patch-from per file; and the verify of the whole game against sha256sum on both cores. It
# prints figures; it passes or fails nothing. Not run by the tests.
#   bash scripts/bench-folder.sh                               (a game of 200 MiB: minutes)
#   TOV_BENCH_GAME_MIB=2048 bash scripts/bench-folder.sh       (the game of about 2 GiB)
# TOV_BENCH_SEED (default 1) changes the generated game and its updates; TOV_BENCH_PACKER names a
# packer to use instead of an optimised native build of this checkout; TOV_BENCH_KIT_DIR names a
# Windows build folder holding FolderKitTool.exe, whose download and verify are then timed under
# Wine (scripts/wine-run.sh), else the kit's times are "not measured".
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$here"
native=${TOV_BENCH_NATIVE_DIR:-build/bench-native}
packer=${TOV_BENCH_PACKER:-}
if [ -z "$packer" ]; then
  # The packer as a studio runs it: an optimised native build, without sanitizers.
  [ -f "$native/CMakeCache.txt" ] || cmake -S . -B "$native" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOVELLARK_BUILD_TESTS=OFF >/dev/null
  cmake --build "$native" --target release_packer >/dev/null
  packer=$native/release_packer
fi
if [ -n "${TOV_BENCH_KIT_DIR:-}" ]; then
  export TOV_BENCH_KIT_DIR=$(realpath "$TOV_BENCH_KIT_DIR") TOV_BENCH_WINE_RUN=$here/scripts/wine-run.sh
  export WINEPREFIX=${WINEPREFIX:-$here/build/wineprefix}
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/bench-folder.XXXXXX")
trap 'rm -rf "$work"' EXIT
/usr/bin/python3 bench/folder/folder_bench.py "$(realpath "$packer")" "$work"
