"""The player's dark time at an update: from the old game's end to the new game's first
instruction, through the launcher's install and through the floor (SwapFloor.exe: wait for the same
process, the same four renames, one CreateProcessW), for game executables of the given sizes, in
one run, alternately. Both times come from the system clock (GetSystemTimePreciseAsFileTime), one
taken by the old game (SwapBenchGame.exe --old) just before it ends, the other by the new game
first of all. scripts/bench-swap.sh builds the programs and runs this.

  swap_bench.py <work folder> <build folder> <rounds> <MiB,MiB,...> <label=launcher.exe> ...

Through the launcher the old game is a game on the kit: it asks for the update with
handOverUpdate and ends once that returns, as the kit's docs ask (TOV_SWAP_GAME=request: with
requestUpdate, ending at once, as a game that does not wait for the launcher would).

Each launcher (the build's, and an earlier build to compare with) is in turn the folder's own
TovellarkLauncher.exe, which installs a release of a new game of the same size. Figures only:
nothing passes or fails."""

import hashlib
import json
import os
import shutil
import statistics
import subprocess
import sys
import time
import zipfile
from pathlib import Path

REPO = Path(__file__).resolve().parents[1]
WINE_RUN = REPO / "scripts" / "wine-run.sh"
GAME, LAUNCHER, BACKUP = "Tovellark.exe", "TovellarkLauncher.exe", ".previous"
NEW_VERSION = "swap-bench-new"  # what SwapBenchGame.exe writes into the receipt
MIB = 1024 * 1024
TIMEOUT_S = 180
FILE_TIME_UNITS_PER_MS = 10_000


def win_path(path):
    return "Z:" + str(path).replace("/", "\\")


def padded(program, size, filler):
    """The benchmark's game grown to `size` bytes: a PE file with bytes after its image, which the
    loader leaves alone, as a real game's data might lie."""
    return program + filler * (size - len(program))


def sha256(data):
    return hashlib.sha256(data).hexdigest()


def wait_for_file(path, what):
    deadline = time.monotonic() + TIMEOUT_S
    while not (path.exists() and path.stat().st_size > 0):
        if time.monotonic() > deadline:
            sys.exit(f"swap benchmark: {what} did not appear")
        time.sleep(0.01)
    return path.read_text(encoding="utf-8")


