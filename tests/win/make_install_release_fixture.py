"""Writes install_release_fixture.cpp: a release archive made by Python's zipfile, with its SHA-256 and
that of its game executable from hashlib, for the install sequence's tests under Wine (which
cannot run Python themselves). The executables are not programs: "Tovellark.exe" cannot be
started, which is what the tests of a failed start-up need.

Run it again after changing it: /usr/bin/python3 tests/win/make_install_release_fixture.py"""

import hashlib
import io
import zipfile
from pathlib import Path

GAME = b"new game executable, not a program\n"
LAUNCHER = b"new launcher executable, not a program\n"


def archive() -> bytes:
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w") as zipped:
        for name, data, method in (("readme.txt", b"release notes\n", zipfile.ZIP_STORED),
                                   ("Tovellark.exe", GAME, zipfile.ZIP_DEFLATED),
                                   ("TovellarkLauncher.exe", LAUNCHER, zipfile.ZIP_DEFLATED)):
            info = zipfile.ZipInfo(name, date_time=(2024, 5, 1, 12, 0, 0))
            info.compress_type = method
            zipped.writestr(info, data)
    return out.getvalue()


def cpp_string(data: bytes) -> str:
    """A C++ literal: printable ASCII as is, every other byte as a three-digit octal escape, which
    cannot run on into the next character as a hexadecimal escape would."""
    return '"' + "".join(chr(b) if 0x20 <= b < 0x7f and b not in b'"\\?' else f"\\{b:03o}"
                         for b in data) + '"'


def main():
    data = archive()
    rows = [cpp_string(data[i:i + 24]) for i in range(0, len(data), 24)]
    text = f"""// Written by make_install_release_fixture.py with Python's zipfile and hashlib; do not edit.

#include "install_release_fixture.h"

namespace tov::test {{

const std::string_view kInstallReleaseArchive{{
    {chr(10).join("    " + row for row in rows).lstrip()},
    {len(data)}}};
const std::string_view kInstallReleaseArchiveSha256 = "{hashlib.sha256(data).hexdigest()}";
const std::string_view kInstallReleaseGame = {cpp_string(GAME)};
const std::string_view kInstallReleaseGameSha256 = "{hashlib.sha256(GAME).hexdigest()}";
const std::string_view kInstallReleaseLauncher = {cpp_string(LAUNCHER)};

}}  // namespace tov::test
"""
    Path(__file__).with_name("install_release_fixture.cpp").write_text(text, encoding="utf-8")


if __name__ == "__main__":
    main()
