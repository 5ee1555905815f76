"""Writes ZIP archives with independent tools (Python's zipfile, Info-ZIP zip) for the ZIP reader's
tests, finds where their records lie, damages them on purpose, and describes good ones as zipfile
reads them.

The tests run short snippets that import this module, in a fresh temporary folder."""

import io
import os
import random
import struct
import subprocess
import zipfile

STORED = zipfile.ZIP_STORED
DEFLATED = zipfile.ZIP_DEFLATED
BZIP2 = zipfile.ZIP_BZIP2
LZMA = zipfile.ZIP_LZMA

END_SIGNATURE = b"PK\x05\x06"
ZIP64_END_SIGNATURE = b"PK\x06\x06"
DESCRIPTOR_SIGNATURE = b"PK\x07\x08"
END_LENGTH = 22


def random_bytes(count, seed=1):
    """Incompressible data, the same on every run."""
    return random.Random(seed).randbytes(count)


def text_bytes(count):
    """Compressible data, the same on every run."""
    line = b"".join(b"line %d of the release notes\n" % i for i in range(count // 20 + 1))
    return line[:count]


def python_zip(path, entries, comment=b"", force_zip64=False):
    """entries: (name, data, method) tuples, written in order."""
    with zipfile.ZipFile(path, "w") as archive:
        archive.comment = comment
        for name, data, method in entries:
            info = zipfile.ZipInfo(name, date_time=(2024, 5, 1, 12, 0, 0))
            info.compress_type = method
            with archive.open(info, "w", force_zip64=force_zip64) as out:
                out.write(data)


class _Unseekable(io.RawIOBase):
    """A stream without tell or seek, like a pipe: zipfile then writes data descriptors."""

    def __init__(self, target):
        self.target = target

    def writable(self):
        return True

    def write(self, data):
        self.target.write(data)
        return len(data)


def streamed_python_zip(path, entries):
    """Every entry is followed by a data descriptor with its signature and 32-bit sizes."""
    with open(path, "wb") as target:
        with zipfile.ZipFile(_Unseekable(target), "w") as archive:
            for name, data, method in entries:
                archive.writestr(zipfile.ZipInfo(name, date_time=(2024, 5, 1, 12, 0, 0)), data,
                                 compress_type=method)


def zip64_everywhere(path, entries):
    """ZIP64 extra fields for every size and offset in the local headers and the central
    directory, a ZIP64 end record and locator, and an end record whose fields all say "see ZIP64"."""
    saved = zipfile.ZIP64_LIMIT
    zipfile.ZIP64_LIMIT = -1
    try:
        python_zip(path, entries)
    finally:
        zipfile.ZIP64_LIMIT = saved
    end = Layout(path).end
    patch(path, end + 8, "<HHII", 0xFFFF, 0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF)


def info_zip_pipe(path, data):
    """Info-ZIP reading stdin and writing to a pipe: one Deflate entry named "-", flag bit 3, and a
    data descriptor with signature and 64-bit sizes."""
    subprocess.run(["sh", "-c", 'zip -q - - | cat > "$0"', path], input=data, check=True)


def info_zip_files(path, files):
    """Info-ZIP over a folder tree (files: relative name -> data), with its extra fields."""
    os.makedirs("tree", exist_ok=True)
    for name, data in files.items():
        full = os.path.join("tree", name)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "wb") as out:
            out.write(data)
    subprocess.run(["sh", "-c", 'cd tree && zip -q -r "$0" .', os.path.abspath(path)], check=True)


def describe(path):
    """Writes manifest.txt (one line per entry as zipfile reads it: name in hex, method, flags,
    CRC-32, compressed size, uncompressed size, local header offset) and content-<index>."""
    with zipfile.ZipFile(path) as archive, open("manifest.txt", "w") as manifest:
        for index, info in enumerate(archive.infolist()):
            raw_name = info.orig_filename.encode("utf-8" if info.flag_bits & 0x800 else "cp437")
            manifest.write("%s %d %d %d %d %d %d\n" % (
                raw_name.hex(), info.compress_type, info.flag_bits, info.CRC, info.compress_size,
                info.file_size, info.header_offset))
            with open("content-%d" % index, "wb") as out:
                out.write(archive.read(info))


class Layout:
    """Offsets of the records of an archive whose central directory is intact."""

    def __init__(self, path):
        self.bytes = open(path, "rb").read()
        self.end = self.bytes.rindex(END_SIGNATURE)
        with zipfile.ZipFile(path) as archive:
            self.infos = archive.infolist()
            self.directory = archive.start_dir
        self.central = []
        offset = self.directory
        for _ in self.infos:
            self.central.append(offset)
            name, extra, comment = struct.unpack_from("<HHH", self.bytes, offset + 28)
            offset += 46 + name + extra + comment

    def local(self, index=0):
        return self.infos[index].header_offset

    def data(self, index=0):
        local = self.local(index)
        name, extra = struct.unpack_from("<HH", self.bytes, local + 26)
        return local + 30 + name + extra

    def descriptor(self, index=0):
        return self.data(index) + self.infos[index].compress_size

    # Fields of a central-directory record.
    def central_method(self, index=0):
        return self.central[index] + 10

    def central_crc(self, index=0):
        return self.central[index] + 16

    def central_compressed_size(self, index=0):
        return self.central[index] + 20

    def central_uncompressed_size(self, index=0):
        return self.central[index] + 24

    def central_local_offset(self, index=0):
        return self.central[index] + 42


def patch(path, offset, fmt, *values):
    with open(path, "r+b") as f:
        f.seek(offset)
        f.write(struct.pack(fmt, *values))


def read_field(path, offset, fmt):
    with open(path, "rb") as f:
        f.seek(offset)
        return struct.unpack(fmt, f.read(struct.calcsize(fmt)))[0]


def add_to_field(path, offset, fmt, delta):
    patch(path, offset, fmt, read_field(path, offset, fmt) + delta)


def flip_byte(path, offset):
    patch(path, offset, "<B", read_field(path, offset, "<B") ^ 0xFF)


def truncate(path, length):
    with open(path, "r+b") as f:
        f.truncate(length)


def remove_descriptor_signature(path):
    """For a one-entry archive from streamed_python_zip: drops the optional descriptor signature
    and moves the central directory's offset to match."""
    layout = Layout(path)
    at = layout.descriptor()
    assert layout.bytes[at:at + 4] == DESCRIPTOR_SIGNATURE
    with open(path, "wb") as f:
        f.write(layout.bytes[:at] + layout.bytes[at + 4:])
    add_to_field(path, layout.end - 4 + 16, "<I", -4)


def entry_data_at_end(path, keep):
    """For a one-entry archive: moves the entry's local header and data behind the central
    directory, into the archive comment, keeping only `keep` bytes of the data, so that the data
    is cut off by the end of the file while the directory stays intact."""
    layout = Layout(path)
    local = layout.bytes[layout.local():layout.data() + keep]
    central = bytearray(layout.bytes[layout.directory:layout.end])
    struct.pack_into("<I", central, 42, len(central) + END_LENGTH)
    end = END_SIGNATURE + struct.pack("<HHHHIIH", 0, 0, 1, 1, len(central), 0, len(local))
    with open(path, "wb") as f:
        f.write(bytes(central) + end + local)
