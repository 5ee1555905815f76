"""The release channel end to end under Wine: a game built on the kit (ChannelGame.exe as
Tovellark.exe beside the real launcher) checks a channel served by a real nginx or by the tests'
fault-injecting server, downloads and installs. Releases are packed and signed, and release keys
delegated, by the Windows release_packer.exe; keys, and some signed files, come from the openssl
command line (signed_files.py)."""

import hashlib
import json
import shutil
import subprocess
import time
from pathlib import Path

import pytest

from channel_servers import FaultServer, Nginx
from conftest import GAME, LAUNCHER, PROCESS_TIMEOUT, WINE, running_from, win_path
from signed_files import Key, envelope, keys_payload, openssl_verifies, payload_of, with_payload

VERSION_MARK = b"CHANNELVER:"
GAME_ID = "tovellark"
CHANNEL_NAME = "stable"
# What the kit keeps about the channel in the update folder: what it trusted, and how it paces its
# checks (test_channel_pacing.py).
KEPT_STATE = ("channel-keys.json", "channel-state.json", "channel-manifest.json", "channel-validators.json",
              "check-schedule.txt", "downloaded-files.txt")
# The empty file of the lock that a check takes while it decides; it stays.
CHECK_LOCK = "channel.lock"
INSTALL_TIMEOUT = 120
# Large enough to take a few seconds at nginx's /slow/ rate, small enough to pack quickly.
ARCHIVE_BYTES = 3_000_000


class Channel:
    """A channel folder published by a web server: releases packed and signed by release_packer.exe."""

    def __init__(self, wine, folder: Path, base_url: str, scratch: Path):
        self.wine = wine
        self.folder = folder
        self.base_url = base_url
        self.scratch = scratch
        folder.mkdir(parents=True, exist_ok=True)

    @property
    def manifest_url(self) -> str:
        return f"{self.base_url}/latest.json"

    @property
    def manifest(self) -> Path:
        return self.folder / "latest.json"

    @property
    def keys_document(self) -> Path:
        return self.folder / "keys.json"

    @property
    def releases(self) -> Path:
        """The studio's record of what it released, kept away from the web server."""
        return self.scratch / "releases.txt"

    def packer(self, *args) -> bytes:
        """release_packer.exe under Wine; paths among the arguments are given as Path objects."""
        result = subprocess.run(
            [WINE, str(self.wine.build / "release_packer.exe"),
             *(win_path(a) if isinstance(a, Path) else str(a) for a in args)],
            env=self.wine.env, capture_output=True, timeout=PROCESS_TIMEOUT)
        assert result.returncode == 0, result.stderr.decode()
        return result.stdout

    def delegate(self, root: Key, *release_keys: Key, more=()):
        """The root's keys document, listing `release_keys`, published beside the manifest."""
        arguments = ["delegate", "--root-key", root.path, "--game", GAME_ID, "--out", self.keys_document, *more]
        for key in release_keys:
            arguments += ["--release-key", key.path]
        payload = self.packer(*arguments)
        assert payload == payload_of(self.keys_document.read_bytes())
        self.delegated = release_keys

    def publish(self, version: str, key: Key, archive_name="tovellark {}.zip", game_version=None, more=(),
                game_id=GAME_ID, channel_name=CHANNEL_NAME) -> Path:
        """Packs and signs `version` with `key`; the first time, the key's root delegates it."""
        if not getattr(self, "delegated", None):
            self.delegate(key.root, key)
        build = self.scratch / f"build-{version}"
        build.mkdir(parents=True, exist_ok=True)
        place_game(build / GAME, game_version or version, self.wine.build, padding=ARCHIVE_BYTES)
        shutil.copyfile(self.wine.build / LAUNCHER, build / LAUNCHER)
        archive = self.folder / archive_name.format(version)
        payload = self.packer("--game", build / GAME, "--launcher", build / LAUNCHER, "--version", version,
                              "--out", archive, "--manifest", self.manifest, "--key", key.path,
                              "--game-id", game_id, "--channel", channel_name, "--releases", self.releases, *more)
        assert payload == payload_of(self.manifest.read_bytes())
        return archive


