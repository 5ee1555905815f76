#!/usr/bin/env bash
# Benchmark of release deltas. For pairs of releases it prints the full archive's size, this
# project's delta, which patch the packer kept for each executable (R: rewritten, the patch made
# against the previous executable's prediction; Z: the plain Zstandard patch; -: unchanged), the
# rewritten patches' bytes as the packer reported them, and on the same executables
# `zstd --patch-from -19 --long` (the plain patch, which was this project's delta before the
# rewrite), bsdiff and `xdelta3 -9` (an unchanged executable costs every tool nothing); then the
# packer's time and peak memory for the new release with its delta (native), and the kit's apply
# under Wine (DeltaApplyBench.exe: time, peak working set, peak private bytes). Pairs:
#   demo      the demo's game 2.0.0 to 3.0.0, the launcher unchanged
#   launcher  TovellarkLauncher.exe of two commits of this repository: an older one, built in a
#             worktree of its own, to this checkout's build
#   gen-N     a generated game of N MiB whose executable embeds data (the demo's code, then the data):
#             a code change, 5 % of the data replaced and 1 % inserted at random places
# It prints figures; it passes or fails nothing.
#   bash scripts/bench-delta.sh            (generated games of 50 and 200 MiB)
#   TOV_BENCH_GAME_MIB="20 50" bash scripts/bench-delta.sh
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$here"
build=${TOV_BUILD_DIR:-build/windows}
native=${TOV_BENCH_NATIVE_DIR:-build/bench-native}
sizes=${TOV_BENCH_GAME_MIB:-50 200}
# The older launcher: the fifth-latest change to the launcher's code before this checkout.
old_commit=${TOV_BENCH_OLD_COMMIT:-$(git log --format=%h -n 1 --skip 4 -- src/app src/win src/base)}

cmake --build "$build" --target DeltaApplyBench DemoGame2 DemoGame3 TovellarkLauncher >/dev/null
# The packer as a studio runs it: an optimised native build, without sanitizers.
[ -f "$native/CMakeCache.txt" ] || cmake -S . -B "$native" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOVELLARK_BUILD_TESTS=OFF >/dev/null
cmake --build "$native" --target release_packer >/dev/null
packer=$native/release_packer

