#pragma once
// The texts of the ZIP reader's failures. The install reports them to the player unchanged, and
// the game's own tools match on them, so they are fixed byte for byte.

namespace tov {

// The archive's structure is broken: no end record, a damaged directory, a bad local header, or
// an entry that yields more bytes than its directory record declares.
inline constexpr char kZipNotValid[] = "zip: not a valid zip file";
// An entry compressed with anything but stored (0) or Deflate (8).
inline constexpr char kZipUnsupportedMethod[] = "zip: unsupported compression algorithm";
// An entry's CRC-32, or its data descriptor's, differs from its directory record.
inline constexpr char kZipChecksumError[] = "zip: checksum error";
// An entry's data, or its data descriptor, ends before it should.
inline constexpr char kZipUnexpectedEof[] = "unexpected EOF";
// An entry's Deflate stream cannot be decoded.
inline constexpr char kZipCorruptDeflate[] = "zip: corrupt deflate data";

}  // namespace tov
