"""Release deltas end to end under Wine against nginx: a game built on the kit (ChannelGame.exe as
Tovellark.exe beside the real launcher) updates from the previous release through a delta, and
falls back to the full archive by itself, saying why, when no delta fits its executables or the
delta on the server is damaged. The channel is packed and signed by the native release_packer
(the Windows packer makes no deltas: the Windows kit carries the Zstandard decoder alone), from
build/native-asan of this checkout; its archives are the Windows packer's byte for byte."""

import hashlib
import json
import os
import shutil
import struct
import subprocess
import time
from pathlib import Path

import pytest

from channel_servers import Nginx
from conftest import GAME, LAUNCHER, PROCESS_TIMEOUT, REPO
from signed_files import Key, envelope, payload_of
from test_release_channel import VERSION_MARK, Game

GAME_ID = "tovellark"
CHANNEL_NAME = "stable"
NATIVE_PACKER = REPO / "build" / "native-asan" / "release_packer"
# The game's data: the same in every release but for a slice that each release changes, so that
# a delta between neighbours is small and the archive is not.
DATA_BYTES = 2_000_000
CHANGED_AT = 300_000
CHANGED_BYTES = 20_000


def release_game(version: str, build: Path, changed_bytes: int, program="ChannelGame.exe") -> bytes:
    """`program` (ChannelGame.exe or a build of it) carrying the game's data, released as `version`."""
    data = bytearray(hashlib.shake_256(b"tovellark data").digest(DATA_BYTES))
    data[CHANGED_AT:CHANGED_AT + changed_bytes] = hashlib.shake_256(version.encode()).digest(changed_bytes)
    return (build / program).read_bytes() + bytes(data) + VERSION_MARK + version.encode()


def packer(*args) -> subprocess.CompletedProcess:
    result = subprocess.run([str(NATIVE_PACKER), *map(str, args)], capture_output=True, timeout=PROCESS_TIMEOUT)
    assert result.returncode == 0, result.stderr.decode()
    return result


class DeltaChannel:
    """Releases 1.0.0, 2.0.0 and 2.1.0 in one channel folder; 2.1.0 lists a delta from 2.0.0 only.
    The releases before 2.1.0 are `previous_program`'s: ChannelGameShifted.exe, whose code sits
    elsewhere than ChannelGame.exe's, makes the packer rewrite the game's patch."""

    def __init__(self, wine, nginx: Nginx, folder: Path, scratch: Path, key: Key, changed_bytes=CHANGED_BYTES,
                 previous_program="ChannelGame.exe"):
        self.folder, self.scratch, self.key = folder, scratch, key
        self.base_url = f"{nginx.url}/{folder.name}"
        self.slow_manifest_url = f"{nginx.url}/slow/{folder.name}/latest.json"
        folder.mkdir(parents=True)
        scratch.mkdir(parents=True)
        self.launcher = (wine.build / LAUNCHER).read_bytes()
        self.games = {}
        packer("delegate", "--root-key", key.root.path, "--release-key", key.path, "--game", GAME_ID,
               "--out", folder / "keys.json")
        for version in ("1.0.0", "2.0.0", "2.1.0"):
            build = scratch / version
            build.mkdir()
            program = "ChannelGame.exe" if version == "2.1.0" else previous_program
            self.games[version] = release_game(version, wine.build, changed_bytes, program)
            (build / GAME).write_bytes(self.games[version])
            (build / LAUNCHER).write_bytes(self.launcher)
            deltas = ["--delta-from", f"2.0.0={self.archive('2.0.0')}"] if version == "2.1.0" else []
            result = packer("--game", build / GAME, "--launcher", build / LAUNCHER, "--version", version,
                            "--out", self.archive(version), "--manifest", self.manifest, "--key", key.path,
                            "--game-id", GAME_ID, "--channel", CHANNEL_NAME, *deltas)
            assert result.stdout == payload_of(self.manifest.read_bytes())
            self.packer_report = result.stderr.decode()
        self.delta = folder / "tovellark-2.0.0-to-2.1.0.delta"
        assert self.delta.stat().st_size < self.archive("2.1.0").stat().st_size

    def archive(self, version: str) -> Path:
        return self.folder / f"tovellark-{version}.zip"

    @property
    def manifest(self) -> Path:
        return self.folder / "latest.json"

    @property
    def manifest_url(self) -> str:
        return f"{self.base_url}/latest.json"


