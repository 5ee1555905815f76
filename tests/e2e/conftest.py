"""Fixtures of the end-to-end tests.

The real TovellarkLauncher.exe runs under Wine, in a prefix of its own and on a private Xvfb
display, in game folders made for each test, beside the stand-in game (TestGame.exe copied as
Tovellark.exe). The launcher shows a real dialog only with a display, and then blocks until the
dialog is closed: a test that expects a dialog reads and closes it with DialogReader.exe; a test
that expects none runs the launcher with a time limit and fails (with the dialog's text, if one is
up) when the launcher does not end promptly.

Environment: TOV_BUILD_DIR (default build/windows) holds the Windows build; WINEPREFIX (default
build/wineprefix) is the Wine prefix. Both are taken relative to the repository when relative.
"""

import json
import os
import select
import shutil
import signal
import subprocess
import time
from pathlib import Path

import pytest

REPO = Path(__file__).resolve().parents[2]
# Every Windows program starts through the project's runner: wine64 without address randomisation,
# whose absence lets about one start in four thousand fail (see the script).
WINE = str(REPO / "scripts" / "wine-run.sh")
WINESERVER = "/usr/lib/wine/wineserver"

GAME = "Tovellark.exe"
LAUNCHER = "TovellarkLauncher.exe"
BACKUP_SUFFIX = ".previous"
DIALOG_TITLE = "Товелларк — обновление"
CONTROL_FILE = "testgame.control"
LOG_FILE = "testgame.log"

# Generous limits: a fresh Wine prefix takes about 10 s to set up, and CI machines are slow.
PREFIX_SETUP_TIMEOUT = 300
PROCESS_TIMEOUT = 60
RECORD_TIMEOUT = 30
DIALOG_TIMEOUT_MS = 30000
# How long a test that expects nothing to happen keeps looking before it believes it.
QUIET_PERIOD = 1.5


def win_path(path) -> str:
    """The path as Windows programs under Wine see it (the Unix root is drive Z:)."""
    return "Z:" + str(path).replace("/", "\\")


def _from_repo(value: str) -> Path:
    path = Path(value)
    return path if path.is_absolute() else REPO / path


@pytest.fixture(scope="session")
def build_dir() -> Path:
    folder = _from_repo(os.environ.get("TOV_BUILD_DIR", "build/windows"))
    for exe in (LAUNCHER, "TestGame.exe", "DialogReader.exe"):
        if not (folder / exe).is_file():
            pytest.fail(f"{folder / exe} is missing: build the windows preset first")
    return folder


@pytest.fixture(scope="session")
def display():
    """A private X display, so that the launcher's dialogs are real windows."""
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-nolisten", "tcp", "-screen", "0", "1024x768x24"],
        pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    deadline = time.monotonic() + 30
    while not number.endswith(b"\n") and time.monotonic() < deadline:
        ready, _, _ = select.select([read_end], [], [], 1)
        if ready:
            chunk = os.read(read_end, 16)
            if not chunk:
                break
            number += chunk
    os.close(read_end)
    if not number.strip():
        xvfb.kill()
        pytest.fail("Xvfb did not report a display number")
    yield ":" + number.decode().strip()
    xvfb.terminate()
    xvfb.wait(10)


class Wine:
    """Runs Windows programs in the tests' Wine prefix, on the tests' display."""

    def __init__(self, build: Path, prefix: Path, display: str, scratch: Path):
        self.build = build
        self.prefix = prefix
        self.scratch = scratch
        self.env = dict(os.environ, WINEPREFIX=str(prefix), WINEDEBUG="-all",
                        WINEDLLOVERRIDES="mscoree,mshtml=", DISPLAY=display,
                        # Wine converts Unix file names with the locale's character set.
                        LANG="C.UTF-8", LC_ALL="C.UTF-8")
        self._dialogs = 0

    def start_server(self):
        self.prefix.mkdir(parents=True, exist_ok=True)
        # A persistent wineserver spares every start the server's and the services' set-up.
        subprocess.run([WINESERVER, "-p"], env=self.env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30)
        subprocess.run([WINE, "cmd.exe", "/c", "exit"], env=self.env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=PREFIX_SETUP_TIMEOUT)

    def stop_server(self):
        subprocess.run([WINESERVER, "-k"], env=self.env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=60)

    def start(self, exe, *args, cwd=None, extra_env=None) -> subprocess.Popen:
        """Starts a program; `extra_env` adds variables that it and its children inherit."""
        env = dict(self.env, **(extra_env or {}))
        return subprocess.Popen([WINE, str(exe), *args], cwd=cwd or self.scratch, env=env,
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)

    def run(self, exe, *args, cwd=None, timeout=PROCESS_TIMEOUT) -> int:
        """Runs a program that must end by itself; returns its exit code."""
        process = self.start(exe, *args, cwd=cwd)
        try:
            return process.wait(timeout)
        except subprocess.TimeoutExpired:
            dialog = self.read_dialog(timeout_ms=3000, must_appear=False)
            process.kill()
            process.wait()
            shown = f"; it shows the dialog {dialog['text']!r}" if dialog else ""
            pytest.fail(f"{Path(exe).name} {list(args)} did not end within {timeout} s{shown}")

    def read_dialog(self, timeout_ms=DIALOG_TIMEOUT_MS, title=DIALOG_TITLE, must_appear=True):
        """Waits for the dialog titled `title`, returns what it shows and presses its OK button."""
        self._dialogs += 1
        output = self.scratch / f"dialog-{self._dialogs}.json"
        code = subprocess.run(
            [WINE, str(self.build / "DialogReader.exe"), win_path(output), "--title", title,
             "--timeout-ms", str(timeout_ms)],
            env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            timeout=timeout_ms / 1000 + PROCESS_TIMEOUT).returncode
        if code == 2 and not must_appear:
            return None
        assert code == 0, f"DialogReader ended with {code} (2: no dialog, 3: it did not close)"
        return json.loads(output.read_text(encoding="utf-8"))

    def run_with_dialog(self, exe, *args, cwd=None):
        """Runs a program that is expected to show one dialog; returns (dialog, exit code)."""
        process = self.start(exe, *args, cwd=cwd)
        try:
            dialog = self.read_dialog()
            return dialog, process.wait(PROCESS_TIMEOUT)
        finally:
            if process.poll() is None:
                process.kill()
                process.wait()


