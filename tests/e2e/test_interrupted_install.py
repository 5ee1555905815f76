"""Installs ended half-way, for real: the crash-test build of the launcher (the same program, whose
crash points end its own process with TerminateProcess when TOV_CRASH_AT names the step) installs
the update that the stand-in game asks for, and dies at the named step. The next start of the real
launcher must then run a working game (the previous one unless the new one had confirmed), leave no
staging folder, tell the game what happened, and a following install must succeed.

Also: a second launcher during a live install leaves it alone, two installs of one job started
together install it once, and a rollback ended half-way is finished by the next start."""

import json
import os
import shutil
import signal
import time
import zipfile
from pathlib import Path

import pytest

from conftest import BACKUP_SUFFIX, GAME, LAUNCHER, running_from, win_path
from test_install import (COMPLETE, INSTALL_FAILED, NEW_VERSION, NO_SUCH_PROCESS, OLD_GAME_LINGERS_MS,
                          OK_BUTTON, Update, status_bytes)

CRASH_LAUNCHER = "CrashLauncher.exe"
# What the crash-test build's self-termination shows as its exit code (an access violation).
CRASH_EXIT_CODE = 0xC0000005

INTERRUPTED_BEFORE_CHANGE = "install was interrupted before the game was changed"
INTERRUPTED_AND_RESTORED = "install was interrupted; previous game restored"
INSTALL_ALREADY_RUNNING = "Обновление уже устанавливается. Дождитесь окончания установки."
ROLLBACK_BUSY = "Не удалось вернуть предыдущую версию: another install or rollback of this game is running"


class CrashUpdate(Update):
    """An update whose install is run by the crash-test launcher, which the old game starts."""

    def __init__(self, game_folder, build_dir, tmp_path):
        super().__init__(game_folder, build_dir, tmp_path)
        shutil.copyfile(build_dir / "TovellarkLauncherCrashTest.exe", self.folder.file(CRASH_LAUNCHER))

    def control(self, **new_game):
        super().control(**new_game)
        text = (self.folder.path / "testgame.control").read_text(encoding="utf-8")
        (self.folder.path / "testgame.control").write_text(text + f"update.launcher={CRASH_LAUNCHER}\n",
                                                           encoding="utf-8")

    def starts(self, kind):
        return [r for r in self.folder.records() if r["kind"] == kind]

    def expect_new_executables(self):
        expect_new_executables(self)


def expect_new_executables(update):
    names = (GAME, LAUNCHER, GAME + BACKUP_SUFFIX, LAUNCHER + BACKUP_SUFFIX)
    found = {name: update.folder.file(name).read_bytes() if update.folder.file(name).exists() else None
             for name in names}
    assert found == {GAME: update.new_game, LAUNCHER: update.new_launcher, GAME + BACKUP_SUFFIX: update.old_game,
                     LAUNCHER + BACKUP_SUFFIX: update.old_launcher}


@pytest.fixture
def crash_update(game_folder, build_dir, tmp_path):
    return CrashUpdate(game_folder, build_dir, tmp_path)


@pytest.fixture
def update(game_folder, build_dir, tmp_path):
    """An update installed by the real launcher alone."""
    return Update(game_folder, build_dir, tmp_path)


def install_until_crash(wine, update, step, meanwhile=None):
    """The old game asks for the update; the crash-test launcher ends itself at `step`, after
    `meanwhile` (when given) has run beside the install."""
    wine.start(update.folder.game, cwd=update.folder.path, extra_env={"TOV_CRASH_AT": step})
    (handed_over,) = update.folder.wait_for(1, "install")
    result = wine.scratch / f"exit-{handed_over['launcher_pid']}.json"
    watcher = wine.start(wine.build / "ExitWatcher.exe", str(handed_over["launcher_pid"]), win_path(result))
    if meanwhile:
        meanwhile()
    assert watcher.wait(120) == 0, "the crash-test launcher could not be watched"
    assert json.loads(result.read_text(encoding="utf-8"))["exit_code"] == CRASH_EXIT_CODE, \
        f"the launcher did not end itself at {step}"
    if step == "awaiting-receipt":
        # The new game was started before the launcher died, but on a busy machine it may not have
        # logged its start yet: whatever waits for it must know of it.
        wait_until(lambda: update.starts("ack"), "the new game did not log its start")


def wait_until(condition, what, timeout=60):
    deadline = time.monotonic() + timeout
    while not condition():
        assert time.monotonic() < deadline, what
        time.sleep(0.1)


