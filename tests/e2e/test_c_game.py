"""The sample game in C (examples/c-game) end to end under Wine: built as C against gamekit.dll's
header alone, it runs as Tovellark.exe beside gamekit.dll and the real launcher, checks a channel
that nginx serves (packed and signed by release_packer.exe), downloads the offered release with
progress, and hands it to the launcher, which installs it; the new version confirms its start-up
through the DLL. A download cancelled from another thread and a manifest whose signature does not
hold end with their error codes."""

import hashlib
import json
import re
import shutil
import subprocess
import time
import zipfile
from pathlib import Path

import pytest

from channel_servers import Nginx
from conftest import GAME, LAUNCHER, PROCESS_TIMEOUT, REPO, WINE, win_path
from signed_files import Key, envelope, payload_of, with_payload

GAME_ID = "tovellark"
CHANNEL_NAME = "stable"
DLL = "gamekit.dll"
OLD_GAME, NEW_GAME = "CGame100.exe", "CGame200.exe"
NEW_VERSION = "2.0.0"
ARCHIVE_NAME = "c-game 2.0.0.zip"
# Noise after the new game's executable (Windows ignores bytes after a program's image), so that
# the download at nginx's /slow/ rate takes a few seconds and can be cancelled half-way.
PADDING_BYTES = 3_000_000
INSTALL_TIMEOUT = 120
CANCEL_AFTER_MS = 800


def error_codes():
    """GAMEKIT_ERROR_<NAME> = number, as gamekit_c.h defines them."""
    header = (REPO / "src" / "gamekit_c" / "include" / "gamekit_c.h").read_text()
    return {name.lower(): int(number) for name, number in re.findall(r"GAMEKIT_ERROR_(\w+) = (\d+)", header)}


CODES = error_codes()


@pytest.fixture(scope="module")
def nginx(tmp_path_factory):
    server = Nginx(tmp_path_factory.mktemp("www"), tmp_path_factory.mktemp("nginx"), validators=False)
    server.start()
    yield server
    server.stop()


class CChannel:
    """A channel folder served by nginx, with the C game's release 2.0.0 packed and signed."""

    def __init__(self, wine, nginx, tmp_path):
        self.wine = wine
        self.name = tmp_path.name
        self.folder = nginx.root / self.name
        self.folder.mkdir()
        self.url = f"{nginx.url}/{self.name}/latest.json"
        self.slow_url = f"{nginx.url}/slow/{self.name}/latest.json"
        self.scratch = tmp_path / "packing"
        self.scratch.mkdir()
        self.root = Key(tmp_path / "root-key.pem")
        self.key = Key(tmp_path / "release-key.pem", self.root)

    def packer(self, *args):
        result = subprocess.run([WINE, str(self.wine.build / "release_packer.exe"),
                                 *(win_path(a) if isinstance(a, Path) else str(a) for a in args)],
                                env=self.wine.env, capture_output=True, timeout=PROCESS_TIMEOUT)
        assert result.returncode == 0, result.stderr.decode()

    def publish_new_version(self, new_game=NEW_GAME, version=NEW_VERSION, notes=None) -> Path:
        """`notes`: language -> Markdown, given to the packer with --notes."""
        self.packer("delegate", "--root-key", self.root.path, "--game", GAME_ID,
                    "--out", self.folder / "keys.json", "--release-key", self.key.path)
        game = self.scratch / GAME
        noise = hashlib.shake_256(version.encode()).digest(PADDING_BYTES)  # does not compress
        game.write_bytes((self.wine.build / new_game).read_bytes() + noise)
        shutil.copyfile(self.wine.build / LAUNCHER, self.scratch / LAUNCHER)
        archive = self.folder / ARCHIVE_NAME.replace(NEW_VERSION, version)
        notes_options = []
        for language, text in (notes or {}).items():
            path = self.scratch / f"notes-{language}.md"
            path.write_text(text, encoding="utf-8")
            notes_options += ["--notes", f"{language}={win_path(path)}"]
        self.packer("--game", game, "--launcher", self.scratch / LAUNCHER, "--version", version,
                    "--out", archive, "--manifest", self.folder / "latest.json", "--key", self.key.path,
                    "--game-id", GAME_ID, "--channel", CHANNEL_NAME, *notes_options)
        return archive

    def replace_archive_without_launcher(self, archive: Path):
        """The release's archive holding the game alone, signed anew: the launcher refuses it before the swap."""
        with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED) as bare:
            bare.write(self.scratch / GAME, GAME)
        manifest = self.folder / "latest.json"
        payload = json.loads(payload_of(manifest.read_bytes()))
        payload["sha256"] = hashlib.sha256(archive.read_bytes()).hexdigest()
        payload["archive_size"] = archive.stat().st_size
        manifest.write_bytes(envelope(json.dumps(payload).encode(), self.key))


