#!/usr/bin/env bash
# Benchmark of folder releases (bench/folder/folder_bench.py): a generated engine-like game and
# five updates of it (a code change in the DLLs, 1 % of a pak changed in place, an insertion near
# a pak's start, a new file, renamed files); for each, the bytes a player holding the first version
# fetches with this project's chunks and patches, casync with the same chunk sizes, rsync -z over
# loopback and zstd --patch-from per file. It prints figures; it passes or fails nothing. Not run
# by the tests.
#   bash scripts/bench-folder.sh                               (paks of 20 MiB: minutes)
#   TOV_BENCH_PAK_MIB=500 bash scripts/bench-folder.sh         (the game of about 2 GiB)
# TOV_BENCH_PACKER names a packer to use instead of an optimised native build of this checkout.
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
work=$(mktemp -d "${TMPDIR:-/tmp}/bench-folder.XXXXXX")
trap 'rm -rf "$work"' EXIT
/usr/bin/python3 bench/folder/folder_bench.py "$(realpath "$packer")" "$work"