def kill_games(update):
    for pid in running_from(update.folder.path):
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
    wait_until(lambda: not running_from(update.folder.path), "games still running")


def start_next(wine, update):
    """The player starts the game through the folder's own launcher, which is always there."""
    plain_before = len(update.starts("plain"))
    launcher = update.folder.file(LAUNCHER)
    assert launcher.exists(), "the interrupted install left no launcher"
    assert wine.run(launcher, cwd=update.folder.path) == 0
    wait_until(lambda: len(update.starts("plain")) > plain_before, "the next start ran no game")
    return update.starts("plain")[-1]


def follow_with_an_install(wine, update):
    """A following install of the same release, asked for by the game that now runs, through the
    real launcher beside it, succeeds."""
    kill_games(update)
    (update.folder.path / "testgame.log").unlink()
    update.status.unlink(missing_ok=True)
    update.install_error.unlink(missing_ok=True)
    old_game = update.folder.game.read_bytes()
    old_launcher = update.folder.file(LAUNCHER).read_bytes()
    values = {"version": "before", "plain.1.update": "1", "plain.1.run_ms": 1000,
              "update.job": win_path(update.job), "ack.version": NEW_VERSION, "ack.run_ms": "forever"}
    values.update({"update." + key: value for key, value in update.job_fields().items()})
    update.folder.control(values)
    assert wine.run(update.folder.file(LAUNCHER), cwd=update.folder.path) == 0
    wait_until(lambda: update.status.exists() and b'"phase":"complete"' in update.status.read_bytes(),
               f"the following install did not complete: {update.status.read_bytes() if update.status.exists() else None}",
               timeout=90)
    assert update.folder.game.read_bytes() == update.new_game
    assert update.folder.file(GAME + BACKUP_SUFFIX).read_bytes() == old_game
    assert update.folder.file(LAUNCHER + BACKUP_SUFFIX).read_bytes() == old_launcher
    wait_until(lambda: update.staging_folders() == [], "the following install left its staging folder")


# Each step: where the launcher dies, what the new game does meanwhile, and whether the new
# version stays. The new game's keys apply to its receipt start.
RESTORED, CONFIRMED = "restored", "confirmed"
STEPS = [
    ("staged", {}, INTERRUPTED_BEFORE_CHANGE),
    ("extracting:Tovellark.exe", {}, INTERRUPTED_BEFORE_CHANGE),
    ("extracting:TovellarkLauncher.exe", {}, INTERRUPTED_BEFORE_CHANGE),
    ("extracted", {}, INTERRUPTED_BEFORE_CHANGE),
    # The journal of the swap is written, not yet in place, and the old game is awaited.
    ("waiting", {}, INTERRUPTED_BEFORE_CHANGE),
    ("replace:Tovellark.exe", {}, RESTORED),
    ("replace:TovellarkLauncher.exe", {}, RESTORED),
    # The new game never confirms and ends by itself a little later.
    ("awaiting-receipt", {"receipt": "none", "run_ms": 2000}, RESTORED),
    # After a failed start-up (the new game ends with code 3), between the steps of each restore.
    ("restore:Tovellark.exe", {"receipt": "none", "exit_code": 3}, RESTORED),
    ("restore:TovellarkLauncher.exe", {"receipt": "none", "exit_code": 3}, RESTORED),
    ("confirmed", {"receipt": "version", "run_ms": "forever"}, CONFIRMED),
]


@pytest.mark.parametrize("step, new_game, outcome", STEPS, ids=[s[0] for s in STEPS])
def test_the_next_start_recovers_an_install_ended_at(wine, crash_update, step, new_game, outcome):
    update = crash_update
    update.control(**new_game)
    install_until_crash(wine, update, step)
    # The old install's processes are gone: the old game, and a new game that ends by itself. (A
    # previous game that the install restarted after a failed start-up runs on, as the player's.)
    def install_processes_ended():
        ended = {(r["kind"], r["n"]) for r in update.folder.records("exit")}
        waited_for = [("plain", 1)]
        if new_game.get("run_ms") != "forever":
            waited_for += [("ack", r["n"]) for r in update.starts("ack")]
        return all(key in ended for key in waited_for)

    wait_until(install_processes_ended, "a game of the interrupted install is still running", timeout=60)
    assert update.staging_folders() != [], "the interrupted install left no staging folder to recover"

    start = start_next(wine, update)

    assert update.staging_folders() == []
    assert start["args"] == [update.folder.win + "\\" + GAME]
    if outcome == CONFIRMED:
        update.expect_new_executables()
        stage = json.loads(update.status.read_bytes())["stage"]
        assert update.status.read_bytes() == status_bytes("complete", COMPLETE, stage=stage)
        assert not update.install_error.exists()
    else:
        reason = INTERRUPTED_AND_RESTORED if outcome == RESTORED else outcome
        update.expect_old_executables()
        assert update.status.read_bytes() == status_bytes("error", reason)
        assert update.install_error.read_text(encoding="utf-8") == reason
    assert wine.read_dialog(timeout_ms=500, must_appear=False) is None
    follow_with_an_install(wine, update)


