#!/usr/bin/python3
"""The native side of the unpacking benchmark (scripts/bench.sh).

release_bench.py make FOLDER MIB   writes FOLDER/release.zip with both executables of MIB MiB each,
                                   partly compressible like real ones, and FOLDER/release.sha256
                                   ("<archive digest> <game digest>", from hashlib)
release_bench.py native FOLDER     times sha256sum and Info-ZIP unzip on the same release, the
                                   same work that unpack does, and prints the figures"""

import hashlib
import os
import random
import subprocess
import sys
import time
import zipfile

GAME = "Tovellark.exe"
LAUNCHER = "TovellarkLauncher.exe"
MIB = 1 << 20


def executable_chunks(size, seed):
    """Random code runs (half of them) between zeros and repeated resource text, as in real
    executables: Deflate takes it to about half its size."""
    rng = random.Random(seed)
    left = size
    while left > 0:
        kind = rng.randrange(4)
        run = min(left, rng.randrange(4096, 256 * 1024))
        if kind < 2:
            yield rng.randbytes(run)
        elif kind == 1:
            yield bytes(run)
        else:
            line = b"resource string %d\x00" % rng.randrange(100000)
            yield (line * (run // len(line) + 1))[:run]
        left -= run


def make(folder, mib):
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, "release.zip")
    game_digest = None
    with zipfile.ZipFile(path, "w", compression=zipfile.ZIP_DEFLATED) as archive:
        for seed, name in enumerate((GAME, LAUNCHER)):
            digest = hashlib.sha256()
            info = zipfile.ZipInfo(name, date_time=(2024, 5, 1, 12, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED
            with archive.open(info, "w", force_zip64=True) as out:
                for chunk in executable_chunks(mib * MIB, seed + 1):
                    digest.update(chunk)
                    out.write(chunk)
            if name == GAME:
                game_digest = digest.hexdigest()
    with open(os.path.join(folder, "release.sha256"), "w") as out:
        out.write("%s %s\n" % (file_digest(path), game_digest))


def file_digest(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(MIB), b""):
            digest.update(block)
    return digest.hexdigest()


def timed(command):
    """Runs the command and returns its seconds and its peak resident memory in MiB, which GNU time
    reports (a child forked from Python would count Python's own memory in its peak)."""
    start = time.perf_counter()
    report = subprocess.run(["/usr/bin/time", "-f", "%M", *command], stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, text=True)
    seconds = time.perf_counter() - start
    if report.returncode != 0:
        sys.exit("%s failed: %s" % (" ".join(command), report.stderr))
    return seconds, int(report.stderr.split()[-1]) / 1024


def rate(step, size, seconds, peak=None):
    line = "%-34s %9.1f MB in %7.3f s = %7.1f MB/s" % (step, size / 1e6, seconds, size / 1e6 / seconds)
    if peak is not None:
        line += ", peak %.1f MiB" % peak
    print(line)


def native(folder):
    archive = os.path.join(folder, "release.zip")
    out = os.path.join(folder, "native-out")
    os.makedirs(out, exist_ok=True)
    extracted = [os.path.join(out, name) for name in (GAME, LAUNCHER)]
    archive_size = os.path.getsize(archive)

    digest_seconds, digest_peak = timed(["sha256sum", archive])
    rate("sha256sum (archive)", archive_size, digest_seconds, digest_peak)
    unzip_seconds, unzip_peak = timed(["unzip", "-o", "-q", archive, GAME, LAUNCHER, "-d", out])
    extracted_size = sum(os.path.getsize(path) for path in extracted)
    rate("unzip (both executables)", extracted_size, unzip_seconds, unzip_peak)
    # unpack flushes what it wrote to the disk; unzip leaves that to the system.
    sync_seconds, _ = timed(["sync", *extracted])
    rate("sync (both executables)", extracted_size, sync_seconds)
    game_seconds, _ = timed(["sha256sum", extracted[0]])
    rate("sha256sum (extracted game)", os.path.getsize(extracted[0]), game_seconds)
    whole = digest_seconds + unzip_seconds + sync_seconds + game_seconds
    rate("all four (per archive byte)", archive_size, whole)
    rate("all four (per extracted byte)", extracted_size, whole)
    for path in extracted:
        os.remove(path)


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "make":
        make(sys.argv[2], int(sys.argv[3]))
    elif len(sys.argv) == 3 and sys.argv[1] == "native":
        native(sys.argv[2])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
