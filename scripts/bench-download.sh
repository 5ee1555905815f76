#!/usr/bin/env bash
# Benchmark of the kit's download: for archives of the given sizes (MiB; default 64 and 256), the
# kit (ChannelGame.exe under Wine: WinHTTP, the .part file, SHA-256 through CNG while streaming)
# and curl fetch the same file from the same local nginx, alternately, a few rounds each. Prints
# MB/s of both, their ratio, and the kit's peak working set, which should stay flat as the archive
# grows. Then, on a slow line (nginx limit_rate 200k), for an archive of TOV_BENCH_SLOW_MIB MiB
# (default 4): the widest step of the progress reports, in bytes and in ms, over a whole download,
# and the delay from a cancel (TOV_BENCH_CANCEL_MS after the start, default 2000) to the download
# call's return. It prints figures; it passes or fails nothing.
#   bash scripts/bench-download.sh [MiB ...]
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$here"
build=${TOV_BUILD_DIR:-build/windows}
rounds=${TOV_BENCH_ROUNDS:-3}
slow_rounds=${TOV_BENCH_SLOW_ROUNDS:-1}
slow_mib=${TOV_BENCH_SLOW_MIB:-4}
cancel_ms=${TOV_BENCH_CANCEL_MS:-2000}
slow_rate=200k
# nginx sends a limited body in pieces of up to this, each followed by a pause as long as the piece
# takes at the rate: 16k makes an even line (a piece every 80 ms); 0 (no limit) lets nginx send a
# whole second's worth at once, a line that stands still for most of each second.
slow_chunk=${TOV_BENCH_SLOW_CHUNK:-16k}
sizes=("$@")
[ ${#sizes[@]} -eq 0 ] && sizes=(64 256)

cmake --build "$build" --target ChannelGame TovellarkLauncher >/dev/null
work=$(mktemp -d "${TMPDIR:-/tmp}/bench-download.XXXXXX")
cleanup() {
  [ -n "${nginx:-}" ] && kill -QUIT "$nginx" 2>/dev/null && wait "$nginx" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/www" "$work/nginx/temp" "$work/game" "$work/updates"
windows_path() { printf 'Z:%s' "$1" | tr / '\\'; }

port=$(/usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
user_line=""
[ "$(id -u)" = 0 ] && user_line="user root;"
cat > "$work/nginx/nginx.conf" <<CONF
$user_line
daemon off;
worker_processes 1;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 64; }
http {
  access_log off;
  client_body_temp_path $work/nginx/temp; proxy_temp_path $work/nginx/temp;
  fastcgi_temp_path $work/nginx/temp; uwsgi_temp_path $work/nginx/temp; scgi_temp_path $work/nginx/temp;
  default_type application/octet-stream;
  sendfile on;
  server {
    listen 127.0.0.1:$port; root $work/www;
    location /slow/ { alias $work/www/; limit_rate $slow_rate; sendfile_max_chunk $slow_chunk; }
  }
}
CONF
nginx -p "$work/nginx" -e "$work/nginx/error.log" -c "$work/nginx/nginx.conf" &
nginx=$!
sleep 0.5

openssl ecparam -name prime256v1 -genkey -noout -out "$work/root.pem" 2>/dev/null
openssl ecparam -name prime256v1 -genkey -noout -out "$work/key.pem" 2>/dev/null
root_key=$(openssl ec -in "$work/root.pem" -pubout -outform DER 2>/dev/null | tail -c 64 | od -An -v -tx1 | tr -d ' \n')
(cat "$build/ChannelGame.exe"; printf 'CHANNELVER:1.0') > "$work/game/Tovellark.exe"
cp "$build/TovellarkLauncher.exe" "$work/game/"

# A channel folder $work/www/<name> with an archive of random bytes (nothing on the way can
# compress them; the kit does not care that it is no ZIP), its keys document and its manifest.
make_channel() {
  local channel=$work/www/$1
  mkdir -p "$channel"
  head -c $(($2 * 1024 * 1024)) /dev/urandom > "$channel/archive.zip"
  # The keys document and the manifest, signed by openssl (tests/e2e/signed_files.py).
  /usr/bin/python3 - "$channel" "$work" "$here/tests/e2e" <<'PY'
import hashlib, json, os, sys, time
channel, work, helpers = sys.argv[1:4]
sys.path.insert(0, helpers)
from signed_files import envelope
class OpensslKey:  # the keys made above, read back as signed_files.Key reads its own
    def __init__(self, path):
        import subprocess
        der = subprocess.run(["openssl", "ec", "-in", path, "-pubout", "-outform", "DER"], capture_output=True).stdout
        self.path, self.public_text, self.key_id = path, der[-64:].hex(), hashlib.sha256(der[-64:]).hexdigest()
    def sign(self, data):
        import subprocess
        return subprocess.run(["openssl", "dgst", "-sha256", "-sign", self.path], input=data, capture_output=True).stdout
root, key = OpensslKey(f"{work}/root.pem"), OpensslKey(f"{work}/key.pem")
path = f"{channel}/archive.zip"
digest = hashlib.sha256()
with open(path, "rb") as f:
    for block in iter(lambda: f.read(1 << 20), b""):
        digest.update(block)
keys = {"game": "tovellark", "version": 1, "expires": "2099-01-01T00:00:00Z", "keys": [key.public_text]}
manifest = {"game": "tovellark", "channel": "stable", "sequence": int(time.time()), "expires": "2099-01-01T00:00:00Z",
            "version": "2.0", "archive": "archive.zip", "archive_size": os.path.getsize(path),
            "sha256": digest.hexdigest(), "executable_sha256": "0" * 64}
open(f"{channel}/keys.json", "wb").write(envelope(json.dumps(keys).encode(), root))
open(f"{channel}/latest.json", "wb").write(envelope(json.dumps(manifest).encode(), key))
PY
}

printf '%8s  %12s  %12s  %7s  %16s\n' "MiB" "kit MB/s" "curl MB/s" "ratio" "kit peak memory"
for mib in "${sizes[@]}"; do
  make_channel "$mib" "$mib"
  kit_ms=0 curl_s=0 peak=0
  for _ in $(seq 1 "$rounds"); do
    rm -f "$work/updates/"*
    out=$(scripts/wine-run.sh "$work/game/Tovellark.exe" download "http://127.0.0.1:$port/$mib/latest.json" \
      "$root_key" "$(windows_path "$work/updates")")
    read -r ms mem < <(/usr/bin/python3 -c 'import json,sys; o=json.loads(sys.argv[1]); assert "error" not in o, o; print(o["elapsed_ms"], o["peak_working_set"])' "$out")
    kit_ms=$((kit_ms + ms)); [ "$mem" -gt "$peak" ] && peak=$mem
    rm -f "$work/curl.out"
    t=$(curl -s -o "$work/curl.out" -w '%{time_total}' "http://127.0.0.1:$port/$mib/archive.zip")
    curl_s=$(/usr/bin/python3 -c "print($curl_s + $t)")
  done
  /usr/bin/python3 - "$mib" "$rounds" "$kit_ms" "$curl_s" "$peak" <<'PY'
import sys
mib, rounds, kit_ms, curl_s, peak = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3]), float(sys.argv[4]), int(sys.argv[5])
size = mib * 1024 * 1024 * rounds
kit = size / (kit_ms / 1000) / 1e6
curl = size / curl_s / 1e6
print(f"{mib:8d}  {kit:12.0f}  {curl:12.0f}  {kit / curl:7.2f}  {peak / 1024 / 1024:13.1f} MiB")
PY
  rm -f "$work/www/$mib/archive.zip" "$work/curl.out" "$work/updates/"*
done

# The slow line: one whole download for the progress steps, one cancelled for the cancel's delay,
# and the line's own longest silence (a plain reader's longest wait for bytes), below which no
# progress step can go.
make_channel slow "$slow_mib"
slow_url=http://127.0.0.1:$port/slow/slow/latest.json
echo
printf '%s MiB at %s/s, pieces of %s: %11s  %12s  %8s  %12s  %13s\n' "$slow_mib" "$slow_rate" "$slow_chunk" \
  "widest step" "longest step" "reports" "cancel delay" "line silence"
for _ in $(seq 1 "$slow_rounds"); do
  silence=$(/usr/bin/python3 - "http://127.0.0.1:$port/slow/slow/archive.zip" <<'PY'
import sys, time, urllib.request
longest, last = 0.0, None
with urllib.request.urlopen(sys.argv[1]) as body:
    while body.read1(1 << 16):
        now = time.monotonic()
        if last is not None:
            longest = max(longest, now - last)
        last = now
print(round(longest * 1000))
PY
)
  rm -f "$work/updates/"*
  whole=$(scripts/wine-run.sh "$work/game/Tovellark.exe" download "$slow_url" "$root_key" "$(windows_path "$work/updates")")
  rm -f "$work/updates/"*
  cancelled=$(scripts/wine-run.sh "$work/game/Tovellark.exe" download "$slow_url" "$root_key" \
    "$(windows_path "$work/updates")" --cancel-after-ms "$cancel_ms" || true)
  /usr/bin/python3 - "$whole" "$cancelled" "$silence" <<'PY'
import json, sys
whole, cancelled, silence = json.loads(sys.argv[1]), json.loads(sys.argv[2]), int(sys.argv[3])
assert "error" not in whole, whole
assert cancelled.get("error_kind") == "cancelled", cancelled
print(f"{'':>36}  {whole['progress_widest_step_bytes'] / 1024:7.0f} KiB  {whole['progress_longest_step_ms']:9d} ms"
      f"  {whole['progress_calls']:8d}  {cancelled['cancel_delay_ms']:9d} ms  {silence:10d} ms")
PY
done
rm -f "$work/updates/"*