def wine(*args, cwd):
    return subprocess.Popen([str(WINE_RUN), *map(str, args)], cwd=cwd, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


class Size:
    """One game folder with its release, for game executables of `mib` MiB."""

    def __init__(self, work, build, mib):
        self.root = work / f"{mib}MiB"
        self.game, self.updates, self.staged = self.root / "game", self.root / "updates", self.root / "floor-new"
        for folder in (self.game, self.updates, self.staged):
            folder.mkdir(parents=True)
        program = (build / "SwapBenchGame.exe").read_bytes()
        self.mib = mib
        self.old_game = padded(program, mib * MIB, b"\x01")
        self.new_game = padded(program, mib * MIB, b"\x02")
        self.new_launcher = (build / LAUNCHER).read_bytes() + b"\0release " + NEW_VERSION.encode()
        self.archive = self.updates / "release.zip"
        with zipfile.ZipFile(self.archive, "w", zipfile.ZIP_DEFLATED, compresslevel=1) as release:
            release.writestr(GAME, self.new_game)
            release.writestr(LAUNCHER, self.new_launcher)
        self.archive_sha256 = sha256(self.archive.read_bytes())
        self.status, self.ack = self.updates / "status-bench.json", self.updates / "ack-bench"
        # Where the kit puts the job and the launcher reports, beside the archive.
        self.kit_files = [self.updates / name for name in (
            "update-job.json", "status-update.json", "ack-update.txt", "install-error.txt")]
        self.pid_file, self.exit_stamp = self.root / "old-game.pid", self.root / "old-game-exit.txt"
        self.start_stamp = self.game / "swap-bench-start.txt"

    def reset(self, launcher):
        """The folder as before an update: the old game and `launcher`, nothing else."""
        for entry in list(self.game.iterdir()) + list(self.staged.iterdir()):
            shutil.rmtree(entry) if entry.is_dir() else entry.unlink()
        for entry in (self.status, self.ack, self.pid_file, self.exit_stamp, *self.kit_files):
            entry.unlink(missing_ok=True)
        (self.game / GAME).write_bytes(self.old_game)
        shutil.copyfile(launcher, self.game / LAUNCHER)
        # Written back before each measured swap, so that no earlier round's writing goes on beside it.
        os.sync()

    def start_old_game(self):
        process = wine(self.game / GAME, "--old", win_path(self.pid_file), win_path(self.status),
                       win_path(self.exit_stamp), cwd=self.game)
        return process, int(wait_for_file(self.pid_file, "the old game's process id"))

    def dark_ms(self):
        ended = int(wait_for_file(self.exit_stamp, "the old game's end"))
        started = int(wait_for_file(self.start_stamp, "the new game's start"))
        with open(self.game / GAME, "rb") as game:
            game.seek(-1, os.SEEK_END)
            if game.read(1) != b"\x02":
                sys.exit(f"swap benchmark: the new game is not in place ({self.mib} MiB)")
        return (started - ended) / FILE_TIME_UNITS_PER_MS

    def install_outcome(self):
        """The launcher's last report, once it is "complete" or "error" (a Linux reader does not
        hold the launcher's rename back)."""
        status = self.updates / "status-update.json"
        deadline = time.monotonic() + TIMEOUT_S
        while time.monotonic() < deadline:
            try:
                phase = json.loads(status.read_text(encoding="utf-8"))["phase"]
                if phase in ("complete", "error"):
                    return phase
            except (OSError, ValueError, KeyError):
                pass
            time.sleep(0.01)
        return "no end"

    def wait_for_launcher_end(self):
        """The launcher that the game started, ended: its process is none of this benchmark's."""
        marks = (win_path(self.game / LAUNCHER).lower(), str(self.game / LAUNCHER).lower())
        deadline = time.monotonic() + TIMEOUT_S
        while time.monotonic() < deadline:
            running = False
            for cmdline in Path("/proc").glob("[0-9]*/cmdline"):
                try:
                    text = cmdline.read_bytes().replace(b"\0", b" ").decode("utf-8", "replace").lower()
                except OSError:
                    continue
                running = running or any(mark in text for mark in marks)
            if not running:
                return
            time.sleep(0.01)
        sys.exit(f"swap benchmark: the launcher did not end ({self.mib} MiB)")

    def through_launcher(self, launcher, how):
        self.reset(launcher)
        old_game = wine(self.game / GAME, f"--{how}", win_path(self.exit_stamp), win_path(self.archive),
                        self.archive_sha256, sha256(self.new_game), NEW_VERSION, cwd=self.game)
        if old_game.wait(TIMEOUT_S) != 0 or self.install_outcome() != "complete":
            sys.exit(f"swap benchmark: the install failed ({self.mib} MiB, {launcher})")
        self.wait_for_launcher_end()
        return self.dark_ms()

    def through_floor(self, launcher, build):
        self.reset(launcher)
        (self.staged / GAME).write_bytes(self.new_game)
        (self.staged / LAUNCHER).write_bytes(self.new_launcher)
        os.sync()
        old_game, pid = self.start_old_game()
        floor = wine(build / "SwapFloor.exe", pid, win_path(self.game), win_path(self.staged), win_path(self.status),
                     cwd=self.root)
        if floor.wait(TIMEOUT_S) != 0 or old_game.wait(TIMEOUT_S) != 0:
            sys.exit(f"swap benchmark: the floor failed ({self.mib} MiB)")
        return self.dark_ms()


def main():
    work, build, rounds = Path(sys.argv[1]), Path(sys.argv[2]), int(sys.argv[3])
    mibs = [int(mib) for mib in sys.argv[4].split(",")]
    launchers = [tuple(arg.split("=", 1)) for arg in sys.argv[5:]]
    how = os.environ.get("TOV_SWAP_GAME", "hand-over")
    sizes = [Size(work, build, mib) for mib in mibs]
    runs = {(size.mib, label): [] for size in sizes for label in [name for name, _ in launchers] + ["floor"]}
    for round_ in range(rounds):
        for size in sizes:
            order = [(label, path) for label, path in launchers] + [("floor", launchers[0][1])]
            if round_ % 2 == 1:
                order.reverse()
            for label, path in order:
                ms = size.through_floor(path, build) if label == "floor" else size.through_launcher(path, how)
                runs[(size.mib, label)].append(ms)
                print(f"  round {round_ + 1}, {size.mib} MiB, {label}: {ms:.1f} ms", flush=True)

    print(f"\nthe old game before the launcher: {how}")
    print(f"\nmedians of {rounds} rounds, alternating within the run, in ms (old game's end to new game's start);"
          "\nthe ratio to the floor as the ratio of the medians and, in brackets, as the median of each round's ratio")
    print("| game executable | " + " | ".join(f"{label} | ratio" for label, _ in launchers) + " | floor |")
    print("|---|" + "---:|---:|" * len(launchers) + "---:|")
    for size in sizes:
        floors = runs[(size.mib, "floor")]
        floor = statistics.median(floors)
        cells = []
        for label, _ in launchers:
            times = runs[(size.mib, label)]
            launcher = statistics.median(times)
            per_round = statistics.median(t / f for t, f in zip(times, floors))
            cells += [f"{launcher:,.0f} ms", f"{launcher / floor:.2f}× ({per_round:.2f}×)"]
        print(f"| {size.mib} MiB | " + " | ".join(cells) + f" | {floor:,.0f} ms |")


if __name__ == "__main__":
    main()
