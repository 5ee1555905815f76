#!/usr/bin/env bash
# The demo: builds the launcher and a small demo game for Windows, lays out a game folder
# (build/demo/game: TovellarkLauncher.exe beside the demo game as Tovellark.exe), starts the
# launcher under Wine from another folder, and shows how the launcher started the game.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$here"
bash scripts/install-deps.sh

echo "== building the launcher and the demo game (MinGW-w64, build/windows)"
cmake --preset windows >/dev/null
cmake --build --preset windows --target TovellarkLauncher DemoGame

game=build/demo/game
echo "== laying out the game folder $game"
rm -rf "$game"
mkdir -p "$game"
cp build/windows/TovellarkLauncher.exe "$game/TovellarkLauncher.exe"
cp build/windows/DemoGame.exe "$game/Tovellark.exe"
ls -l "$game"

# Wine names the Unix root drive Z:, so the game sees its folder under that name.
game_windows="Z:$(cd "$game" && pwd | tr / '\\')"
report="$game/demo-game.txt"

echo "== starting the launcher under Wine, from $(pwd) (the first start of a new Wine prefix takes a while)"
started=$(date +%s)
set +e
scripts/wine-run.sh "$game/TovellarkLauncher.exe"
code=$?
set -e
echo "the launcher ended after $(( $(date +%s) - started )) s with exit code $code"

for _ in $(seq 1 300); do
  [ -s "$report" ] && break
  sleep 0.1
done
if [ ! -s "$report" ]; then
  echo "the game did not start: no $report" >&2
  exit 1
fi

# Wine shows a program that another Windows program started under its Windows path.
still_running=no
for cmdline in /proc/[0-9]*/cmdline; do
  command=$( { tr '\0' ' ' < "$cmdline"; } 2>/dev/null || true)
  if [[ $command == *"$game_windows\Tovellark.exe"* ]]; then still_running=yes; fi
done
echo "the game is still running after the launcher has ended: $still_running"

echo "== what the game reports ($report)"
cat "$report"
