"""Install mode end to end: the real launcher, started by the stand-in game playing the game's part
(it writes the job, starts the launcher with --install and ends), installs a release written by
Python's zipfile, or fails and says why in the status file, in install-error.txt and in the dialog.

The new game in a release is the stand-in game again, with a trailer after its executable's bytes
(Windows ignores bytes after the image), so that old and new files can be told apart."""

import hashlib
import json
import subprocess
import threading
import time
import zipfile

import pytest

from conftest import BACKUP_SUFFIX, DIALOG_TITLE, GAME, LAUNCHER, WINE, running_from, win_path

INSTALL_FAILED = "Не удалось установить обновление. Прежняя версия и сохранения сохранены.\n\n"
PREPARING = "Проверяем и распаковываем обновление…"
READY = "Обновление проверено. Перезапускаем игру…"
INSTALLING = "Заменяем файлы игры…"
STARTING = "Запускаем новую версию…"
COMPLETE = "Обновление установлено"
OK_BUTTON = [{"id": 1, "text": "OK"}]

OLD_VERSION = "1.4.1"
NEW_VERSION = "1.4.2"
JOB_LIMIT = 16384
# The launcher waits this long for the new game's receipt; the never-confirm test waits it out.
START_TIMEOUT = 120
# No Wine process gets an id this large: the game that asked for the update has ended.
NO_SUCH_PROCESS = 0x3FFFFFF0
# How long the old game goes on running after it has started the launcher.
OLD_GAME_LINGERS_MS = 4000


def status_bytes(phase, message, version=NEW_VERSION, stage=None) -> bytes:
    """A status report as the launcher writes it: compact JSON, keys in byte order, raw UTF-8."""
    members = {"phase": phase, "message": message, "version": version}
    if stage is not None:
        members["stage"] = stage
    return json.dumps(members, ensure_ascii=False, sort_keys=True, separators=(",", ":")).encode()


def digest(data: bytes) -> str:
    return hashlib.sha256(data).hexdigest()


class Update:
    """A game folder with the stand-in game and the real launcher, and an updates folder beside
    it holding the release archive; the job's files are those of the traces: job.json, ack-7.txt,
    status-7.json."""

    def __init__(self, game_folder, build_dir, tmp_path):
        self.folder = game_folder("Игра с пробелом")
        self.updates = tmp_path / "updates"
        self.updates.mkdir()
        self.old_game = self.folder.game.read_bytes()
        self.old_launcher = self.folder.file(LAUNCHER).read_bytes()
        self.new_game = (build_dir / "TestGame.exe").read_bytes() + b"\0release " + NEW_VERSION.encode()
        self.new_launcher = (build_dir / LAUNCHER).read_bytes() + b"\0release " + NEW_VERSION.encode()
        self.archive = self.updates / "release.zip"
        with zipfile.ZipFile(self.archive, "w") as release:
            release.writestr("readme.txt", "Товелларк " + NEW_VERSION, zipfile.ZIP_DEFLATED)
            release.writestr(GAME, self.new_game, zipfile.ZIP_DEFLATED)
            release.writestr(LAUNCHER, self.new_launcher, zipfile.ZIP_DEFLATED)
        self.job = self.updates / "job.json"
        self.ack = self.updates / "ack-7.txt"
        self.status = self.updates / "status-7.json"
        self.install_error = self.updates / "install-error.txt"

    def job_fields(self, pid=None) -> dict:
        fields = {"archive": win_path(self.archive), "sha256": digest(self.archive.read_bytes()),
                  "executable_sha256": digest(self.new_game), "target": win_path(self.folder.game),
                  "version": NEW_VERSION, "ack": win_path(self.ack), "status": win_path(self.status)}
        if pid is not None:
            fields["pid"] = pid
        return fields

    def control(self, **new_game):
        """The old game asks for the update on its first start; the new game (started with the
        receipt arguments) and a restarted old game behave as told."""
        values = {"version": OLD_VERSION, "plain.1.update": "1", "plain.1.run_ms": OLD_GAME_LINGERS_MS,
                  "update.job": win_path(self.job), "ack.version": NEW_VERSION, "plain.run_ms": "forever"}
        values.update({"update." + key: value for key, value in self.job_fields().items()})
        values.update({"ack." + key: value for key, value in new_game.items()})
        self.folder.control(values)

    def staging_folders(self):
        return sorted(p.name for p in self.folder.path.glob(".tovellark-update-*"))

    def expect_old_executables(self):
        assert self.folder.game.read_bytes() == self.old_game
        assert self.folder.file(LAUNCHER).read_bytes() == self.old_launcher
        assert not self.folder.file(GAME + BACKUP_SUFFIX).exists()
        assert not self.folder.file(LAUNCHER + BACKUP_SUFFIX).exists()


