"""The install of a folder release end to end: the stand-in game (1.0) asks for an install job of
kind "folder" naming a staged folder that this test wrote as the kit stages one (the new and
changed files and the new tovellark-index.json), the real launcher (or its crash-test build) swaps
the files, and afterwards the game folder holds exactly 1.0's or 1.1's files, with the player's
save untouched. Indexes, digests and jobs are written here with hashlib and json alone."""

import hashlib
import json
import os
import random
import shutil
import signal
from pathlib import Path

import pytest

from conftest import GAME, LAUNCHER, running_from, win_path
from test_install import COMPLETE, INSTALL_FAILED, NO_SUCH_PROCESS, status_bytes
from test_interrupted_install import (CRASH_EXIT_CODE, CRASH_LAUNCHER, INTERRUPTED_AND_RESTORED,
                                      INTERRUPTED_BEFORE_CHANGE, wait_until)

OLD_VERSION = "1.0.0"
NEW_VERSION = "1.1.0"
INDEX = "tovellark-index.json"
STAGED = ".tovellark-staged-" + NEW_VERSION
SAVE = "Saves/slot1.sav"
CHUNK = 65536
# The stand-in game's own files (its orders and its log), outside both indexes like a save.
NOT_OURS = {"testgame.control", "testgame.log", SAVE, CRASH_LAUNCHER}


def sha(data: bytes) -> str:
    return hashlib.sha256(data).hexdigest()


def index_bytes(version: str, files: dict) -> bytes:
    entries = []
    for path in sorted(files, key=lambda p: p.encode()):
        data = files[path]
        chunks = [{"sha256": sha(data[i:i + CHUNK]), "size": len(data[i:i + CHUNK])}
                  for i in range(0, len(data), CHUNK)]
        entries.append({"path": path, "size": len(data), "sha256": sha(data), "chunks": chunks})
    return json.dumps({"format": 1, "game": "tovellark", "version": version,
                       "chunking": {"min": 16384, "average": 65536, "max": 262144},
                       "files": entries}).encode()


