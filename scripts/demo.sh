#!/usr/bin/env bash
# The demo: builds the launcher, a small demo game and the release packer for Windows, publishes
# signed releases on a real web server (nginx, on a free local port, with a configuration of its
# own, stopped at the end) and tells the whole story under Wine, on a private X display so that
# the launcher's error dialog is a real window:
#
#   0. The packer makes a root key (the game holds its public half) and two release keys; the
#      root signs the keys document keys.json, which lists the first release key.
#   1. The demo game 1.0.0 lies beside the launcher in build/demo/game. The packer signs release
#      2.0.0 with the first release key and publishes it in the channel folder that nginx serves.
#      The player starts the game through the launcher; it checks the channel, verifies the keys
#      document and the manifest, downloads the archive with a progress bar, checks it and asks the
#      launcher to install it. The launcher installs 2.0.0, starts it, and the new game confirms
#      its start-up.
#   2. Version 3.0.0 fails to start (it ends with exit code 3 instead of confirming). The launcher
#      puts 2.0.0 back, starts it again and shows its error dialog, whose text is read back.
#   3. The player starts 2.0.0 again: 3.0.0 is not offered again, so there is no update loop.
#   4. Someone changes the manifest on the server: the game refuses it and installs nothing.
#   5. The studio rotates the release key: the root signs a new keys document that lists the second
#      release key only. Release 4.0.0 signed with the old key is refused; signed with the new key
#      it is installed.
#   6. A second player stays on the 2.x line, whose feed is the folder 2.x/ of the same server. The
#      studio publishes the patch 2.1.0 there with a delta from 2.0.0 (made by the native packer:
#      the Windows packer makes no deltas). The player's game 2.0.0 fetches the delta alone,
#      rebuilds 2.1.0 from its own executables and has it installed; the bytes that came over the
#      network are shown against the full archive's size.
#
# Each step checks what it claims (what the games wrote, the status file, the dialog, the game
# folder's executables) and stops with "DEMO FAILED at step N: ..." and exit code 1 when one is not
# so; CI runs it after the tests (scripts/test.sh). It needs no terminal or display of the caller.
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

echo "== building the launcher, the demo game in four versions and the release packer ($build)"
cmake --preset windows -B "$build" >/dev/null
cmake --build "$build" --target TovellarkLauncher DemoGame DemoGame2 DemoGame3 DemoGame4 DemoGame21 release_packer DialogReader
# The native packer, which makes deltas (TOV_NATIVE_BUILD_DIR chooses another folder than build/native-asan).
native_build=${TOV_NATIVE_BUILD_DIR:-build/native-asan}
echo "== building the native release packer ($native_build), which makes deltas"
cmake --preset native-asan -B "$native_build" >/dev/null
cmake --build "$native_build" --target release_packer

game=$demo/game
updates=$demo/updates
channel=$demo/channel
report=$game/demo-game.txt
status=$updates/status-update.json
keys=$demo/keys
rm -rf "$demo"
mkdir -p "$game" "$updates" "$channel" "$keys" "$demo/nginx/temp"

# Wine names the Unix root drive Z:, so the programs see these folders under that name.
windows_path() { printf 'Z:%s' "$1" | tr / '\\'; }

# The demo's own Windows programs that still run (a step that failed): their Unix process ids.
demo_processes() {
  local needle
  needle=$(windows_path "$demo")
  for cmdline in /proc/[0-9]*/cmdline; do
    command=$( { tr '\0' ' ' < "$cmdline"; } 2>/dev/null || true)
    if [[ $command == *"$needle"* ]]; then pid=${cmdline#/proc/}; echo "${pid%/cmdline}"; fi
  done
}

# However the demo ends, with its own exit code: what is already gone is no failure here.
cleanup() {
  local code=$?
  set +e
  for pid in $(demo_processes); do kill "$pid" 2>/dev/null; done
  [ -n "${watcher:-}" ] && kill "$watcher" 2>/dev/null
  [ -n "${nginx:-}" ] && kill -QUIT "$nginx" 2>/dev/null && wait "$nginx" 2>/dev/null
  [ -n "${xvfb:-}" ] && kill "$xvfb" 2>/dev/null
  [ -n "${wineserver_started:-}" ] && /usr/lib/wine/wineserver -k 2>/dev/null
  exit "$code"
}
trap cleanup EXIT

step=setup
fail() {
  echo "DEMO FAILED at step $step: $*" >&2
  exit 1
}

# A private X display: the launcher's dialog is then a real window that the demo can read.
Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x768x24 3>"$demo/display" >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 1 100); do [ -s "$demo/display" ] && break; sleep 0.1; done
export DISPLAY=":$(cat "$demo/display")"
export LANG=C.UTF-8 LC_ALL=C.UTF-8