# How the old game executable is changed behind the install's back after it was hashed, while the
# old game still runs: from Linux, beside Wine, where no Windows sharing rule stops a writer.
def rewrite_in_place(game):
    """The same file, the same size: a word of the DOS stub, which the running game never reads."""
    content = game.read_bytes()
    stub = content.index(b"This program cannot be run in DOS mode")
    with open(game, "r+b") as file:
        file.seek(stub)
        file.write(b"That")


def replace_by_another_file(game):
    changed = game.with_name("changed.tmp")
    changed.write_bytes(game.read_bytes() + b"\0changed")
    os.replace(changed, game)


CHANGES = {"rewritten in place": rewrite_in_place, "replaced by another file": replace_by_another_file}


@pytest.mark.parametrize("change", CHANGES)
def test_a_game_changed_after_its_hash_is_not_replaced_blindly(wine, crash_update, change):
    """The install hashes the old game while it runs, long before the swap, and asks the file's
    identity again at the swap: the journal then records the changed file, so that the next start,
    after a kill in the middle of the swap, puts back the game that the player had."""
    update = crash_update
    update.control()
    control = update.folder.path / "testgame.control"
    control.write_text(control.read_text(encoding="utf-8") + "plain.1.run_ms=forever\n", encoding="utf-8")
    changed = {}

    def change_then_end_the_old_game():
        wait_until(lambda: update.status.exists() and b'"phase":"ready"' in update.status.read_bytes(),
                   "the install did not get ready", timeout=90)
        CHANGES[change](update.folder.game)
        changed["game"] = update.folder.game.read_bytes()
        assert changed["game"] != update.old_game
        for pid in running_from(update.folder.path):
            command = Path(f"/proc/{pid}/cmdline").read_bytes().decode("utf-8", "replace").lower()
            if GAME.lower() in command:
                os.kill(pid, signal.SIGKILL)

    install_until_crash(wine, update, "replace:" + LAUNCHER, change_then_end_the_old_game)
    assert update.folder.game.read_bytes() == update.new_game
    assert update.folder.file(GAME + BACKUP_SUFFIX).read_bytes() == changed["game"]

    start_next(wine, update)

    assert update.folder.game.read_bytes() == changed["game"]
    assert update.folder.file(LAUNCHER).read_bytes() == update.old_launcher
    assert update.status.read_bytes() == status_bytes("error", INTERRUPTED_AND_RESTORED)
    assert update.staging_folders() == []


def test_a_new_game_that_confirms_after_the_launcher_died_keeps_the_new_version(wine, crash_update):
    update = crash_update
    update.control(receipt="version", receipt_delay_ms=1500, run_ms="forever")
    install_until_crash(wine, update, "awaiting-receipt")
    update.folder.wait_for(1, "receipt")

    start_next(wine, update)

    update.expect_new_executables()
    stage = json.loads(update.status.read_bytes())["stage"]
    assert update.status.read_bytes() == status_bytes("complete", COMPLETE, stage=stage)
    assert not update.ack.exists()
    assert update.staging_folders() == []


def test_an_unconfirmed_new_game_that_still_runs_is_left_alone_until_it_ends(wine, crash_update):
    update = crash_update
    update.control(receipt="none", run_ms="forever")
    install_until_crash(wine, update, "awaiting-receipt")
    (new_game,) = update.starts("ack")

    start_next(wine, update)
    # The new game runs on, unended, with its files and its staging folder as they were.
    assert new_game["pid"] in [r["pid"] for r in update.folder.records()]
    assert update.folder.game.read_bytes() == update.new_game
    assert len(update.staging_folders()) == 1
    assert not update.install_error.exists()

    kill_games(update)
    start_next(wine, update)
    update.expect_old_executables()
    assert update.status.read_bytes() == status_bytes("error", INTERRUPTED_AND_RESTORED)
    assert update.staging_folders() == []


