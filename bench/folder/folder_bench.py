"""The folder release's benchmark (scripts/bench-folder.sh): what each update costs a player.

Generates an engine-like game from a seed (an executable, the launcher, twenty DLLs, three paks, two
thousand small files; its size a parameter) and five updates of it, and for each update, side by
side, what travels to a player who holds the first version and how long applying it takes:
  ours     chunks of the update that the first version lacks, each as its stored .zst or, where the
           index lists one from a chunk the player holds, as its patch when smaller (from the two
           indexes and the store's file sizes: what the kit fetches), plus the index; and the new
           bytes the packer said it wrote into the store. With a Windows build of the kit's folder
           tool (TOV_BENCH_KIT_DIR), also the kit's own download and staging under Wine from nginx
           (bytes nginx sent, wall time) and its verify of the whole game.
  casync   casync make --without=best (names and bytes, no time stamps) with the same chunk sizes
           into a store of its own per version, served by nginx; casync extract --seed=<first
           version> of the update from there: the bytes nginx sent (chunks and .caidx), its wall time
  rsync    rsync -a -z --checksum --no-whole-file to a copy of the first version through an rsync
           daemon on loopback: "Total bytes sent", its wall time (--checksum: both versions' files
           have one time stamp, and a pak changed in place keeps its size)
  zstd     per file: nothing for an unchanged file, zstd -19 --long --patch-from=<old> for a changed
           one at the same path, zstd -19 --long for a new one: the sum of their sizes
  verify   sha256sum of every file of the first version, on both cores (xargs -P2)
It prints figures; it passes or fails nothing."""

import hashlib
import json
import os
import random
import re
import signal
import shutil
import socket
import subprocess
import sys
import time

MIB = 1024 * 1024
CHUNKS = "16384:65536:262144"
FIXED_TIME = 1700000000


def log(text):
    print(text, file=sys.stderr, flush=True)


def record_bytes(rng, size):
    """Content like a pak's: entries of compressed data (random) with readable headers between."""
    out = bytearray()
    while len(out) < size:
        name = f"/Game/Content/Asset_{rng.randrange(1 << 30):08x}.uasset\0".encode()
        out += len(name).to_bytes(4, "little") + name + rng.randbytes(rng.randrange(1024, 3072))
        out += b"\0" * (4096 - len(out) % 4096) if rng.random() < 0.5 else b""
    return bytes(out[:size])


def code_bytes(rng, size):
    """Code-like bytes: short instructions, many 4-byte displacements, a few repeated sequences."""
    out = bytearray()
    ops = [rng.randbytes(rng.randrange(2, 7)) for _ in range(400)]
    while len(out) < size:
        out += rng.choice(ops)
        if rng.random() < 0.3:
            out += rng.randrange(1 << 20).to_bytes(4, "little")
    return bytes(out[:size])


def generate(root, pak_mib, small_files, seed=1):
    rng = random.Random(seed)
    files = {}
    files["Tovellark.exe"] = code_bytes(rng, max(256 * 1024, pak_mib * 8 * 1024))
    files["TovellarkLauncher.exe"] = code_bytes(rng, 300 * 1024)
    for i in range(20):
        files[f"Binaries/Win64/Engine{i:02d}.dll"] = code_bytes(rng, max(128 * 1024, pak_mib * 20 * 1024))
    for i in range(3):
        files[f"Content/Paks/pakchunk{i}-Windows.pak"] = record_bytes(rng, pak_mib * MIB)
    for i in range(small_files):
        text = "".join(f'"key{rng.randrange(10000)}": {rng.random():.6f},\n' for _ in range(rng.randrange(20, 400)))
        files[f"Content/Data/{i // 100:02d}/entry{i:04d}.json"] = ("{\n" + text + "}\n").encode()
    write(root, files)
    return files


def write(root, files):
    """The files, every file and folder with one fixed time stamp: casync's archive keeps some
    metadata even --without=best, and two versions must differ in their names and bytes only."""
    shutil.rmtree(root, ignore_errors=True)
    for path, data in files.items():
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "wb") as f:
            f.write(data)
        os.utime(full, (FIXED_TIME, FIXED_TIME))
    for directory, _, _ in os.walk(root):
        os.utime(directory, (FIXED_TIME, FIXED_TIME))


