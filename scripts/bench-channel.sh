#!/usr/bin/env bash
# Benchmark of the channel's cost per check: a game on the kit (ChannelGame.exe under Wine) checks a
# channel served by a local nginx with one worker, and nginx's access log counts the requests and the
# bytes of each check: the first check (nothing kept), a check with nothing changed on the server
# (answered 304), and a check after the manifest changed. Then wrk asks that nginx worker for the
# channel's two files as the games do, conditionally, for a bounded time from 127.0.0.1, and the
# checks per second follow (two requests each). It prints figures; it passes or fails nothing.
#   bash scripts/bench-channel.sh [seconds of load, default 10]
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$here"
build=${TOV_BUILD_DIR:-build/windows}
seconds=${1:-10}
connections=${TOV_BENCH_CONNECTIONS:-32}

cmake --build "$build" --target ChannelGame release_packer >/dev/null
work=$(mktemp -d "${TMPDIR:-/tmp}/bench-channel.XXXXXX")
cleanup() {
  [ -n "${nginx:-}" ] && kill -QUIT "$nginx" 2>/dev/null && wait "$nginx" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/www" "$work/nginx/temp" "$work/game" "$work/updates" "$work/build"
windows_path() { printf 'Z:%s' "$1" | tr / '\\'; }
packer() { scripts/wine-run.sh "$build/release_packer.exe" "$@"; }

port=$(/usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
user_line=""
[ "$(id -u)" = 0 ] && user_line="user root;"
cat > "$work/nginx/nginx.conf" <<CONF
$user_line
daemon off;
worker_processes 1;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 1024; }
http {
  log_format check '\$request_uri|\$status|\$request_length|\$bytes_sent|\$body_bytes_sent';
  access_log $work/nginx/access.log check;
  client_body_temp_path $work/nginx/temp; proxy_temp_path $work/nginx/temp;
  fastcgi_temp_path $work/nginx/temp; uwsgi_temp_path $work/nginx/temp; scgi_temp_path $work/nginx/temp;
  default_type application/octet-stream;
  server {
    listen 127.0.0.1:$port;
    root $work/www;
    location ~ [.]json\$ { add_header Cache-Control "public, max-age=60, must-revalidate" always; }
    location ^~ /load/ {
      alias $work/www/; access_log off;
      add_header Cache-Control "public, max-age=60, must-revalidate" always;
    }
  }
}
CONF
nginx -p "$work/nginx" -e "$work/nginx/error.log" -c "$work/nginx/nginx.conf" &
nginx=$!
sleep 0.5

# A channel as a studio publishes it: a keys document and a signed manifest of release 2.0.
w() { windows_path "$1"; }
root_key=$(packer keygen --out "$(w "$work/root.pem")" | tr -d '\r\n')
packer keygen --out "$(w "$work/key.pem")" >/dev/null
packer delegate --root-key "$(w "$work/root.pem")" --release-key "$(w "$work/key.pem")" --game tovellark \
  --out "$(w "$work/www/keys.json")" >/dev/null
(cat "$build/ChannelGame.exe"; printf 'CHANNELVER:2.0') > "$work/build/Tovellark.exe"
cp "$build/TovellarkLauncher.exe" "$work/build/"
packer --game "$(w "$work/build/Tovellark.exe")" --launcher "$(w "$work/build/TovellarkLauncher.exe")" --version 2.0 \
  --out "$(w "$work/www/tovellark-2.0.zip")" --manifest "$(w "$work/www/latest.json")" --key "$(w "$work/key.pem")" \
  --game-id tovellark --channel stable --releases "$(w "$work/releases.txt")" >/dev/null
(cat "$build/ChannelGame.exe"; printf 'CHANNELVER:1.0') > "$work/game/Tovellark.exe"

# One check; prints its requests and bytes from nginx's log.
check() {
  local label=$1 before
  before=$(wc -l < "$work/nginx/access.log")
  scripts/wine-run.sh "$work/game/Tovellark.exe" check "http://127.0.0.1:$port/latest.json" "$root_key" \
    "$(windows_path "$work/updates")" > "$work/check.json"
  sleep 0.2
  tail -n +$((before + 1)) "$work/nginx/access.log" | /usr/bin/python3 -c '
import json, sys
label, outcome = sys.argv[1], json.load(open(sys.argv[2]))
assert "error" not in outcome, outcome
rows = [line.strip().split("|") for line in sys.stdin if line.strip()]
answers = " ".join(uri.lstrip("/") + ":" + status for uri, status, *_ in rows)
sent = sum(int(r[3]) for r in rows); received = sum(int(r[2]) for r in rows); body = sum(int(r[4]) for r in rows)
print(f"{label:34s} {len(rows):8d} {received:10d} {sent:10d} {body:10d}   {answers}")
' "$label" "$work/check.json"
}

echo "Bytes per check (requests; bytes of the requests; bytes of the answers, heads included; of their bodies):"
printf '%-34s %8s %10s %10s %10s\n' "" requests "to server" "to game" "bodies"
check "first check, nothing kept"
check "nothing changed on the server"
check "nothing changed, again"
sleep 1.1  # a new modification time, so a new validator
packer refresh --manifest "$(w "$work/www/latest.json")" --key "$(w "$work/key.pem")" \
  --releases "$(w "$work/releases.txt")" >/dev/null
check "after the manifest changed"
check "nothing changed since"

# The load: what a game sends, two conditional requests per check, from many connections at once.
manifest_etag=$(curl -sI "http://127.0.0.1:$port/latest.json" | tr -d '\r' | sed -n 's/^ETag: //Ip')
keys_etag=$(curl -sI "http://127.0.0.1:$port/keys.json" | tr -d '\r' | sed -n 's/^ETag: //Ip')
answered=$(curl -s -o /dev/null -w '%{http_code}' -H "If-None-Match: $manifest_etag" "http://127.0.0.1:$port/load/latest.json")
[ "$answered" = 304 ] || { echo "the load's conditional request was answered $answered, not 304" >&2; exit 1; }
cat > "$work/check.lua" <<LUA
local paths = {"/load/latest.json", "/load/keys.json"}
local tags = {'$manifest_etag', '$keys_etag'}
local n = 0
request = function()
  n = n % 2 + 1
  return wrk.format("GET", paths[n], {["If-None-Match"] = tags[n], ["User-Agent"] = "TovellarkGameKit/1"})
end
LUA
load() {  # prints requests per second, and the share of answers that were not 2xx or 3xx
  wrk -t1 -c"$connections" -d"${seconds}s" --latency "$@" "http://127.0.0.1:$port/" > "$work/wrk.txt"
  local rate non2xx
  rate=$(sed -n 's/^Requests\/sec: *//p' "$work/wrk.txt")
  non2xx=$(sed -n 's/^ *Non-2xx or 3xx responses: *//p' "$work/wrk.txt")
  printf '%s %s %s\n' "$rate" "${non2xx:-0}" "$(sed -n 's/^ *99% *//p' "$work/wrk.txt")"
}
echo
echo "One nginx worker on this machine ($(nproc) cores, shared with wrk), ${seconds} s, $connections connections:"
read -r conditional errors p99 < <(load -s "$work/check.lua")
printf '  conditional (304): %10.0f requests/s = %8.0f checks/s   (99th percentile %s, failed %s)\n' \
  "$conditional" "$(/usr/bin/python3 -c "print($conditional / 2)")" "$p99" "$errors"
cat > "$work/whole.lua" <<LUA
local paths = {"/load/latest.json", "/load/keys.json"}
local n = 0
request = function()
  n = n % 2 + 1
  return wrk.format("GET", paths[n])
end
LUA
read -r whole errors p99 < <(load -s "$work/whole.lua")
printf '  whole files (200): %10.0f requests/s = %8.0f checks/s   (99th percentile %s, failed %s)\n' \
  "$whole" "$(/usr/bin/python3 -c "print($whole / 2)")" "$p99" "$errors"
