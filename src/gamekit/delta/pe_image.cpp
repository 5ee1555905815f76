/*
 * Reads a PE32+ file's headers into a PeImage: the DOS header's pointer to the PE signature, the
 * COFF file header (AMD64 only), the optional header's image base, image size and two data
 * directories, the section table, and the COFF symbol and string tables when the file holds them.
 * Every read goes through Fields, whose flag turns false on any read past the end; readPeImage
 * checks that flag after each group of reads and gives nothing for a header that does not fit. The
 * two PeImage lookups then turn RVAs into section indexes and file offsets, using the clipped file
 * sizes worked out here.
 */
#include "gamekit/delta/pe_image.h"

#include <algorithm>

namespace tov::gamekit {
namespace {

// Compared against little-endian reads, so "MZ" is 0x5a4d and "PE\0\0" is 0x00004550.
constexpr std::uint16_t kDosMagic = 0x5a4d;              // "MZ"
constexpr std::uint32_t kPeSignature = 0x00004550;       // "PE\0\0"
constexpr std::uint16_t kMachineAmd64 = 0x8664;
constexpr std::uint16_t kOptionalMagicPe32Plus = 0x20b;
// A section counts as code when either of these two characteristics bits is set.
constexpr std::uint32_t kSectionHoldsCode = 0x00000020;
constexpr std::uint32_t kSectionExecutes = 0x20000000;
constexpr std::uint32_t kSectionDiscardable = 0x02000000;
// A COFF symbol record is 18 bytes; the symbol count is checked against the file with this size.
constexpr std::uint64_t kSymbolSize = 18;
constexpr std::size_t kFileHeaderSize = 20;
constexpr std::size_t kSectionHeaderSize = 40;
constexpr std::size_t kExceptionDirectory = 3;
constexpr std::size_t kRelocationDirectory = 5;
// The directories start 112 bytes into a PE32+ optional header.
constexpr std::size_t kDirectoriesAt = 112;
// Windows loads no image with more sections than this.
constexpr std::size_t kMaxSections = 96;

// No bounds check: callers must have checked that `at + width` lies within `bytes`.
std::uint64_t readLittle(std::string_view bytes, std::size_t at, std::size_t width) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i) value |= std::uint64_t(std::uint8_t(bytes[at + i])) << (8 * i);
    return value;
}

// Reads fields while they are inside the file; once one is not, every later read fails too.
class Fields {
public:
    explicit Fields(std::string_view bytes) : bytes_(bytes) {}
    // Written so the bounds test cannot overflow: `offset` is compared to the size first, then the
    // room left to `width`. A failed read returns 0 and clears the flag for good. Later reads that
    // are in range still return their values, so a caller checks ok() once after a group of reads.
    std::uint64_t at(std::uint64_t offset, std::size_t width) {
        if (offset > bytes_.size() || bytes_.size() - offset < width) {
            ok_ = false;
            return 0;
        }
        return readLittle(bytes_, std::size_t(offset), width);
    }
    bool ok() const { return ok_; }

private:
    std::string_view bytes_;
    bool ok_ = true;
};

}  // namespace

// Goes through the sections in the file's order and gives the first one whose file bytes hold all
// of [rva, rva + length). An RVA that lies only in a section's zero-filled tail in memory has no
// file offset. Example: section rva 0x1000, fileSize 0x200, fileOffset 0x400; rva 0x1100 with
// length 8 gives 0x500.
std::optional<std::uint64_t> PeImage::fileOffsetOf(std::uint32_t rva, std::uint32_t length) const {
    for (const PeSection& section : sections) {
        if (rva < section.rva) continue;
        const std::uint64_t into = rva - section.rva;
        if (into < section.fileSize && section.fileSize - into >= length) return section.fileOffset + into;
    }
    return std::nullopt;
}

std::optional<std::size_t> PeImage::sectionOf(std::uint32_t rva) const {
    for (std::size_t i = 0; i < sections.size(); ++i) {
        const PeSection& s = sections[i];
        // Takes the larger of the memory and file sizes, so a section whose virtual size is 0
        // still covers its file bytes.
        if (rva >= s.rva && rva - s.rva < std::max<std::uint64_t>(s.virtualSize, s.fileSize)) return i;
    }
    return std::nullopt;
}

