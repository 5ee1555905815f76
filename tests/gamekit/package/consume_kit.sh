#!/usr/bin/env bash
# A game's project outside this tree (consumer/) takes the kit in by add_subdirectory, by
# FetchContent (from an archive of the sources) and by find_package after cmake --install, and
# builds with the Windows toolchain; its narrow Windows calls compile, and none of the kit's tests
# come along.
#   consume_kit.sh <kit source folder> <kit's Windows build folder> <scratch folder>
set -euo pipefail
source=$1 build=$2 work=$3
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
toolchain=$source/cmake/mingw-w64-x86_64.cmake
rm -rf "$work"
mkdir -p "$work"

echo "== find_package after cmake --install"
cmake --install "$build" --prefix "$work/prefix" >/dev/null
# The include folder holds the public headers and what they include, nothing of the internals.
include=$work/prefix/include
for dir in trust transfer update platform; do
  if [ -e "$include/gamekit/$dir" ]; then echo "the kit's internals ($dir) were installed" >&2; exit 1; fi
done
for header in "$include"/gamekit/*.h "$include"/base/*.h; do
  for name in $(sed -n 's/^#include "\(.*\)"$/\1/p' "$header"); do
    if [ ! -f "$include/$name" ]; then echo "$header includes $name, which is not installed" >&2; exit 1; fi
  done
  if grep -q '^#include <windows.h>' "$header"; then echo "$header includes <windows.h>" >&2; exit 1; fi
done
# The kit's own version, major.minor.patch, and a game that asks for its major and minor.
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
IFS=. read -r major minor patch <<<"$version"
package_dir="$work/prefix/lib/cmake/TovellarkGamekit"
cmake -S "$here/consumer" -B "$work/by-package" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DTOVELLARK_KIT=package -DTovellarkGameKit_DIR="$package_dir" -DTOVELLARK_KIT_VERSION="$major.$minor" >/dev/null
cmake --build "$work/by-package"
test -f "$work/by-package/game.exe"
# The C game links MinGW's import library of gamekit.dll; the DLL, the .def and the header are there.
test -f "$work/by-package/c_game.exe"
grep -qx "dll=$work/prefix/bin/gamekit.dll" "$work/by-package/tovellark-dll.txt"
grep -qx "import=$work/prefix/lib/libgamekit.dll.a" "$work/by-package/tovellark-dll.txt"
test -f "$work/prefix/lib/gamekit.def" && test -f "$work/prefix/include/gamekit_c.h"

echo "== find_package refuses a version above the package's"
for asked in "$major.$((minor + 1))" "$((major + 1)).0" "$major.$minor.$((patch + 1))"; do
  if cmake -S "$here/consumer" -B "$work/asks-$asked" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DTOVELLARK_KIT=package -DTovellarkGameKit_DIR="$package_dir" -DTOVELLARK_KIT_VERSION="$asked" \
    >"$work/asks-$asked.log" 2>&1; then
    echo "a game asking for version $asked of the kit $version was configured" >&2
    exit 1
  fi
  # Refused for its version: the package was found, and its version named.
  grep -q "compatible with requested version \"$asked\"" "$work/asks-$asked.log" &&
    grep -q "tovellarkgamekit-config.cmake, version: $version" "$work/asks-$asked.log" ||
    { cat "$work/asks-$asked.log" >&2; exit 1; }
done
grep -qx "packer=$work/prefix/bin/release_packer.exe" "$work/by-package/tovellark-tools.txt"
grep -qx "launcher=$work/prefix/bin/TovellarkLauncher.exe" "$work/by-package/tovellark-tools.txt"

echo "== add_subdirectory"
cmake -S "$here/consumer" -B "$work/by-subdirectory" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DTOVELLARK_KIT=subdirectory -DTOVELLARK_SOURCE_DIR="$source" >/dev/null
cmake --build "$work/by-subdirectory"
test -f "$work/by-subdirectory/game.exe"

echo "== FetchContent"
tar -czf "$work/tovellark-src.tar.gz" -C "$source" --exclude=./build --exclude=./.git .
cmake -S "$here/consumer" -B "$work/by-fetchcontent" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DTOVELLARK_KIT=fetchcontent -DTOVELLARK_ARCHIVE="$work/tovellark-src.tar.gz" >/dev/null
cmake --build "$work/by-fetchcontent"
test -f "$work/by-fetchcontent/game.exe"

trees=(by-package by-subdirectory by-fetchcontent)
# No definition of the kit's on the game's command line (NOMINMAX included).
for tree in "${trees[@]}"; do
  if ninja -C "$work/$tree" -t commands game | grep -F -- "$here/consumer/game.cpp" |
    grep -E -- '-D(UNICODE|_UNICODE|WIN32_LEAN_AND_MEAN|NOMINMAX)\b'; then
    echo "$tree: a definition of the kit's reached the game's compile command" >&2
    exit 1
  fi
done

# Only the game's own test: none of the kit's, and no googletest configured for them.
for tree in "${trees[@]}"; do
  tests=$(ctest --test-dir "$work/$tree" -N | sed -n 's/^Total Tests: //p')
  if [ "$tests" != 1 ]; then echo "$tree: $tests tests registered, expected the game's one" >&2; exit 1; fi
done
if [ -n "$(find "$work/by-subdirectory" "$work/by-fetchcontent" -name googletest -type d)" ]; then
  echo "the kit's googletest was configured" >&2
  exit 1
fi
echo "all three consumers built"
