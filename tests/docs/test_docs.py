"""The documentation a studio follows: README.md and docs/**/*.md.

Every fenced block marked ```cpp compiles as a whole translation unit (C++20) against the kit's public
headers as `cmake --install` ships them, with the MinGW compiler a game on the kit uses; every block
marked ```c compiles as C99 against gamekit_c.h, once the kit ships that header. Every relative link
names a file or folder that exists. Blocks with any other info string (sh, cmake, json, text, ...)
are not compiled.

Environment: TOV_BUILD_DIR (default build/windows, relative to the repository) holds a finished
Windows build, which is installed into a scratch prefix; TOV_CXX and TOV_CC name the compilers
(default: the MinGW-w64 toolchain's)."""

import os
import re
import subprocess
import tempfile
from pathlib import Path

import pytest

REPO = Path(__file__).resolve().parents[2]
BUILD = REPO / os.environ.get("TOV_BUILD_DIR", "build/windows")
CXX = os.environ.get("TOV_CXX", "x86_64-w64-mingw32-g++-posix")
CC = os.environ.get("TOV_CC", "x86_64-w64-mingw32-gcc-posix")
C_HEADER = "gamekit_c.h"

OPENING_FENCE = re.compile(r"^(\s*)```\s*([\w+-]*)")
CLOSING_FENCE = re.compile(r"^\s*```\s*$")
# [text](target) and [text](target "title"); images too.
INLINE_LINK = re.compile(r"\[[^\]]*\]\(\s*<?([^)\s>]+)>?(?:\s+\"[^\"]*\")?\s*\)")
INLINE_CODE = re.compile(r"`[^`]*`")
URL_SCHEME = re.compile(r"^[A-Za-z][A-Za-z0-9+.-]*:")


def markdown_files():
    return [REPO / "README.md", *sorted((REPO / "docs").rglob("*.md"))]


def label(path, line):
    return f"{path.relative_to(REPO)}:{line}"


def fenced_blocks(path):
    """(language, first line number, text) of each fenced block, its indentation removed."""
    blocks, lines = [], path.read_text(encoding="utf-8").splitlines()
    i = 0
    while i < len(lines):
        opening = OPENING_FENCE.match(lines[i])
        if not opening:
            i += 1
            continue
        indent, language, body = len(opening.group(1)), opening.group(2), []
        i += 1
        while i < len(lines) and not CLOSING_FENCE.match(lines[i]):
            body.append(lines[i][indent:] if lines[i][:indent].isspace() else lines[i].lstrip())
            i += 1
        if i == len(lines):
            raise AssertionError(f"{label(path, i)}: a fenced block is never closed")
        blocks.append((language, i - len(body), "\n".join(body) + "\n"))
        i += 1
    return blocks


def samples(language):
    return [pytest.param(text, id=label(path, line))
            for path in markdown_files() for lang, line, text in fenced_blocks(path) if lang == language]


def relative_links():
    """(file, line, target) of each relative link outside code."""
    links = []
    for path in markdown_files():
        in_fence = False
        for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
            if OPENING_FENCE.match(line) or (in_fence and CLOSING_FENCE.match(line)):
                in_fence = not in_fence
                continue
            if in_fence:
                continue
            for target in INLINE_LINK.findall(INLINE_CODE.sub("", line)):
                if not URL_SCHEME.match(target) and not target.startswith("#"):
                    links.append((path, number, target))
    return links


@pytest.fixture(scope="session")
def installed_include(tmp_path_factory):
    """The include folder of the kit installed as a game receives it."""
    prefix = tmp_path_factory.mktemp("installed-kit")
    subprocess.run(["cmake", "--install", str(BUILD), "--prefix", str(prefix)], check=True, capture_output=True)
    return prefix / "include"


def compile_sample(compiler, standard, suffix, text, include_dirs):
    """The compiler's complaints about `text` as one translation unit, or None when it compiles."""
    with tempfile.TemporaryDirectory() as scratch:
        source = Path(scratch) / f"sample{suffix}"
        source.write_text(text, encoding="utf-8")
        flags = [f"-I{folder}" for folder in include_dirs]
        result = subprocess.run([compiler, f"-std={standard}", "-Wall", "-Wextra", *flags, "-c", str(source),
                                 "-o", str(Path(scratch) / "sample.o")], capture_output=True, text=True)
    return None if result.returncode == 0 else result.stderr


def compile_cpp(text, include):
    return compile_sample(CXX, "c++20", ".cpp", text, [include])


@pytest.mark.parametrize("text", samples("cpp"))
def test_cpp_sample_compiles_against_the_installed_headers(text, installed_include):
    complaints = compile_cpp(text, installed_include)
    assert complaints is None, f"the sample does not compile:\n{text}\n{complaints}"


@pytest.mark.parametrize("text", samples("c"))
def test_c_sample_compiles_as_c99_against_the_c_header(text, installed_include):
    headers = sorted(installed_include.rglob(C_HEADER))
    if not headers:
        pytest.skip(f"{C_HEADER} is not in the installed kit yet; the C samples are compiled once it is")
    complaints = compile_sample(CC, "c99", ".c", text, [installed_include, headers[0].parent])
    assert complaints is None, f"the sample does not compile:\n{text}\n{complaints}"


def test_the_docs_hold_cpp_samples():
    assert len(samples("cpp")) >= 10, "the fenced blocks were not found: is the fence parser broken?"


# The README's install step once read fields that a release does not have; a harness that let
# this through would prove nothing about the samples above.
SAMPLE_WITH_FIELDS_THE_API_LACKS = """\
#include "gamekit/gamekit.h"
void install(const tov::gamekit::Release& manifest) {
    tov::Result<tov::gamekit::UpdateFiles> started = tov::gamekit::requestUpdate({
        .archive = "C:\\\\Games\\\\updates\\\\tovellark-2.0.zip",
        .archiveSha256 = manifest.sha256,
        .executableSha256 = manifest.executable_sha256,
        .version = manifest.version,
    });
}
"""


def test_a_sample_that_reads_a_field_the_api_lacks_fails(installed_include):
    complaints = compile_cpp(SAMPLE_WITH_FIELDS_THE_API_LACKS, installed_include)
    assert complaints is not None and "executable_sha256" in complaints


def test_a_sample_that_includes_an_internal_header_fails(installed_include):
    complaints = compile_cpp('#include "gamekit/platform/kit_file.h"\n', installed_include)
    assert complaints is not None and "kit_file.h" in complaints


@pytest.mark.parametrize("path, line, target", [pytest.param(*link, id=label(link[0], link[1]))
                                                for link in relative_links()])
def test_relative_link_names_an_existing_file(path, line, target):
    linked = (path.parent / target.split("#", 1)[0]).resolve()
    assert linked.exists(), f"{label(path, line)} links to {target}, which does not exist"
    assert REPO in linked.parents or linked == REPO, f"{label(path, line)} links outside the repository"
