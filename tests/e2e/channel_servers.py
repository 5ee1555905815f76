"""Web servers for the release channel's end-to-end tests, started and stopped by the tests.

Nginx (Debian's nginx-light) serves a folder as a CDN would, from a free local port with a
configuration of its own in a temporary folder; its access log counts the body bytes of each
answer. FaultServer is the tests' own small HTTP server (Python's http.server) that breaks
connections on purpose: it cuts the body of chosen answers short or ignores Range requests, and
records every request and the body bytes it sent.
"""

import http.server
import os
import re
import signal
import socket
import struct
import subprocess
import threading
import time
import urllib.parse
from pathlib import Path

NGINX = "/usr/sbin/nginx"
START_TIMEOUT = 10
# The rate of the /slow/ location, so that a download takes long enough to be cancelled.
SLOW_RATE = "1m"


def free_port() -> int:
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def wait_for_port(port: int, timeout=START_TIMEOUT):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=0.5):
                return
        except OSError:
            time.sleep(0.05)
    raise RuntimeError(f"nothing answers on port {port}")


class Nginx:
    """nginx serving `root` at http://127.0.0.1:<port>/, at /slow/ with a limited rate, at /moved/
    only as redirects of .json and .sig files to the root, and over https at tls_url with a
    self-signed certificate, which no system trusts. Without `validators` it sends no ETag and
    answers every request whole: its validators change only with a file's size or its modification
    time in whole seconds, so tests that swap signed files faster than that would see 304s for
    files that changed."""

    def __init__(self, root: Path, workdir: Path, validators=True):
        self.root = root
        self.workdir = workdir
        self.port = free_port()
        self.tls_port = free_port()
        self.process = None
        (workdir / "temp").mkdir(parents=True, exist_ok=True)
        temp = workdir / "temp"
        certificate, key = workdir / "self-signed.pem", workdir / "self-signed-key.pem"
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048",
                        "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                        "-keyout", str(key), "-out", str(certificate)], check=True, capture_output=True)
        # Started as root, nginx would run its workers as "nobody", who cannot read the tests'
        # private temporary folders.
        user = "user root;" if os.geteuid() == 0 else ""
        conditional = "" if validators else "etag off; if_modified_since off;"
        (workdir / "nginx.conf").write_text(f"""
{user}
daemon off;
worker_processes 1;
pid {workdir}/nginx.pid;
error_log {workdir}/error.log;
events {{ worker_connections 64; }}
http {{
  log_format channel escape=none '$request_method|$request_uri|$status|$body_bytes_sent|$http_range|$http_if_range';
  access_log {workdir}/access.log channel;
  client_body_temp_path {temp}; proxy_temp_path {temp}; fastcgi_temp_path {temp};
  uwsgi_temp_path {temp}; scgi_temp_path {temp};
  default_type application/octet-stream;
  {conditional}
  server {{
    listen 127.0.0.1:{self.port};
    root {root};
    location /slow/ {{ alias {root}/; limit_rate {SLOW_RATE}; }}
    # A channel that moved: its feed redirects, nothing else is under the old folder.
    location ~ ^/moved/(.+[.](json|sig))$ {{ return 302 /$1; }}
    location /moved/ {{ return 404; }}
  }}
  server {{
    listen 127.0.0.1:{self.tls_port} ssl;
    ssl_certificate {certificate};
    ssl_certificate_key {key};
    root {root};
  }}
}}
""")

    @property
    def url(self) -> str:
        return f"http://127.0.0.1:{self.port}"

    @property
    def tls_url(self) -> str:
        return f"https://127.0.0.1:{self.tls_port}"

    def start(self):
        self.process = subprocess.Popen([NGINX, "-p", str(self.workdir), "-e", str(self.workdir / "error.log"),
                                         "-c", str(self.workdir / "nginx.conf")],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for_port(self.port)
        wait_for_port(self.tls_port)

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.send_signal(signal.SIGQUIT)  # graceful: the access log is written whole
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()

    def requests(self, uri_part=""):
        """The logged requests whose URI (as sent, percent-encoded) holds `uri_part`: (method, uri,
        status, body bytes, range, if-range)."""
        log = self.workdir / "access.log"
        if not log.exists():
            return []
        found = []
        for line in log.read_text().splitlines():
            method, uri, status, sent, range_, if_range = line.split("|")
            if uri_part in uri:
                # nginx writes "-" for a header that was not sent.
                found.append((method, uri, int(status), int(sent), "" if range_ == "-" else range_,
                              "" if if_range == "-" else if_range))
        return found


class FaultServer:
    """Serves files from `root`; answers to requests for `cut_path` are cut after the byte counts
    queued in `cuts` (one per answer, the connection is then closed), and Range requests are
    ignored (answered 200 with the whole file) while `ignore_range` is set. `resets` requests for
    `cut_path` are answered with the first bytes of a status line and then a reset of the
    connection (RST), before any header. While `partial_from` is set (a byte offset), every
    answer for `cut_path` is a 206 with a Content-Range, a request without Range included: from that offset
    when the request asked for no range. `answers` queues, per path, answers without a body given as
    (status, headers) that go before the file's: a 503 with a Retry-After, a 500; a Date among the
    headers replaces the server's own."""

    def __init__(self, root: Path):
        self.root = root
        self.cut_path = None
        self.cuts = []
        self.resets = 0
        self.ignore_range = False
        self.partial_from = None
        self.stalled = set()
        self.answers = {}
        self.stopping = threading.Event()
        self.log = []  # dicts: path, range, if_range, if_none_match, status, sent (status 0: reset), time
        self.lock = threading.Lock()
        outer = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def do_GET(self):
                path = urllib.parse.unquote(self.path.split("?")[0])
                file = outer.root / path.lstrip("/")
                if not file.is_file():
                    self.send_response(404)
                    self.send_header("Content-Length", "0")
                    self.end_headers()
                    outer._record(path, self.headers, 404, 0)
                    return
                requested = self.headers.get("Range")
                with outer.lock:
                    queued = outer.answers.get(path)
                    answer = queued.pop(0) if queued else None
                if answer:
                    status, headers = answer
                    if "Date" in headers:
                        # The queued Date stands for the server's clock; no second one.
                        self.send_response_only(status)
                        self.send_header("Server", self.version_string())
                    else:
                        self.send_response(status)
                    for name, value in headers.items():
                        self.send_header(name, value)
                    self.send_header("Content-Length", "0")
                    self.end_headers()
                    outer._record(path, self.headers, status, 0)
                    return
                if path in outer.stalled:
                    outer._record(path, self.headers, 0, 0)
                    outer.stopping.wait()
                    self.close_connection = True
                    return
                with outer.lock:
                    reset = path == outer.cut_path and outer.resets > 0
                    if reset:
                        outer.resets -= 1
                if reset:
                    outer._record(path, self.headers, 0, 0)
                    self.wfile.write(b"HTTP/1.1 2")
                    self.wfile.flush()
                    # A reset, not an orderly close: the client reads ECONNRESET.
                    self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                    self.close_connection = True
                    self.connection.close()
                    return
                data = file.read_bytes()
                match = re.fullmatch(r"bytes=(\d+)-", requested or "")
                start = int(match[1]) if match and not outer.ignore_range else 0
                partial = outer.partial_from is not None and path == outer.cut_path
                if partial and not match:
                    start = outer.partial_from
                body = data[start:]
                status = 206 if start or partial else 200
                self.send_response(status)
                if status == 206:
                    self.send_header("Content-Range", f"bytes {start}-{len(data) - 1}/{len(data)}")
                self.send_header("Content-Length", str(len(body)))
                self.send_header("ETag", f'"{os.stat(file).st_mtime_ns:x}-{len(data):x}"')
                self.end_headers()
                with outer.lock:
                    cut = outer.cuts.pop(0) if path == outer.cut_path and outer.cuts else None
                sent = body if cut is None else body[:cut]
                try:
                    self.wfile.write(sent)
                    self.wfile.flush()
                except OSError:
                    # The client refused the answer after its head and closed the connection: the
                    # request is still logged, with the bytes that reached the socket unknown.
                    outer._record(path, self.headers, status, 0)
                    self.close_connection = True
                    return
                outer._record(path, self.headers, status, len(sent))
                if cut is not None:
                    # A dropped connection: no more bytes, no orderly end of the answer.
                    self.close_connection = True
                    self.connection.shutdown(socket.SHUT_RDWR)

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.server.daemon_threads = True
        self.port = self.server.server_address[1]
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)

    def _record(self, path, headers, status, sent):
        with self.lock:
            self.log.append({"path": path, "range": headers.get("Range"), "if_range": headers.get("If-Range"),
                             "if_none_match": headers.get("If-None-Match"), "status": status, "sent": sent,
                             "time": time.time()})

    @property
    def url(self) -> str:
        return f"http://127.0.0.1:{self.port}"

    def start(self):
        self.thread.start()

    def stop(self):
        self.stopping.set()
        self.server.shutdown()
        self.server.server_close()

    def requests_for(self, path):
        with self.lock:
            return [entry for entry in self.log if entry["path"] == path]