std::optional<PeImage> readPeImage(std::string_view file) {
    Fields f(file);
    // A file shorter than two bytes reads as 0 here and is refused like any other non-PE file.
    if (f.at(0, 2) != kDosMagic) return std::nullopt;
    const std::uint64_t pe = f.at(0x3c, 4);
    // Checked before the signature read so that an unreadable pointer is not taken for an offset
    // of 0.
    if (!f.ok() || f.at(pe, 4) != kPeSignature) return std::nullopt;
    const std::uint64_t header = pe + 4;
    if (f.at(header, 2) != kMachineAmd64) return std::nullopt;
    const std::size_t sectionCount = std::size_t(f.at(header + 2, 2));
    const std::uint64_t optionalSize = f.at(header + 16, 2);
    const std::uint64_t optional = header + kFileHeaderSize;
    const std::uint64_t symbolTable = f.at(header + 8, 4);
    const std::uint64_t symbolCount = f.at(header + 12, 4);
    // One check covers all the file header fields above; a section count over the limit or a
    // 32-bit optional header refuses the file.
    if (!f.ok() || sectionCount > kMaxSections || f.at(optional, 2) != kOptionalMagicPe32Plus) return std::nullopt;

    PeImage image;
    image.imageBase = f.at(optional + 24, 8);
    image.imageSize = std::uint32_t(f.at(optional + 56, 4));
    const std::uint64_t directoryCount = f.at(optional + 108, 4);
    // A directory is read only when the header says it has that many entries and the optional
    // header is long enough to hold it; otherwise it stays zero. Example: the relocation directory
    // needs 112 + 8 * 6 = 160 bytes of optional header.
    const auto directory = [&](std::size_t index) {
        PeDirectory d;
        if (index < directoryCount && kDirectoriesAt + 8 * (index + 1) <= optionalSize) {
            d.rva = std::uint32_t(f.at(optional + kDirectoriesAt + 8 * index, 4));
            d.size = std::uint32_t(f.at(optional + kDirectoriesAt + 8 * index + 4, 4));
        }
        return d;
    };
    image.exceptions = directory(kExceptionDirectory);
    image.relocations = directory(kRelocationDirectory);
    // The section table starts right after the optional header, at the size the file header gives
    // it, not at a fixed place.
    const std::uint64_t table = optional + optionalSize;
    for (std::size_t i = 0; i < sectionCount; ++i) {
        const std::uint64_t s = table + i * kSectionHeaderSize;
        PeSection section;
        for (std::size_t c = 0; c < 8; ++c) {
            const char letter = char(f.at(s + c, 1));
            if (letter == '\0') break;
            section.name += letter;
        }
        section.virtualSize = std::uint32_t(f.at(s + 8, 4));
        section.rva = std::uint32_t(f.at(s + 12, 4));
        const std::uint64_t rawSize = f.at(s + 16, 4);
        section.fileOffset = f.at(s + 20, 4);
        const std::uint64_t characteristics = f.at(s + 36, 4);
        section.code = (characteristics & (kSectionHoldsCode | kSectionExecutes)) != 0;
        section.discardable = (characteristics & kSectionDiscardable) != 0;
        // The file may hold more than the memory uses (padding), or less (zeros follow in memory).
        std::uint64_t size = section.virtualSize != 0 ? std::min<std::uint64_t>(rawSize, section.virtualSize) : rawSize;
        // A section that starts at or past the end of the file has no file bytes.
        if (section.fileOffset >= file.size()) size = 0;
        section.fileSize = std::min<std::uint64_t>(size, file.size() - std::min<std::uint64_t>(section.fileOffset, file.size()));
        image.sections.push_back(section);
    }
    // A section table that runs past the end of the file refuses the whole image.
    if (!f.ok()) return std::nullopt;
    // The symbol table, where the file holds all of it.
    if (symbolTable != 0 && symbolTable <= file.size() && symbolCount <= (file.size() - symbolTable) / kSymbolSize) {
        image.symbolTable = symbolTable;
        image.symbolCount = std::uint32_t(symbolCount);
        // The string table follows the last symbol record, and its first four bytes give its size.
        // If that size cannot be read or runs past the end, stringTableSize stays 0 and the image
        // is still returned.
        const std::uint64_t strings = symbolTable + symbolCount * kSymbolSize;
        const std::uint64_t stringsSize = f.at(strings, 4);
        if (f.ok() && stringsSize <= file.size() - strings) image.stringTableSize = std::uint32_t(stringsSize);
    }
    return image;
}

}  // namespace tov::gamekit