# One Wine server for the whole demo (stopped at the end), as the tests keep one: a server that
# ends between two steps and starts again as a program comes up can leave that program waiting.
export WINEPREFIX=${WINEPREFIX:-$here/build/wineprefix}
mkdir -p "$WINEPREFIX"
/usr/lib/wine/wineserver -p
wineserver_started=yes

echo "== starting nginx to serve the channel folder $channel"
port=$(/usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
# Started as root, nginx would run its workers as "nobody"; they would not read the build folder.
user_line=""
[ "$(id -u)" = 0 ] && user_line="user root;"
cat > "$demo/nginx/nginx.conf" <<CONF
$user_line
daemon off;
worker_processes 1;
pid $demo/nginx/nginx.pid;
error_log $demo/nginx/error.log;
events { worker_connections 64; }
http {
  access_log $demo/nginx/access.log;
  client_body_temp_path $demo/nginx/temp; proxy_temp_path $demo/nginx/temp;
  fastcgi_temp_path $demo/nginx/temp; uwsgi_temp_path $demo/nginx/temp; scgi_temp_path $demo/nginx/temp;
  default_type application/octet-stream;
  server { listen 127.0.0.1:$port; root $channel; }
}
CONF
nginx -p "$demo/nginx" -e "$demo/nginx/error.log" -c "$demo/nginx/nginx.conf" &
nginx=$!
/usr/bin/python3 - "$port" <<'PY'
import socket, sys, time
for _ in range(100):
    try:
        socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=1).close()
        break
    except OSError:
        time.sleep(0.1)
PY
manifest_url=http://127.0.0.1:$port/latest.json
echo "the channel's feed is $manifest_url"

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
  fail "$1 is still running after $(( $2 / 2 )) s"
}

packer() { scripts/wine-run.sh "$build/release_packer.exe" "$@"; }

# The README's check of a signed file with openssl alone: the payload and the first signature
# decoded from base64, then openssl dgst -verify with the signer's public key.
openssl_check() {
  local file=$1 private=$2
  /usr/bin/python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))["signed"])' "$file" | base64 -d > "$demo/payload"
  /usr/bin/python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))["signatures"][0]["signature"])' "$file" |
    base64 -d > "$demo/sig.der"
  openssl ec -in "$private" -pubout -out "$demo/public.pem" 2>/dev/null
  echo "  openssl dgst -sha256 -verify public.pem -signature sig.der payload ($(basename "$file")): $(
    openssl dgst -sha256 -verify "$demo/public.pem" -signature "$demo/sig.der" "$demo/payload")"
}

# The root signs the keys document that lists the release keys given.
delegate() {
  local args=()
  for release_key in "$@"; do args+=(--release-key "$(windows_path "$release_key")"); done
  packer delegate --root-key "$(windows_path "$keys/root.pem")" "${args[@]}" --game tovellark \
    --out "$(windows_path "$channel/keys.json")" | sed 's/^/  keys.json payload | /'
  openssl_check "$channel/keys.json" "$keys/root.pem"
}

# Packs and signs a release of the demo game at `version` with the release key `key`, straight
# into the channel folder: the archive and latest.json, the signed manifest.
publish_release() {
  local version=$1 game_build=$2 key=$3 release=$demo/release-$1
  mkdir -p "$release"
  cp "$build/$game_build.exe" "$release/Tovellark.exe"
  cp "$build/TovellarkLauncher.exe" "$release/TovellarkLauncher.exe"
  # The release's notes for the players, in two languages; the packer carries the earlier ones.
  printf '## Версия %s\nЧто нового в этой версии.\n' "$version" > "$release/notes-ru.md"
  printf '## Version %s\nWhat is new in this version.\n' "$version" > "$release/notes-en.md"
  packer --game "$(windows_path "$release/Tovellark.exe")" \
    --launcher "$(windows_path "$release/TovellarkLauncher.exe")" --version "$version" \
    --out "$(windows_path "$channel/tovellark-$version.zip")" \
    --manifest "$(windows_path "$channel/latest.json")" --key "$(windows_path "$key")" \
    --notes "ru=$(windows_path "$release/notes-ru.md")" --notes "en=$(windows_path "$release/notes-en.md")" \
    --game-id tovellark --channel stable | sed 's/^/  latest.json payload | /'
  echo "published $version, signed with $(basename "$key"); the channel folder, as any static web server or CDN can serve it:"
  ls -l "$channel" | sed 1d | sed 's/^/  /'
  openssl_check "$channel/latest.json" "$key"
}