@pytest.fixture(scope="module")
def nginx(tmp_path_factory):
    server = Nginx(tmp_path_factory.mktemp("www"), tmp_path_factory.mktemp("nginx"))
    server.start()
    yield server
    server.stop()


def make_channel(wine, nginx, tmp_path, **options) -> DeltaChannel:
    if not NATIVE_PACKER.exists():
        pytest.fail(f"{NATIVE_PACKER} is missing: cmake --preset native-asan && cmake --build --preset native-asan")
    key = Key(tmp_path / "release-key.pem", Key(tmp_path / "root-key.pem"))
    return DeltaChannel(wine, nginx, nginx.root / tmp_path.name, tmp_path / "packing", key, **options)


@pytest.fixture
def channel(wine, nginx, tmp_path):
    return make_channel(wine, nginx, tmp_path)


def game_at(wine, tmp_path, channel: DeltaChannel, version: str) -> Game:
    game = Game(wine, tmp_path / "Товелларк игра", version)
    (game.folder / GAME).write_bytes(channel.games[version])
    return game


def update_and_wait(game: Game, channel: DeltaChannel) -> dict:
    outcome = game.run("update", channel.manifest_url, channel.key, expect_exit=0)
    assert outcome["offered"] and outcome["release"] == "2.1.0", outcome
    status = game.wait_for_phase({"complete", "error"})
    assert status["phase"] == "complete", status
    # The rebuilt or downloaded release is the release, byte for byte.
    assert (game.folder / GAME).read_bytes() == channel.games["2.1.0"]
    assert (game.folder / LAUNCHER).read_bytes() == channel.launcher
    deadline = time.monotonic() + 30
    log = game.folder / "channelgame-log.txt"
    while not (log.exists() and "confirmed 2.1.0" in log.read_text(encoding="utf-8")) and time.monotonic() < deadline:
        time.sleep(0.1)
    assert log.read_text(encoding="utf-8") == "confirmed 2.1.0\n"
    return outcome


def fetched(nginx: Nginx, channel: DeltaChannel, name: str):
    """The GET requests for `name` in the channel's folder, at either speed."""
    return [r for r in nginx.requests(f"{channel.folder.name}/{name}") if r[0] == "GET"]


def test_previous_release_updates_through_the_delta(wine, nginx, channel, tmp_path):
    game = game_at(wine, tmp_path, channel, "2.0.0")
    outcome = update_and_wait(game, channel)
    delta_size = channel.delta.stat().st_size
    assert outcome["route"] == "delta" and outcome["route_reason"] == "delta from 2.0.0", outcome
    assert outcome["bytes_received"] == delta_size
    assert outcome["progress_last"] == delta_size and outcome["progress_total"] == delta_size
    assert outcome["progress_monotonic"] and outcome["progress_totals_right"]
    # nginx served the delta once, whole, and never the archive.
    assert [(r[2], r[3]) for r in fetched(nginx, channel, channel.delta.name)] == [(200, delta_size)]
    assert fetched(nginx, channel, "tovellark-2.1.0.zip") == []
    # The launcher was handed the rebuilt archive, with its own hash.
    rebuilt = game.updates / (channel.delta.name + ".zip")
    assert outcome["path"].endswith("\\" + rebuilt.name)
    assert outcome["archive_sha256"] == hashlib.sha256(rebuilt.read_bytes()).hexdigest()
    assert not (game.updates / channel.delta.name).exists()


def test_cancelled_delta_resumes_on_the_delta(wine, nginx, tmp_path):
    # Most of the data changed: a delta of about 1.5 MB, some 1.5 s at nginx's slow rate.
    channel = make_channel(wine, nginx, tmp_path, changed_bytes=1_500_000)
    game = game_at(wine, tmp_path, channel, "2.0.0")
    size = channel.delta.stat().st_size
    cancelled = game.run("download", channel.slow_manifest_url, channel.key, "--cancel-after-ms", "600", expect_exit=1)
    assert cancelled["error"] == "download cancelled", cancelled
    part = game.updates / (channel.delta.name + ".part")
    kept = part.stat().st_size
    assert 0 < kept < size and cancelled["progress_last"] == kept
    assert channel.delta.read_bytes().startswith(part.read_bytes())

    resumed = game.run("download", channel.slow_manifest_url, channel.key, expect_exit=0)
    assert resumed["route"] == "delta" and resumed["resumed_from"] == kept, resumed
    assert resumed["bytes_received"] == size - kept and resumed["progress_last"] == size
    answers = fetched(nginx, channel, channel.delta.name)
    assert answers[-1][2:5] == (206, size - kept, f"bytes={kept}-")
    assert fetched(nginx, channel, "tovellark-2.1.0.zip") == []