@pytest.fixture
def update(game_folder, build_dir, tmp_path):
    return Update(game_folder, build_dir, tmp_path)


class StatusWatch:
    """Collects every distinct content of the status file seen while the install runs. Reports
    that follow each other within a few milliseconds may be missed; those the launcher rests on
    (while it waits for the old game, while the new game starts) are always seen."""

    def __init__(self, path):
        self.path = path
        self.seen = []
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()

    def _run(self):
        while not self._stop.is_set():
            try:
                content = self.path.read_bytes()
            except OSError:
                content = None
            if content and (not self.seen or self.seen[-1] != content):
                self.seen.append(content)
            time.sleep(0.002)

    def stop(self):
        self._stop.set()
        self._thread.join()
        return self.seen


def start_old_game(wine, update):
    """Starts the old game, which hands the update to the launcher; returns the launcher's id and
    a watcher of its exit code (the launcher is the game's child, not the test's)."""
    wine.start(update.folder.game, cwd=update.folder.path)
    (handed_over,) = update.folder.wait_for(1, "install")
    assert handed_over["job"] == win_path(update.job)
    result = wine.scratch / f"exit-{handed_over['launcher_pid']}.json"
    watcher = wine.start(wine.build / "ExitWatcher.exe", str(handed_over["launcher_pid"]), win_path(result))
    return result, watcher


def launcher_exit(result, watcher, timeout=60):
    assert watcher.wait(timeout) == 0, "the launcher was gone before it could be watched, or did not end"
    recorded = json.loads(result.read_text(encoding="utf-8"))
    assert recorded["image"].lower().endswith("\\" + LAUNCHER.lower())
    return recorded["exit_code"]


def read_dialog_leaving_it_open(wine, timeout_ms):
    """What the dialog shows, read without pressing its button (wine.read_dialog presses it)."""
    output = wine.scratch / "dialog-left-open.json"
    code = subprocess.run([WINE, str(wine.build / "DialogReader.exe"), win_path(output), "--title", DIALOG_TITLE,
                           "--timeout-ms", str(timeout_ms), "--no-press"], env=wine.env, stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL, timeout=timeout_ms / 1000 + 60).returncode
    assert code == 0, f"no dialog within {timeout_ms} ms"
    return json.loads(output.read_text(encoding="utf-8"))


def games_running(update):
    """Wine processes of the game executable in the game folder (the launcher not counted)."""
    game = win_path(update.folder.game).lower()
    found = []
    for pid in running_from(update.folder.path):
        try:
            command = open(f"/proc/{pid}/cmdline", "rb").read().decode("utf-8", "replace").lower()
        except OSError:
            continue
        if game in command:
            found.append(pid)
    return found