# Prints each new report of the status file about `version` as it appears, until the install of
# that version is over.
watch_status() {
  /usr/bin/python3 - "$status" "$1" <<'PY' &
import json, sys, time
path, version, last, deadline = sys.argv[1], sys.argv[2], None, time.monotonic() + 300
while time.monotonic() < deadline:
    try:
        content = open(path, "rb").read()
    except OSError:
        content = None
    if content and content != last:
        last = content
        try:
            report = json.loads(content)
        except ValueError:
            continue
        if report["version"] != version:
            continue
        stage = f" (stage {report['stage'].rsplit(chr(92), 1)[-1]})" if "stage" in report else ""
        print(f"  status file: {report['phase']:<10} {report['version']}: {report['message']}{stage}", flush=True)
        if report["phase"] in ("complete", "error"):
            break
    time.sleep(0.002)
PY
  watcher=$!
}

# Reads the launcher's error dialog, if one comes up within `timeout_ms`, prints it and presses OK.
# With `expected`, the dialog must come and its text end with it; without, none may come.
read_dialog() {
  local output=$demo/dialog.json expected=${2:-}
  rm -f "$output"
  set +e
  scripts/wine-run.sh "$build/DialogReader.exe" "$(windows_path "$output")" --timeout-ms "$1"
  local code=$?
  set -e
  if [ "$code" = 2 ]; then
    echo "no error dialog was shown"
    [ -z "$expected" ] || fail "the launcher showed no error dialog; one ending with \"$expected\" was expected"
    return
  fi
  [ "$code" = 0 ] || fail "DialogReader.exe ended with exit code $code"
  /usr/bin/python3 - "$output" "$expected" <<'PY' || fail "the dialog's text is not the one this step expects"
import json, sys
dialog = json.load(open(sys.argv[1], encoding="utf-8"))
print(f"the launcher showed its error dialog \"{dialog['title']}\"; its text (OK was pressed):")
for line in dialog["text"].split("\n"):
    print("  | " + line)
expected = sys.argv[2]
if not expected:
    sys.exit("  no dialog was expected here")
if not dialog["text"].endswith(expected):
    sys.exit(f"  the text does not end with: {expected}")
PY
}

# The status file's last report must be `phase` for `version` (its message starting with `message`).
expect_status() {
  /usr/bin/python3 - "$status" "$@" <<'PY' || fail "the status file does not report what this step expects"
import json, sys
path, phase, version = sys.argv[1:4]
message = sys.argv[4] if len(sys.argv) > 4 else ""
try:
    report = json.load(open(path, encoding="utf-8"))
except (OSError, ValueError) as e:
    sys.exit(f"  no report in {path}: {e}")
if (report["phase"], report["version"]) != (phase, version) or not report["message"].startswith(message):
    sys.exit(f"  expected {phase} {version} {message!r}, found {report}")
PY
}

# The game folder's file `name` must be byte for byte the one at `path`.
expect_same() {
  cmp -s "$game/$1" "$2" || fail "$1 in the game folder is not $2"
}

# Prints what the games wrote since the last time; each argument is a line that must be among it.
show_report() {
  echo "what the games wrote into $report:"
  sed 's/^/  /' "$report"
  for line in "$@"; do
    grep -qF -- "$line" "$report" || fail "the games did not write \"$line\""
  done
  : > "$report"
}

echo
echo "== 0. the keys: a root key, kept offline by a real studio, and two release keys"
root_key=$(packer keygen --out "$(windows_path "$keys/root.pem")")
packer keygen --out "$(windows_path "$keys/release-1.pem")" >/dev/null
packer keygen --out "$(windows_path "$keys/release-2.pem")" >/dev/null
echo "the root's public key, which the game holds: $root_key"
echo "the root delegates the first release key in the keys document keys.json:"
delegate "$keys/release-1.pem"

