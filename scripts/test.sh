#!/usr/bin/env bash
# Runs every test of the project: the portable layer natively under sanitizers, the Windows layer
# and the launcher under Wine, a bounded fuzzing run, and the end-to-end tests under Wine and Xvfb.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$here"
bash scripts/install-deps.sh

echo "== portable layer, native, ASan + UBSan"
cmake --preset native-asan >/dev/null
cmake --build --preset native-asan
ctest --test-dir build/native-asan --output-on-failure -j2

echo "== fuzz targets, bounded run"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
bash scripts/fuzz.sh "${TOV_FUZZ_SECONDS:-20}"

echo "== Windows layer and launcher, under Wine"
cmake --preset windows >/dev/null
cmake --build --preset windows
ctest --test-dir build/windows --output-on-failure

echo "== the kit and gamekit.dll built by Clang for MinGW with lld, warnings as errors"
# Warnings stop the compiles (the preset); the links' warnings are found in the output.
cmake --preset windows-clang >/dev/null
cmake --build --preset windows-clang 2>&1 | tee build/windows-clang/build-output.txt
if grep -i "warning" build/windows-clang/build-output.txt; then
  echo "the Clang build printed warnings" >&2
  exit 1
fi

echo "== end to end, under Wine and Xvfb"
/usr/bin/python3 -m pytest -q tests/e2e

echo "== the demo of the README, on the Windows build above; it checks each step it shows"
bash scripts/demo.sh