work=$(mktemp -d "${TMPDIR:-/tmp}/bench-delta.XXXXXX")
cleanup() {
  if [ -d "$work/old-launcher-src" ]; then git worktree remove --force "$work/old-launcher-src" >/dev/null 2>&1 || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
windows_path() { printf 'Z:%s' "$1" | tr / '\\'; }
size_of() { stat -c %s "$1"; }
sha_of() { sha256sum "$1" | cut -d' ' -f1; }

# Puts a release's two executables into folder $1.
release() {
  mkdir -p "$1"
  cp "$2" "$1/Tovellark.exe"
  cp "$3" "$1/TovellarkLauncher.exe"
}

# The older launcher, built from its own commit in a worktree of its own.
echo "building TovellarkLauncher.exe of $old_commit for the launcher pair" >&2
git worktree add --detach "$work/old-launcher-src" "$old_commit" >/dev/null 2>&1
(cd "$work/old-launcher-src" && cmake --preset windows >/dev/null && nice -n 10 cmake --build --preset windows -j2 --target TovellarkLauncher >/dev/null)
cp "$work/old-launcher-src/build/windows/TovellarkLauncher.exe" "$work/TovellarkLauncher-old.exe"

release "$work/demo/old" "$build/DemoGame2.exe" "$build/TovellarkLauncher.exe"
release "$work/demo/new" "$build/DemoGame3.exe" "$build/TovellarkLauncher.exe"
release "$work/launcher/old" "$build/DemoGame2.exe" "$work/TovellarkLauncher-old.exe"
release "$work/launcher/new" "$build/DemoGame2.exe" "$build/TovellarkLauncher.exe"
pairs=(demo launcher)
for mib in $sizes; do
  mkdir -p "$work/gen-$mib/old" "$work/gen-$mib/new"
  /usr/bin/python3 - "$build/DemoGame2.exe" "$build/DemoGame3.exe" "$mib" "$work/gen-$mib" <<'PY'
import random, sys
old_code, new_code, mib, out = open(sys.argv[1], 'rb').read(), open(sys.argv[2], 'rb').read(), int(sys.argv[3]), sys.argv[4]
rng = random.Random(mib)
size = mib * 1024 * 1024 - len(old_code)
# Game data: pieces of random bytes, some repeated (textures and levels share parts).
pieces = [rng.randbytes(64 * 1024) for _ in range(256)]
data = bytearray()
while len(data) < size:
    data += pieces[rng.randrange(len(pieces))] if rng.random() < 0.3 else rng.randbytes(64 * 1024)
del data[size:]
new = bytearray(data)
block = 4096
for _ in range(int(size * 0.05) // block):  # 5 % replaced
    at = rng.randrange(0, len(new) - block)
    new[at:at + block] = rng.randbytes(block)
inserts = sorted(rng.randrange(0, len(new)) for _ in range(int(size * 0.01) // block))  # 1 % inserted
parts, last = [], 0
for at in inserts:
    parts += [new[last:at], rng.randbytes(block)]
    last = at
parts.append(new[last:])
open(out + '/old/Tovellark.exe', 'wb').write(old_code + data)
open(out + '/new/Tovellark.exe', 'wb').write(new_code + b''.join(parts))
PY
  cp "$build/TovellarkLauncher.exe" "$work/gen-$mib/old/"
  cp "$build/TovellarkLauncher.exe" "$work/gen-$mib/new/"
  pairs+=("gen-$mib")
done

export WINEPREFIX=${WINEPREFIX:-$here/build/wineprefix} WINEDEBUG=-all
row='%-8s %10s %10s %9s %4s %9s %9s %9s %9s %6s %5s %6s %6s %5s %s\n'
printf "$row" pair "old game" archive delta kept rewritten zstd-19 bsdiff xdelta3-9 pack-s MiB apply-s WS-MiB priv rebuilt
for pair in "${pairs[@]}"; do
  dir=$work/$pair
  "$packer" --game "$dir/old/Tovellark.exe" --launcher "$dir/old/TovellarkLauncher.exe" --version 1.0.0 \
    --out "$dir/t-1.0.0.zip" >/dev/null
  /usr/bin/time -f '%e %M' -o "$dir/pack.time" "$packer" --game "$dir/new/Tovellark.exe" \
    --launcher "$dir/new/TovellarkLauncher.exe" --version 1.1.0 --out "$dir/t-1.1.0.zip" \
    --delta-from "1.0.0=$dir/t-1.0.0.zip" >/dev/null 2>"$dir/pack.err"
  read -r pack_seconds pack_kib < "$dir/pack.time"
  delta=$dir/t-1.0.0-to-1.1.0.delta
  delta_size=- kept=-
  [ -f "$delta" ] && delta_size=$(size_of "$delta") && kept=$(/usr/bin/python3 - "$delta" <<'PY'
import sys, struct
d, at, kinds = open(sys.argv[1], 'rb').read(), 16, ''
for _ in range(2):
    n = struct.unpack_from('<H', d, at)[0]
    kinds += '-ZR'[d[at + 2 + n]]
    at += 2 + n + 1 + 8 + 32 + 8 + 32 + 8
print(kinds)
PY
)
  rewritten=$(sed -n 's/.*rewritten patch \([0-9,]*\) bytes.*/\1/p' "$dir/pack.err" | tr -d , | awk '{s += $1} END {if (NR) print s}')
  [ -n "$rewritten" ] || rewritten=-

  zstd_total=0 bsdiff_total=0 xdelta_total=0
  for exe in Tovellark.exe TovellarkLauncher.exe; do
    old=$dir/old/$exe new=$dir/new/$exe
    cmp -s "$old" "$new" && continue
    zstd -q -f -19 --long=30 --patch-from="$old" "$new" -o "$dir/p.zst" 2>/dev/null
    bsdiff "$old" "$new" "$dir/p.bsdiff"
    xdelta3 -9 -f -e -s "$old" "$new" "$dir/p.xd3"
    zstd_total=$((zstd_total + $(size_of "$dir/p.zst")))
    bsdiff_total=$((bsdiff_total + $(size_of "$dir/p.bsdiff")))
    xdelta_total=$((xdelta_total + $(size_of "$dir/p.xd3")))
  done

  apply="- - - -" rebuilt=-
  if [ -f "$delta" ]; then
    mkdir -p "$dir/game" "$dir/updates"
    cp "$dir/old/Tovellark.exe" "$dir/old/TovellarkLauncher.exe" "$dir/game/"
    out=$(/usr/lib/wine/wine64 "$build/DeltaApplyBench.exe" "$(windows_path "$delta")" "$(windows_path "$dir/game")" \
      "$(size_of "$dir/new/Tovellark.exe")" "$(sha_of "$dir/new/Tovellark.exe")" \
      "$(size_of "$dir/new/TovellarkLauncher.exe")" "$(sha_of "$dir/new/TovellarkLauncher.exe")" \
      "$(windows_path "$dir/updates/t-1.1.0.zip")")
    apply=$(sed -n 's/^figures wall=\([^ ]*\) cpu=[^ ]* peak_working_set=\([^ ]*\) peak_private=\([^ ]*\)$/\1 \2 \3/p' <<<"$out")
    rebuilt=$(unzip -p "$dir/updates/t-1.1.0.zip" Tovellark.exe | cmp -s - "$dir/new/Tovellark.exe" && echo identical || echo DIFFERS)
  fi
  read -r apply_seconds apply_ws apply_private <<<"$apply"
  printf "$row" "$pair" "$(size_of "$dir/old/Tovellark.exe")" \
    "$(size_of "$dir/t-1.1.0.zip")" "$delta_size" "$kept" "$rewritten" "$zstd_total" "$bsdiff_total" "$xdelta_total" "$pack_seconds" \
    "$((pack_kib / 1024))" "$apply_seconds" "$apply_ws" "$apply_private" "$rebuilt"
  rm -rf "$dir"
done
echo "sizes in bytes; kept: the game's and the launcher's patch (R rewritten, Z plain, - unchanged); rewritten:"
echo "the rewritten patches as the packer reported them (on a large game, on its executable's part only);"
echo "pack: the native packer writing the new archive and its delta (s, peak resident MiB);"
echo "apply: DeltaApplyBench.exe under Wine (s, peak working set MiB, peak private MiB); rebuilt: the game"
echo "executable in the rebuilt archive against the release's. Older launcher from commit $old_commit."