def test_a_confirmed_update_replaces_both_executables_and_keeps_the_old_ones(wine, update):
    update.control(receipt="version", receipt_delay_ms=1500, run_ms="forever")
    watch = StatusWatch(update.status)
    result, watcher = start_old_game(wine, update)

    # While the launcher waits for the old game to end: the release is verified and unpacked into
    # the staging folder, and the game folder is still as it was.
    deadline = time.monotonic() + 30
    while b'"phase":"ready"' not in (update.status.read_bytes() if update.status.exists() else b""):
        assert time.monotonic() < deadline, f"no ready report; seen {watch.seen}"
        time.sleep(0.05)
    assert update.folder.records("exit") == [], "the old game ended before the release was ready"
    (staging,) = update.staging_folders()
    assert staging.startswith(".tovellark-update-status-7.json-") and staging[32:].isdigit()
    stage = win_path(update.folder.path / staging)
    assert update.status.read_bytes() == status_bytes("ready", READY, stage=stage)
    assert (update.folder.path / staging / GAME).read_bytes() == update.new_game
    assert (update.folder.path / staging / LAUNCHER).read_bytes() == update.new_launcher
    assert update.folder.game.read_bytes() == update.old_game

    # The new game is started once the old one has ended, with the receipt arguments, in its folder.
    (old_exit,) = update.folder.wait_for(1, "exit")
    new_start = [r for r in update.folder.wait_for(2) if r["kind"] == "ack"][0]
    assert new_start["args"] == [win_path(update.folder.game), "--", "--update-ack", win_path(update.ack)]
    assert new_start["cwd"] == update.folder.win
    assert new_start["version"] == NEW_VERSION
    assert update.status.read_bytes() == status_bytes("starting", STARTING, stage=stage)

    assert launcher_exit(result, watcher) == 0
    seen = watch.stop()
    expected = [status_bytes("preparing", PREPARING),
                status_bytes("preparing", PREPARING, stage=stage),
                status_bytes("ready", READY, stage=stage),
                status_bytes("installing", INSTALLING, stage=stage),
                status_bytes("starting", STARTING, stage=stage),
                status_bytes("complete", COMPLETE, stage=stage)]
    assert [r for r in seen if r not in expected] == []
    assert seen == sorted(seen, key=expected.index), "reports out of order"
    assert seen[-1] == expected[-1]

    assert wine.read_dialog(timeout_ms=1000, must_appear=False) is None
    assert update.folder.game.read_bytes() == update.new_game
    assert update.folder.file(GAME + BACKUP_SUFFIX).read_bytes() == update.old_game
    assert update.folder.file(LAUNCHER).read_bytes() == update.new_launcher
    assert update.folder.file(LAUNCHER + BACKUP_SUFFIX).read_bytes() == update.old_launcher
    assert update.staging_folders() == []
    # The receipt was accepted and deleted; the job, the archive and the status file stay.
    assert sorted(p.name for p in update.updates.iterdir()) == ["job.json", "release.zip", "status-7.json"]
    assert update.folder.records("exit") == [old_exit], "the new game did not go on running"
    assert len(games_running(update)) == 1


def test_a_new_game_that_never_confirms_is_rolled_back_after_the_start_timeout(wine, update):
    update.control(receipt="none", run_ms="forever")
    result, watcher = start_old_game(wine, update)
    new_start = [r for r in update.folder.wait_for(2) if r["kind"] == "ack"][0]
    started = time.monotonic()

    dialog = read_dialog_leaving_it_open(wine, timeout_ms=(START_TIMEOUT + 60) * 1000)
    waited = time.monotonic() - started
    reason = "previous game restored: new game did not confirm startup"

    # When the dialog appears, the previous game runs again (started with no arguments) and the
    # new one was ended.
    assert waited > START_TIMEOUT - 2, f"the dialog came after {waited:.0f} s"
    restarted = [r for r in update.folder.records() if r["kind"] == "plain" and r["n"] == 2]
    assert [r["args"] for r in restarted] == [[win_path(update.folder.game)]]
    assert restarted[0]["pid"] != new_start["pid"]
    assert [r["n"] for r in update.folder.records("exit")] == [1]
    assert len(games_running(update)) == 1
    assert dialog["title"] == DIALOG_TITLE
    assert dialog["text"] == INSTALL_FAILED + reason
    assert dialog["icon"] is True and dialog["buttons"] == OK_BUTTON
    assert watcher.poll() is None, "the launcher ended before its dialog was closed"

    wine.read_dialog()
    assert launcher_exit(result, watcher) == 1
    assert update.install_error.read_text(encoding="utf-8") == reason
    assert update.status.read_bytes() == status_bytes("error", reason)
    update.expect_old_executables()
    assert update.staging_folders() == []


def test_a_new_game_that_exits_with_a_code_is_rolled_back_at_once(wine, update):
    update.control(receipt="none", exit_code=3)
    result, watcher = start_old_game(wine, update)

    dialog = wine.read_dialog()

    reason = "previous game restored: exit status 3"
    assert dialog["text"] == INSTALL_FAILED + reason
    assert launcher_exit(result, watcher) == 1
    assert update.install_error.read_text(encoding="utf-8") == reason
    assert update.status.read_bytes() == status_bytes("error", reason)
    update.expect_old_executables()
    restarted = [r["args"] for r in update.folder.records() if r["kind"] == "plain"][1:]
    assert restarted == [[win_path(update.folder.game)]]
    assert update.staging_folders() == []


