"""Build checks of gamekit.dll, the kit's C interface: it exports the functions of gamekit_c.h and
nothing else (so no C++ name of the kit or of its runtime becomes something a game can bind to),
the .def file that Visual C++'s lib /def: reads lists the same, it needs no DLL but the system's
(its C++ runtime is inside it), and it carries the project's version.

Environment: TOV_BUILD_DIR (default build/windows, relative to the repository) holds the build."""

import re

import pytest

from pe_files import BUILD, REPO, exported_names, fixed_versions, imported_dlls, project_version, version_string

DLL = BUILD / "gamekit.dll"
IMPORT_LIBRARY = BUILD / "libgamekit.dll.a"
HEADER = REPO / "src" / "gamekit_c" / "include" / "gamekit_c.h"
DEF_FILE = REPO / "src" / "gamekit_c" / "gamekit.def"
# DLLs that every Windows has in its system folder; the kit's runtime DLLs (libstdc++-6,
# libgcc_s_seh-1, libwinpthread-1) are not among them.
SYSTEM_DLLS = {"kernel32.dll", "msvcrt.dll", "bcrypt.dll", "winhttp.dll", "advapi32.dll", "user32.dll",
               "shell32.dll", "ws2_32.dll", "ntdll.dll"}


def declared_functions():
    """The functions that gamekit_c.h declares: GAMEKIT_API <type> GAMEKIT_CALL <name>(."""
    text = HEADER.read_text()
    return sorted(re.findall(r"GAMEKIT_API\b[^;(]*?\bGAMEKIT_CALL\s+(\w+)\s*\(", text, re.DOTALL))


@pytest.fixture(scope="module")
def exports():
    assert DLL.is_file(), "build the DLL first: cmake --build --preset windows --target tovellark_gamekit_c"
    return exported_names(DLL)


def test_exports_the_c_interface_alone(exports):
    declared = declared_functions()
    assert len(declared) > 30, "the header's declarations were not found"
    assert sorted(exports) == declared
    assert all(name.startswith("gamekit_") for name in exports)


def test_def_file_lists_what_the_dll_exports(exports):
    lines = [line.split(";")[0].strip() for line in DEF_FILE.read_text().splitlines()]
    lines = [line for line in lines if line]
    assert lines[:2] == ["LIBRARY gamekit.dll", "EXPORTS"]
    assert sorted(lines[2:]) == sorted(exports)


def test_imports_system_dlls_alone():
    imported = {name.lower() for name in imported_dlls(DLL)}
    assert imported and imported <= SYSTEM_DLLS, imported - SYSTEM_DLLS


def test_comes_with_an_import_library_for_mingw():
    assert IMPORT_LIBRARY.is_file()
    assert "gamekit.dll" in IMPORT_LIBRARY.read_bytes().decode("latin-1")


def test_carries_the_project_version():
    major, minor, patch = (int(part) for part in project_version().split("."))
    assert fixed_versions(DLL) == ((major, minor, patch, 0), (major, minor, patch, 0))
    assert version_string(DLL, "FileVersion") == project_version()
    assert version_string(DLL, "ProductName") == "Tovellark launcher"
    assert version_string(DLL, "OriginalFilename") == "gamekit.dll"