def _older_game(wine, tmp_path, channel):
    return game_at(wine, tmp_path, channel, "1.0.0")


def _changed_game(wine, tmp_path, channel):
    game = game_at(wine, tmp_path, channel, "2.0.0")
    data = bytearray(channel.games["2.0.0"])
    data[len(data) // 2] ^= 0x55
    (game.folder / GAME).write_bytes(bytes(data))
    return game


def _damaged_delta(wine, tmp_path, channel):
    data = bytearray(channel.delta.read_bytes())
    data[len(data) - 100] ^= 0x01
    channel.delta.write_bytes(bytes(data))
    return game_at(wine, tmp_path, channel, "2.0.0")


@pytest.mark.parametrize("make_game, reason, delta_fetched", [
    (_older_game, "no delta applies to the game's executable and launcher", False),
    (_changed_game, "no delta applies to the game's executable and launcher", False),
    (_damaged_delta, "delta failed: downloaded delta ", True),
], ids=["two-versions-behind", "executable-changed-locally", "damaged-delta"])
def test_update_falls_back_to_the_archive_and_says_why(wine, nginx, channel, tmp_path, make_game, reason,
                                                       delta_fetched):
    game = make_game(wine, tmp_path, channel)
    outcome = update_and_wait(game, channel)
    assert outcome["route"] == "archive", outcome
    assert outcome["route_reason"].startswith(reason), outcome
    archive_size = channel.archive("2.1.0").stat().st_size
    delta_bytes = channel.delta.stat().st_size if delta_fetched else 0
    assert outcome["bytes_received"] == archive_size + delta_bytes
    # Progress runs over the delta and on over the archive, never backwards.
    assert outcome["progress_total"] == archive_size + delta_bytes and outcome["progress_monotonic"]
    assert outcome["progress_totals_right"]
    assert [r[2] for r in fetched(nginx, channel, "tovellark-2.1.0.zip")] == [200]
    assert len(fetched(nginx, channel, channel.delta.name)) == (1 if delta_fetched else 0)
    assert outcome["archive_sha256"] == hashlib.sha256(channel.archive("2.1.0").read_bytes()).hexdigest()
    if delta_fetched:
        assert "has SHA-256" in outcome["route_reason"] and "the download was deleted" in outcome["route_reason"]
    # Nothing of the delta is left in the update folder.
    assert not any(name.endswith((".delta", ".delta.part", ".delta.zip")) for name in game.leftovers())


def test_resumed_delta_found_damaged_falls_back_with_progress_running_on(wine, nginx, tmp_path):
    channel = make_channel(wine, nginx, tmp_path, changed_bytes=1_500_000)
    game = game_at(wine, tmp_path, channel, "2.0.0")
    cancelled = game.run("download", channel.slow_manifest_url, channel.key, "--cancel-after-ms", "600", expect_exit=1)
    assert cancelled["error"] == "download cancelled", cancelled
    kept = (game.updates / (channel.delta.name + ".part")).stat().st_size
    size = channel.delta.stat().st_size
    # The delta's tail is damaged on the server after the cancel, its time stamp kept: nginx's
    # validator is unchanged, so it answers the range with the damaged rest.
    stamp = channel.delta.stat()
    data = bytearray(channel.delta.read_bytes())
    data[-10] ^= 0x01
    channel.delta.write_bytes(bytes(data))
    os.utime(channel.delta, ns=(stamp.st_atime_ns, stamp.st_mtime_ns))

    resumed = game.run("download", channel.manifest_url, channel.key, expect_exit=0)
    assert resumed["route"] == "archive" and resumed["route_reason"].startswith("delta failed: downloaded delta "), resumed
    archive_size = channel.archive("2.1.0").stat().st_size
    # The delta's progress ended at its whole size (the kept bytes and the rest); the archive's goes on from there.
    assert resumed["progress_monotonic"] and resumed["progress_totals_right"], {k: v for k, v in resumed.items() if "progress" in k or "bytes" in k}
    assert resumed["progress_total"] == size + archive_size
    assert resumed["bytes_received"] == size - kept + archive_size
    assert fetched(nginx, channel, channel.delta.name)[-1][2:5] == (206, size - kept, f"bytes={kept}-")
    assert (game.updates / "tovellark-2.1.0.zip").read_bytes() == channel.archive("2.1.0").read_bytes()


# Rewritten deltas: the game's patch made against the previous executable's prediction.

def game_patch_kind(delta: bytes) -> int:
    """The kind of the delta's first entry, the game's: 1 a plain patch, 2 a rewritten one."""
    return delta[16 + 2 + len(GAME)]


def map_of_game_patch(delta: bytes) -> tuple:
    """Where the game's rewritten patch keeps its region map in the delta: (offset, length)."""
    at = 16
    for name in (GAME, LAUNCHER):
        at += 2 + len(name) + 1 + 8 + 32 + 8 + 32 + 8
    return at + 37, struct.unpack_from("<I", delta, at + 33)[0]


@pytest.fixture
def rewritten_channel(wine, nginx, tmp_path):
    return make_channel(wine, nginx, tmp_path, previous_program="ChannelGameShifted.exe")


def test_previous_release_updates_through_a_rewritten_delta(wine, nginx, rewritten_channel, tmp_path):
    channel = rewritten_channel
    assert game_patch_kind(channel.delta.read_bytes()) == 2, channel.packer_report
    assert f"{GAME}: rewritten patch " in channel.packer_report and "rewritten kept" in channel.packer_report
    game = game_at(wine, tmp_path, channel, "2.0.0")
    outcome = update_and_wait(game, channel)
    delta_size = channel.delta.stat().st_size
    assert outcome["route"] == "delta" and outcome["route_reason"] == "delta from 2.0.0", outcome
    assert outcome["bytes_received"] == delta_size
    # nginx served the delta once, whole, and never the archive.
    assert [(r[2], r[3]) for r in fetched(nginx, channel, channel.delta.name)] == [(200, delta_size)]
    assert fetched(nginx, channel, "tovellark-2.1.0.zip") == []


def _damaged_map(wine, tmp_path, channel):
    """One byte of the region map changed, and the manifest signed again over the changed delta:
    the delta arrives whole and as listed, and only the kit's own check of its prediction finds it."""
    data = bytearray(channel.delta.read_bytes())
    at, length = map_of_game_patch(bytes(data))
    data[at + length // 2] ^= 0x01
    channel.delta.write_bytes(bytes(data))
    manifest = json.loads(payload_of(channel.manifest.read_bytes()))
    (listed,) = manifest["deltas"]
    listed["size"], listed["sha256"] = len(data), hashlib.sha256(bytes(data)).hexdigest()
    channel.manifest.write_bytes(envelope(json.dumps(manifest).encode(), channel.key))
    return game_at(wine, tmp_path, channel, "2.0.0")


@pytest.mark.parametrize("make_game, reason, delta_fetched", [
    (_changed_game, "no delta applies to the game's executable and launcher", False),
    (_damaged_map, "delta failed: delta patch failed: the prediction of Tovellark.exe", True),
], ids=["executable-changed-locally", "damaged-map"])
def test_rewritten_delta_falls_back_to_the_archive(wine, nginx, rewritten_channel, tmp_path, make_game, reason,
                                                   delta_fetched):
    channel = rewritten_channel
    game = make_game(wine, tmp_path, channel)
    outcome = update_and_wait(game, channel)
    assert outcome["route"] == "archive" and outcome["route_reason"].startswith(reason), outcome
    assert len(fetched(nginx, channel, channel.delta.name)) == (1 if delta_fetched else 0)
    assert [r[2] for r in fetched(nginx, channel, "tovellark-2.1.0.zip")] == [200]
    assert outcome["archive_sha256"] == hashlib.sha256(channel.archive("2.1.0").read_bytes()).hexdigest()
    assert not any(name.endswith((".delta", ".delta.part", ".delta.zip")) for name in game.leftovers())
