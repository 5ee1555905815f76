"""The newcomer's path, with nothing but what the docs say: install the kit to a prefix, then build a
C++ game and a C game against it through CMake with the toolchain file installed with the kit
(docs/getting-started/cmake.md), and the C game again with the two command lines of
docs/getting-started/other-toolchains.md; each game then runs under Wine. The build files and
commands are taken from the docs' own blocks, so that the docs cannot drift from the kit.

Environment: TOV_BUILD_DIR (default build/windows) holds a finished Windows build."""

import os
import re
import shutil
import subprocess
from pathlib import Path

import pytest

from test_docs import BUILD, REPO, fenced_blocks

DOC_PREFIX = "/opt/tovellark"
WINE_RUN = REPO / "scripts" / "wine-run.sh"

CPP_GAME = """\
#include <windows.h>

#include "gamekit/gamekit.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    // Started by nobody after an install: nothing to confirm, and no error.
    return tov::gamekit::confirmUpdateStartup("1.0.0") && !tov::gamekit::kitVersion().empty() ? 0 : 1;
}
"""

C_GAME = """\
#include <string.h>

#include "gamekit_c.h"

int main(void) {
    int32_t confirmed = 7;
    return gamekit_confirm_startup("1.0.0", &confirmed, NULL) == GAMEKIT_OK && confirmed == 0 &&
                   strlen(gamekit_version()) >= 5
               ? 0
               : 1;
}
"""


def doc_block(page, language, must_hold):
    """The one block of `language` on `page` that holds `must_hold`."""
    found = [text for lang, _, text in fenced_blocks(REPO / "docs" / page) if lang == language and must_hold in text]
    assert len(found) == 1, f"{page}: expected one {language} block with {must_hold!r}, found {len(found)}"
    return found[0]


def commands(block, prefix):
    """The block's shell commands (continued lines joined), the docs' prefix replaced."""
    joined = re.sub(r"\\\n\s*", " ", block.replace(DOC_PREFIX, str(prefix)).replace("<prefix>", str(prefix)))
    return [line.split("#", 1)[0].strip() for line in joined.splitlines() if line.strip()]


def run(command, cwd):
    result = subprocess.run(command, shell=True, cwd=cwd, capture_output=True, text=True)
    assert result.returncode == 0, f"{command}\n{result.stdout[-3000:]}\n{result.stderr[-3000:]}"


def runs_under_wine(exe: Path):
    env = dict(os.environ, WINEDEBUG="-all")
    return subprocess.run([str(WINE_RUN), str(exe)], env=env, capture_output=True, timeout=120).returncode


@pytest.fixture(scope="module")
def prefix(tmp_path_factory):
    installed = tmp_path_factory.mktemp("opt-tovellark")
    run(f"cmake --install {BUILD} --prefix {installed}", REPO)
    return installed


@pytest.fixture
def game_folder(tmp_path):
    (tmp_path / "game.cpp").write_text(CPP_GAME)
    (tmp_path / "main.c").write_text(C_GAME)
    return tmp_path


def test_a_cmake_game_in_cpp_and_in_c_builds_and_runs_as_the_cmake_page_says(prefix, game_folder):
    (game_folder / "CMakeLists.txt").write_text(doc_block("getting-started/cmake.md", "cmake", "MyCGame"))
    for command in commands(doc_block("getting-started/cmake.md", "sh", "CMAKE_TOOLCHAIN_FILE"), prefix):
        run(command, game_folder)
    build = game_folder / "build"
    assert runs_under_wine(build / "MyGame.exe") == 0, "the C++ game, linked -static, runs on its own"
    shutil.copyfile(prefix / "bin" / "gamekit.dll", build / "gamekit.dll")
    assert runs_under_wine(build / "MyCGame.exe") == 0


@pytest.mark.parametrize("compiler", ["x86_64-w64-mingw32-gcc", "clang"])
def test_a_c_game_builds_without_cmake_as_the_toolchains_page_says(prefix, game_folder, compiler):
    block = doc_block("getting-started/other-toolchains.md", "sh", f"{compiler} ")
    (command,) = commands(block, prefix)
    run(command, game_folder)
    shutil.copyfile(prefix / "bin" / "gamekit.dll", game_folder / "gamekit.dll")
    assert runs_under_wine(game_folder / "game.exe") == 0