class CGameFolder:
    """The C game 1.0.0 as Tovellark.exe, with gamekit.dll and the launcher beside it."""

    def __init__(self, wine, folder: Path):
        self.wine = wine
        self.folder = folder
        self.updates = folder.parent / "обновления игры"
        folder.mkdir()
        self.updates.mkdir()
        shutil.copyfile(wine.build / OLD_GAME, folder / GAME)
        shutil.copyfile(wine.build / DLL, folder / DLL)
        shutil.copyfile(wine.build / LAUNCHER, folder / LAUNCHER)

    def run(self, *args, expect_exit):
        """Runs the game; returns the lines it printed."""
        # Into a file, not a pipe: the launcher that an update starts would keep a pipe open.
        output = self.folder.parent / "c-game-output.txt"
        with open(output, "wb") as stdout:
            code = subprocess.run([WINE, str(self.folder / GAME), *args], env=self.wine.env, stdout=stdout,
                                  stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL, timeout=PROCESS_TIMEOUT,
                                  cwd=self.folder).returncode
        lines = output.read_text(encoding="utf-8").splitlines()
        assert code == expect_exit, lines
        assert re.fullmatch(r"c_game 1\.0\.0 on gamekit \d+\.\d+\.\d+", lines[0]), lines
        return lines[1:]

    def last_install(self):
        """What the game now in the folder (either version) learns of the last install."""
        shown = subprocess.run([WINE, str(self.folder / GAME), "last-install", win_path(self.updates)],
                               env=self.wine.env, capture_output=True, timeout=PROCESS_TIMEOUT, cwd=self.folder)
        assert shown.returncode == 0, shown.stdout
        return shown.stdout.decode("utf-8").splitlines()[1]

    def update(self, url, channel, *options, expect_exit):
        return self.run("update", url, channel.root.public_text, win_path(self.updates), *options,
                        expect_exit=expect_exit)

    def wait_for_phase(self, phases):
        deadline = time.monotonic() + INSTALL_TIMEOUT
        status = None
        while time.monotonic() < deadline:
            try:
                status = json.loads((self.updates / "status-update.json").read_text(encoding="utf-8"))
            except (OSError, ValueError):
                status = None
            if status and status["phase"] in phases:
                return status
            time.sleep(0.2)
        pytest.fail(f"no status in {phases} within {INSTALL_TIMEOUT} s; last: {status}")


@pytest.fixture
def c_build(build_dir):
    for name in (OLD_GAME, NEW_GAME, DLL, "release_packer.exe"):
        if not (build_dir / name).is_file():
            pytest.fail(f"{build_dir / name} is missing: build the windows preset first")
    return build_dir


@pytest.fixture
def channel(wine, nginx, tmp_path, c_build):
    return CChannel(wine, nginx, tmp_path)


@pytest.fixture
def game(wine, tmp_path, c_build):
    # Cyrillic names: the paths cross the C interface as UTF-8 both ways.
    return CGameFolder(wine, tmp_path / "игра на C")


def failure(lines):
    """(code, code name, text) of the game's last line "error <code> <name>: <text>"."""
    found = re.fullmatch(r"error (\d+) ([a-z ]+): (.*)", lines[-1])
    assert found, lines
    return int(found.group(1)), found.group(2), found.group(3)


def test_update_is_offered_downloaded_with_progress_installed_and_confirmed(wine, channel, game):
    archive = channel.publish_new_version()
    size = archive.stat().st_size
    lines = game.update(channel.url, channel, expect_exit=0)

    assert lines[0] == f"offered {NEW_VERSION} {channel.url.rsplit('/', 1)[0]}/c-game%202.0.0.zip"
    progress = [tuple(map(int, re.fullmatch(r"progress (\d+) of (\d+)", line).groups()))
                for line in lines if line.startswith("progress ")]
    assert len(progress) >= 3 and progress[-1] == (size, size), progress
    assert [done for done, _ in progress] == sorted(done for done, _ in progress)
    assert "kit: downloading the archive of 2.0.0, not a delta: the manifest lists no delta" in lines, lines
    assert lines[-4].startswith(f"downloaded {win_path(game.updates)}\\{ARCHIVE_NAME} route=archive received={size} ")
    # The game ended once the launcher had checked and unpacked the release.
    assert lines[-3:] == ["preparing the update", "launcher ready",
                          f"requested {win_path(game.updates)}\\status-update.json"]
    assert (game.updates / ARCHIVE_NAME).read_bytes() == archive.read_bytes()

    status = game.wait_for_phase({"complete", "error"})
    assert status["phase"] == "complete", status
    assert (game.folder / GAME).read_bytes() == (channel.scratch / GAME).read_bytes()
    log = game.folder / "c-game-log.txt"
    deadline = time.monotonic() + 30
    while not log.exists() and time.monotonic() < deadline:
        time.sleep(0.1)
    assert log.read_text(encoding="utf-8") == f"confirmed {NEW_VERSION}\n"

    # The launcher's report, read through the DLL by the new version.
    shown = subprocess.run([WINE, str(game.folder / GAME), "status", win_path(game.updates), ARCHIVE_NAME],
                           env=wine.env, capture_output=True, timeout=PROCESS_TIMEOUT, cwd=game.folder)
    assert shown.returncode == 0
    assert shown.stdout.decode("utf-8").splitlines()[1].startswith(f"status complete {NEW_VERSION}: ")
    assert game.last_install().startswith(f"last install complete {NEW_VERSION} put_back=0: ")


