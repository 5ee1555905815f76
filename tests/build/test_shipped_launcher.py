"""Build checks of the TovellarkLauncher.exe that ships, read from the file with binutils.

It must stay small, carry no debug sections, symbols or resources but its version, keep its debug information in
TovellarkLauncher.exe.debug beside it (named through .gnu_debuglink, with that file's CRC-32), and
import only the system DLLs that every start needs: what only some runs need (bcrypt for hashing,
user32 for the dialog) is loaded by name when it is needed.

Environment: TOV_BUILD_DIR (default build/windows, relative to the repository) holds the build."""

import os
import re
import subprocess
import tempfile
import zlib
from pathlib import Path

import pytest

from pe_files import fixed_versions, project_version, version_string

REPO = Path(__file__).resolve().parents[2]
BUILD = REPO / os.environ.get("TOV_BUILD_DIR", "build/windows")
LAUNCHER = BUILD / "TovellarkLauncher.exe"
DEBUG_FILE = BUILD / "TovellarkLauncher.exe.debug"
BINUTILS = "x86_64-w64-mingw32-"

LARGEST_SIZE = 512 * 1024
IMPORTED_DLLS = {"KERNEL32.dll", "msvcrt.dll"}
GUI_SUBSYSTEM = "00000002"


def tool(name, *args):
    return subprocess.run([BINUTILS + name, *args], check=True, capture_output=True, text=True).stdout


def section_names(path):
    return [line.split()[1] for line in tool("objdump", "-h", str(path)).splitlines()
            if line.split()[:1] and line.split()[0].isdigit()]


@pytest.fixture(scope="module")
def headers():
    assert LAUNCHER.is_file(), "build the launcher first: cmake --build --preset windows"
    return tool("objdump", "-p", str(LAUNCHER))


def test_is_smaller_than_the_limit():
    assert LAUNCHER.stat().st_size < LARGEST_SIZE


def test_holds_no_debug_sections_or_symbols():
    sections = section_names(LAUNCHER)
    assert [name for name in sections if name.startswith(".debug")] == []
    assert "no symbols" in subprocess.run([BINUTILS + "nm", str(LAUNCHER)], capture_output=True, text=True).stderr


def test_resources_are_its_version_alone():
    # windres lists what the file holds: one version resource, no icon, manifest or dialog.
    listed = tool("windres", "-J", "coff", "-O", "rc", "-i", str(LAUNCHER))
    assert re.findall(r"/\* Type: (\w+)", listed) == ["version"], listed
    major, minor, patch = (int(part) for part in project_version().split("."))
    assert fixed_versions(LAUNCHER) == ((major, minor, patch, 0), (major, minor, patch, 0))
    assert version_string(LAUNCHER, "FileVersion") == project_version()
    assert version_string(LAUNCHER, "ProductName") == "Tovellark launcher"


def test_leaves_out_what_no_code_of_it_needs():
    # GCC's verbose terminate handler, with the name demangler it pulls in; src/app/terminate_handler.cpp
    # keeps it out as long as that file is linked into the executable itself.
    assert b"terminate called after throwing" not in LAUNCHER.read_bytes()


def test_names_its_debug_file_which_holds_the_debug_information():
    with tempfile.TemporaryDirectory() as folder:
        dumped = Path(folder) / "debuglink"
        tool("objcopy", "--dump-section", ".gnu_debuglink=%s" % dumped, str(LAUNCHER), str(Path(folder) / "copy"))
        link = dumped.read_bytes()
    name, _, rest = link.partition(b"\0")
    assert name.decode() == DEBUG_FILE.name
    # The CRC-32 follows the name at the next multiple of four.
    crc_offset = (len(name) + 4) // 4 * 4
    assert int.from_bytes(link[crc_offset:crc_offset + 4], "little") == zlib.crc32(DEBUG_FILE.read_bytes())
    assert ".debug_info" in section_names(DEBUG_FILE)


def test_imports_only_the_system_dlls_every_start_needs(headers):
    imported = {line.split()[-1] for line in headers.splitlines() if "DLL Name:" in line}
    assert imported == IMPORTED_DLLS


def test_is_a_gui_program_without_a_console(headers):
    subsystem = [line.split()[1] for line in headers.splitlines() if line.startswith("Subsystem")]
    assert subsystem == [GUI_SUBSYSTEM]