echo
echo "== laying out the game folder $game"
cp "$build/TovellarkLauncher.exe" "$game/TovellarkLauncher.exe"
cp "$build/DemoGame.exe" "$game/Tovellark.exe"
# What a real game compiles in or keeps in its settings: the feed, where downloads go, and the
# root's public key (compiled in by a real game; the demo makes a new root on every run).
printf 'manifest_url=%s\nupdates=%s\nroot_key=%s\n' "$manifest_url" "$(windows_path "$updates")" "$root_key" \
  > "$game/demo-channel.txt"
ls -l "$game" | sed 1d

echo
echo "== 1. the game 1.0.0 finds version 2.0.0 on the channel, downloads it and has it installed"
step=1
publish_release 2.0.0 DemoGame2 "$keys/release-1.pem"
watch_status 2.0.0
echo "the player starts the game through the launcher (the first start of a new Wine prefix takes a while)"
scripts/wine-run.sh "$game/TovellarkLauncher.exe"
wait "$watcher" || true
wait_until_ended "TovellarkLauncher.exe --install" 120
read_dialog 2000
expect_status complete 2.0.0
echo "the game folder now holds the new executables and the old ones as backup copies:"
ls -l "$game" | sed 1d | sed 's/^/  /'
expect_same Tovellark.exe "$demo/release-2.0.0/Tovellark.exe"
wait_until_ended Tovellark.exe 120
show_report "[1.0.0]   version 2.0.0 is available" "[1.0.0]   what's new in 2.0.0 (ru): ## Версия 2.0.0" \
  "[2.0.0] confirmed its start-up to the launcher"

echo
echo "== 2. version 3.0.0 fails to start and is rolled back"
step=2
publish_release 3.0.0 DemoGame3 "$keys/release-1.pem"
watch_status 3.0.0
echo "the player starts the game 2.0.0 through the launcher"
scripts/wine-run.sh "$game/TovellarkLauncher.exe"
# The reason is the failed start-up: 3.0.0 ran and ended with exit code 3 before confirming.
read_dialog 200000 "previous game restored: exit status 3"
wait "$watcher" || true
wait_until_ended "TovellarkLauncher.exe --install" 60
expect_status error 3.0.0 "previous game restored: exit status 3"
echo "install-error.txt beside the job: $(cat "$updates/install-error.txt")"
echo "the game folder is back at 2.0.0:"
ls -l "$game" | sed 1d | sed 's/^/  /'
expect_same Tovellark.exe "$demo/release-2.0.0/Tovellark.exe"
wait_until_ended Tovellark.exe 120
show_report "[2.0.0]   version 3.0.0 is available" "[3.0.0] this version fails to start" \
  "[2.0.0] started (process id"

echo
echo "== 3. the player starts the game 2.0.0 again: the failed 3.0.0 is not offered again"
step=3
scripts/wine-run.sh "$game/TovellarkLauncher.exe"
wait_until_ended Tovellark.exe 120
echo "failed-release.txt in the update folder: $(cat "$updates/failed-release.txt")"
[ "$(cat "$updates/failed-release.txt")" = 3.0.0 ] || fail "failed-release.txt does not hold 3.0.0"
show_report "[2.0.0]   no newer release is offered"

echo
step=4
echo "== 4. someone changes the manifest on the server (3.0.0 becomes 3.0.1) without the key"
/usr/bin/python3 - "$channel/latest.json" <<'PY'
import base64, json, sys
path = sys.argv[1]
signed = json.load(open(path))
payload = base64.b64decode(signed["signed"]).replace(b'"version": "3.0.0"', b'"version": "3.0.1"')
signed["signed"] = base64.b64encode(payload).decode()
open(path, "w").write(json.dumps(signed))
print("  the payload now says:", [line for line in payload.decode().splitlines() if '"version"' in line][0].strip())
PY
scripts/wine-run.sh "$game/TovellarkLauncher.exe"
wait_until_ended Tovellark.exe 120
expect_same Tovellark.exe "$demo/release-2.0.0/Tovellark.exe"
show_report "[2.0.0]   the channel was refused, nothing is installed: manifest $manifest_url refused: the signature"

