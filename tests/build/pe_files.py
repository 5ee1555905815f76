"""What the build tests read from a Windows executable or DLL: its objdump -p headers, the DLLs it
imports, the names it exports, and the fixed part of its version resource."""

import os
import re
import struct
import subprocess
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]
BUILD = REPO / os.environ.get("TOV_BUILD_DIR", "build/windows")
BINUTILS = "x86_64-w64-mingw32-"
# VS_FIXEDFILEINFO begins with this signature, then the structure's version and the file's and
# product's versions, each as two 32-bit halves (major << 16 | minor, patch << 16 | build).
FIXED_FILE_INFO_SIGNATURE = struct.pack("<I", 0xFEEF04BD)


def tool(name, *args):
    return subprocess.run([BINUTILS + name, *args], check=True, capture_output=True, text=True).stdout


def headers(path: Path) -> str:
    return tool("objdump", "-p", str(path))


def imported_dlls(path: Path) -> set:
    return {line.split()[-1] for line in headers(path).splitlines() if "DLL Name:" in line}


def exported_names(path: Path) -> list:
    """The names of the export table's name pointer table, as objdump lists them."""
    text = headers(path)
    start = text.find("[Ordinal/Name Pointer] Table")
    if start < 0:
        return []
    names = []
    for line in text[start:].splitlines()[1:]:
        found = re.match(r"\s*\[\s*\d+\]\s+(\S+)\s*$", line)
        if not found:
            break
        names.append(found.group(1))
    return names


def project_version() -> str:
    cache = (BUILD / "CMakeCache.txt").read_text()
    return re.search(r"^CMAKE_PROJECT_VERSION:STATIC=(.+)$", cache, re.MULTILINE).group(1)


def fixed_versions(path: Path):
    """The file version and the product version of the version resource, as (major, minor, patch, build)."""
    data = path.read_bytes()
    at = data.find(FIXED_FILE_INFO_SIGNATURE)
    assert at >= 0, f"{path.name} has no version resource"
    _, _, file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<6I", data, at)
    split = lambda ms, ls: (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)
    return split(file_ms, file_ls), split(product_ms, product_ls)


def version_string(path: Path, key: str) -> str:
    """The value of `key` in the version resource's strings (UTF-16, each key and value ending in a
    zero and padded to four bytes)."""
    data = path.read_bytes()
    encoded = (key + "\0").encode("utf-16-le")
    at = data.find(encoded)
    assert at >= 0, f"{path.name} has no {key} in its version resource"
    at += len(encoded)
    at += (-at) % 4
    end = at
    while data[end:end + 2] != b"\0\0":
        end += 2
    return data[at:end].decode("utf-16-le")