def place_game(path: Path, version: str, build: Path, padding=0):
    """ChannelGame.exe at `path`, released as `version`; `padding` bytes of noise make it a
    realistic size (they do not compress)."""
    noise = hashlib.shake_256(version.encode()).digest(padding) if padding else b""
    path.write_bytes((build / "ChannelGame.exe").read_bytes() + noise + VERSION_MARK + version.encode())


class Game:
    """A game folder: the real launcher beside ChannelGame.exe as Tovellark.exe, and the folder
    where the game keeps its downloads."""

    def __init__(self, wine, folder: Path, version: str):
        self.wine = wine
        self.folder = folder
        self.updates = folder.parent / f"{folder.name} updates"
        folder.mkdir(parents=True)
        self.updates.mkdir()
        place_game(folder / GAME, version, wine.build)
        shutil.copyfile(wine.build / LAUNCHER, folder / LAUNCHER)

    def run(self, command, url, key: Key, *options, expect_exit=None):
        """Runs the game's `command`; it holds the root key of `key` (or `key` itself when it is a root)."""
        # Into a file, not a pipe: the launcher that "update" starts would keep a pipe open.
        output = self.folder.parent / "channelgame-output.json"
        root = key.root or key
        with open(output, "wb") as stdout:
            code = subprocess.run(
                [WINE, str(self.folder / GAME), command, url, root.public_text, win_path(self.updates), *options],
                env=self.wine.env, stdout=stdout, stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL,
                timeout=PROCESS_TIMEOUT, cwd=self.folder).returncode
        outcome = json.loads(output.read_bytes().decode("utf-8"))
        if expect_exit is not None:
            assert code == expect_exit, outcome
        return outcome

    def status(self):
        path = self.updates / "status-update.json"
        try:
            return json.loads(path.read_text(encoding="utf-8"))
        except (OSError, ValueError):
            return None

    def wait_for_phase(self, phases, timeout=INSTALL_TIMEOUT):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            status = self.status()
            if status and status["phase"] in phases:
                return status
            time.sleep(0.2)
        pytest.fail(f"no status in {phases} within {timeout} s; last: {self.status()}")

    def leftovers(self):
        """The files in the update folder besides the kept state of the channel."""
        return sorted(p.name for p in self.updates.iterdir() if p.name not in (*KEPT_STATE, CHECK_LOCK))

    def kept_state(self):
        return {name: (self.updates / name).read_bytes() for name in KEPT_STATE if (self.updates / name).exists()}


@pytest.fixture(scope="module")
def nginx(tmp_path_factory):
    root = tmp_path_factory.mktemp("www")
    # These tests swap signed files within a second; conditional checks have tests of their own.
    server = Nginx(root, tmp_path_factory.mktemp("nginx"), validators=False)
    server.start()
    yield server
    server.stop()


@pytest.fixture
def keys(tmp_path):
    """The release key and another key, both of one root; the channel delegates the first only."""
    root = Key(tmp_path / "root-key.pem")
    return Key(tmp_path / "release-key.pem", root), Key(tmp_path / "other-key.pem", root)


@pytest.fixture
def channel(wine, nginx, tmp_path):
    name = tmp_path.name
    return Channel(wine, nginx.root / name, f"{nginx.url}/{name}", tmp_path / "packing")


@pytest.fixture
def game(wine, tmp_path):
    return Game(wine, tmp_path / "Товелларк игра", "1.0")


def test_signed_release_is_found_downloaded_and_installed(wine, channel, game, keys):
    key, _ = keys
    archive = channel.publish("2.0", key)
    # The Windows packer's signatures are the standard ones.
    assert openssl_verifies(channel.manifest, key, channel.scratch)
    assert openssl_verifies(channel.keys_document, key.root, channel.scratch)
    new_game = (Path(channel.scratch) / "build-2.0" / GAME).read_bytes()

    outcome = game.run("update", channel.manifest_url, key, expect_exit=0)
    assert outcome["offered"] and outcome["release"] == "2.0"
    assert outcome["archive_url"] == f"{channel.base_url}/tovellark%202.0.zip"
    assert outcome["bytes_received"] == archive.stat().st_size
    assert outcome["progress_last"] == archive.stat().st_size
    assert outcome["progress_monotonic"] and outcome["progress_totals_right"]
    assert Path(game.updates / "tovellark 2.0.zip").read_bytes() == archive.read_bytes()

    status = game.wait_for_phase({"complete", "error"})
    assert status["phase"] == "complete", status
    assert (game.folder / GAME).read_bytes() == new_game
    deadline = time.monotonic() + 30
    while "confirmed 2.0" not in _read(game.folder / "channelgame-log.txt") and time.monotonic() < deadline:
        time.sleep(0.1)
    assert _read(game.folder / "channelgame-log.txt") == "confirmed 2.0\n"