# A game-folder lock of named objects, as earlier launchers had it, was a name that any process of
# any user could make first: a mutex made first stopped every install, rollback and recovery, an
# event of that name took the lock away. This is that name, from the folder's path as the launcher
# sees it (cleaned, case-folded, two 64-bit FNV-1a hashes).
def earlier_lock_name(folder_win):
    folded = folder_win.lower().encode("utf-8")
    digits = ""
    for offset in (0xcbf29ce484222325, 0x84222325cbf29ce4):
        value = offset
        for byte in folded:
            value = ((value ^ byte) * 0x100000001b3) & 0xFFFFFFFFFFFFFFFF
        digits += f"{value:016x}"
    return "Global\\TovellarkGameFolder-" + digits


def squat(wine, kind, name):
    """Another process makes objects of the lock's old name first, machine-wide and session-wide,
    and holds them."""
    ready = wine.scratch / f"squatter-{time.monotonic_ns()}.txt"
    squatter = wine.start(wine.build / "NameSquatter.exe", win_path(ready), f"{kind}:{name}",
                          f"{kind}:" + name.replace("Global\\", "Local\\"))
    wait_until(ready.exists, "the squatter did not make its objects", timeout=30)
    return squatter


def short_spelling(wine, path):
    """The 8.3 spelling of `path` that the system hands out: another name of the same folder that
    a string of the path does not show."""
    output = wine.scratch / f"short-{time.monotonic_ns()}.txt"
    assert wine.run(wine.build / "ShortPathName.exe", win_path(path), win_path(output)) == 0
    spelling = output.read_text(encoding="utf-8")
    assert spelling.lower() != win_path(path).lower()
    return spelling


@pytest.mark.parametrize("how", ["same path", "the folder's 8.3 name", "an event of the old lock name made first"])
def test_a_second_launcher_during_a_live_install_leaves_it_alone(wine, update, how):
    squatter = squat(wine, "event", earlier_lock_name(update.folder.win)) if how.startswith("an event") else None
    second_launcher = (short_spelling(wine, update.folder.path) + "\\" + LAUNCHER if how.endswith("8.3 name")
                       else update.folder.file(LAUNCHER))
    update.control(receipt="version", receipt_delay_ms=8000, run_ms="forever")
    wine.start(update.folder.game, cwd=update.folder.path)
    update.folder.wait_for(1, "install")
    wait_until(lambda: update.status.exists() and b'"phase":"starting"' in update.status.read_bytes(),
               "the install did not reach the start-up wait", timeout=60)
    stage = json.loads(update.status.read_bytes())["stage"]
    starting = update.status.read_bytes()

    # Launcher mode starts a game and leaves the install alone.
    assert wine.run(update.folder.file(LAUNCHER), cwd=update.folder.path) == 0
    # A second install and a rollback end at once, and write nothing.
    dialog, code = wine.run_with_dialog(second_launcher, "--install", win_path(update.job))
    assert (dialog["text"], dialog["icon"], dialog["buttons"], code) == (INSTALL_ALREADY_RUNNING, True, OK_BUTTON, 1)
    dialog, code = wine.run_with_dialog(second_launcher, "--rollback")
    assert (dialog["text"], code) == (ROLLBACK_BUSY, 0)
    assert update.status.read_bytes() == starting
    assert not update.install_error.exists()
    assert update.staging_folders() == [stage.rsplit("\\", 1)[1]]

    # The install ends as it would have.
    wait_until(lambda: b'"phase":"complete"' in update.status.read_bytes(), "the install did not complete", 60)
    assert update.status.read_bytes() == status_bytes("complete", COMPLETE, stage=stage)
    expect_new_executables(update)
    wait_until(lambda: update.staging_folders() == [], "the staging folder was left")
    if squatter:
        squatter.kill()


@pytest.mark.parametrize("kind", ["mutex", "event"])
def test_named_objects_made_first_by_another_process_stop_nothing(wine, crash_update, kind):
    """With objects of the old lock's name held by another process, an interrupted install is
    recovered, a following install completes and a rollback puts the previous game back."""
    update = crash_update
    squatter = squat(wine, kind, earlier_lock_name(update.folder.win))
    try:
        update.control()
        install_until_crash(wine, update, "replace:Tovellark.exe")
        wait_until(lambda: ("plain", 1) in {(r["kind"], r["n"]) for r in update.folder.records("exit")},
                   "the old game did not end")
        start_next(wine, update)
        update.expect_old_executables()
        assert update.status.read_bytes() == status_bytes("error", INTERRUPTED_AND_RESTORED)

        follow_with_an_install(wine, update)

        kill_games(update)
        plain_before = len(update.starts("plain"))
        assert wine.run(update.folder.file(LAUNCHER), "--rollback", cwd=update.folder.path) == 0
        wait_until(lambda: len(update.starts("plain")) > plain_before, "the rollback started no game")
        assert update.folder.game.read_bytes() == update.old_game
        assert wine.read_dialog(timeout_ms=500, must_appear=False) is None
    finally:
        squatter.kill()


