"""A full disk under Wine: the game's update folder is a small file system of its own (a tmpfs
mounted by the test), and a delta, the archive it falls back to or a download that fills the disk
on the way end with an error or a fallback. The game ends as it always does, with its own exit
code and its JSON account, and nothing of the failed way is left to keep the disk full."""

import json
import os
import subprocess
import time
from contextlib import contextmanager
from pathlib import Path

import pytest

from conftest import PROCESS_TIMEOUT, WINE, win_path
from test_release_deltas import game_at, make_channel, nginx  # noqa: F401 (nginx is a fixture)

# The space that the kit's kept files of the channel take beside a download, in whole pages.
KEPT_FILES_ROOM = 64 * 1024
PAGE = 4096

pytestmark = pytest.mark.skipif(os.geteuid() != 0, reason="mounting a small file system needs root")


@contextmanager
def small_disk(folder: Path, size: int):
    """A tmpfs of `size` bytes mounted on `folder` (which keeps nothing it held before)."""
    for name in os.listdir(folder):
        (folder / name).unlink()
    subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={size},mode=0755", "tmpfs", str(folder)], check=True)
    try:
        yield
    finally:
        subprocess.run(["umount", "-l", str(folder)], check=True)


def rebuilt_size(channel) -> int:
    """The rebuilt archive of 2.1.0: both executables stored, with a little ZIP around them."""
    return len(channel.games["2.1.0"]) + len(channel.launcher) + PAGE


@pytest.mark.parametrize("version, disk, route", [
    # The delta fits, the archive rebuilt from it does not, nor does the archive itself.
    ("2.0.0", lambda channel: channel.delta.stat().st_size + KEPT_FILES_ROOM, None),
    # The rebuilt archive does not fit, the smaller compressed archive does: the fallback.
    ("2.0.0", lambda channel: (channel.archive("2.1.0").stat().st_size + rebuilt_size(channel)) // 2, "archive"),
    # No delta applies to this game: the archive alone, on a disk too small for it.
    ("1.0.0", lambda channel: channel.archive("2.1.0").stat().st_size // 2, None),
], ids=["delta-and-archive-too-large", "delta-falls-back-to-archive", "archive-too-large"])
def test_a_download_that_does_not_fit_ends_with_an_error_or_falls_back(wine, nginx, tmp_path, version, disk,
                                                                       route):
    channel = make_channel(wine, nginx, tmp_path)
    assert rebuilt_size(channel) - channel.archive("2.1.0").stat().st_size > 4 * KEPT_FILES_ROOM
    game = game_at(wine, tmp_path, channel, version)
    with small_disk(game.updates, disk(channel)):
        outcome = game.run("download", channel.manifest_url, channel.key, expect_exit=1 if route is None else 0)
        if route is None:
            assert outcome["error"].startswith("not enough disk space: "), outcome
            assert game.leftovers() == []
        else:
            assert outcome["route"] == route, outcome
            assert outcome["route_reason"].startswith("delta failed: not enough disk space: "), outcome
            assert game.leftovers() == ["tovellark-2.1.0.zip"]
            assert (game.updates / "tovellark-2.1.0.zip").read_bytes() == channel.archive("2.1.0").read_bytes()
    # The game folder is only read.
    assert (game.folder / "Tovellark.exe").read_bytes() == channel.games[version]


def test_a_disk_that_fills_during_the_download_ends_it_and_leaves_no_part(wine, nginx, tmp_path):
    channel = make_channel(wine, nginx, tmp_path)
    game = game_at(wine, tmp_path, channel, "1.0.0")  # no delta applies: the archive is streamed
    archive_size = channel.archive("2.1.0").stat().st_size
    part = game.updates / "tovellark-2.1.0.zip.part"
    output = tmp_path / "download-output.json"
    with small_disk(game.updates, archive_size + 4 * KEPT_FILES_ROOM):
        # At nginx's slow rate the archive takes seconds: time enough for another program to take
        # the free space once the download has begun.
        with open(output, "wb") as stdout:
            download = subprocess.Popen(
                [WINE, str(game.folder / "Tovellark.exe"), "download", channel.slow_manifest_url,
                 channel.key.root.public_text, win_path(game.updates)],
                env=wine.env, stdout=stdout, stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL, cwd=game.folder)
            deadline = time.monotonic() + PROCESS_TIMEOUT
            while not (part.exists() and part.stat().st_size > 0) and time.monotonic() < deadline:
                time.sleep(0.02)
            assert part.exists(), "the download never began"
            filler = os.open(game.updates / "another-program.bin", os.O_WRONLY | os.O_CREAT, 0o644)
            try:
                while os.write(filler, b"\0" * PAGE * 16) > 0:
                    pass
            except OSError:
                pass
            finally:
                os.close(filler)
            code = download.wait(PROCESS_TIMEOUT)
        outcome = json.loads(output.read_bytes().decode("utf-8"))
        assert code == 1, outcome
        assert outcome["error"].startswith("not enough disk space: "), outcome
        assert game.leftovers() == ["another-program.bin"]
