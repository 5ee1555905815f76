#!/usr/bin/python3
"""The release side of the benchmark (scripts/bench.sh).

release_bench.py make FOLDER MIB      writes FOLDER/release.zip with both executables of MIB MiB
                                      each, partly compressible like real ones, and
                                      FOLDER/release.sha256 ("<archive digest> <game digest>",
                                      from hashlib)
release_bench.py compare FOLDER ROUNDS BUILD
                                      runs the launcher's unpack (BUILD/UnpackBench.exe), the
                                      platform's floor (BUILD/FloorUnpack.exe) and the native tools
                                      (sha256sum, Info-ZIP unzip, sync, sha256sum) on that release,
                                      in turn, ROUNDS times, the order rotating each round, and
                                      prints their medians and the launcher's ratios"""

import hashlib
import os
import random
import shutil
import statistics
import subprocess
import sys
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


WINE_RUN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "scripts", "wine-run.sh")


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def timed(command):
    """Runs the command under GNU time and returns its output, its seconds (wall), its CPU seconds
    and its peak resident memory in MiB on the Linux side (under Wine, Wine's own included)."""
    report = subprocess.run(["/usr/bin/time", "-f", "%e %U %S %M", *command], stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True)
    if report.returncode != 0:
        sys.exit("%s failed: %s" % (" ".join(command), report.stderr))
    wall, user, system, peak = report.stderr.split()[-4:]
    return report.stdout, float(wall), float(user) + float(system), int(peak) / 1024


def windows_figures(output, command):
    """The figures line that a benchmark program prints about its own work (bench_figures.h). Its
    peak working set is what GNU time reports as the peak RSS of the Wine process."""
    for line in output.splitlines():
        if line.startswith("figures "):
            return {key: float(value) for key, value in (item.split("=") for item in line.split()[1:])}
    sys.exit("%s printed no figures:\n%s" % (" ".join(command), output))


def run_launcher(folder, build, digests):
    command = [WINE_RUN, os.path.join(build, "UnpackBench.exe"), windows_path(os.path.join(folder, "release.zip")),
               *digests, windows_path(folder)]
    output, _, _, rss = timed(command)
    figures = windows_figures(output, command)
    return dict(figures, rss=rss)


def run_floor(folder, build, digests):
    out = os.path.join(folder, "floor-out")
    os.makedirs(out)
    command = [WINE_RUN, os.path.join(build, "FloorUnpack.exe"), windows_path(os.path.join(folder, "release.zip")),
               windows_path(out)]
    output, _, _, rss = timed(command)
    figures = windows_figures(output, command)
    if "digests %s %s" % digests not in output:
        sys.exit("the floor's digests differ from hashlib's:\n" + output)
    shutil.rmtree(out)
    return dict(figures, rss=rss)


def run_native(folder, build, digests):
    """sha256sum of the archive, unzip of both executables, sync (unpack flushes what it wrote to
    the disk; unzip leaves that to the system) and sha256sum of the extracted game."""
    archive = os.path.join(folder, "release.zip")
    out = os.path.join(folder, "native-out")
    os.makedirs(out)
    extracted = [os.path.join(out, name) for name in (GAME, LAUNCHER)]
    total = {"wall": 0.0, "cpu": 0.0, "rss": 0.0}
    for command in (["sha256sum", archive], ["unzip", "-o", "-q", archive, GAME, LAUNCHER, "-d", out],
                    ["sync", *extracted], ["sha256sum", extracted[0]]):
        _, wall, cpu, rss = timed(command)
        total["wall"] += wall
        total["cpu"] += cpu
        total["rss"] = max(total["rss"], rss)
    shutil.rmtree(out)
    return total


CONTENDERS = (
    ("launcher: unpack (Wine)", run_launcher),
    ("floor: CNG + zlib, bare (Wine)", run_floor),
    ("native: sha256sum + unzip + sync", run_native),
)


def cell(runs, key, form):
    values = [run[key] for run in runs if key in run]
    return form % statistics.median(values) if values else "-"


def compare(folder, rounds, build):
    with open(os.path.join(folder, "release.sha256")) as f:
        digests = tuple(f.read().split())
    archive_size = os.path.getsize(os.path.join(folder, "release.zip"))
    runs = {name: [] for name, _ in CONTENDERS}
    for round_number in range(rounds):
        shift = round_number % len(CONTENDERS)
        for name, run in CONTENDERS[shift:] + CONTENDERS[:shift]:
            runs[name].append(run(folder, build, digests))

    print("archive %.1f MB; %d rounds, each runs all three in turn (the order rotates); medians" %
          (archive_size / 1e6, rounds))
    print("%-34s %8s %8s %10s %10s" % ("", "wall s", "CPU s", "peak RSS", "peak priv"))
    for name, _ in CONTENDERS:
        r = runs[name]
        print("%-34s %8s %8s %10s %10s" % (name, cell(r, "wall", "%.3f"), cell(r, "cpu", "%.3f"),
                                          cell(r, "rss", "%.1f MiB"), cell(r, "peak_private", "%.1f MiB")))
    median = {name: {key: statistics.median(run[key] for run in r) for key in ("wall", "cpu")}
              for name, r in runs.items()}
    launcher, floor, native = (median[name] for name, _ in CONTENDERS)
    print("launcher / floor:        wall %.3fx, CPU %.3fx (medians of each round's ratio: %s)" % (
        launcher["wall"] / floor["wall"], launcher["cpu"] / floor["cpu"], round_ratios(runs, 0, 1)))
    print("launcher / native tools: wall %.3fx, CPU %.3fx (medians of each round's ratio: %s)" % (
        launcher["wall"] / native["wall"], launcher["cpu"] / native["cpu"], round_ratios(runs, 0, 2)))
    print("launcher: %.1f MB/s of archive, %.1f MB/s of extracted executables" %
          (archive_size / 1e6 / launcher["wall"], 2 * extracted_size(folder) / 1e6 / launcher["wall"]))
    for name, _ in CONTENDERS:
        print("  walls of %s: %s" % (name.split(":")[0], " ".join("%.2f" % run["wall"] for run in runs[name])))


def round_ratios(runs, one, other):
    """The medians of the ratios within each round: the two ran close together in time, so the
    load that other work put on the machine weighs on both alike."""
    ones, others = (runs[CONTENDERS[i][0]] for i in (one, other))
    return ", ".join("%s %.3fx" % (key, statistics.median(a[key] / b[key] for a, b in zip(ones, others)))
                     for key in ("wall", "cpu"))


def extracted_size(folder):
    """The size of one executable, from the release's directory."""
    with zipfile.ZipFile(os.path.join(folder, "release.zip")) as archive:
        return archive.getinfo(GAME).file_size


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "make":
        make(sys.argv[2], int(sys.argv[3]))
    elif len(sys.argv) == 5 and sys.argv[1] == "compare":
        compare(sys.argv[2], int(sys.argv[3]), sys.argv[4])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
