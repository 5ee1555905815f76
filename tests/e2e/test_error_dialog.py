"""The error dialog, read back from the real window: what the player sees when the game cannot be
started, and that a message the dialog cannot carry still gives a dialog."""

import pytest

from conftest import DIALOG_TITLE, LAUNCHER, win_path

START_TEXT = "Не удалось запустить игру. Распакуйте ZIP целиком в отдельную папку.\n"
OK_BUTTON = [{"id": 1, "text": "OK"}]


@pytest.mark.parametrize("folder_name", ["game", "Игры с пробелом"])
def test_missing_game_shows_the_start_dialog(wine, game_folder, elsewhere, folder_name):
    folder = game_folder(folder_name, with_game=False)

    dialog, code = wine.run_with_dialog(folder.file(LAUNCHER), cwd=elsewhere)

    assert code == 0
    assert dialog["title"] == DIALOG_TITLE
    assert dialog["icon"] is True
    assert dialog["buttons"] == OK_BUTTON
    assert dialog["text"].startswith(START_TEXT)
    reason = dialog["text"][len(START_TEXT):]
    # The system's error, on a line of its own, names the missing game and says what is wrong.
    assert win_path(folder.game) in reason
    assert "not found" in reason.lower()
    assert "\n" not in reason and "\r" not in reason
    assert not folder.game.exists()


@pytest.mark.parametrize("args, shown", [
    pytest.param(["Ошибка… «кавычки»\nвторая строка: C:\\Игры\\x"],
                 "Ошибка… «кавычки»\nвторая строка: C:\\Игры\\x", id="utf-8-text"),
    pytest.param(["--nul"], "", id="text-with-nul"),
])
def test_show_error_shows_the_message_as_given(wine, build_dir, args, shown):
    probe = build_dir / "ShowErrorProbe.exe"

    dialog, code = wine.run_with_dialog(probe, *args)

    assert code == 0
    assert dialog["title"] == DIALOG_TITLE
    assert dialog["icon"] is True
    assert dialog["buttons"] == OK_BUTTON
    assert (dialog["text"] or "") == shown
