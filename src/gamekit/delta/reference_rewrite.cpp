/*
 * Computes the byte range that a reference rewrite may touch, and performs the rewrite. Each
 * reference found in the previous executable is re-aimed through the region map and written back
 * little-endian, but only where its value changes. A reference whose target, place or section has
 * no counterpart in the map keeps its old bytes.
 */
#include "gamekit/delta/reference_rewrite.h"

#include <algorithm>

#include "gamekit/delta/pe_references.h"

namespace tov::gamekit {
namespace {

// Each COFF symbol table record is 18 bytes, so the table ends symbolCount × 18 bytes past its
// start.
constexpr std::uint64_t kSymbolSize = 18;

}  // namespace
RewriteSpan rewriteSpanOf(const PeImage& image, std::uint64_t fileSize) {
    // The span starts inverted so that the first section with bytes, or the symbol table, sets
    // both ends. With neither, end stays at or below begin and an empty span is returned. Example:
    // sections at [0x400, 0x1400) and [0x1400, 0x3000) plus two symbols at 0x3000 give [0x400,
    // 0x3024).
    RewriteSpan span{.begin = fileSize, .end = 0};
    for (const PeSection& section : image.sections) {
        if (section.fileSize == 0) continue;
        span.begin = std::min(span.begin, section.fileOffset);
        span.end = std::max(span.end, section.fileOffset + section.fileSize);
    }
    if (image.symbolCount != 0) {
        span.begin = std::min(span.begin, image.symbolTable);
        span.end = std::max(span.end, image.symbolTable + std::uint64_t(image.symbolCount) * kSymbolSize);
    }
    if (span.end <= span.begin) return RewriteSpan{};
    return span;
}

Result<RewriteOutcome> rewriteReferences(char* file, std::size_t size, const RegionMap& map) {
    const std::string_view bytes(file, size);
    const std::optional<PeImage> image = readPeImage(bytes);
    if (!image) return Error("reference rewrite: the previous file is not a 64-bit Windows executable");
    // The SectionOffset32 lookup below and newRvaOf both index sectionShifts by the previous
    // file's section index, so the two counts must agree.
    if (map.sectionShifts.size() != image->sections.size()) {
        return Error("reference rewrite: the map lists " + std::to_string(map.sectionShifts.size()) +
                     " sections, the previous file has " + std::to_string(image->sections.size()));
    }
    RewriteOutcome outcome{.changedFields = 0, .span = rewriteSpanOf(*image, size)};
    forEachReference(bytes, *image, [&](const PeReference& reference) {
        const std::optional<std::uint32_t> target = reference.kind == ReferenceKind::NameOffset32
                                                        ? map.newNameOffsetOf(reference.targetRva)
                                                        : map.newRvaOf(*image, reference.targetRva);
        if (!target) return;
        std::optional<std::uint32_t> place = reference.placeRva;
        // Only a relative field's value depends on where it sits, so only that kind looks up its
        // own new position; the other kinds pass the old place unchanged.
        if (dependsOnPlace(reference.kind)) place = map.newRvaOf(*image, reference.placeRva);
        if (!place) return;
        std::uint32_t sectionRva = 0;
        if (reference.kind == ReferenceKind::SectionOffset32) {
            const std::optional<std::int64_t>& shift = map.sectionShifts[reference.section];
            if (!shift) return;
            // The section's new RVA is its old RVA plus its shift; referenceValue needs it to
            // express the target as an offset within that section.
            sectionRva = std::uint32_t(std::int64_t(image->sections[reference.section].rva) + *shift);
        }
        const std::uint64_t value =
            referenceValue(reference.kind, *place, reference.tail, *target, map.newImageBase, sectionRva);
        char* field = file + reference.fileOffset;
        bool differs = false;
        // Bytes are compared low byte first, matching the little-endian fields. When the predicted
        // value is already there, nothing is written and the field is not counted.
        for (std::uint32_t i = 0; i < reference.width(); ++i) differs |= field[i] != char(value >> (8 * i));
        if (!differs) return;
        for (std::uint32_t i = 0; i < reference.width(); ++i) field[i] = char(value >> (8 * i));
        ++outcome.changedFields;
    });
    return outcome;
}

}  // namespace tov::gamekit
