"""The kit's download of a whole-folder release under Wine against nginx: only the chunks the game
lacks travel, every new or changed file is staged beside the game, and a corrupt chunk, an index
the manifest does not bind and an index with a path outside the game are refused with their kinds,
the game folder unchanged. Then verify finds a damaged DLL and a deleted data file, and the repair
stages just those. The releases are made by hashlib, json and the zstd program
(tests/gamekit/fixtures/folder_release.py), independent of the kit and the packer."""

import hashlib
import importlib.util
import json
import shutil
from pathlib import Path

import pytest

from channel_servers import Nginx
from conftest import REPO, win_path

spec = importlib.util.spec_from_file_location("folder_release", REPO / "tests/gamekit/fixtures/folder_release.py")
folder_release = importlib.util.module_from_spec(spec)
spec.loader.exec_module(folder_release)


@pytest.fixture(scope="module")
def nginx(tmp_path_factory):
    server = Nginx(tmp_path_factory.mktemp("www"), tmp_path_factory.mktemp("nginx"))
    server.start()
    yield server
    server.stop()


def noise(size, seed):
    out, block = bytearray(), hashlib.sha256(bytes([seed])).digest()
    while len(out) < size:
        block = hashlib.sha256(block).digest()
        out += block
    return bytes(out[:size])


V10 = {"Tovellark.exe": noise(30000, 1), "Engine/Core.dll": noise(50000, 2), "Content/main.pak": noise(200000, 3),
       "Content/Data/items.json": b'{"sword": 1}'}
V11 = dict(V10, **{"Engine/Core.dll": V10["Engine/Core.dll"][:24576] + noise(9000, 4),
                   "Content/Data/new.bin": noise(20000, 5)})


def write_tree(root: Path, files):
    for path, data in files.items():
        (root / path).parent.mkdir(parents=True, exist_ok=True)
        (root / path).write_bytes(data)


class Channel:
    """Both versions packed into one store that nginx serves."""

    def __init__(self, nginx, tmp_path):
        self.www = nginx.root / tmp_path.name
        self.url = f"{nginx.url}/{tmp_path.name}"
        self.index = {}
        for version, files in (("1.0.0", V10), ("1.1.0", V11)):
            source = tmp_path / f"src-{version}"
            write_tree(source, files)
            size, digest = folder_release.pack(str(source), str(self.www), version)
            shutil.copy(self.www / "index.json", self.www / f"{version}.index.json")
            self.index[version] = (size, digest, (self.www / "index.json").read_bytes())


def run_tool(wine, tmp_path, *args):
    result = tmp_path / "result.txt"
    result.unlink(missing_ok=True)
    code = wine.run(wine.build / "FolderKitTool.exe", win_path(result), *args)
    return code, result.read_text(encoding="utf-8") if result.exists() else ""


def installed_game(tmp_path, channel):
    game = tmp_path / "game"
    write_tree(game, V10)
    (game / "tovellark-index.json").write_bytes(channel.index["1.0.0"][2])
    (game / "save.sav").write_bytes(b"the player's save")
    return game


def download(wine, tmp_path, channel, game, version="1.1.0", size=None, digest=None, index_name=None):
    real_size, real_digest, _ = channel.index[version]
    return run_tool(wine, tmp_path, "download", win_path(game), f"{channel.url}/{index_name or version + '.index.json'}",
                    str(size or real_size), digest or real_digest, f"{channel.url}/chunks/")


def staged_files(folder: Path):
    return sorted(str(p.relative_to(folder)) for p in folder.rglob("*") if p.is_file())