echo
echo "== 5. the studio rotates the release key: the root lists the second release key only"
step=5
delegate "$keys/release-2.pem"
echo "version 4.0.0 signed with the old release key:"
publish_release 4.0.0 DemoGame4 "$keys/release-1.pem"
scripts/wine-run.sh "$game/TovellarkLauncher.exe"
wait_until_ended Tovellark.exe 120
expect_same Tovellark.exe "$demo/release-2.0.0/Tovellark.exe"
show_report "[2.0.0]   the channel was refused, nothing is installed: manifest $manifest_url refused: it is signed by no release key that the keys document lists"
echo "version 4.0.0 signed with the new release key:"
publish_release 4.0.0 DemoGame4 "$keys/release-2.pem"
watch_status 4.0.0
scripts/wine-run.sh "$game/TovellarkLauncher.exe"
wait "$watcher" || true
wait_until_ended "TovellarkLauncher.exe --install" 120
read_dialog 2000
expect_status complete 4.0.0
expect_same Tovellark.exe "$demo/release-4.0.0/Tovellark.exe"
wait_until_ended Tovellark.exe 120
show_report "[2.0.0]   version 4.0.0 is available" "[4.0.0] confirmed its start-up to the launcher"
echo "what the game keeps about the channel in its update folder:"
for kept in channel-state.json channel-keys.json; do echo "  $kept: $(head -c 200 "$updates/$kept")…"; done

echo
echo "== 6. a second player on the 2.x line: 2.0.0 to 2.1.0 through a delta"
step=6
game=$demo/game-2.x
updates=$demo/updates-2.x
status=$updates/status-update.json
report=$game/demo-game.txt
lts=$channel/2.x
mkdir -p "$game" "$updates" "$lts"
cp "$channel/keys.json" "$lts/keys.json"
cp "$build/TovellarkLauncher.exe" "$game/TovellarkLauncher.exe"
cp "$demo/release-2.0.0/Tovellark.exe" "$game/Tovellark.exe"
printf 'manifest_url=%s\nupdates=%s\nroot_key=%s\n' "$manifest_url" "$(windows_path "$updates")" "$root_key" |
  sed "s|/latest.json|/2.x/latest.json|" > "$game/demo-channel.txt"
cp "$channel/tovellark-2.0.0.zip" "$lts/tovellark-2.0.0.zip"
release=$demo/release-2.1.0
mkdir -p "$release"
cp "$build/DemoGame21.exe" "$release/Tovellark.exe"
cp "$build/TovellarkLauncher.exe" "$release/TovellarkLauncher.exe"
"$native_build/release_packer" --game "$release/Tovellark.exe" --launcher "$release/TovellarkLauncher.exe" \
  --version 2.1.0 --out "$lts/tovellark-2.1.0.zip" --manifest "$lts/latest.json" --key "$keys/release-2.pem" \
  --game-id tovellark --channel stable --delta-from "2.0.0=$lts/tovellark-2.0.0.zip" 2>&1 >/dev/null |
  sed 's/^/  packer | /'
/usr/bin/python3 - "$lts/latest.json" <<'PY'
import base64, json, sys
manifest = json.loads(base64.b64decode(json.load(open(sys.argv[1]))["signed"]))
print(f"published 2.1.0 in 2.x/: the archive has {manifest['archive_size']} bytes; the signed manifest lists:")
for delta in manifest["deltas"]:
    print(f"  a delta from {delta['from']}: {delta['url']}, {delta['size']} bytes")
PY
watch_status 2.1.0
echo "the second player starts the game 2.0.0 through the launcher"
scripts/wine-run.sh "$game/TovellarkLauncher.exe"
wait "$watcher" || true
wait_until_ended "TovellarkLauncher.exe --install" 120
wait_until_ended Tovellark.exe 120
expect_status complete 2.1.0
show_report "[2.0.0]   rebuilt " "from the delta from 2.0.0" "[2.1.0] confirmed its start-up to the launcher"
echo "the game folder's executables against the release's:"
for exe in Tovellark.exe TovellarkLauncher.exe; do
  expect_same "$exe" "$release/$exe"
  echo "  $exe: byte for byte the release's"
done

echo "== what nginx served"
sed 's/^/  /' "$demo/nginx/access.log"
echo
echo "== the demo ran as told: every step showed what it claims"
