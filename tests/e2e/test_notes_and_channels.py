"""Release notes and channel switches end to end under Wine against nginx: a game built on the kit
(ChannelGame.exe as Tovellark.exe beside the real launcher) reads the notes of every release since
its own in the player's language, and a player who leaves the beta channel for stable is offered
stable's older release as a downgrade only when the game says the player asked, installs it through
a delta and confirms it. The channels are packed and signed by the native release_packer (it makes
the deltas), from build/native-asan of this checkout."""

import hashlib
import shutil
import time
from pathlib import Path

import pytest

from channel_servers import Nginx
from conftest import GAME, LAUNCHER
from signed_files import Key, payload_of
from test_release_channel import Game
from test_release_deltas import NATIVE_PACKER, packer, release_game

GAME_ID = "tovellark"
NOTES = {
    "2.1.0": {"ru": "## Реки\nЛодки плывут по рекам.", "en": "## Rivers\nBoats sail the rivers."},
    "2.2.0": {"ru": "## Мосты\nНад реками встали мосты.", "en": "## Bridges\nBridges over the rivers."},
}


@pytest.fixture(scope="module")
def nginx(tmp_path_factory):
    # These tests put older signed files back within a second; conditional checks have their own tests.
    server = Nginx(tmp_path_factory.mktemp("www"), tmp_path_factory.mktemp("nginx"), validators=False)
    server.start()
    yield server
    server.stop()


class Channels:
    """Stable (2.0.0, 2.1.0 and 2.2.0, each with notes from 2.1.0 on) and beta (2.3.0) in folders
    of their own, signed by one release key; stable's 2.2.0 lists a delta from beta's 2.3.0."""

    def __init__(self, wine, nginx: Nginx, tmp_path: Path):
        self.build = wine.build
        if not NATIVE_PACKER.exists():
            pytest.fail(f"{NATIVE_PACKER} is missing: cmake --preset native-asan && cmake --build --preset native-asan")
        self.key = Key(tmp_path / "release-key.pem", Key(tmp_path / "root-key.pem"))
        self.base = nginx.root / tmp_path.name
        self.url = f"{nginx.url}/{tmp_path.name}"
        self.scratch = tmp_path / "packing"
        self.games = {}
        self.launcher = (wine.build / LAUNCHER).read_bytes()
        self.stable_manifests = {}
        # One keys document for the game, copied into each channel's folder.
        for channel in ("stable", "beta"):
            (self.base / channel).mkdir(parents=True)
        packer("delegate", "--root-key", self.key.root.path, "--release-key", self.key.path, "--game", GAME_ID,
               "--out", self.base / "stable" / "keys.json")
        shutil.copyfile(self.base / "stable" / "keys.json", self.base / "beta" / "keys.json")
        self.publish("beta", "2.3.0")
        for version in ("2.0.0", "2.1.0", "2.2.0"):
            deltas = ["--delta-from", f"2.3.0={self.archive('beta', '2.3.0')}"] if version == "2.2.0" else []
            self.publish("stable", version, *deltas)
            self.stable_manifests[version] = self.manifest("stable").read_bytes()
        self.delta = self.base / "stable" / "tovellark-2.3.0-to-2.2.0.delta"
        assert self.delta.exists()

    def archive(self, channel: str, version: str) -> Path:
        return self.base / channel / f"tovellark-{version}.zip"

    def manifest(self, channel: str) -> Path:
        return self.base / channel / "latest.json"

    def manifest_url(self, channel: str) -> str:
        return f"{self.url}/{channel}/latest.json"

    def publish(self, channel: str, version: str, *more):
        build = self.scratch / version
        build.mkdir(parents=True)
        self.games[version] = release_game(version, self.build, 20_000)
        (build / GAME).write_bytes(self.games[version])
        (build / LAUNCHER).write_bytes(self.launcher)
        notes = []
        for language, text in NOTES.get(version, {}).items():
            (build / f"notes-{language}.md").write_text(text, encoding="utf-8")
            notes += ["--notes", f"{language}={build / f'notes-{language}.md'}"]
        packer("--game", build / GAME, "--launcher", build / LAUNCHER, "--version", version,
               "--out", self.archive(channel, version), "--manifest", self.manifest(channel), "--key", self.key.path,
               "--game-id", GAME_ID, "--channel", channel, *notes, *more)