def _read(path: Path) -> str:
    return path.read_text(encoding="utf-8") if path.exists() else ""


def _manifest_payload(version="1.2.3", archive_bytes=b"PK not really a zip", **binding):
    fields = {"game": GAME_ID, "channel": CHANNEL_NAME, "sequence": 5, "expires": "2099-01-01T00:00:00Z", **binding}
    return json.dumps({**fields, "version": version, "archive": "t.zip", "archive_size": len(archive_bytes),
                       "sha256": hashlib.sha256(archive_bytes).hexdigest(), "executable_sha256": "0" * 64}).encode()


def test_files_signed_by_the_openssl_command_line_are_accepted(wine, channel, game, keys):
    key, _ = keys
    (channel.folder / "t.zip").write_bytes(b"PK not really a zip")
    channel.keys_document.write_bytes(envelope(keys_payload(GAME_ID, 1, "2099-01-01T00:00:00Z", key), key.root))
    channel.manifest.write_bytes(envelope(_manifest_payload(), key))
    outcome = game.run("check", channel.manifest_url, key, expect_exit=0)
    assert outcome == {"version": "1.0", "offered": True, "release": "1.2.3",
                       "archive_url": f"{channel.base_url}/t.zip"}


def _tamper_version(channel, key, other):
    signed = channel.manifest.read_bytes()
    channel.manifest.write_bytes(with_payload(signed, payload_of(signed).replace(b'"version": "2.0"', b'"version": "2.1"')))


def _sign_with_other_key(channel, key, other):
    channel.manifest.write_bytes(envelope(payload_of(channel.manifest.read_bytes()), other))


def _remove_keys_document(channel, key, other):
    channel.keys_document.unlink()


def _garble_signature(channel, key, other):
    document = json.loads(channel.manifest.read_bytes())
    document["signatures"][0]["signature"] = "bm90IGEgc2lnbmF0dXJl"
    channel.manifest.write_bytes(json.dumps(document).encode())


