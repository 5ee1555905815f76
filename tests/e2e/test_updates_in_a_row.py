"""Updates one after another on one update folder, as every player meets them: what an install
left behind (its "complete" report, its archive) must not cost the next update anything, and a
cancelled download's partial file must survive the checks between two sessions."""

import time

from conftest import running_from
# The channel, the game and their fixtures, as the channel's own tests use them.
from test_release_channel import Game, _read, channel, keys, nginx  # noqa: F401  (fixtures)

GAME_ENDS_TIMEOUT = 30


def _install(game, channel, key, version, url=None):
    """`version` offered, downloaded and installed; its game confirmed and ended again."""
    outcome = game.run("update", url or channel.manifest_url, key, expect_exit=0)
    assert outcome["release"] == version, outcome
    status = game.wait_for_phase({"complete", "error"})
    assert (status["phase"], status["version"]) == ("complete", version), status
    deadline = time.monotonic() + GAME_ENDS_TIMEOUT
    while (f"confirmed {version}\n" not in _read(game.folder / "channelgame-log.txt") or running_from(game.folder)) \
            and time.monotonic() < deadline:
        time.sleep(0.1)
    assert _read(game.folder / "channelgame-log.txt").endswith(f"confirmed {version}\n")
    assert not running_from(game.folder)
    return outcome


def test_three_updates_in_a_row_with_a_cancelled_download_between(wine, nginx, channel, tmp_path, keys):
    key, _ = keys
    game = Game(wine, tmp_path / "game", "1.0")
    updates = game.updates
    channel.publish("2.0", key)
    _install(game, channel, key, "2.0")
    assert (updates / "tovellark 2.0.zip").exists()

    # 3.0 comes; the player cancels its download. Its start frees the folder of the installed 2.0's
    # archive; the partial 3.0 stays, through a check in a later session too.
    archive = channel.publish("3.0", key)
    slow_url = f"{nginx.url}/slow/{channel.folder.name}/latest.json"
    cancelled = game.run("download", slow_url, key, "--cancel-after-ms", "800", expect_exit=1)
    assert cancelled["error_kind"] == "cancelled", cancelled
    part = updates / "tovellark 3.0.zip.part"
    kept = part.stat().st_size
    assert 0 < kept < archive.stat().st_size
    assert game.run("check", slow_url, key, expect_exit=0)["release"] == "3.0"
    assert part.exists() and part.stat().st_size == kept, "a check removes no download"
    assert not (updates / "tovellark 2.0.zip").exists()

    # The second update resumes the partial file and installs what it downloaded.
    second = _install(game, channel, key, "3.0", url=slow_url)
    assert second["resumed_from"] == kept, second
    assert (updates / "tovellark 3.0.zip").read_bytes() == archive.read_bytes()

    # The third: 3.0's archive goes when 4.0's download starts, 4.0's stays.
    archive = channel.publish("4.0", key)
    third = _install(game, channel, key, "4.0")
    assert third["resumed_from"] == 0 and third["bytes_received"] == archive.stat().st_size, third
    downloads = sorted(p.name for p in updates.iterdir() if p.name.startswith("tovellark"))
    assert downloads == ["tovellark 4.0.zip"]
    assert (updates / "downloaded-files.txt").read_text() == "4.0 tovellark 4.0.zip\n"
    assert _read(game.folder / "channelgame-log.txt") == "confirmed 2.0\nconfirmed 3.0\nconfirmed 4.0\n"