@pytest.fixture(scope="session")
def wine(build_dir, display, tmp_path_factory):
    prefix = _from_repo(os.environ.get("WINEPREFIX", "build/wineprefix"))
    runner = Wine(build_dir, prefix, display, tmp_path_factory.mktemp("wine"))
    runner.start_server()
    yield runner
    runner.stop_server()


def _processes_mentioning(needles):
    found = []
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            command = (entry / "cmdline").read_bytes().decode("utf-8", "replace").lower()
        except OSError:
            continue
        if any(needle in command for needle in needles):
            found.append(int(entry.name))
    return found


def running_from(folder: Path):
    """Process ids of the Wine processes whose program lies under `folder`."""
    # Wine shows a process that another Windows program started under its Windows path.
    return _processes_mentioning([str(folder).lower() + "/", win_path(folder).lower() + "\\"])


@pytest.fixture(autouse=True)
def reap_strays(tmp_path):
    """Ends every game or launcher that a test left running in its folders."""
    yield
    for pid in running_from(tmp_path):
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass


class GameFolder:
    """A game folder: the real launcher beside the stand-in game, which logs every start."""

    def __init__(self, path: Path):
        self.path = path

    @property
    def win(self) -> str:
        return win_path(self.path)

    @property
    def game(self) -> Path:
        return self.path / GAME

    def file(self, name) -> Path:
        return self.path / name

    def control(self, values: dict):
        """Writes testgame.control: what the stand-in game does on each start."""
        text = "".join(f"{key}={value}\n" for key, value in values.items())
        (self.path / CONTROL_FILE).write_text(text, encoding="utf-8")

    def records(self, event="start"):
        log = self.path / LOG_FILE
        if not log.exists():
            return []
        lines = log.read_text(encoding="utf-8").splitlines()
        records = [json.loads(line) for line in lines if line.strip()]
        return [r for r in records if event is None or r["event"] == event]

    def wait_for(self, count=1, event="start", timeout=RECORD_TIMEOUT):
        """Waits until the log holds `count` records of `event`; returns them."""
        deadline = time.monotonic() + timeout
        while True:
            found = self.records(event)
            if len(found) >= count:
                return found
            if time.monotonic() > deadline:
                pytest.fail(f"{len(found)} {event!r} records in {self.path / LOG_FILE}, expected {count}")
            time.sleep(0.1)

    def expect_no_start(self, after=0, period=QUIET_PERIOD):
        """Checks, after a while, that no game start followed the `after` earlier ones."""
        time.sleep(period)
        assert len(self.records()) == after, "the game was started"

    def running_games(self):
        return running_from(self.path)


@pytest.fixture
def game_folder(tmp_path, build_dir):
    """Makes a game folder under the test's temporary folder (`name` may hold blanks, Cyrillic
    letters and sub-folders): the launcher as `launcher_name`, the stand-in game as Tovellark.exe
    unless `with_game` is false."""

    def make(name="game", launcher_name=LAUNCHER, with_game=True) -> GameFolder:
        folder = tmp_path / name
        folder.mkdir(parents=True)
        shutil.copyfile(build_dir / LAUNCHER, folder / launcher_name)
        if with_game:
            shutil.copyfile(build_dir / "TestGame.exe", folder / GAME)
        return GameFolder(folder)

    return make


@pytest.fixture
def elsewhere(tmp_path) -> Path:
    """A current directory that is not the game folder."""
    folder = tmp_path / "elsewhere"
    folder.mkdir()
    return folder
