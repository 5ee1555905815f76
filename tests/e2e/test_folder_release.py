"""A whole-folder release end to end under Wine against nginx: an engine-like game folder (the C
sample game as Tovellark.exe, gamekit.dll, an engine DLL, a pak, a data folder, and a save the game
wrote) packed by the native release_packer into a chunk store, 1.0.0 installed from its first ZIP,
updated to 2.0.0 through chunks (and a patch of a pak's chunk changed in place) by the game itself and installed by the launcher's transaction, the
new version's start confirmed; then a damaged DLL and a deleted data file found by verify and
repaired through the same transaction. The save is never touched."""

import hashlib
import json
import shutil
import subprocess
import time
import zipfile
from pathlib import Path

import pytest

from channel_servers import Nginx
from conftest import GAME, LAUNCHER, PROCESS_TIMEOUT, REPO, WINE, win_path
from signed_files import Key

NATIVE_PACKER = REPO / "build" / "native-asan" / "release_packer"
INSTALL_TIMEOUT = 120
SAVE = "Saved/slot1.sav"


def noise(size, seed):
    return hashlib.shake_256(seed.encode()).digest(size)


@pytest.fixture(scope="module")
def nginx(tmp_path_factory):
    server = Nginx(tmp_path_factory.mktemp("www"), tmp_path_factory.mktemp("nginx"), validators=False)
    server.start()
    yield server
    server.stop()


def game_files(build: Path, version: str):
    exe = "CGame100.exe" if version == "1.0.0" else "CGame200.exe"
    core = noise(300_000, "core")
    # Content that compresses, as a pak's does, so that a chunk changed in place travels as a patch.
    pak = b"".join(b"entry %06d: " % i + noise(24, str(i % 97)) * 3 for i in range(12_000))[:1_000_000]
    files = {GAME: (build / exe).read_bytes(), LAUNCHER: (build / LAUNCHER).read_bytes(),
             "gamekit.dll": (build / "gamekit.dll").read_bytes(),
             "Engine/Binaries/Core.dll": core if version == "1.0.0" else core[:200_000] + noise(100_000, "core2"),
             "Content/Paks/main.pak": pak if version == "1.0.0" else pak[:500_000] + b"patched!" + pak[500_008:],
             "Content/Data/items.json": b'{"sword": 1}'}
    if version != "1.0.0":
        files["Content/Data/quests.json"] = b'{"quest": "new"}'
    return files


def write_tree(root: Path, files):
    for path, data in files.items():
        (root / path).parent.mkdir(parents=True, exist_ok=True)
        (root / path).write_bytes(data)


def pack(*args):
    result = subprocess.run([str(NATIVE_PACKER), *map(str, args)], capture_output=True, timeout=PROCESS_TIMEOUT)
    assert result.returncode == 0, result.stderr.decode()
    return result.stderr.decode()


class FolderChannel:
    def __init__(self, wine, nginx, tmp_path):
        self.www = nginx.root / tmp_path.name
        self.www.mkdir()
        self.url = f"{nginx.url}/{tmp_path.name}/latest.json"
        self.chunks_url = f"{nginx.url}/{tmp_path.name}/chunks/"
        self.root = Key(tmp_path / "root-key.pem")
        self.key = Key(tmp_path / "release-key.pem", self.root)
        self.sources = {}
        for version in ("1.0.0", "2.0.0"):
            source = tmp_path / f"game-{version}"
            write_tree(source, game_files(wine.build, version))
            (source / SAVE).parent.mkdir(parents=True)
            (source / SAVE).write_bytes(b"packed by mistake")  # the exclusion keeps it out
            self.sources[version] = source
        pack("delegate", "--root-key", self.root.path, "--game", "tovellark", "--out", self.www / "keys.json",
             "--release-key", self.key.path)
        pack("folder", "--folder", self.sources["1.0.0"], "--version", "1.0.0", "--out", self.www / "tovellark-1.0.0.zip",
             "--chunk-store", self.www / "chunks", "--exclude", "Saved")
        self.counted = pack("folder", "--folder", self.sources["2.0.0"], "--version", "2.0.0",
                            "--out", self.www / "tovellark-2.0.0.zip", "--chunk-store", self.www / "chunks",
                            "--exclude", "Saved", "--patch-from", self.www / "tovellark-1.0.0.index.json", "--manifest", self.www / "latest.json", "--key", self.key.path,
                            "--game-id", "tovellark", "--channel", "stable")


def installed_game(tmp_path, channel):
    game = tmp_path / "game"
    with zipfile.ZipFile(channel.www / "tovellark-1.0.0.zip") as first:
        first.extractall(game)
    (game / SAVE).parent.mkdir(parents=True)
    (game / SAVE).write_bytes(b"the player's own")
    updates = tmp_path / "updates"
    updates.mkdir()
    return game, updates