class FolderUpdate:
    """Game 1.0 installed from its folder release (DLLs, a data folder, a pak, the index) with a
    save the game wrote; 1.1 staged as the kit stages it, and the job that names it."""

    def __init__(self, game_folder, build_dir, tmp_path):
        self.folder = game_folder("Игра с пробелом")
        self.build = build_dir
        self.updates = tmp_path / "updates"
        self.updates.mkdir()
        rng = random.Random(28)
        pak = bytes(rng.getrandbits(8) for _ in range(300_000))
        trailer = b"\0release " + NEW_VERSION.encode()
        self.old = {GAME: self.folder.game.read_bytes(), LAUNCHER: self.folder.file(LAUNCHER).read_bytes(),
                    "gamekit.dll": b"MZ kit 1.0", "Engine/Core.dll": b"MZ core 1.0" * 100,
                    "Data/levels/1.dat": b"level one", "Data/levels/2.dat": b"level two",
                    "Data/old-only.txt": b"gone in 1.1", "content.pak": pak}
        new_pak = bytearray(pak)
        new_pak[150_000:150_004] = b"1.1!"
        self.new = {GAME: (build_dir / "TestGame.exe").read_bytes() + trailer,
                    LAUNCHER: (build_dir / LAUNCHER).read_bytes() + trailer,
                    "gamekit.dll": b"MZ kit 1.1", "Engine/Core.dll": b"MZ core 1.1" * 120,
                    "Data/levels/1.dat": b"level one", "Data/levels/3.dat": b"level three",
                    "Data/new/readme.txt": b"new folder", "content.pak": bytes(new_pak)}
        for path, data in self.old.items():
            self.put(self.folder.path / path, data)
        self.old[INDEX] = index_bytes(OLD_VERSION, {p: d for p, d in self.old.items()})
        self.put(self.folder.file(INDEX), self.old[INDEX])
        self.save = b"the player's progress"
        self.put(self.folder.path / SAVE, self.save)
        self.new_index = index_bytes(NEW_VERSION, self.new)
        self.new[INDEX] = self.new_index
        self.staged = self.folder.path / STAGED
        for path, data in self.new.items():
            if self.old.get(path) != data:
                self.put(self.staged / path, data)
        self.job = self.updates / "job.json"
        self.ack = self.updates / "ack-7.txt"
        self.status = self.updates / "status-7.json"
        self.install_error = self.updates / "install-error.txt"

    @staticmethod
    def put(path, data):
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(data)

    def job_text(self) -> str:
        fields = {"kind": "folder", "staged": win_path(self.staged), "index_sha256": sha(self.new_index),
                  "target": win_path(self.folder.game), "version": NEW_VERSION, "ack": win_path(self.ack),
                  "status": win_path(self.status)}
        return '{"pid":{pid},' + json.dumps(fields, ensure_ascii=False)[1:]

    def control(self, launcher=None, old_game_runs_ms=3000, **new_game):
        values = {"version": OLD_VERSION, "plain.1.update": "1", "plain.1.run_ms": old_game_runs_ms,
                  "update.job": win_path(self.job), "update.json": self.job_text(), "ack.version": NEW_VERSION,
                  "plain.run_ms": "forever"}
        if launcher:
            shutil.copyfile(self.build / "TovellarkLauncherCrashTest.exe", self.folder.file(CRASH_LAUNCHER))
            values["update.launcher"] = CRASH_LAUNCHER
        values.update({"ack." + key: value for key, value in new_game.items()})
        self.folder.control(values)

    def files(self) -> dict:
        """Every file of the game folder that is not the stand-in game's own nor the launcher's."""
        found = {}
        for path in self.folder.path.rglob("*"):
            relative = path.relative_to(self.folder.path).as_posix()
            if path.is_file() and relative not in NOT_OURS and not relative.startswith(".tovellark-"):
                found[relative] = path.read_bytes()
        return found

    def expect(self, version):
        assert self.files() == (self.new if version == NEW_VERSION else self.old)
        assert (self.folder.path / SAVE).read_bytes() == self.save
        assert sorted(p.name for p in self.folder.path.glob(".tovellark-update-*")) == []


@pytest.fixture
def update(game_folder, build_dir, tmp_path):
    return FolderUpdate(game_folder, build_dir, tmp_path)


def run_install(wine, update, meanwhile=None, fails=False):
    """The old game asks for the install; returns the launcher's exit code once it has ended, and
    when it `fails` the text of its error dialog (which is closed)."""
    wine.start(update.folder.game, cwd=update.folder.path)
    (handed_over,) = update.folder.wait_for(1, "install")
    result = wine.scratch / f"exit-{handed_over['launcher_pid']}.json"
    watcher = wine.start(wine.build / "ExitWatcher.exe", str(handed_over["launcher_pid"]), win_path(result))
    if meanwhile:
        meanwhile()
    text = wine.read_dialog(timeout_ms=60000)["text"] if fails else None
    assert watcher.wait(200) == 0, "the launcher could not be watched"
    code = json.loads(result.read_text(encoding="utf-8"))["exit_code"]
    return (code, text) if fails else code


def kill_games(update):
    for pid in running_from(update.folder.path):
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
    wait_until(lambda: not running_from(update.folder.path), "games still running")


def test_a_folder_release_is_installed_and_confirmed(wine, update):
    update.control()
    assert run_install(wine, update) == 0
    update.expect(NEW_VERSION)
    assert not update.staged.exists()
    stage = json.loads(update.status.read_bytes())["stage"]
    assert update.status.read_bytes() == status_bytes("complete", COMPLETE, version=NEW_VERSION, stage=stage)
    assert update.folder.records("receipt")[-1]["content"] == NEW_VERSION


def test_a_failed_start_up_puts_every_old_file_back(wine, update):
    update.control(receipt="none", exit_code=3)
    code, text = run_install(wine, update, fails=True)
    assert code == 1
    assert text.startswith(INSTALL_FAILED + "previous game restored: ")
    update.expect(OLD_VERSION)
    # The old game was started again, as after a failed two-executable install.
    wait_until(lambda: len(update.folder.records()) >= 3, "the previous game was not started again")


