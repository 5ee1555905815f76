#pragma once
// The places in a PE32+ executable that hold the address of another place in it, found without a
// disassembler: a scan of the code sections for the opcodes of calls, jumps, conditional jumps and
// instructions with a RIP-relative operand, then the 64-bit addresses that the relocation table
// lists and the function table of .pdata. A scan of bytes finds some false references in data
// and misses a few real ones; the rewrite that uses them only predicts bytes, so a wrong guess
// costs the delta some size, never its correctness.

#include <cstdint>
#include <functional>
#include <string_view>

#include "gamekit/delta/pe_image.h"

namespace tov::gamekit {

enum class ReferenceKind : std::uint8_t {
    Relative32,  // a 32-bit distance from the end of its instruction to the target
    Address64,   // a 64-bit address: the image base plus the target's RVA
    Rva32,       // a 32-bit RVA
    SectionOffset32,  // a 32-bit offset into a section: a symbol's value in the COFF symbol table
    NameOffset32,     // a 32-bit offset into the symbol table's long names (as targetRva)
};

struct PeReference {
    ReferenceKind kind = ReferenceKind::Rva32;
    std::uint64_t fileOffset = 0;  // where the field's bytes are
    std::uint32_t placeRva = 0;    // where the field is in memory
    std::uint32_t targetRva = 0;
    std::uint8_t tail = 0;         // Relative32: bytes of the instruction after the field (an immediate)
    std::uint16_t section = 0;     // SectionOffset32: the index of the section it is an offset into

    std::uint32_t width() const { return kind == ReferenceKind::Address64 ? 8 : 4; }
};

// The value that a reference's field holds for a target and place (and, for SectionOffset32, the
// section's RVA).
std::uint64_t referenceValue(ReferenceKind kind, std::uint32_t placeRva, std::uint8_t tail, std::uint32_t targetRva,
                             std::uint64_t imageBase, std::uint32_t sectionRva = 0);

// True for a reference whose value depends on where its field is (a relative one).
inline bool dependsOnPlace(ReferenceKind kind) { return kind == ReferenceKind::Relative32; }

// Calls `visit` for each reference of `file` (whose image is `image`): first those of the code,
// in file order, then the relocation table's, then those of .pdata, then the 64-bit addresses of
// code in discardable sections (debug information, which no relocation lists), then the values
// and long names of the COFF symbol table. The bytes are read as the scan
// reaches them, so `visit` may change the field it is given.
void forEachReference(std::string_view file, const PeImage& image, const std::function<void(const PeReference&)>& visit);

}  // namespace tov::gamekit
