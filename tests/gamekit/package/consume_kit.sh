#!/usr/bin/env bash
# A game's project outside this tree (consumer/) takes the kit in by add_subdirectory and by
# find_package after cmake --install, and builds with the Windows toolchain; its narrow Windows
# calls compile, and none of the kit's tests come along.
#   consume_kit.sh <kit source folder> <kit's Windows build folder> <scratch folder>
set -euo pipefail
source=$1 build=$2 work=$3
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
toolchain=$source/cmake/mingw-w64-x86_64.cmake
rm -rf "$work"
mkdir -p "$work"

echo "== find_package after cmake --install"
cmake --install "$build" --prefix "$work/prefix" >/dev/null
cmake -S "$here/consumer" -B "$work/by-package" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DTOVELLARK_KIT=package -DTovellarkGamekit_DIR="$work/prefix/lib/cmake/TovellarkGamekit" >/dev/null
cmake --build "$work/by-package"
test -f "$work/by-package/game.exe"

echo "== add_subdirectory"
cmake -S "$here/consumer" -B "$work/by-subdirectory" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DTOVELLARK_KIT=subdirectory -DTOVELLARK_SOURCE_DIR="$source" >/dev/null
cmake --build "$work/by-subdirectory"
test -f "$work/by-subdirectory/game.exe"

# No definition of the kit's on the game's command line (NOMINMAX included).
for tree in by-package by-subdirectory; do
  if ninja -C "$work/$tree" -t commands game | grep -F -- "$here/consumer/game.cpp" |
    grep -E -- '-D(UNICODE|_UNICODE|WIN32_LEAN_AND_MEAN|NOMINMAX)\b'; then
    echo "$tree: a definition of the kit's reached the game's compile command" >&2
    exit 1
  fi
done

# Only the game's own test: none of the kit's, and no googletest configured for them.
for tree in by-package by-subdirectory; do
  tests=$(ctest --test-dir "$work/$tree" -N | sed -n 's/^Total Tests: //p')
  if [ "$tests" != 1 ]; then echo "$tree: $tests tests registered, expected the game's one" >&2; exit 1; fi
done
if [ -e "$work/by-subdirectory/tovellark/googletest" ]; then echo "the kit's googletest was configured" >&2; exit 1; fi
echo "both consumers built"