@pytest.mark.parametrize("round_", range(3))
def test_two_installs_of_one_job_started_together_install_it_once(wine, update, round_):
    update.folder.control({"ack.version": NEW_VERSION, "ack.receipt_delay_ms": 2500, "ack.run_ms": "forever"})
    update.job.write_text(json.dumps(update.job_fields(pid=NO_SUCH_PROCESS)), encoding="utf-8")
    launcher = update.folder.file(LAUNCHER)

    first = wine.start(launcher, "--install", win_path(update.job), cwd=update.folder.path)
    second = wine.start(launcher, "--install", win_path(update.job), cwd=update.folder.path)
    dialog = wine.read_dialog()
    codes = sorted([first.wait(90), second.wait(90)])

    assert dialog["text"] == INSTALL_ALREADY_RUNNING
    assert codes == [0, 1]
    assert update.folder.game.read_bytes() == update.new_game
    assert update.folder.file(GAME + BACKUP_SUFFIX).read_bytes() == update.old_game
    assert update.folder.file(LAUNCHER).read_bytes() == update.new_launcher
    assert update.folder.file(LAUNCHER + BACKUP_SUFFIX).read_bytes() == update.old_launcher
    assert len([r for r in update.folder.records() if r["kind"] == "ack"]) == 1
    assert len(running_from(update.folder.path)) == 1, "the new game does not run"
    assert not update.install_error.exists()
    assert update.staging_folders() == []


def test_a_rollback_killed_at_its_move_leaves_a_game_that_starts(wine, crash_update):
    """The backup copy goes back in one replacing move: there is no instant without a game."""
    update = crash_update
    previous = update.old_game + b"\0previous"
    update.folder.file(GAME + BACKUP_SUFFIX).write_bytes(previous)

    process = wine.start(update.folder.file(CRASH_LAUNCHER), "--rollback", cwd=update.folder.path,
                         extra_env={"TOV_CRASH_AT": "restore:Tovellark.exe"})
    # A Linux exit status keeps the code's lowest byte only.
    assert process.wait(60) == CRASH_EXIT_CODE & 0xFF
    assert update.folder.game.read_bytes() == update.old_game
    assert update.folder.file(GAME + BACKUP_SUFFIX).read_bytes() == previous

    start_next(wine, update)
    assert update.folder.game.read_bytes() == update.old_game


def test_a_lone_backup_copy_is_put_back_by_the_next_start(wine, crash_update):
    """A game folder with the backup copy and no game, as a rollback killed between the two renames
    of an older launcher left it, starts the backup copy."""
    update = crash_update
    previous = update.old_game + b"\0previous"
    update.folder.file(GAME + BACKUP_SUFFIX).write_bytes(previous)
    update.folder.game.unlink()
    update.folder.control({"version": "previous"})

    start_next(wine, update)
    assert update.folder.game.read_bytes() == previous
    assert not update.folder.file(GAME + BACKUP_SUFFIX).exists()


def test_a_rollback_right_after_a_recovery_starts_the_game_it_put_back(wine, crash_update):
    update = crash_update
    update.control(receipt="none", exit_code=3)
    install_until_crash(wine, update, "restore:Tovellark.exe")
    wait_until(lambda: len(update.folder.records("exit")) == len(update.folder.records()), "games still running")
    assert update.folder.game.read_bytes() == update.new_game

    # The player asks for the previous version; recovery has just put it back, and it is started
    # instead of a restore that would find its backup copy used up.
    plain_before = len(update.starts("plain"))
    assert wine.run(update.folder.file(LAUNCHER), "--rollback", cwd=update.folder.path) == 0
    wait_until(lambda: len(update.starts("plain")) > plain_before, "the rollback started no game")
    update.expect_old_executables()
    assert update.status.read_bytes() == status_bytes("error", INTERRUPTED_AND_RESTORED)
    assert update.staging_folders() == []