def test_a_launcher_that_cannot_be_replaced_puts_the_game_back_and_starts_nothing(wine, update):
    # An earlier backup copy that is a folder with something in it cannot make room for a new one.
    blocked = update.folder.file(LAUNCHER + BACKUP_SUFFIX)
    blocked.mkdir()
    (blocked / "keep.txt").write_text("kept")
    update.control(receipt="version")
    result, watcher = start_old_game(wine, update)

    dialog = wine.read_dialog()

    assert launcher_exit(result, watcher) == 1
    reason = update.install_error.read_text(encoding="utf-8")
    assert win_path(blocked) in reason
    assert dialog["text"] == INSTALL_FAILED + reason
    assert update.status.read_bytes() == status_bytes("error", reason)
    assert update.folder.game.read_bytes() == update.old_game
    assert not update.folder.file(GAME + BACKUP_SUFFIX).exists()
    assert update.folder.file(LAUNCHER).read_bytes() == update.old_launcher
    assert (blocked / "keep.txt").read_text() == "kept"
    assert update.staging_folders() == []
    update.folder.expect_no_start(after=1)


def test_a_status_file_that_cannot_be_written_stops_the_install_before_anything_is_made(wine, update):
    (update.updates / "status-7.json.part").mkdir()
    update.control(receipt="version")
    result, watcher = start_old_game(wine, update)

    dialog = wine.read_dialog()

    assert launcher_exit(result, watcher) == 1
    reason = update.install_error.read_text(encoding="utf-8")
    assert win_path(update.updates / "status-7.json.part") in reason
    assert dialog["text"] == INSTALL_FAILED + reason
    assert not update.status.exists()
    update.expect_old_executables()
    assert update.staging_folders() == []


@pytest.mark.parametrize("size, installed", [(JOB_LIMIT, True), (JOB_LIMIT + 1, False)], ids=["limit", "one-more"])
def test_a_job_file_is_read_up_to_16384_bytes(wine, update, elsewhere, size, installed):
    """The launcher is started from outside the game folder here: it still replaces the launcher
    beside the game."""
    update.folder.control({"ack.version": NEW_VERSION, "ack.run_ms": "forever"})
    text = json.dumps(update.job_fields(pid=NO_SUCH_PROCESS))
    update.job.write_text(text + " " * (size - len(text.encode())), encoding="utf-8")
    launcher = elsewhere / LAUNCHER
    launcher.write_bytes(update.old_launcher)

    if installed:
        assert wine.run(launcher, "--install", win_path(update.job), cwd=elsewhere) == 0
        assert update.folder.file(LAUNCHER).read_bytes() == update.new_launcher
        assert update.folder.file(LAUNCHER + BACKUP_SUFFIX).read_bytes() == update.old_launcher
        stage = json.loads(update.status.read_bytes())["stage"]
        assert stage.startswith(update.folder.win + "\\.tovellark-update-status-7.json-")
        assert update.status.read_bytes() == status_bytes("complete", COMPLETE, stage=stage)
        assert not update.install_error.exists()
    else:
        dialog, code = wine.run_with_dialog(launcher, "--install", win_path(update.job), cwd=elsewhere)
        assert code == 1
        assert dialog["text"] == INSTALL_FAILED + "oversized installation job"
        assert update.install_error.read_text(encoding="utf-8") == "oversized installation job"
        assert not update.status.exists()
        update.expect_old_executables()
    assert launcher.read_bytes() == update.old_launcher
    assert update.staging_folders() == []


def test_a_missing_job_file_is_reported_with_the_read_error(wine, update, elsewhere):
    dialog, code = wine.run_with_dialog(update.folder.file(LAUNCHER), "--install", win_path(update.job),
                                        cwd=elsewhere)

    assert code == 1
    reason = update.install_error.read_text(encoding="utf-8")
    assert win_path(update.job) in reason and "\n" not in reason
    assert dialog["text"] == INSTALL_FAILED + reason
    assert not update.status.exists()
    update.expect_old_executables()
    update.folder.expect_no_start()