@pytest.mark.parametrize("failure", ["before the swap", "new version does not start up"])
def test_the_last_install_after_a_failure_tells_whether_the_old_version_was_put_back(wine, channel, game, failure):
    assert game.last_install() == "last install: none"
    if failure == "before the swap":
        channel.replace_archive_without_launcher(channel.publish_new_version())
    else:
        channel.publish_new_version(new_game="ArgsEcho.exe")  # ends at once, confirming nothing
    before_swap = failure == "before the swap"
    # Refused before "ready", the release's failure reaches the game that handed it over, which runs
    # on; a new version that does not start up is found only after the game has ended.
    lines = game.update(channel.url, channel, expect_exit=1 if before_swap else 0)
    wine.read_dialog(timeout_ms=INSTALL_TIMEOUT * 1000)  # the failed install's dialog waits for the player
    status = game.wait_for_phase({"complete", "error"})
    assert status["phase"] == "error", status
    if before_swap:
        assert lines[-1].startswith("error ") and lines[-1].endswith(status["message"]), lines
    else:
        assert lines[-1] == f"requested {win_path(game.updates)}\\status-update.json"

    assert (game.folder / GAME).read_bytes() == (wine.build / OLD_GAME).read_bytes()
    put_back = 0 if failure == "before the swap" else 1
    assert game.last_install() == f"last install error {NEW_VERSION} put_back={put_back}: {status['message']}"


def test_a_download_cancelled_from_another_thread_ends_with_its_code_and_keeps_its_part(wine, channel, game):
    archive = channel.publish_new_version()
    lines = game.update(channel.slow_url, channel, "--cancel-after-ms", str(CANCEL_AFTER_MS), expect_exit=1)
    code, name, text = failure(lines)
    assert (code, name) == (CODES["cancelled"], "cancelled"), lines
    assert text == "download cancelled"
    part = game.updates / (ARCHIVE_NAME + ".part")
    assert 0 < part.stat().st_size < archive.stat().st_size
    assert archive.read_bytes().startswith(part.read_bytes())
    assert not (game.updates / ARCHIVE_NAME).exists()
    assert not (game.updates / "status-update.json").exists()


def test_a_manifest_changed_after_signing_is_refused_with_its_code(wine, channel, game):
    channel.publish_new_version()
    manifest = channel.folder / "latest.json"
    signed = manifest.read_bytes()
    manifest.write_bytes(with_payload(signed, payload_of(signed).replace(b'"2.0.0"', b'"2.0.1"')))
    lines = game.update(channel.url, channel, expect_exit=1)
    code, name, text = failure(lines)
    assert (code, name) == (CODES["untrusted"], "untrusted"), lines
    assert text
    assert len(lines) == 1, "nothing was offered or downloaded"
    assert [p.name for p in game.updates.iterdir() if p.name.endswith((".zip", ".part"))] == []


def test_an_offer_shows_its_notes_and_an_older_channel_is_a_downgrade_only_on_the_players_switch(wine, channel, game):
    # The channel's newest release is older than the game (the player left a channel that was ahead).
    channel.publish_new_version(version="0.9.0", notes={"ru": "Стабильная ветка.\nВторая строка.", "en": "Stable."})
    check = ["check", channel.url, channel.root.public_text, win_path(game.updates)]
    lines = game.run(*check, expect_exit=0)
    assert "no update" in lines and not any(line.startswith("offered") for line in lines), lines

    lines = game.run(*check, "--switched-channel", expect_exit=0)
    offered = [line for line in lines if not line.startswith("kit: ")]
    assert offered[0] == f"offered 0.9.0 {channel.url.rsplit('/', 1)[0]}/c-game%200.9.0.zip", lines
    assert offered[1:] == ["downgrade from 1.0.0 to 0.9.0", "notes 0.9.0 ru: Стабильная ветка."], lines
    assert [p.name for p in game.updates.iterdir() if p.name.endswith((".zip", ".part"))] == []
