#!/usr/bin/env bash
# The demo: builds the launcher and a small demo game for Windows and tells the whole story under
# Wine, on a private X display so that the launcher's error dialog is a real window.
#
#   1. The demo game 1.0.0 lies beside the launcher in build/demo/game. The player starts it through
#      the launcher; it finds version 2.0.0 "downloaded", asks the launcher to install it (it writes
#      the install job and starts the launcher with --install) and ends. The launcher installs 2.0.0,
#      starts it, and the new game confirms its start-up. The status reports are printed as they
#      appear, and what the game saw of them.
#   2. Version 3.0.0 fails to start (it ends with exit code 3 instead of confirming). The launcher
#      puts 2.0.0 back, starts it again and shows its error dialog, whose text is read back.
#
# The launcher keeps its own time limits (90 s for the old game to end, 120 s for the new one to
# confirm); the demo's games simply never make it wait that long.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$here"
bash scripts/install-deps.sh

# TOV_BUILD_DIR and TOV_DEMO_DIR choose other folders than build/windows and build/demo.
build=${TOV_BUILD_DIR:-build/windows}
demo=${TOV_DEMO_DIR:-$here/build/demo}

echo "== building the launcher, the demo game in three versions and the release packer ($build)"
cmake --preset windows -B "$build" >/dev/null
cmake --build "$build" --target TovellarkLauncher DemoGame DemoGame2 DemoGame3 release_packer DialogReader

game=$demo/game
downloads=$demo/downloads
report=$game/demo-game.txt
status=$downloads/status-update.json
rm -rf "$demo"
mkdir -p "$game" "$downloads"

# Wine names the Unix root drive Z:, so the programs see these folders under that name.
windows_path() { printf 'Z:%s' "$1" | tr / '\\'; }

# A private X display: the launcher's dialog is then a real window that the demo can read.
Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x768x24 3>"$demo/display" >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true' EXIT
for _ in $(seq 1 100); do [ -s "$demo/display" ] && break; sleep 0.1; done
export DISPLAY=":$(cat "$demo/display")"
export LANG=C.UTF-8 LC_ALL=C.UTF-8

# Wine shows a program that another Windows program started under its Windows path.
running() {
  local needle found=no
  needle=$(windows_path "$game/$1")
  for cmdline in /proc/[0-9]*/cmdline; do
    command=$( { tr '\0' ' ' < "$cmdline"; } 2>/dev/null || true)
    if [[ $command == *"$needle"* ]]; then found=yes; fi
  done
  echo "$found"
}

wait_until_ended() {
  for _ in $(seq 1 "$2"); do [ "$(running "$1")" = no ] && return 0; sleep 0.5; done
  echo "$1 is still running" >&2
  return 1
}

# Packs a release of the demo game at `version` with the kit's release packer, then "downloads"
# it: demo-update.txt beside the game tells the game where the release lies and what it holds.
offer_release() {
  local version=$1 game_build=$2 release=$demo/release-$1
  mkdir -p "$release"
  cp "$build/$game_build.exe" "$release/Tovellark.exe"
  cp "$build/TovellarkLauncher.exe" "$release/TovellarkLauncher.exe"
  local archive=$downloads/tovellark-$version.zip
  scripts/wine-run.sh "$build/release_packer.exe" --game "$(windows_path "$release/Tovellark.exe")" \
    --launcher "$(windows_path "$release/TovellarkLauncher.exe")" --version "$version" \
    --out "$(windows_path "$archive")" > "$release/manifest.json"
  echo "packed $archive:"
  sed 's/^/  /' "$release/manifest.json"; echo
  /usr/bin/python3 - "$release/manifest.json" "$(windows_path "$archive")" > "$game/demo-update.txt" <<'EOF'
import json, sys
manifest = json.load(open(sys.argv[1], encoding="utf-8"))
print(f"archive={sys.argv[2]}")
for key in ("sha256", "executable_sha256", "version"):
    print(f"{key}={manifest[key]}")
EOF
}

# Prints each new report of the status file about `version` as it appears, until the install of
# that version is over.
watch_status() {
  /usr/bin/python3 - "$status" "$1" <<'EOF' &
import json, sys, time
path, version, last, deadline = sys.argv[1], sys.argv[2], None, time.monotonic() + 300
while time.monotonic() < deadline:
    try:
        content = open(path, "rb").read()
    except OSError:
        content = None
    if content and content != last:
        last = content
        report = json.loads(content)
        if report["version"] != version:
            continue
        stage = f" (stage {report['stage'].rsplit(chr(92), 1)[-1]})" if "stage" in report else ""
        print(f"  status file: {report['phase']:<10} {report['version']}: {report['message']}{stage}", flush=True)
        if report["phase"] in ("complete", "error"):
            break
    time.sleep(0.002)
EOF
  watcher=$!
}

# Reads the launcher's error dialog, if one comes up within `timeout_ms`, prints it and presses OK.
read_dialog() {
  local output=$demo/dialog.json
  rm -f "$output"
  set +e
  scripts/wine-run.sh "$build/DialogReader.exe" "$(windows_path "$output")" --timeout-ms "$1"
  local code=$?
  set -e
  if [ "$code" = 2 ]; then echo "no error dialog was shown"; return; fi
  /usr/bin/python3 - "$output" <<'EOF'
import json, sys
dialog = json.load(open(sys.argv[1], encoding="utf-8"))
print(f"the launcher showed its error dialog \"{dialog['title']}\"; its text (OK was pressed):")
for line in dialog["text"].split("\n"):
    print("  | " + line)
EOF
}

echo "== laying out the game folder $game"
cp "$build/TovellarkLauncher.exe" "$game/TovellarkLauncher.exe"
cp "$build/DemoGame.exe" "$game/Tovellark.exe"
ls -l "$game"

echo
echo "== 1. the game 1.0.0 finds version 2.0.0 and has it installed"
offer_release 2.0.0 DemoGame2
watch_status 2.0.0
echo "the player starts the game through the launcher (the first start of a new Wine prefix takes a while)"
scripts/wine-run.sh "$game/TovellarkLauncher.exe"
wait "$watcher" || true
wait_until_ended "TovellarkLauncher.exe --install" 120
read_dialog 2000
echo "the game folder now holds the new executables and the old ones as backup copies:"
ls -l "$game" | sed 's/^/  /'
wait_until_ended Tovellark.exe 120
echo "what the games wrote into $report:"
sed 's/^/  /' "$report"

echo
echo "== 2. version 3.0.0 fails to start and is rolled back"
: > "$report"
offer_release 3.0.0 DemoGame3
watch_status 3.0.0
echo "the player starts the game 2.0.0 through the launcher"
scripts/wine-run.sh "$game/TovellarkLauncher.exe"
read_dialog 200000
wait "$watcher" || true
wait_until_ended "TovellarkLauncher.exe --install" 60
echo "install-error.txt beside the job: $(cat "$downloads/install-error.txt")"
echo "the game folder is back at 2.0.0:"
ls -l "$game" | sed 's/^/  /'
wait_until_ended Tovellark.exe 120
echo "what the games wrote into $report:"
sed 's/^/  /' "$report"