def _swap_archive_same_size(channel, key, other):
    archive = channel.folder / "tovellark 2.0.zip"
    data = bytearray(archive.read_bytes())
    data[len(data) // 2] ^= 0xFF
    archive.write_bytes(bytes(data))


def _swap_archive_other_size(channel, key, other):
    archive = channel.folder / "tovellark 2.0.zip"
    archive.write_bytes(archive.read_bytes() + b"x")


REFUSALS = [
    ("changed manifest", _tamper_version,
     "refused: the signature by release key {key_id} does not match: the signed bytes were changed after signing",
     "untrusted"),
    ("signed by another key", _sign_with_other_key,
     "refused: it is signed by no release key that the keys document lists (it names the key {other_id})",
     "untrusted"),
    ("no keys document", _remove_keys_document, "download {keys}: the server answered HTTP 404 Not Found",
     "httpStatus"),
    ("malformed signature", _garble_signature,
     "refused: the signature by release key {key_id} does not match: signature is not a DER ECDSA P-256 signature",
     "untrusted"),
    ("archive with other bytes", _swap_archive_same_size, "has SHA-256 {actual}, the manifest says {expected}; the download was deleted",
     "corrupt"),
    ("archive of another size", _swap_archive_other_size,
     "the server's archive has {size_plus_one} bytes, the manifest says {size}; the download was deleted",
     "corrupt"),
]


@pytest.mark.parametrize("what,tamper,message,kind", REFUSALS, ids=[r[0] for r in REFUSALS])
def test_refused_with_its_own_text_before_anything_is_installed(wine, channel, game, keys, what, tamper, message, kind):
    key, other = keys
    archive = channel.publish("2.0", key)
    expected_sha = hashlib.sha256(archive.read_bytes()).hexdigest()
    size = archive.stat().st_size
    tamper(channel, key, other)
    game_before = (game.folder / GAME).read_bytes()

    outcome = game.run("update", channel.manifest_url, key, expect_exit=1)
    expected = message.format(keys=f"{channel.base_url}/keys.json", key_id=key.key_id, other_id=other.key_id,
                              expected=expected_sha, size=size,
                              size_plus_one=size + 1, actual=hashlib.sha256(archive.read_bytes()).hexdigest())
    assert expected in outcome["error"], outcome
    assert outcome["error_kind"] == kind, outcome
    assert (game.folder / GAME).read_bytes() == game_before
    assert game.leftovers() == [], "a refused release leaves nothing in the update folder"


def _accepted_once(channel, game, key, *more):
    """Release 2.0 published and checked once, so that the game keeps the keys document and the sequence."""
    channel.publish("2.0", key, more=more)
    assert game.run("check", channel.manifest_url, key, expect_exit=0)["release"] == "2.0"


def _unknown_key(channel, game, key, other):
    channel.publish("2.0", key)
    channel.manifest.write_bytes(envelope(payload_of(channel.manifest.read_bytes()), other))
    return "manifest {url} refused: it is signed by no release key that the keys document lists (it names the key " \
        + other.key_id + ")"


def _older_keys_document(channel, game, key, other):
    channel.delegate(key.root, key, more=["--version", "5"])
    _accepted_once(channel, game, key)
    channel.delegate(key.root, key, more=["--version", "4"])
    return "keys document {keys} refused: its version 4 is older than version 5, which this game accepted before"


def _expired_keys_document(channel, game, key, other):
    channel.publish("2.0", key)
    channel.keys_document.write_bytes(envelope(keys_payload(GAME_ID, 7, "2020-01-01T00:00:00Z", key), key.root))
    return "keys document {keys} refused: it expired at 2020-01-01T00:00:00Z; this computer's clock says 20"


def _replayed_manifest(channel, game, key, other):
    channel.publish("2.0", key, more=["--sequence", "100"])
    older = channel.manifest.read_bytes()
    channel.packer("refresh", "--manifest", channel.manifest, "--key", key.path, "--releases", channel.releases,
                   "--sequence", "200")
    assert game.run("check", channel.manifest_url, key, expect_exit=0)["release"] == "2.0"
    channel.manifest.write_bytes(older)
    return "manifest {url} refused: its sequence 100 is lower than 200, which this game accepted before: " \
        "an older manifest was served again"


def _conflicting_manifest(channel, game, key, other):
    _accepted_once(channel, game, key, "--sequence", "300")
    channel.publish("2.1", key, more=["--sequence", "300"])
    return "manifest {url} refused: its sequence 300 was accepted before with other contents: two manifests conflict"


def _expired_manifest(channel, game, key, other):
    channel.publish("2.0", key)
    payload = payload_of(channel.manifest.read_bytes())
    expires = json.loads(payload)["expires"].encode()
    channel.manifest.write_bytes(envelope(payload.replace(expires, b"2020-01-01T00:00:00Z"), key))
    return "manifest {url} refused: it expired at 2020-01-01T00:00:00Z; this computer's clock says 20"


def _other_game(channel, game, key, other):
    channel.publish("2.0", key, game_id="othergame")
    return 'manifest {url} refused: it is for the game "othergame", not "tovellark"'


def _other_channel(channel, game, key, other):
    channel.publish("2.0", key, channel_name="beta")
    return 'manifest {url} refused: it is for the channel "beta", not "stable"'


ATTACKS = [_unknown_key, _older_keys_document, _expired_keys_document, _replayed_manifest, _conflicting_manifest,
           _expired_manifest, _other_game, _other_channel]


@pytest.mark.parametrize("attack", ATTACKS, ids=[a.__name__.strip("_") for a in ATTACKS])
def test_each_attack_is_refused_with_its_text_and_nothing_past_the_manifest_is_fetched(
        wine, nginx, channel, game, keys, attack):
    key, other = keys
    message = attack(channel, game, key, other)
    game_before, kept_before = (game.folder / GAME).read_bytes(), game.kept_state()
    logged_before = len(nginx.requests())

    outcome = game.run("update", channel.manifest_url, key, expect_exit=1)
    assert outcome["error"].startswith(message.format(url=channel.manifest_url, keys=f"{channel.base_url}/keys.json")), \
        outcome
    assert (game.folder / GAME).read_bytes() == game_before
    assert game.kept_state() == kept_before, "a refusal leaves the kept state as it was"
    assert game.leftovers() == []
    fetched = sorted(uri for _, uri, *_ in nginx.requests()[logged_before:])
    assert fetched == [f"/{channel.folder.name}/keys.json", f"/{channel.folder.name}/latest.json"]


def test_a_new_keys_document_rotates_the_release_key(wine, nginx, channel, game, keys, tmp_path):
    old, _ = keys
    new = Key(tmp_path / "new-release-key.pem", old.root)
    channel.publish("2.0", old)
    assert game.run("check", channel.manifest_url, old, expect_exit=0)["release"] == "2.0"

    # The root lists the new key alone; the new key's release is installed.
    channel.delegate(old.root, new)
    channel.publish("2.1", new)
    outcome = game.run("update", channel.manifest_url, new, expect_exit=0)
    assert outcome["release"] == "2.1", outcome
    assert game.wait_for_phase({"complete", "error"})["phase"] == "complete"
    deadline = time.monotonic() + 30
    while "confirmed 2.1" not in _read(game.folder / "channelgame-log.txt") and time.monotonic() < deadline:
        time.sleep(0.1)
    assert _read(game.folder / "channelgame-log.txt") == "confirmed 2.1\n"

    # A newer release signed by the old key is refused; its archive is never asked for.
    channel.publish("2.2", old)
    outcome = game.run("update", channel.manifest_url, old, expect_exit=1)
    assert outcome["error"] == (f"manifest {channel.manifest_url} refused: it is signed by no release key that the "
                                f"keys document lists (it names the key {old.key_id})")
    assert not nginx.requests(f"/{channel.folder.name}/tovellark%202.2.zip")


@pytest.mark.parametrize("running", ["2.0", "2.0.0", "2.1", "10.0"])
def test_an_older_or_equal_version_is_not_offered(wine, channel, tmp_path, keys, running):
    key, _ = keys
    channel.publish("2.0", key)
    game = Game(wine, tmp_path / "game", running)
    assert game.run("check", channel.manifest_url, key, expect_exit=0) == {"version": running, "offered": False}


def test_a_download_cut_in_the_middle_continues_where_it_stopped(wine, tmp_path, game, keys):
    key, _ = keys
    server = FaultServer(tmp_path / "fault-root")
    channel = Channel(wine, server.root, server.url, tmp_path / "packing")
    server.start()
    try:
        archive = channel.publish("2.0", key, archive_name="r{}.zip")
        size = archive.stat().st_size
        server.cut_path = "/r2.0.zip"
        server.cuts = [1_000_000, 700_000]  # two answers cut short, the third whole
        outcome = game.run("download", channel.manifest_url, key, "--pause-ms", "100", expect_exit=0)
        answers = server.requests_for("/r2.0.zip")
    finally:
        server.stop()
    assert [(a["range"], a["status"], a["sent"]) for a in answers] == [
        (None, 200, 1_000_000), ("bytes=1000000-", 206, 700_000), ("bytes=1700000-", 206, size - 1_700_000)]
    # Not a byte crossed the wire twice.
    assert sum(a["sent"] for a in answers) == size
    assert outcome["bytes_received"] == size and outcome["resumed_from"] == 0
    assert (game.updates / "r2.0.zip").read_bytes() == archive.read_bytes()
    assert game.leftovers() == ["r2.0.zip"]


def test_a_server_that_ignores_the_range_makes_it_start_over(wine, tmp_path, game, keys):
    key, _ = keys
    server = FaultServer(tmp_path / "fault-root")
    channel = Channel(wine, server.root, server.url, tmp_path / "packing")
    server.start()
    try:
        archive = channel.publish("2.0", key, archive_name="r{}.zip")
        size = archive.stat().st_size
        server.cut_path = "/r2.0.zip"
        server.cuts = [1_000_000]
        server.ignore_range = True
        outcome = game.run("download", channel.manifest_url, key, "--pause-ms", "100", expect_exit=0)
        answers = server.requests_for("/r2.0.zip")
    finally:
        server.stop()
    assert [(a["range"], a["status"]) for a in answers] == [(None, 200), ("bytes=1000000-", 200)]
    assert outcome["bytes_received"] == 1_000_000 + size
    assert (game.updates / "r2.0.zip").read_bytes() == archive.read_bytes()


PARTIAL_FROM_THE_MIDDLE = 1000


@pytest.mark.parametrize("what, fault, answers, error", [
    # A proxy or server that answers a plain GET with 206 and the range of the whole file.
    ("206 for the whole archive", {"partial_from": 0}, [(None, 206)], None),
    # Reset after the first bytes of the status line, before any header: tried again.
    ("resets before the head", {"resets": 2}, [(None, 0), (None, 0), (None, 200)], None),
    ("206 from the middle to a plain GET", {"partial_from": PARTIAL_FROM_THE_MIDDLE}, [(None, 206)],
     "the server answered a request for the whole archive with a part of it (bytes {}-{}/{})"),
])
def test_odd_answers_to_the_first_request(wine, tmp_path, game, keys, what, fault, answers, error):
    key, _ = keys
    server = FaultServer(tmp_path / "fault-root")
    channel = Channel(wine, server.root, server.url, tmp_path / "packing")
    server.start()
    try:
        archive = channel.publish("2.0", key, archive_name="r{}.zip")
        size = archive.stat().st_size
        server.cut_path = "/r2.0.zip"
        for name, value in fault.items():
            setattr(server, name, value)
        outcome = game.run("download", channel.manifest_url, key, "--pause-ms", "100")
        seen = server.requests_for("/r2.0.zip")
    finally:
        server.stop()
    assert [(a["range"], a["status"]) for a in seen] == answers, (what, outcome)
    if error is None:
        assert outcome.get("error") is None, outcome
        assert outcome["bytes_received"] == size
        assert (game.updates / "r2.0.zip").read_bytes() == archive.read_bytes()
        assert game.leftovers() == ["r2.0.zip"]
    else:
        expected = error.format(PARTIAL_FROM_THE_MIDDLE, size - 1, size)
        assert outcome["error"] == f"download {server.url}/r2.0.zip: {expected}", what
        assert game.leftovers() == [], what


@pytest.mark.parametrize("what, part, validator, answers", [
    # Every byte arrived before the game ended: checked, not asked for again.
    ("whole and right", "whole", None, []),
    # As long as the archive but other bytes: fetched anew from the start, not refused with 416.
    ("whole and wrong", "wrong", None, [(200, "", "")]),
    # A validator file with a line end in it is not sent: no header of its own reaches the server.
    ("validator with a line end", "start", '"5f0-12"\r\nX-Injected: 1', [(206, "bytes=9000-", "")]),
])
def test_a_part_left_by_an_earlier_call(wine, nginx, channel, game, keys, what, part, validator, answers):
    key, _ = keys
    archive = channel.publish("2.0", key)
    data = archive.read_bytes()
    kept = {"whole": data, "wrong": bytes(len(data)), "start": data[:9000]}[part]
    (game.updates / "tovellark 2.0.zip.part").write_bytes(kept)
    if validator is not None:
        (game.updates / "tovellark 2.0.zip.part.validator").write_bytes(validator.encode())
    outcome = game.run("download", channel.manifest_url, key, expect_exit=0)
    seen = nginx.requests(f"/{channel.folder.name}/tovellark%202.0.zip")
    assert [(a[2], a[4], a[5]) for a in seen] == answers, what
    assert (game.updates / "tovellark 2.0.zip").read_bytes() == data
    assert game.leftovers() == ["tovellark 2.0.zip"]
    assert outcome["bytes_received"] == sum(a[3] for a in seen)


def test_a_part_of_a_file_that_changed_on_the_server_is_fetched_anew(wine, nginx, channel, game, keys):
    key, _ = keys
    archive = channel.publish("2.0", key)
    # Left by an earlier download of another file at the same URL.
    (game.updates / "tovellark 2.0.zip.part").write_bytes(b"old bytes" * 1000)
    (game.updates / "tovellark 2.0.zip.part.validator").write_text('"5f000000-1234"')
    outcome = game.run("download", channel.manifest_url, key, expect_exit=0)
    assert outcome["resumed_from"] == 9000 and outcome["bytes_received"] == archive.stat().st_size
    answers = nginx.requests(f"/{channel.folder.name}/tovellark%202.0.zip")
    assert [(a[2], a[4], a[5]) for a in answers] == [(200, "bytes=9000-", '"5f000000-1234"')]
    assert game.leftovers() == ["tovellark 2.0.zip"]


def test_cancelled_download_stops_promptly_and_resumes_later(wine, nginx, channel, game, keys):
    key, _ = keys
    archive = channel.publish("2.0", key)
    size = archive.stat().st_size
    slow_url = f"{nginx.url}/slow/{channel.folder.name}/latest.json"

    cancelled = game.run("download", slow_url, key, "--cancel-after-ms", "800", expect_exit=1)
    assert cancelled["error"] == "download cancelled" and cancelled["error_kind"] == "cancelled", cancelled
    # At nginx's rate of 1 MiB/s the whole archive takes about 3 s.
    assert cancelled["elapsed_ms"] < 1800, cancelled
    part = game.updates / "tovellark 2.0.zip.part"
    kept = part.stat().st_size
    assert 0 < kept < size and cancelled["progress_last"] == kept
    assert archive.read_bytes().startswith(part.read_bytes())

    resumed = game.run("download", slow_url, key, expect_exit=0)
    assert resumed["resumed_from"] == kept and resumed["bytes_received"] == size - kept
    answers = nginx.requests(f"/slow/{channel.folder.name}/tovellark%202.0.zip")
    assert answers[-1][2:5] == (206, size - kept, f"bytes={kept}-")
    assert (game.updates / "tovellark 2.0.zip").read_bytes() == archive.read_bytes()


def test_the_archive_lies_beside_the_manifest_the_redirect_led_to(wine, nginx, channel, game, keys):
    key, _ = keys
    archive = channel.publish("2.0", key)
    moved = f"{nginx.url}/moved/{channel.folder.name}/latest.json"
    outcome = game.run("download", moved, key, expect_exit=0)
    assert (game.updates / "tovellark 2.0.zip").read_bytes() == archive.read_bytes(), outcome
    assert [a[2] for a in nginx.requests(f"/{channel.folder.name}/tovellark%202.0.zip")] == [200]
    assert not nginx.requests(f"/moved/{channel.folder.name}/tovellark")


@pytest.mark.parametrize("option, error, kind", [
    ("--check-cancel-after-ms", "update check cancelled", "cancelled"),
    ("--check-time-limit-ms", "update check of {url} did not finish within 1500 ms", "timedOut"),
])
def test_a_check_of_a_stalled_server_ends_when_cancelled_or_out_of_time(wine, tmp_path, game, keys, option, error,
                                                                        kind):
    key, _ = keys
    server = FaultServer(tmp_path / "fault-root")
    channel = Channel(wine, server.root, server.url, tmp_path / "packing")
    server.start()
    try:
        channel.publish("2.0", key)
        server.stalled = {"/keys.json"}
        outcome = game.run("check", channel.manifest_url, key, option, "1500", expect_exit=1)
    finally:
        server.stop()
    assert outcome["error"] == error.format(url=channel.manifest_url)
    assert outcome["error_kind"] == kind, outcome
    # Far below WinHTTP's own receive timeout of 30 s.
    assert 1500 <= outcome["check_ms"] < 5000, outcome
    assert game.leftovers() == []


def test_unreachable_server_and_missing_files_have_clear_errors(wine, nginx, channel, game, keys):
    key, _ = keys
    missing = f"{channel.base_url}/none.json"
    outcome = game.run("check", missing, key, expect_exit=1)
    assert outcome["error"] == f"download {missing}: the server answered HTTP 404 Not Found"
    assert (outcome["error_kind"], outcome["http_status"]) == ("httpStatus", 404), outcome

    archive = channel.publish("2.0", key)
    archive.unlink()
    outcome = game.run("download", channel.manifest_url, key, expect_exit=1)
    assert outcome["error"] == (f"download {channel.base_url}/tovellark%202.0.zip: "
                                "the server answered HTTP 404 Not Found")
    assert (outcome["error_kind"], outcome["http_status"]) == ("httpStatus", 404), outcome

    # (A failure to connect puts the game's next check off, so it comes last.)
    nobody = f"http://127.0.0.1:{_closed_port()}/latest.json"
    outcome = game.run("check", nobody, key, expect_exit=1)
    assert outcome["error"] == f"download {nobody}: cannot connect to the server (WinHTTP error 12029)"
    assert (outcome["error_kind"], outcome["http_status"]) == ("network", 0), outcome
    assert game.leftovers() == []


def test_an_untrusted_certificate_is_refused(wine, nginx, channel, game, keys):
    key, _ = keys
    channel.publish("2.0", key)
    url = f"{nginx.tls_url}/{channel.folder.name}/latest.json"
    outcome = game.run("check", url, key, expect_exit=1)
    # Windows reports the refused certificate as 12175 (or a more precise code), Wine as 12157.
    assert outcome["error"] in (
        f"download {url}: the server's certificate or its secure connection is not trusted (WinHTTP error 12175)",
        f"download {url}: the server's certificate is not issued by a trusted authority (WinHTTP error 12045)",
        f"download {url}: no secure connection: the server's certificate is not trusted, or its TLS is not one "
        "the system accepts (WinHTTP error 12157)"), outcome
    assert outcome["error_kind"] == "untrusted", outcome
    assert not nginx.requests(f"/{channel.folder.name}/latest.json"), "nothing was fetched over plain http"


def _closed_port():
    from channel_servers import free_port
    return free_port()


def test_a_version_whose_install_failed_is_not_offered_again_a_newer_one_is(wine, channel, tmp_path, keys):
    key, _ = keys
    game = Game(wine, tmp_path / "game", "2.0")
    channel.publish("3.0", key, game_version="3.0 fails")
    assert game.run("update", channel.manifest_url, key, expect_exit=0)["release"] == "3.0"
    # The new version ends before confirming: the launcher puts 2.0 back and says so.
    dialog = wine.read_dialog()
    assert dialog["text"].endswith("previous game restored: exit status 3"), dialog
    assert game.wait_for_phase({"error", "complete"})["phase"] == "error"

    assert game.run("check", channel.manifest_url, key, expect_exit=0) == {"version": "2.0", "offered": False}
    assert (game.updates / "failed-release.txt").read_text() == "3.0"
    channel.publish("3.0.1", key)
    outcome = game.run("check", channel.manifest_url, key, expect_exit=0)
    assert outcome["offered"] and outcome["release"] == "3.0.1"


def test_a_version_rolled_back_by_the_player_is_not_offered_again(wine, channel, tmp_path, keys):
    key, _ = keys
    game = Game(wine, tmp_path / "game", "2.0")
    channel.publish("3.0", key)
    assert game.run("update", channel.manifest_url, key, expect_exit=0)["release"] == "3.0"
    assert game.wait_for_phase({"error", "complete"})["phase"] == "complete"
    deadline = time.monotonic() + 30
    while running_from(game.folder) and time.monotonic() < deadline:
        time.sleep(0.1)
    assert "confirmed 3.0" in _read(game.folder / "channelgame-log.txt")
    # The player finds 3.0 misbehaving and puts 2.0 back, as the README advises.
    assert wine.run(game.folder / LAUNCHER, "--rollback", cwd=game.folder) == 0
    assert b"CHANNELVER:2.0" in (game.folder / GAME).read_bytes()

    assert game.run("check", channel.manifest_url, key, expect_exit=0) == {"version": "2.0", "offered": False}
    assert (game.updates / "failed-release.txt").read_text() == "3.0"
    channel.publish("3.0.1", key)
    assert game.run("check", channel.manifest_url, key, expect_exit=0)["release"] == "3.0.1"
