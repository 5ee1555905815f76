"""The folder release's benchmark (scripts/bench-folder.sh): bytes a player fetches per update.

Generates an engine-like game (an executable, the launcher, twenty DLLs, three paks, two thousand
small files), five updates of it, and for each update the bytes that travel to a player who holds
the first version:
  ours     chunks of the update that the first version lacks, each as its stored .zst or, where the
           index lists one from a chunk the player holds, as its patch when smaller (from the two
           indexes and the store's file sizes: what the kit fetches); the index itself apart
  casync   casync make --without=best (names and bytes, no time stamps) with the same chunk sizes into a store of its own per version: the chunk
           files of the update's store that the first version's store lacks, plus its .caidx
  rsync    rsync -a -z --no-whole-file to a copy of the first version through an rsync daemon on
           loopback: "Total bytes sent"
  zstd     per file: nothing for an unchanged file, zstd -19 --long --patch-from=<old> for a changed
           one at the same path, zstd -19 --long for a new one
It prints figures; it passes or fails nothing."""

import gzip
import json
import os
import random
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


def updates(base, pak_mib):
    """The five updates of the issue, each from the first version."""
    rng = random.Random(2)
    out = {}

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
    out["code change in DLLs"] = code

    scattered = dict(base)
    pak = bytearray(scattered["Content/Paks/pakchunk0-Windows.pak"])
    records = len(pak) // 4096
    for r in rng.sample(range(records), max(1, records // 100)):
        pak[r * 4096:(r + 1) * 4096] = rng.randbytes(4096)
    scattered["Content/Paks/pakchunk0-Windows.pak"] = bytes(pak)
    out["1 % of a pak in place"] = scattered

    inserted = dict(base)
    pak = inserted["Content/Paks/pakchunk1-Windows.pak"]
    inserted["Content/Paks/pakchunk1-Windows.pak"] = pak[:MIB] + record_bytes(rng, 64 * 1024) + pak[MIB:]
    out["insertion near a pak's start"] = inserted

    added = dict(base)
    added["Content/Paks/pakchunk3-Windows.pak"] = record_bytes(rng, max(1, pak_mib // 5) * MIB)
    out["new file"] = added

    renamed = {}
    for path, data in base.items():
        if path.startswith("Content/Data/0"):
            path = path.replace("Content/Data/", "Content/Data/Renamed/")
        if path == "Content/Paks/pakchunk2-Windows.pak":
            path = "Content/Paks/pakchunk2-Windows-renamed.pak"
        renamed[path] = data
    out["renamed files"] = renamed
    return out


def run(command, **kwargs):
    return subprocess.run(command, check=True, capture_output=True, **kwargs)


def pack(packer, folder, version, work, previous=None):
    command = [packer, "folder", "--folder", folder, "--version", version, "--out",
               os.path.join(work, "dist", f"bench-{version}.zip"), "--chunk-store", os.path.join(work, "dist", "chunks"),
               "--name", "bench"]
    if previous:
        command += ["--patch-from", previous]
    started = time.monotonic()
    result = run(command)
    return os.path.join(work, "dist", f"bench-{version}.index.json"), time.monotonic() - started, result.stderr.decode().strip()


def ours(old_index, new_index, store):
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
    index_bytes = open(new_index, "rb").read()
    return total, patched, len(index_bytes), len(gzip.compress(index_bytes, 9))


def casync_store(folder, work, name):
    store = os.path.join(work, "casync", name)
    index = os.path.join(work, "casync", name + ".caidx")
    os.makedirs(store, exist_ok=True)
    # Names and bytes only, as this project's index: a player's copy has other time stamps and owners.
    run(["casync", "make", "--without=best", "--store=" + store, "--chunk-size=" + CHUNKS, index, folder])
    sizes = {}
    for directory, _, names in os.walk(store):
        for n in names:
            if n.endswith(".cacnk"):
                sizes[n] = os.path.getsize(os.path.join(directory, n))
    return sizes, os.path.getsize(index)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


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
        for _ in range(100):
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=0.1).close()
                return
            except OSError:
                time.sleep(0.05)

    def sent(self, old, new, name):
        target = os.path.join(self.root, name)
        shutil.copytree(old, target)
        result = run(["rsync", "-a", "-z", "--no-whole-file", "--delete", "--stats", new + "/",
                      f"rsync://127.0.0.1:{self.port}/bench/{name}/"])
        for line in result.stdout.decode().splitlines():
            if line.startswith("Total bytes sent:"):
                return int(line.split(":")[1].replace(",", "").strip())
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


def main():
    packer, work = sys.argv[1], sys.argv[2]
    pak_mib = int(os.environ.get("TOV_BENCH_PAK_MIB", "20"))
    small_files = int(os.environ.get("TOV_BENCH_SMALL_FILES", "2000"))
    os.makedirs(os.path.join(work, "dist"), exist_ok=True)
    log(f"generating the game: paks of {pak_mib} MiB, {small_files} small files")
    base_root = os.path.join(work, "v0")
    base = generate(base_root, pak_mib, small_files)
    game_bytes = sum(len(d) for d in base.values())
    base_index, base_seconds, base_line = pack(packer, base_root, "1.0.0", work)
    log(f"packed 1.0.0 ({game_bytes:,} bytes, {len(base)} files) in {base_seconds:.1f} s: {base_line}")
    casync_base, _ = casync_store(base_root, work, "v0")
    daemon = RsyncDaemon(work)
    rows = []
    try:
        for number, (name, files) in enumerate(updates(base, pak_mib).items(), start=1):
            root = os.path.join(work, f"v{number}")
            write(root, files)
            index, seconds, line = pack(packer, root, f"1.0.{number}", work, base_index)
            log(f"packed '{name}' in {seconds:.1f} s: {line}")
            fetched, patched, index_size, index_gzip = ours(base_index, index, os.path.join(work, "dist", "chunks"))
            casync_sizes, caidx = casync_store(root, work, f"v{number}")
            casync = sum(size for chunk, size in casync_sizes.items() if chunk not in casync_base) + caidx
            rsync = daemon.sent(base_root, root, f"v{number}")
            zstd = zstd_per_file(base, files, base_root, root, work)
            rows.append((name, fetched, patched, f"{index_size:,} ({index_gzip:,})", casync, rsync, zstd))
            shutil.rmtree(root)
            shutil.rmtree(os.path.join(work, "rsync", f"v{number}"))
    finally:
        daemon.stop()
    print(f"game: {game_bytes:,} bytes in {len(base)} files (paks of {pak_mib} MiB); bytes a player holding 1.0.0 fetches")
    print("| Update | This project (chunks + patches) | of which patches | index (gzip) | casync | rsync -z | zstd per file |")
    print("|---|---:|---:|---:|---:|---:|---:|")
    for name, fetched, patched, index_size, casync, rsync, zstd in rows:
        print(f"| {name} | {fetched:,} | {patched:,} | {index_size} | {casync:,} | {rsync:,} | {zstd:,} |")


if __name__ == "__main__":
    main()