def test_an_update_fetches_only_new_chunks_and_stages_new_and_changed_files(wine, nginx, tmp_path):
    channel = Channel(nginx, tmp_path)
    game = installed_game(tmp_path, channel)
    code, result = download(wine, tmp_path, channel, game)
    assert code == 0, result
    lines = result.splitlines()
    staged = game / ".tovellark-staged-1.1.0"
    assert lines[0] == "staged " + win_path(staged)
    assert lines[1] == channel.index["1.1.0"][1]
    assert staged_files(staged) == ["Content/Data/new.bin", "Engine/Core.dll", "tovellark-index.json"]
    for path in ("Content/Data/new.bin", "Engine/Core.dll"):
        assert (staged / path).read_bytes() == V11[path]
    assert (staged / "tovellark-index.json").read_bytes() == channel.index["1.1.0"][2]
    # The chunks asked for are exactly those no 1.0 file holds: Core.dll's changed tail and new.bin.
    v10_chunks = {c["sha256"] for f in json.loads(channel.index["1.0.0"][2])["files"] for c in f["chunks"]}
    new_chunks = {c["sha256"] for f in json.loads(channel.index["1.1.0"][2])["files"] for c in f["chunks"]} - v10_chunks
    asked = {uri.rsplit("/", 1)[1][:-4] for _, uri, status, *_ in nginx.requests(f"/{tmp_path.name}/chunks/") if status == 200}
    assert asked == new_chunks
    assert lines[3] == f"fetched {9000 + 20000}"
    for path, data in V10.items():
        assert (game / path).read_bytes() == data
    assert not (game / ".tovellark-chunks-1.1.0").exists()


def test_refusals_leave_the_game_folder_as_it_was(wine, nginx, tmp_path):
    channel = Channel(nginx, tmp_path)
    game = installed_game(tmp_path, channel)
    # An index the manifest does not bind.
    code, result = download(wine, tmp_path, channel, game, digest="0" * 64)
    assert (code, result.split(" ")[:2]) == (1, ["error", "untrusted"]), result
    # A path that leaves the game folder, in an index the manifest does bind.
    index = json.loads(channel.index["1.1.0"][2])
    index["files"][0]["path"] = "../outside.exe"
    bad = json.dumps(index).encode()
    (channel.www / "bad.index.json").write_bytes(bad)
    code, result = download(wine, tmp_path, channel, game, size=len(bad), digest=hashlib.sha256(bad).hexdigest(),
                            index_name="bad.index.json")
    assert (code, result.split(" ")[:2]) == (1, ["error", "invalidInput"]), result
    # A chunk whose bytes are not its name's.
    new_bin = next(f for f in json.loads(channel.index["1.1.0"][2])["files"] if f["path"] == "Content/Data/new.bin")
    victim = channel.www / "chunks" / new_bin["chunks"][0]["sha256"][:4] / (new_bin["chunks"][0]["sha256"] + ".zst")
    other = channel.www / "chunks" / new_bin["chunks"][1]["sha256"][:4] / (new_bin["chunks"][1]["sha256"] + ".zst")
    shutil.copy(other, victim)
    code, result = download(wine, tmp_path, channel, game)
    assert (code, result.split(" ")[:2]) == (1, ["error", "corrupt"]), result
    for path, data in V10.items():
        assert (game / path).read_bytes() == data
    assert (game / "save.sav").read_bytes() == b"the player's save"
    assert not (game / ".tovellark-staged-1.1.0" / "Content/Data/new.bin").exists() or \
        (game / ".tovellark-staged-1.1.0" / "Content/Data/new.bin").read_bytes() != V11["Content/Data/new.bin"]


def test_verify_finds_a_damaged_dll_and_a_deleted_data_file_and_repair_stages_them(wine, nginx, tmp_path):
    channel = Channel(nginx, tmp_path)
    game = installed_game(tmp_path, channel)
    code, result = run_tool(wine, tmp_path, "verify", win_path(game))
    assert (code, result) == (0, "")
    dll = bytearray(V10["Engine/Core.dll"])
    dll[1000] ^= 0xFF
    (game / "Engine/Core.dll").write_bytes(bytes(dll))
    (game / "Content/Data/items.json").unlink()
    code, result = run_tool(wine, tmp_path, "verify", win_path(game))
    assert (code, result.splitlines()) == (0, ["missing Content/Data/items.json", "damaged Engine/Core.dll"])
    code, result = run_tool(wine, tmp_path, "repair", win_path(game), f"{channel.url}/chunks/", "Content/Data/items.json",
                            "Engine/Core.dll")
    assert code == 0, result
    staged = game / ".tovellark-staged-1.0.0"
    assert staged_files(staged) == ["Content/Data/items.json", "Engine/Core.dll", "tovellark-index.json"]
    assert (staged / "Engine/Core.dll").read_bytes() == V10["Engine/Core.dll"]
    assert (staged / "tovellark-index.json").read_bytes() == channel.index["1.0.0"][2]