def run_game(wine, game, *args, expect_exit=0):
    output = game.parent / "game-output.txt"
    with open(output, "wb") as stdout:
        code = subprocess.run([WINE, str(game / GAME), *args], env=wine.env, stdout=stdout, stderr=subprocess.DEVNULL,
                              stdin=subprocess.DEVNULL, timeout=PROCESS_TIMEOUT, cwd=game).returncode
    lines = output.read_text(encoding="utf-8").splitlines()
    assert code == expect_exit, lines
    return lines[1:]


def wait_for_phase(updates, phases):
    deadline = time.monotonic() + INSTALL_TIMEOUT
    status = None
    while time.monotonic() < deadline:
        try:
            status = json.loads((updates / "status-update.json").read_text(encoding="utf-8"))
        except (OSError, ValueError):
            status = None
        if status and status["phase"] in phases:
            return status
        time.sleep(0.2)
    pytest.fail(f"no status in {phases} within {INSTALL_TIMEOUT} s; last: {status}")


def wait_for_log(game, text):
    log = game / "c-game-log.txt"
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline and not (log.exists() and text in log.read_text(encoding="utf-8")):
        time.sleep(0.1)
    assert log.exists() and text in log.read_text(encoding="utf-8")


def listed(game):
    return sorted(str(p.relative_to(game)) for p in game.rglob("*") if p.is_file() and p.name != "c-game-log.txt")


def test_update_through_chunks_then_verify_and_repair(wine, nginx, tmp_path):
    for name in ("CGame100.exe", "CGame200.exe", "gamekit.dll"):
        if not (wine.build / name).is_file():
            pytest.fail(f"{wine.build / name} is missing: build the windows preset first")
    if not NATIVE_PACKER.exists():
        pytest.fail(f"{NATIVE_PACKER} is missing: build the native-asan preset first")
    channel = FolderChannel(wine, nginx, tmp_path)
    game, updates = installed_game(tmp_path, channel)

    lines = run_game(wine, game, "update", channel.url, channel.root.public_text, win_path(updates))
    assert lines[0].startswith("offered 2.0.0 "), lines
    assert lines[-4].startswith("staged " + win_path(game / ".tovellark-staged-2.0.0")), lines
    # The game ended once the launcher had checked the staged files.
    assert lines[-3:] == ["preparing the update", "launcher ready", f"requested {win_path(updates)}\\status-update.json"], lines
    status = wait_for_phase(updates, {"complete", "error"})
    assert status["phase"] == "complete", status
    wait_for_log(game, "confirmed 2.0.0\n")
    new = game_files(wine.build, "2.0.0")
    for path, data in new.items():
        assert (game / path).read_bytes() == data, path
    assert (game / SAVE).read_bytes() == b"the player's own"
    assert (game / "tovellark-index.json").read_bytes() == (channel.www / "tovellark-2.0.0.index.json").read_bytes()
    # The pak's chunk changed in place came as a patch of the chunk it replaces.
    assert any(".from-" in uri and status == 200 for _, uri, status, *_ in nginx.requests(f"/{tmp_path.name}/chunks/"))
    # Only the chunks 1.0.0 lacked travelled: far less than the game.
    chunk_bytes = sum(sent for _, uri, status, sent, *_ in nginx.requests(f"/{tmp_path.name}/chunks/") if status == 200)
    assert 0 < chunk_bytes < 250_000 + len(new[GAME]), chunk_bytes

    # Verify and repair, through the same transaction, by the new version.
    wait_for_log(game, "confirmed 2.0.0\n")
    time.sleep(2.5)  # the confirmed game ends by itself
    dll = bytearray((game / "Engine/Binaries/Core.dll").read_bytes())
    dll[1234] ^= 0x5A
    (game / "Engine/Binaries/Core.dll").write_bytes(bytes(dll))
    (game / "Content/Data/items.json").unlink()
    (updates / "status-update.json").unlink()
    lines = run_game(wine, game, "verify", channel.chunks_url, win_path(updates))
    assert lines[:2] == ["missing Content/Data/items.json", "damaged Engine/Binaries/Core.dll"], lines
    assert lines[-1] == f"requested {win_path(updates)}\\status-update.json", lines
    status = wait_for_phase(updates, {"complete", "error"})
    assert status["phase"] == "complete", status
    for path, data in new.items():
        assert (game / path).read_bytes() == data, path
    assert (game / SAVE).read_bytes() == b"the player's own"
    assert not (game / ".tovellark-staged-2.0.0").exists()