def updates(base, new_file_mib, seed):
    """The five updates, each from the first version, made one at a time."""
    rng = random.Random(seed + 1)

    code = dict(base)
    for i in range(0, 20, 4):  # a code change in five DLLs and the executable: code moves, displacements change
        for path in (f"Binaries/Win64/Engine{i:02d}.dll",) + (("Tovellark.exe",) if i == 0 else ()):
            data = bytearray(code[path])
            at = len(data) * 2 // 5
            data[at:at] = code_bytes(rng, 256)
            for p in range(at + 256, len(data) - 4, 4096):
                value = int.from_bytes(data[p:p + 4], "little")
                data[p:p + 4] = ((value + 256) & 0xFFFFFFFF).to_bytes(4, "little")
            code[path] = bytes(data)
    yield "code change in DLLs", code
    del code

    scattered = dict(base)
    pak = bytearray(scattered["Content/Paks/pakchunk0-Windows.pak"])
    records = len(pak) // 4096
    for r in rng.sample(range(records), max(1, records // 100)):
        pak[r * 4096:(r + 1) * 4096] = rng.randbytes(4096)
    scattered["Content/Paks/pakchunk0-Windows.pak"] = bytes(pak)
    yield "1 % of a pak in place", scattered
    del scattered, pak

    inserted = dict(base)
    pak = inserted["Content/Paks/pakchunk1-Windows.pak"]
    inserted["Content/Paks/pakchunk1-Windows.pak"] = pak[:MIB] + record_bytes(rng, 64 * 1024) + pak[MIB:]
    yield "insertion near a pak's start", inserted
    del inserted, pak

    added = dict(base)
    added["Content/Paks/pakchunk3-Windows.pak"] = record_bytes(rng, new_file_mib * MIB)
    yield f"new file of {new_file_mib} MiB", added
    del added

    renamed = {}
    for path, data in base.items():
        if path.startswith("Content/Data/0"):
            path = path.replace("Content/Data/", "Content/Data/Renamed/")
        if path == "Content/Paks/pakchunk2-Windows.pak":
            path = "Content/Paks/pakchunk2-Windows-renamed.pak"
        renamed[path] = data
    yield "renamed files", renamed


def run(command, **kwargs):
    return subprocess.run(command, check=True, capture_output=True, **kwargs)


def timed(command, **kwargs):
    started = time.monotonic()
    result = run(command, **kwargs)
    return result, time.monotonic() - started


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for_port(port):
    for _ in range(200):
        try:
            socket.create_connection(("127.0.0.1", port), timeout=0.1).close()
            return
        except OSError:
            time.sleep(0.05)
    raise RuntimeError(f"nothing listens on port {port}")


def pack(packer, folder, version, work, previous=None):
    command = [packer, "folder", "--folder", folder, "--version", version, "--out",
               os.path.join(work, "dist", f"bench-{version}.zip"), "--chunk-store", os.path.join(work, "dist", "chunks"),
               "--name", "bench"]
    if previous:
        command += ["--patch-from", previous]
    result, seconds = timed(command)
    line = result.stderr.decode().strip()
    new = {key: int(value.replace(",", "")) for key, value in re.findall(r"(new_\w+_bytes)=([\d,]+)", line)}
    return os.path.join(work, "dist", f"bench-{version}.index.json"), seconds, line, new


def ours(old_index, new_index, store):
    """What the kit fetches for new_index holding old_index's files: (chunk and patch bytes, of
    which patches, index bytes)."""
    old = json.load(open(old_index))
    new = json.load(open(new_index))
    held = {c["sha256"] for f in old["files"] for c in f["chunks"]}
    patches = {}
    for p in new.get("patches", []):
        if p["from"] in held:
            patches[p["to"]] = min(patches.get(p["to"], p["size"]), p["size"])
    total = patched = 0
    for digest in {c["sha256"] for f in new["files"] for c in f["chunks"]} - held:
        size = os.path.getsize(os.path.join(store, digest[:4], digest + ".zst"))
        if digest in patches and patches[digest] < size:
            size = patches[digest]
            patched += size
        total += size
    compressed = run(["zstd", "-19", "-c", new_index]).stdout
    return total, patched, os.path.getsize(new_index), len(compressed)


def casync_make(folder, work, name):
    """casync's store and index of `folder` under <work>/casync/, as nginx serves them."""
    store = os.path.join(work, "casync", name)
    index = os.path.join(work, "casync", name + ".caidx")
    os.makedirs(store, exist_ok=True)
    # Names and bytes only, as this project's index: a player's copy has other time stamps and owners.
    run(["casync", "make", "--without=best", "--store=" + store, "--chunk-size=" + CHUNKS, index, folder])


class Nginx:
    """nginx (Debian's nginx-light) serving `root` from a free loopback port; its access log counts
    the body bytes of each request."""

    def __init__(self, root, work):
        self.root = root
        self.work = os.path.join(work, "nginx")
        os.makedirs(os.path.join(self.work, "temp"), exist_ok=True)
        self.port = free_port()
        self.log = os.path.join(self.work, "access.log")
        temp = os.path.join(self.work, "temp")
        # Started as root, nginx would run its workers as "nobody", who cannot read a private folder.
        user = "user root;" if os.geteuid() == 0 else ""
        with open(os.path.join(self.work, "nginx.conf"), "w") as f:
            f.write(f"""{user}
daemon off;
worker_processes 1;
pid {self.work}/nginx.pid;
error_log {self.work}/error.log;
events {{ worker_connections 256; }}
http {{
  log_format bytes escape=none '$request_uri|$status|$body_bytes_sent';
  access_log {self.log} bytes;
  client_body_temp_path {temp}; proxy_temp_path {temp}; fastcgi_temp_path {temp};
  uwsgi_temp_path {temp}; scgi_temp_path {temp};
  default_type application/octet-stream;
  server {{ listen 127.0.0.1:{self.port}; root {root}; }}
}}
""")
        self.process = subprocess.Popen(["/usr/sbin/nginx", "-p", self.work, "-e", os.path.join(self.work, "error.log"),
                                         "-c", os.path.join(self.work, "nginx.conf")],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for_port(self.port)
        self.url = f"http://127.0.0.1:{self.port}"

    def mark(self):
        return os.path.getsize(self.log) if os.path.exists(self.log) else 0

    def sent_since(self, mark):
        """(body bytes sent, requests, requests not answered 200) since `mark`."""
        total = requests = failed = 0
        with open(self.log, "rb") as f:
            f.seek(mark)
            for line in f.read().decode().splitlines():
                _, status, sent = line.rsplit("|", 2)
                total += int(sent)
                requests += 1
                failed += int(status != "200")
        return total, requests, failed

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGQUIT)
            self.process.wait(10)


def casync_extract(nginx, seed_root, name, work):
    """casync extract of version `name` from nginx, seeded with the first version: bytes, seconds."""
    target = os.path.join(work, "casync-extract")
    shutil.rmtree(target, ignore_errors=True)
    mark = nginx.mark()
    _, seconds = timed(["casync", "extract", "--seed=" + seed_root, f"--store={nginx.url}/casync/{name}",
                        f"{nginx.url}/casync/{name}.caidx", target])
    sent, requests, failed = nginx.sent_since(mark)
    if failed:
        raise RuntimeError(f"casync: {failed} of {requests} requests failed")
    shutil.rmtree(target)
    return sent, seconds


class RsyncDaemon:
    def __init__(self, work):
        self.root = os.path.join(work, "rsync")
        os.makedirs(self.root, exist_ok=True)
        self.port = free_port()
        config = os.path.join(work, "rsyncd.conf")
        with open(config, "w") as f:
            f.write(f"pid file = {work}/rsyncd.pid\nuse chroot = no\n[bench]\npath = {self.root}\nread only = no\n"
                    "uid = root\ngid = root\n")
        self.process = subprocess.Popen(["rsync", "--daemon", "--no-detach", "--config=" + config,
                                         "--address=127.0.0.1", f"--port={self.port}"])
        wait_for_port(self.port)

    def sent(self, old, new, name):
        """rsync -z of `new` onto a copy of `old`: bytes sent, seconds."""
        target = os.path.join(self.root, name)
        shutil.copytree(old, target)
        result, seconds = timed(["rsync", "-a", "-z", "--checksum", "--no-whole-file", "--delete", "--stats", new + "/",
                                 f"rsync://127.0.0.1:{self.port}/bench/{name}/"])
        shutil.rmtree(target)
        for line in result.stdout.decode().splitlines():
            if line.startswith("Total bytes sent:"):
                return int(line.split(":")[1].replace(",", "").strip()), seconds
        raise RuntimeError("rsync printed no byte count")

    def stop(self):
        self.process.terminate()
        self.process.wait()


def zstd_per_file(old_files, new_files, old_root, new_root, work):
    total = 0
    out = os.path.join(work, "zstd.out")
    for path, data in new_files.items():
        if old_files.get(path) == data:
            continue
        command = ["zstd", "-q", "-f", "-19", "--long=31", "-o", out, os.path.join(new_root, path)]
        if path in old_files:
            command[1:1] = ["--patch-from=" + os.path.join(old_root, path)]
        run(command)
        total += os.path.getsize(out)
    return total


def sha256sum_seconds(root):
    """sha256sum of every file under `root` on both cores, as a player's machine could."""
    started = time.monotonic()
    subprocess.run("find . -type f -print0 | xargs -0 -P2 -n 64 sha256sum > /dev/null", shell=True, check=True, cwd=root)
    return time.monotonic() - started


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


class KitTool:
    """The kit's folder calls (FolderKitTool.exe of a Windows build) under Wine: download and stage
    an update from nginx, verify the installed game."""

    def __init__(self, build_dir, wine_run, work):
        self.tool = os.path.join(build_dir, "FolderKitTool.exe")
        self.wine_run = wine_run
        self.result = os.path.join(work, "kit-result.txt")
        # The Wine prefix's server kept running between the tool's runs (started anew, it costs each
        # run seconds); then what starting a Windows process costs under Wine (the tool without
        # arguments does nothing).
        # Wine's own services outlive each run and hold its output open: nothing is read from them.
        quiet = {"stdin": subprocess.DEVNULL, "stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL}
        self.quiet = quiet
        self.peak = os.path.join(work, "kit-peak.txt")
        self.server = subprocess.Popen(["/usr/lib/wine/wineserver", "-f", "-p"], **quiet)
        subprocess.run([wine_run, self.tool], **quiet)
        starts = []
        for _ in range(3):
            started = time.monotonic()
            subprocess.run([wine_run, self.tool], **quiet)
            starts.append(time.monotonic() - started)
        self.start_seconds = min(starts)

    def _run(self, *args):
        started = time.monotonic()
        result = subprocess.run(["/usr/bin/time", "-o", self.peak, "-f", "%M", self.wine_run, self.tool,
                                 windows_path(self.result)] + list(args), **self.quiet)
        seconds = time.monotonic() - started
        peak_kib = int(open(self.peak).read().strip().splitlines()[-1])
        text = open(self.result).read() if os.path.exists(self.result) else ""
        if result.returncode != 0:
            raise RuntimeError(f"FolderKitTool {args[0]}: exit {result.returncode}: {text}")
        return text, seconds, peak_kib

    def stop(self):
        # Ends the prefix's server and with it Wine's services, which it started.
        subprocess.run(["/usr/lib/wine/wineserver", "-k"], **self.quiet)
        self.server.wait()

    def download(self, game, index, nginx):
        data = open(index, "rb").read()
        name = os.path.relpath(index, nginx.root)
        text, seconds, peak = self._run("download", windows_path(game), f"{nginx.url}/{name}", str(len(data)),
                                        hashlib.sha256(data).hexdigest(), f"{nginx.url}/dist/chunks/")
        staged = text.splitlines()[0].split(" ", 1)[1]
        return staged, seconds, peak

    def verify(self, game):
        text, seconds, peak = self._run("verify", windows_path(game))
        return text.splitlines(), seconds, peak


def ratio(value, to):
    return f"{value / to:.2f}x" if to else "-"


def met(condition):
    return "met" if condition else "NOT met"


def main():
    packer, work = sys.argv[1], sys.argv[2]
    game_mib = int(os.environ.get("TOV_BENCH_GAME_MIB", "200"))
    seed = int(os.environ.get("TOV_BENCH_SEED", "1"))
    small_files = int(os.environ.get("TOV_BENCH_SMALL_FILES", "2000"))
    kit_dir = os.environ.get("TOV_BENCH_KIT_DIR", "")
    wine_run = os.environ.get("TOV_BENCH_WINE_RUN", "")
    # Paks take about seven tenths of the game (500 MiB each at 2 GiB); the code grows with them.
    pak_mib = max(1, round((game_mib - 10) / 3.4))
    new_file_mib = max(1, round(game_mib * 100 / 2048))
    os.makedirs(os.path.join(work, "dist"), exist_ok=True)
    log(f"generating the game (seed {seed}): paks of {pak_mib} MiB, {small_files} small files")
    base_root = os.path.join(work, "v0")
    base = generate(base_root, pak_mib, small_files, seed)
    game_bytes = sum(len(d) for d in base.values())
    base_index, base_seconds, base_line, _ = pack(packer, base_root, "1.0.0", work)
    log(f"packed 1.0.0 ({game_bytes:,} bytes, {len(base)} files) in {base_seconds:.1f} s: {base_line}")
    casync_make(base_root, work, "v0")
    verify_native = sha256sum_seconds(base_root)
    log(f"sha256sum -P2 of 1.0.0: {verify_native:.2f} s")

    nginx = Nginx(work, work)
    daemon = RsyncDaemon(work)
    kit = None
    kit_first = 0.0
    kit_game = os.path.join(work, "kit-game")
    if kit_dir:
        # The player's game: the first version as its first ZIP installs it, with the installed index.
        shutil.copytree(base_root, kit_game)
        shutil.copyfile(base_index, os.path.join(kit_game, "tovellark-index.json"))
        kit = KitTool(kit_dir, wine_run, work)
    tables = []
    try:
        kit_verify = None
        if kit:
            # Twice: the first builds the kit's record of the files' identities as any first run.
            for _ in range(2):
                damaged, seconds, peak = kit.verify(kit_game)
                kit_verify = (seconds, peak, len(damaged))
            log(f"kit verify of 1.0.0: {kit_verify[0]:.2f} s, {len(damaged)} damaged")
        for number, (name, files) in enumerate(updates(base, new_file_mib, seed), start=1):
            root = os.path.join(work, f"v{number}")
            write(root, files)
            version = f"1.0.{number}"
            index, seconds, line, new = pack(packer, root, version, work, base_index)
            log(f"packed '{name}' in {seconds:.1f} s: {line}")
            fetched, patched, index_size, index_zstd = ours(base_index, index, os.path.join(work, "dist", "chunks"))
            casync_make(root, work, f"v{number}")
            casync, casync_seconds = casync_extract(nginx, base_root, f"v{number}", work)
            rsync, rsync_seconds = daemon.sent(base_root, root, f"v{number}")
            zstd = zstd_per_file(base, files, base_root, root, work)
            kit_row = None
            if kit and number == 1:
                # The game's first update reads every file once, to record the files' identities.
                staged, kit_first, _ = kit.download(kit_game, index, nginx)
                shutil.rmtree(os.path.join(kit_game, os.path.basename(staged.replace("\\", "/"))))
                log(f"the kit's first download (every file hashed, the record written): {kit_first:.2f} s")
            if kit:
                mark = nginx.mark()
                staged, kit_seconds, peak = kit.download(kit_game, index, nginx)
                kit_sent, _, failed = nginx.sent_since(mark)
                kit_row = (kit_sent, kit_seconds, peak, failed)
                shutil.rmtree(os.path.join(kit_game, os.path.basename(staged.replace("\\", "/"))))
            tables.append((name, new, fetched, patched, index_size, index_zstd, casync, casync_seconds, rsync, rsync_seconds,
                           zstd, kit_row))
            log(f"'{name}': ours {fetched + index_size:,}, casync {casync:,} ({casync_seconds:.2f} s), "
                f"rsync {rsync:,} ({rsync_seconds:.2f} s), zstd {zstd:,}")
            shutil.rmtree(root)
            del files
    finally:
        daemon.stop()
        nginx.stop()
        if kit:
            kit.stop()

    print(f"Game: {game_bytes:,} bytes in {len(base)} files (paks of {pak_mib} MiB, seed {seed}). For each update, "
          "the bytes a player holding 1.0.0 downloads and the time to apply it.")
    if kit:
        print()
        print(f"The kit ran as FolderKitTool.exe under Wine with 4 connections; starting a Windows process under Wine "
              f"costs {kit.start_seconds:.2f} s here, shown apart. The game's first download (the first update, before "
              f"the table's) took {kit_first:.2f} s: it reads every file once to record the files' identities, "
              "which the table's downloads then find.")
    for name, new, fetched, patched, index_size, index_zstd, casync, casync_seconds, rsync, rsync_seconds, zstd, kit_row in tables:
        ours_total = fetched + index_size
        print()
        print(f"#### {name}")
        print()
        print("| | bytes downloaded | apply time |")
        print("|---|---:|---:|")
        print(f"| casync (extract --seed, its store on nginx) | {casync:,} | {casync_seconds:.2f} s |")
        print(f"| rsync -z (loopback daemon) | {rsync:,} | {rsync_seconds:.2f} s |")
        print(f"| zstd --patch-from per file | {zstd:,} | not measured (nothing applies them) |")
        print(f"| this project, by the indexes: index {index_size:,} + chunks, patches where smaller "
              f"({patched:,} of patches) | {ours_total:,} | - |")
        if kit_row:
            kit_sent, kit_seconds, peak, failed = kit_row
            print(f"| this project, the kit's download and staging (nginx's count) | {kit_sent:,} | "
                  f"{kit_seconds:.2f} s ({kit_seconds - kit.start_seconds:.2f} s after Wine's start) |")
        else:
            print("| this project, the kit's download and staging | not measured | not measured |")
        print()
        kit_text = ""
        if kit_row:
            kit_sent, kit_seconds = kit_row[0], kit_row[1] - kit.start_seconds
            kit_text = (f"; the kit's download {ratio(kit_sent, casync)} of casync's and {ratio(kit_sent, rsync)} of "
                        f"rsync's, its apply {ratio(kit_seconds, casync_seconds)} of casync's time after Wine's start "
                        f"(aim at most 1.3x: {met(kit_seconds <= 1.3 * casync_seconds)})")
        print(f"The packer wrote {new.get('new_chunk_bytes', 0):,} bytes of new chunks and "
              f"{new.get('new_patch_bytes', 0):,} of patches. By the indexes, {ratio(ours_total, casync)} of casync's bytes "
              f"(aim at most 1x: {met(ours_total <= casync)}) and {ratio(ours_total, rsync)} of rsync's (aim at most "
              f"1.5x: {met(ours_total <= 1.5 * rsync)}); without the index {ratio(fetched, casync)} and "
              f"{ratio(fetched, rsync)}; with the index compressed by zstd -19 ({index_zstd:,} bytes) "
              f"{ratio(fetched + index_zstd, casync)} and {ratio(fetched + index_zstd, rsync)}{kit_text}.")
        if kit_row and kit_row[3]:
            print(f"The kit's download: {kit_row[3]} requests not answered 200.")
    print()
    print("#### Verify of 1.0.0 (every file's SHA-256)")
    print()
    print("| | time |")
    print("|---|---:|")
    print(f"| sha256sum, both cores (xargs -P2) | {verify_native:.2f} s |")
    if kit_verify:
        seconds = kit_verify[0] - kit.start_seconds
        print(f"| this project: the kit's verify under Wine | {kit_verify[0]:.2f} s ({seconds:.2f} s after Wine's start: "
              f"{ratio(seconds, verify_native)}, aim at most 1.2x: {met(seconds <= 1.2 * verify_native)}) |")
        peaks = [row[-1][2] for row in tables if row[-1]] + [kit_verify[1]]
        print()
        print(f"Peak resident memory of the kit's process under Wine (its working set, Wine's own included): "
              f"{max(peaks) / 1024:.1f} MiB; its private memory is not measured.")
    else:
        print("| this project: the kit's verify | not measured (no Windows build of the kit given: TOV_BENCH_KIT_DIR) |")


if __name__ == "__main__":
    main()
