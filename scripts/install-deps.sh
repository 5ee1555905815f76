#!/usr/bin/env bash
# Installs the Debian packages that the build, the demo and the tests need, when any is missing,
# and fetches the source of the Zstandard decoder that the Windows kit compiles (below).
set -euo pipefail
packages=(
  cmake ninja-build g++ clang lld libclang-rt-14-dev zlib1g-dev libgtest-dev googletest
  g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev libz-mingw-w64-dev binutils-mingw-w64-x86-64
  wine64 xvfb xdotool python3 python3-pytest zip unzip unicode-data time
  libssl-dev openssl nginx-light curl wrk
  libzstd-dev dpkg-dev zstd bsdiff xdelta3
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# Debian has libzstd for MinGW in no binary package, so the Windows kit compiles its decoder from
# Debian's own source package, pinned to the version of Debian 12. apt verifies the source's
# checksums against the archive's signed index. The source stays outside every checkout (CMake
# looks there, or in TOV_DEPS_DIR), never in the repository. The source entries are those of the
# archive the binary packages come from.
zstd_source_version=1.5.4+dfsg2-5
deps_dir=${TOV_DEPS_DIR:-/var/cache/tovellark}
zstd_dir="$deps_dir/libzstd-$zstd_source_version"
if [ ! -f "$zstd_dir/lib/zstd.h" ]; then
  if ! apt-get source --print-uris "libzstd=$zstd_source_version" >/dev/null 2>&1; then
    sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources \
      >/etc/apt/sources.list.d/tovellark-deb-src.sources
    apt-get update -q
  fi
  fetch="$deps_dir/fetch"
  rm -rf "$fetch" && mkdir -p "$fetch"
  (cd "$fetch" && apt-get source -q "libzstd=$zstd_source_version")
  rm -rf "$zstd_dir"
  mv "$fetch/libzstd-1.5.4+dfsg2" "$zstd_dir"
  rm -rf "$fetch"
fi