@pytest.fixture(scope="module")
def channels(wine, nginx, tmp_path_factory):
    return Channels(wine, nginx, tmp_path_factory.mktemp("notes-and-channels"))


def game_at(wine, tmp_path, channels: Channels, version: str) -> Game:
    game = Game(wine, tmp_path / "Товелларк", version)
    (game.folder / GAME).write_bytes(channels.games[version])
    return game


def check(game: Game, channels: Channels, channel: str, *options, expect_exit=0):
    return game.run("check", channels.manifest_url(channel), channels.key, "--channel", channel, *options,
                    expect_exit=expect_exit)


@pytest.mark.parametrize("language, fallback, shown, first", [
    ("ru", "en", "2.2.0:ru 2.1.0:ru", NOTES["2.2.0"]["ru"]),
    ("de", "en", "2.2.0:en 2.1.0:en", NOTES["2.2.0"]["en"]),
], ids=["russian", "no-german-notes-falls-back-to-english"])
def test_a_player_reads_the_notes_of_every_release_since_their_own(wine, channels, tmp_path, language, fallback, shown,
                                                                   first):
    game = game_at(wine, tmp_path, channels, "2.0.0")
    outcome = check(game, channels, "stable", "--notes-language", language, "--notes-fallback", fallback)
    assert outcome["offered"] and outcome["release"] == "2.2.0" and "downgrade" not in outcome, outcome
    assert outcome["notes"] == shown, outcome
    assert outcome["notes_first_text"] == first


def test_notes_changed_on_the_server_are_refused_and_the_release_still_offered(wine, channels, tmp_path):
    notes = channels.base / "stable" / "tovellark-2.2.0.notes.json"
    kept = notes.read_bytes()
    assert hashlib.sha256(kept).hexdigest() in payload_of(channels.manifest("stable").read_bytes()).decode()
    try:
        notes.write_bytes(kept.replace("Мосты".encode(), "Замки".encode()))
        game = game_at(wine, tmp_path, channels, "2.0.0")
        outcome = check(game, channels, "stable", "--notes-language", "ru")
        assert outcome["offered"] and outcome["release"] == "2.2.0", outcome
        assert outcome["notes_error_kind"] == "corrupt" and "SHA-256 mismatch" in outcome["notes_error"], outcome
    finally:
        notes.write_bytes(kept)


def test_leaving_the_beta_offers_stable_as_a_downgrade_only_when_the_player_asked(wine, nginx, channels, tmp_path):
    game = game_at(wine, tmp_path, channels, "2.3.0")
    # On the beta channel nothing is newer; on stable, without the player's switch, nothing either.
    assert not check(game, channels, "beta")["offered"]
    assert not check(game, channels, "stable")["offered"]

    outcome = game.run("update", channels.manifest_url("stable"), channels.key, "--channel", "stable",
                       "--switched-channel", "1", "--notes-language", "ru", expect_exit=0)
    assert outcome["offered"] and outcome["release"] == "2.2.0" and outcome["downgrade"], outcome
    assert outcome["notes"] == "2.2.0:ru", outcome  # a downgrade shows where it goes
    assert outcome["route"] == "delta" and outcome["route_reason"] == "delta from 2.3.0", outcome
    assert outcome["bytes_received"] == channels.delta.stat().st_size
    status = game.wait_for_phase({"complete", "error"})
    assert status["phase"] == "complete" and status["version"] == "2.2.0", status
    assert (game.folder / GAME).read_bytes() == channels.games["2.2.0"]
    log = game.folder / "channelgame-log.txt"
    deadline = time.monotonic() + 30
    while not (log.exists() and "confirmed" in log.read_text(encoding="utf-8")) and time.monotonic() < deadline:
        time.sleep(0.1)
    assert log.read_text(encoding="utf-8") == "confirmed 2.2.0\n"

    # A server that answers the switched player with an older stable manifest is refused.
    current = channels.manifest("stable").read_bytes()
    try:
        channels.manifest("stable").write_bytes(channels.stable_manifests["2.1.0"])
        replayed = check(game, channels, "stable", "--switched-channel", "1", expect_exit=1)
        assert replayed["error_kind"] == "untrusted", replayed
    finally:
        channels.manifest("stable").write_bytes(current)