def test_only_the_crash_test_build_carries_the_crash_hook(build_dir):
    hook = "TOV_CRASH_AT".encode("utf-16-le")
    assert hook in (build_dir / "TovellarkLauncherCrashTest.exe").read_bytes()
    assert hook not in (build_dir / LAUNCHER).read_bytes()


class OwnCrashLauncherUpdate(CrashUpdate):
    """The folder's own launcher, old and new, is the crash-test build, so that the program running
    the install or the recovery is TovellarkLauncher.exe itself: a running executable can be
    renamed but not replaced, and its renames have their real gap."""

    def __init__(self, game_folder, build_dir, tmp_path):
        super().__init__(game_folder, build_dir, tmp_path)
        crash = (build_dir / "TovellarkLauncherCrashTest.exe").read_bytes()
        self.old_launcher = crash
        self.folder.file(LAUNCHER).write_bytes(crash)
        self.new_launcher = crash + b"\0release " + NEW_VERSION.encode()
        with zipfile.ZipFile(self.archive, "w") as release:
            release.writestr(GAME, self.new_game, zipfile.ZIP_DEFLATED)
            release.writestr(LAUNCHER, self.new_launcher, zipfile.ZIP_DEFLATED)

    def control(self, **new_game):
        Update.control(self, **new_game)


def discarded(update):
    return sorted(p.name for p in update.folder.path.glob(".tovellark-discarded-*"))


def the_game_puts_the_launcher_back(wine, update):
    """The player starts the game itself: its start-up call to the kit puts the missing launcher
    back from its backup copy. The player then closes it."""
    assert not update.folder.file(LAUNCHER).exists()
    assert update.folder.file(LAUNCHER + BACKUP_SUFFIX).exists()
    wine.start(update.folder.game, cwd=update.folder.path)
    wait_until(lambda: update.folder.file(LAUNCHER).exists(), "the game did not put the launcher back")
    kill_games(update)


@pytest.mark.parametrize("cut", ["swap", "restore"])
def test_a_launcher_killed_between_its_own_renames_is_put_back_by_the_game(wine, game_folder, build_dir, tmp_path,
                                                                            cut):
    update = OwnCrashLauncherUpdate(game_folder, build_dir, tmp_path)
    between_renames = {"TOV_CRASH_AT": "moved-aside:" + LAUNCHER}
    if cut == "swap":
        # The install's launcher is killed after moving itself aside, before the new one came in.
        update.control()
        install_until_crash(wine, update, "moved-aside:" + LAUNCHER)
    else:
        # The install is killed while the new game fails to confirm; the player then starts the
        # new launcher, whose recovery is killed between the two renames of its own restore.
        update.control(receipt="none", run_ms=2000)
        install_until_crash(wine, update, "awaiting-receipt")
        wait_until(lambda: len(update.folder.records("exit")) == len(update.folder.records()), "games still running")
        assert update.folder.file(LAUNCHER).read_bytes() == update.new_launcher
        process = wine.start(update.folder.file(LAUNCHER), cwd=update.folder.path, extra_env=between_renames)
        assert process.wait(60) == CRASH_EXIT_CODE & 0xFF
    wait_until(lambda: len(update.folder.records("exit")) == len(update.folder.records()), "games still running")

    the_game_puts_the_launcher_back(wine, update)
    assert update.folder.file(LAUNCHER).read_bytes() == update.old_launcher
    assert not update.folder.file(LAUNCHER + BACKUP_SUFFIX).exists()

    # The launcher's next start recovers the install: the old game is back, and the game is told.
    start_next(wine, update)
    update.expect_old_executables()
    assert update.status.read_bytes() == status_bytes("error", INTERRUPTED_AND_RESTORED)
    assert update.install_error.read_text(encoding="utf-8") == INTERRUPTED_AND_RESTORED
    assert update.staging_folders() == []
    assert discarded(update) == []
    assert wine.read_dialog(timeout_ms=500, must_appear=False) is None


def test_the_game_changes_nothing_when_the_launcher_is_there(wine, crash_update):
    update = crash_update
    update.folder.file(LAUNCHER + BACKUP_SUFFIX).write_bytes(b"older launcher")
    update.folder.control({"version": "old", "plain.run_ms": 0})
    wine.start(update.folder.game, cwd=update.folder.path)
    update.folder.wait_for(1, "exit")
    assert update.folder.file(LAUNCHER).read_bytes() == update.old_launcher
    assert update.folder.file(LAUNCHER + BACKUP_SUFFIX).read_bytes() == b"older launcher"
