#pragma once
// What the reference rewrite of a release delta needs to know of a PE32+ executable (64-bit
// Windows): its image base, its size in memory, its sections and where the relocation and
// exception tables are. Read from the file's bytes, trusting none of them: every field read is
// checked against the bytes that are there.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tov::gamekit {

struct PeSection {
    std::string name;               // up to 8 characters, as the section table holds it
    std::uint32_t rva = 0;          // where it starts in memory, from the image base
    std::uint32_t virtualSize = 0;  // its size in memory
    std::uint64_t fileOffset = 0;   // where its bytes start in the file
    std::uint64_t fileSize = 0;     // how many of its bytes the file holds (clipped to the file)
    bool code = false;              // holds instructions
    bool discardable = false;       // not needed once loaded (debug information, relocations)
};

struct PeDirectory {
    std::uint32_t rva = 0;
    std::uint32_t size = 0;
};

struct PeImage {
    std::uint64_t imageBase = 0;
    std::uint32_t imageSize = 0;
    std::vector<PeSection> sections;  // in the file's order
    PeDirectory exceptions;           // .pdata: three RVAs per function
    PeDirectory relocations;          // .reloc: blocks of the places that hold addresses
    std::uint64_t symbolTable = 0;    // the COFF symbol table's file offset (0: none)
    std::uint32_t symbolCount = 0;    // its records, auxiliary ones included (18 bytes each)
    std::uint32_t stringTableSize = 0;  // the long names after it, its own four-byte size included

    // The file offset of `rva` with `length` bytes following it in one section's file bytes.
    std::optional<std::uint64_t> fileOffsetOf(std::uint32_t rva, std::uint32_t length) const;
    // The index of the section whose memory holds `rva`.
    std::optional<std::size_t> sectionOf(std::uint32_t rva) const;
};

// The image of a PE32+ file, or nothing for any other file (a 32-bit image included).
std::optional<PeImage> readPeImage(std::string_view file);

}  // namespace tov::gamekit
