"""Rollback mode: the game's backup copy is put back and started; when that is impossible the
player is told why, nothing changes and no game starts."""

import pytest

from conftest import BACKUP_SUFFIX, DIALOG_TITLE, GAME, LAUNCHER

ROLLBACK_TEXT = "Не удалось вернуть предыдущую версию: "
OK_BUTTON = [{"id": 1, "text": "OK"}]


def backup_of(folder):
    return folder.file(GAME + BACKUP_SUFFIX)


def assert_rollback_dialog(dialog, names_path):
    assert dialog["title"] == DIALOG_TITLE
    assert dialog["text"].startswith(ROLLBACK_TEXT)
    reason = dialog["text"][len(ROLLBACK_TEXT):]
    assert names_path in reason
    assert "\n" not in reason and "\r" not in reason
    assert dialog["icon"] is True
    assert dialog["buttons"] == OK_BUTTON


@pytest.mark.parametrize("current_game", [b"broken new build", None], ids=["over-a-game", "no-game"])
def test_rollback_puts_the_backup_back_and_starts_it(wine, game_folder, elsewhere, current_game):
    folder = game_folder()
    good_game = folder.game.read_bytes()
    folder.game.rename(backup_of(folder))
    if current_game is not None:
        folder.game.write_bytes(current_game)
    folder.file(LAUNCHER + BACKUP_SUFFIX).write_bytes(b"older launcher")

    assert wine.run(folder.file(LAUNCHER), "--rollback", cwd=elsewhere) == 0

    (start,) = folder.wait_for(1)
    assert start["args"] == [folder.win + "\\" + GAME]
    assert start["cwd"] == folder.win
    assert folder.game.read_bytes() == good_game
    assert not backup_of(folder).exists()
    assert folder.file(LAUNCHER + BACKUP_SUFFIX).read_bytes() == b"older launcher"


@pytest.mark.parametrize("earlier_rollback", [False, True], ids=["no-backup", "second-rollback"])
def test_rollback_without_a_backup_tells_the_player_and_starts_nothing(
        wine, game_folder, elsewhere, earlier_rollback):
    folder = game_folder()
    starts_before = 0
    if earlier_rollback:
        folder.game.rename(backup_of(folder))
        assert wine.run(folder.file(LAUNCHER), "--rollback", cwd=elsewhere) == 0
        folder.wait_for(1, "exit")
        starts_before = 1
    game_bytes = folder.game.read_bytes()

    dialog, code = wine.run_with_dialog(folder.file(LAUNCHER), "--rollback", cwd=elsewhere)

    assert code == 0
    assert_rollback_dialog(dialog, names_path=folder.win + "\\" + GAME + BACKUP_SUFFIX)
    assert folder.game.read_bytes() == game_bytes
    assert not backup_of(folder).exists()
    folder.expect_no_start(after=starts_before)


def test_rollback_while_the_game_runs_changes_nothing(wine, game_folder, elsewhere):
    folder = game_folder()
    folder.control({"run_ms": "forever"})
    assert wine.run(folder.file(LAUNCHER), cwd=elsewhere) == 0
    folder.wait_for(1)
    running_game = folder.game.read_bytes()
    backup_of(folder).write_bytes(b"older game")

    dialog, code = wine.run_with_dialog(folder.file(LAUNCHER), "--rollback", cwd=elsewhere)

    assert code == 0
    assert_rollback_dialog(dialog, names_path=folder.win + "\\" + GAME)
    assert folder.game.read_bytes() == running_game
    assert backup_of(folder).read_bytes() == b"older game"
    folder.expect_no_start(after=1)
