#!/usr/bin/env bash
# Installs the Debian packages that the build, the demo and the tests need, when any is missing,
# and fetches the source of the Zstandard decoder that the Windows kit compiles (below).
set -euo pipefail
packages=(
  cmake ninja-build g++ clang lld libclang-rt-14-dev zlib1g-dev libgtest-dev googletest
  g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev libz-mingw-w64-dev binutils-mingw-w64-x86-64
  wine64 xvfb xdotool python3 python3-pytest zip unzip unicode-data time
  libssl-dev openssl nginx-light curl wrk rsync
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
# Debian's own source package, of exactly the version of the installed libzstd-dev that the native
# packer links: both run the same code, security updates included, and an update of the package is
# followed without an edit here (cmake/zstd.cmake asks dpkg for the same version). apt verifies the
# source's checksums against the archive's signed index. The source stays outside every checkout
# (CMake looks there, or in TOV_DEPS_DIR), never in the repository. The source entries are those of
# the archives the binary packages come from, the security suite's included.
zstd_installed=$(dpkg-query -W -f='${Version}' libzstd-dev)
deps_dir=${TOV_DEPS_DIR:-/var/cache/tovellark}
# Where the source of `version` is unpacked, and the file that names the version used instead when
# the archive cannot deliver the installed one's source.
zstd_dir_of() { echo "$deps_dir/libzstd-$1"; }
zstd_stand_in="$deps_dir/libzstd-$zstd_installed.stand-in"

fetch_zstd_source() {
  local version=$1 dir fetch upstream
  dir=$(zstd_dir_of "$version")
  [ -f "$dir/lib/zstd.h" ] && return 0
  fetch="$deps_dir/fetch"
  rm -rf "$fetch" && mkdir -p "$fetch"
  if ! (cd "$fetch" && apt-get source -q "libzstd=$version"); then
    rm -rf "$fetch"
    return 1
  fi
  rm -rf "$dir"
  # dpkg-source unpacks into libzstd-<upstream version>: no epoch, no Debian revision.
  upstream=${version#*:}
  mv "$fetch/libzstd-${upstream%-*}" "$dir"
  rm -rf "$fetch"
}

if [ ! -f "$(zstd_dir_of "$zstd_installed")/lib/zstd.h" ]; then
  mkdir -p "$deps_dir"
  if ! apt-get source --print-uris "libzstd=$zstd_installed" >/dev/null 2>&1; then
    sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources \
      >/etc/apt/sources.list.d/tovellark-deb-src.sources
    apt-get update -q
  fi
  if fetch_zstd_source "$zstd_installed"; then
    rm -f "$zstd_stand_in"
  else
    # A mirror that lists the source but does not serve it: the newest source it serves stands in,
    # said loudly here and at every configure, until the installed version's can be fetched.
    for version in $(apt-cache showsrc libzstd | sed -n 's/^Version: //p' | sort -rV); do
      if [ "$version" != "$zstd_installed" ] && fetch_zstd_source "$version"; then
        echo "$version" >"$zstd_stand_in"
        echo "WARNING: the source of libzstd $zstd_installed (the installed libzstd-dev) cannot be fetched;" \
          "the Windows kit's Zstandard decoder is built from libzstd $version instead" >&2
        break
      fi
    done
  fi
fi
