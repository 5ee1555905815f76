"""Launcher mode: the launcher starts the Tovellark.exe of its own folder and ends at once."""

import time

import pytest

from conftest import BACKUP_SUFFIX, GAME, LAUNCHER, QUIET_PERIOD, win_path


def assert_plain_start(start, folder):
    """The game of `folder` was started with no arguments, in its own folder."""
    assert start["exe"] == win_path(folder.game)
    assert start["args"] == [win_path(folder.game)]
    assert start["cwd"] == folder.win


@pytest.mark.parametrize("folder_name, launcher_name", [
    pytest.param("game", LAUNCHER, id="plain-folder"),
    pytest.param("my games/Tovellark 2", "Start.exe", id="blanks-and-other-launcher-name"),
    pytest.param("Игры/Товелларк с пробелом", LAUNCHER, id="cyrillic-and-blanks"),
])
def test_starts_the_game_of_its_own_folder_and_leaves_it_running(
        wine, game_folder, elsewhere, folder_name, launcher_name):
    folder = game_folder(folder_name, launcher_name)
    folder.control({"run_ms": "forever"})

    assert wine.run(folder.file(launcher_name), cwd=elsewhere) == 0

    (start,) = folder.wait_for(1)
    assert_plain_start(start, folder)
    time.sleep(QUIET_PERIOD)
    assert folder.records("exit") == [], "the game ended with the launcher"
    assert len(folder.running_games()) == 1


def test_two_launches_start_two_games(wine, game_folder, elsewhere):
    folder = game_folder()
    folder.control({"run_ms": "forever"})

    assert wine.run(folder.file(LAUNCHER), cwd=elsewhere) == 0
    assert wine.run(folder.file(LAUNCHER), cwd=elsewhere) == 0

    starts = folder.wait_for(2)
    assert len({start["pid"] for start in starts}) == 2
    assert len(folder.running_games()) == 2


@pytest.mark.parametrize("args", [
    [],
    ["--rollback", "x"],
    ["--install"],
    ["--install", "job.json", "extra"],
    ["--install", "C:\\no such folder\\job.json", "--rollback"],
    ["--INSTALL", "job.json"],
    ["--Rollback"],
    ["-rollback"],
    ["--rollback=1"],
    ["play", "--rollback"],
    ["--rollback", "--rollback"],
], ids=lambda args: " ".join(args) or "no-arguments")
def test_every_other_command_line_is_launcher_mode(wine, game_folder, elsewhere, args):
    folder = game_folder()
    # Backup copies that a rollback would touch: they must stay as they are.
    folder.file(GAME + BACKUP_SUFFIX).write_bytes(b"older game")
    folder.file(LAUNCHER + BACKUP_SUFFIX).write_bytes(b"older launcher")
    game_bytes = folder.game.read_bytes()

    assert wine.run(folder.file(LAUNCHER), *args, cwd=elsewhere) == 0

    (start,) = folder.wait_for(1)
    assert_plain_start(start, folder)
    assert folder.game.read_bytes() == game_bytes
    assert folder.file(GAME + BACKUP_SUFFIX).read_bytes() == b"older game"
    assert folder.file(LAUNCHER + BACKUP_SUFFIX).read_bytes() == b"older launcher"