def test_a_staged_file_changed_after_its_check_is_refused_with_nothing_changed(wine, update):
    update.control(old_game_runs_ms="forever")
    changed = update.staged / "Engine" / "Core.dll"

    def change_then_end_the_old_game():
        wait_until(lambda: update.status.exists() and b'"phase":"ready"' in update.status.read_bytes(),
                   "the install did not get ready", timeout=90)
        with open(changed, "r+b") as file:  # from Linux, where no Windows sharing rule stops a writer
            file.write(b"XX")
        for pid in running_from(update.folder.path):
            command = Path(f"/proc/{pid}/cmdline").read_bytes().decode("utf-8", "replace").lower()
            if GAME.lower() in command:
                os.kill(pid, signal.SIGKILL)

    code, text = run_install(wine, update, change_then_end_the_old_game, fails=True)
    reason = "staged file changed after its check: " + win_path(update.staged) + "\\Engine\\Core.dll"
    assert (code, text) == (1, INSTALL_FAILED + reason)
    assert update.install_error.read_text(encoding="utf-8") == reason
    update.expect(OLD_VERSION)


def test_a_file_held_open_by_another_program_is_reported_with_nothing_changed(wine, update):
    update.control()
    held = update.folder.path / "Engine" / "Core.dll"
    ready = wine.scratch / "held.ready"
    wine.start(wine.build / "FileHolder.exe", win_path(ready), win_path(held))
    wait_until(ready.exists, "the file was not held")
    code, text = run_install(wine, update, fails=True)
    assert code == 1
    assert "Engine\\Core.dll" in text, text
    update.expect(OLD_VERSION)


# Where the crash-test launcher dies, what the new game does, and which version the next start keeps.
STEPS = [
    ("checked", {}, OLD_VERSION),
    ("waiting", {}, OLD_VERSION),
    ("folder-old:Data/old-only.txt", {}, OLD_VERSION),
    ("folder-new:Engine/Core.dll", {}, OLD_VERSION),
    # Before the launcher's own move: between its two renames its path is empty, as in the
    # two executables' swap.
    ("folder-old:TovellarkLauncher.exe", {}, OLD_VERSION),
    ("folder-old:" + INDEX, {}, OLD_VERSION),
    ("awaiting-receipt", {"receipt": "none", "run_ms": 2000}, OLD_VERSION),
    ("folder-undo-old:content.pak", {"receipt": "none", "exit_code": 3}, OLD_VERSION),
    ("confirmed", {"receipt": "version", "run_ms": "forever"}, NEW_VERSION),
]


@pytest.mark.parametrize("step, new_game, version", STEPS, ids=[s[0] for s in STEPS])
def test_the_next_start_finds_one_version_after_a_kill_at(wine, update, step, new_game, version):
    update.control(launcher=CRASH_LAUNCHER, **new_game)
    wine_env = {"TOV_CRASH_AT": step}
    wine.start(update.folder.game, cwd=update.folder.path, extra_env=wine_env)
    (handed_over,) = update.folder.wait_for(1, "install")
    result = wine.scratch / f"exit-{handed_over['launcher_pid']}.json"
    watcher = wine.start(wine.build / "ExitWatcher.exe", str(handed_over["launcher_pid"]), win_path(result))
    assert watcher.wait(120) == 0
    assert json.loads(result.read_text(encoding="utf-8"))["exit_code"] == CRASH_EXIT_CODE, f"no crash at {step}"
    if new_game.get("run_ms") != "forever":
        kill_games(update)

    launcher = update.folder.file(LAUNCHER)
    assert wine.run(launcher, cwd=update.folder.path) == 0
    update.expect(version)
    if version == NEW_VERSION:
        assert not update.staged.exists()
        assert json.loads(update.status.read_bytes())["phase"] == "complete"
    else:
        reason = INTERRUPTED_BEFORE_CHANGE if step in ("checked", "waiting") else INTERRUPTED_AND_RESTORED
        assert update.status.read_bytes() == status_bytes("error", reason, version=NEW_VERSION)
    kill_games(update)
