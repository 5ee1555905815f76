/*
 * Finds the places in a PE32+ file that hold references to positions in its image, and hands each
 * one to the caller's `visit` as a PeReference with its kind, file offset, place and target RVA.
 * forEachReference runs five scans in a fixed order: a byte-by-byte sweep of code sections for
 * rel32 calls, jumps and RIP-relative operands, the base relocations' 64-bit addresses, the
 * exception table's RVAs, a sweep of discardable data sections for 64-bit code addresses, and the
 * COFF symbols' section offsets and long-name offsets. Each scan reads only `file` and the PeImage
 * from readPeImage, and reports only targets inside the image. referenceValue works the other way:
 * for a kind, a place and a target it computes the value those bytes hold.
 */
#include "gamekit/delta/pe_references.h"

#include <array>

namespace tov::gamekit {
namespace {

constexpr std::uint8_t kCall = 0xe8;
constexpr std::uint8_t kJump = 0xe9;
constexpr std::uint8_t kTwoByteOpcode = 0x0f;
constexpr std::uint8_t kConditionalJumpFirst = 0x80;  // 0f 80 .. 0f 8f
constexpr std::uint8_t kRipRelativeMask = 0xc7;        // ModRM's mod and r/m bits
constexpr std::uint8_t kRipRelative = 0x05;            // mod 00, r/m 101: disp32 from the next instruction
// Marks an opcode that the code sweep does not treat as taking a ModRM memory operand.
constexpr int kNotAnOperand = -1;
constexpr std::size_t kRelocationBlockHeader = 8;
constexpr unsigned kRelocationDir64 = 10;
constexpr std::size_t kFunctionEntrySize = 12;
constexpr std::uint64_t kSymbolSize = 18;
constexpr std::uint8_t kSymbolExternal = 2, kSymbolStatic = 3, kSymbolLabel = 6, kSymbolFunction = 101;

// Per opcode: the bytes of immediate after a ModRM memory operand, or kNotAnOperand for opcodes
// left alone (those without ModRM, and those whose RIP-relative use is rare).
using OperandTable = std::array<int, 256>;

// An entry holds the count of immediate bytes after the displacement. For example, 0x83 takes an
// 8-bit immediate (1), 0x81 a 32-bit one (4), and 0x8b or 0x8d none (0).
constexpr OperandTable oneByteOpcodes() {
    OperandTable table{};
    for (int& t : table) t = kNotAnOperand;
    // add, or, adc, sbb, and, sub, xor, cmp: the four r/m forms of each
    for (int group = 0; group < 8; ++group) {
        // Fills 0x00-0x03, 0x08-0x0b, and so on up to 0x38-0x3b.
        for (int form = 0; form < 4; ++form) table[group * 8 + form] = 0;
    }
    for (int op : {0x63, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x8b, 0x8d, 0xff, 0xd9, 0xdd}) table[op] = 0;
    for (int op : {0x80, 0x83, 0xc6, 0xc0, 0xc1, 0x6b}) table[op] = 1;
    for (int op : {0x81, 0xc7, 0x69}) table[op] = 4;
    return table;
}

constexpr OperandTable twoByteOpcodes() {
    OperandTable table{};
    for (int& t : table) t = kNotAnOperand;
    for (int op = 0x10; op <= 0x18; ++op) table[op] = 0;  // SSE moves, prefetch
    for (int op = 0x28; op <= 0x2f; ++op) table[op] = 0;  // SSE moves, conversions, compares
    for (int op = 0x40; op <= 0x4f; ++op) table[op] = 0;  // cmov
    for (int op = 0x51; op <= 0x7f; ++op) table[op] = 0;  // SSE arithmetic and moves
    // These come after the range fill above, so these four opcodes take one immediate byte instead
    // of none.
    for (int op : {0x70, 0x71, 0x72, 0x73}) table[op] = 1;
    for (int op : {0xaf, 0xb6, 0xb7, 0xbe, 0xbf, 0xd6, 0xd4, 0xdb, 0xdf, 0xeb, 0xef, 0xfa, 0xfb, 0xfe, 0xd4}) table[op] = 0;
    return table;
}

constexpr OperandTable kOneByte = oneByteOpcodes();
constexpr OperandTable kTwoByte = twoByteOpcodes();

// No bounds check: every caller must have checked that the bytes lie inside `bytes`.
std::uint64_t little(std::string_view bytes, std::uint64_t at, std::size_t width) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i) value |= std::uint64_t(std::uint8_t(bytes[std::size_t(at + i)])) << (8 * i);
    return value;
}

// The target of a 32-bit displacement, when it lands inside the image.
bool targetInImage(const PeImage& image, std::int64_t target, std::uint32_t& out) {
    if (target < 0 || target >= std::int64_t(image.imageSize)) return false;
    out = std::uint32_t(target);
    return image.sectionOf(out).has_value();
}

bool targetInCode(const PeImage& image, std::int64_t target, std::uint32_t& out) {
    if (!targetInImage(image, target, out)) return false;
    // The section is known to exist here, since targetInImage has just found it.
    return image.sections[*image.sectionOf(out)].code;
}

// A linear sweep, not a decoder. At each byte it tries a call or jump, a two-byte conditional
// jump, then a two-byte and a one-byte RIP-relative operand. Only a match whose target lands in
// the image (in code, for calls and jumps) is reported, and then the whole instruction is skipped.
// Any other byte, a REX or operand-size prefix included, is stepped over one at a time, so the
// opcode after a prefix is tried next.
void scanCode(std::string_view file, const PeImage& image, const PeSection& section,
              const std::function<void(const PeReference&)>& visit) {
    const std::uint64_t size = section.fileSize;
    const auto byte = [&](std::uint64_t at) { return std::uint8_t(file[std::size_t(section.fileOffset + at)]); };
    // A field at `field` whose instruction ends `tail` bytes after it; true when it was taken.
    const auto relative = [&](std::uint64_t field, std::uint8_t tail, bool codeOnly) {
        if (field + 4 + tail > size) return false;
        // The displacement is signed 32-bit, sign-extended before it is added.
        const std::int64_t displacement = std::int32_t(std::uint32_t(little(file, section.fileOffset + field, 4)));
        const std::int64_t end = std::int64_t(section.rva) + std::int64_t(field) + 4 + tail;
        PeReference reference{.kind = ReferenceKind::Relative32,
                              .fileOffset = section.fileOffset + field,
                              .placeRva = std::uint32_t(section.rva + field),
                              .targetRva = 0,
                              .tail = tail,
                              .section = 0};
        const bool found = codeOnly ? targetInCode(image, end + displacement, reference.targetRva)
                                    : targetInImage(image, end + displacement, reference.targetRva);
        if (found) visit(reference);
        return found;
    };
    std::uint64_t at = 0;
    // Five bytes is the shortest pattern the sweep takes (e8 or e9 with rel32); fewer bytes than
    // that are left unscanned.
    while (at + 5 <= size) {
        const std::uint8_t op = byte(at);
        if ((op == kCall || op == kJump) && relative(at + 1, 0, true)) {
            at += 5;
            continue;
        }
        // `at + 2 < size` makes the ModRM byte readable; a 0f 8x conditional jump with rel32 is 6
        // bytes long.
        if (op == kTwoByteOpcode && at + 2 < size) {
            const std::uint8_t second = byte(at + 1);
            if ((second & 0xf0) == kConditionalJumpFirst && relative(at + 2, 0, true)) {
                at += 6;
                continue;
            }
            const int tail = kTwoByte[second];
            // The mask keeps only the mod and r/m bits, so any register in the reg field matches.
            if (tail != kNotAnOperand && (byte(at + 2) & kRipRelativeMask) == kRipRelative &&
                relative(at + 3, std::uint8_t(tail), false)) {
                // 0f, the opcode, ModRM and disp32 make 7 bytes, plus the immediate.
                at += 7 + std::uint64_t(tail);
                continue;
            }
        }
        const int tail = kOneByte[op];
        if (tail != kNotAnOperand && (byte(at + 1) & kRipRelativeMask) == kRipRelative &&
            relative(at + 2, std::uint8_t(tail), false)) {
            // The opcode, ModRM and disp32 make 6 bytes, plus the immediate. Example: 83 05 disp32
            // ib is 7 bytes.
            at += 6 + std::uint64_t(tail);
            continue;
        }
        ++at;
    }
}

// Base relocation blocks: a 4-byte page RVA, a 4-byte block size that includes this 8-byte head,
// then 16-bit entries (type in the top 4 bits, offset into the page in the low 12). Only type 10
// (64-bit address) entries are taken. The whole table must lie in one section's file bytes, and a
// block size that is too small or runs past the table stops the scan.
void scanRelocations(std::string_view file, const PeImage& image, const std::function<void(const PeReference&)>& visit) {
    if (image.relocations.size < kRelocationBlockHeader) return;
    const std::optional<std::uint64_t> table = image.fileOffsetOf(image.relocations.rva, image.relocations.size);
    if (!table) return;
    std::uint64_t at = 0;
    while (image.relocations.size - at >= kRelocationBlockHeader) {
        const std::uint32_t page = std::uint32_t(little(file, *table + at, 4));
        const std::uint64_t blockSize = little(file, *table + at + 4, 4);
        if (blockSize < kRelocationBlockHeader || blockSize > image.relocations.size - at) return;
        // An odd byte left at the end of a block is ignored.
        for (std::uint64_t entry = kRelocationBlockHeader; entry + 2 <= blockSize; entry += 2) {
            const std::uint16_t word = std::uint16_t(little(file, *table + at + entry, 2));
            if ((word >> 12) != kRelocationDir64) continue;
            const std::uint64_t place = std::uint64_t(page) + (word & 0xfff);
            // The page plus the offset can pass 32 bits for a bad page value, and such an entry is
            // skipped.
            if (place > UINT32_MAX) continue;
            const std::optional<std::uint64_t> field = image.fileOffsetOf(std::uint32_t(place), 8);
            if (!field) continue;
            const std::uint64_t address = little(file, *field, 8);
            // Only addresses inside the image are reported. Example: base 0x140000000 and address
            // 0x140001234 give target 0x1234.
            if (address < image.imageBase || address - image.imageBase >= image.imageSize) continue;
            visit(PeReference{.kind = ReferenceKind::Address64,
                              .fileOffset = *field,
                              .placeRva = std::uint32_t(place),
                              .targetRva = std::uint32_t(address - image.imageBase),
                              .tail = 0,
                              .section = 0});
        }
        // A block size is at least 8, so each pass moves forward.
        at += blockSize;
    }
}

void scanFunctionTable(std::string_view file, const PeImage& image, const std::function<void(const PeReference&)>& visit) {
    // Rounds down to whole 12-byte entries: a size of 100 scans 96 bytes, 8 entries. Each of an
    // entry's three 4-byte fields is reported on its own as an Rva32; zero and out-of-image values
    // are skipped.
    const std::uint32_t size = image.exceptions.size - image.exceptions.size % kFunctionEntrySize;
    if (size == 0) return;
    const std::optional<std::uint64_t> table = image.fileOffsetOf(image.exceptions.rva, size);
    if (!table) return;
    for (std::uint32_t at = 0; at < size; at += 4) {
        const std::uint32_t rva = std::uint32_t(little(file, *table + at, 4));
        if (rva == 0 || rva >= image.imageSize) continue;
        visit(PeReference{.kind = ReferenceKind::Rva32,
                          .fileOffset = *table + at,
                          .placeRva = image.exceptions.rva + at,
                          .targetRva = rva,
                          .tail = 0,
                          .section = 0});
    }
}

// Debug information holds the 64-bit addresses of code at any byte offset: every value that falls
// in a code section is taken for one.
void scanUnlistedAddresses(std::string_view file, const PeImage& image, const PeSection& section,
                           const std::function<void(const PeReference&)>& visit) {
    // Slides one byte at a time and jumps 8 past a hit, so hits never overlap.
    for (std::uint64_t at = 0; at + 8 <= section.fileSize;) {
        const std::uint64_t address = little(file, section.fileOffset + at, 8);
        std::uint32_t target = 0;
        if (address >= image.imageBase && address - image.imageBase < image.imageSize &&
            targetInCode(image, std::int64_t(address - image.imageBase), target)) {
            visit(PeReference{.kind = ReferenceKind::Address64,
                              .fileOffset = section.fileOffset + at,
                              .placeRva = std::uint32_t(section.rva + at),
                              .targetRva = target,
                              .tail = 0,
                              .section = 0});
            at += 8;
        } else {
            ++at;
        }
    }
}

// A record holds its name (or long-name offset) at 0, value at 8, section number at 12, storage
// class at 16 and auxiliary count at 17. Adding the auxiliary count to the index skips those
// records; this record's fields have already been read. Only external, static, label and function
// symbols in a section numbered from 1 are reported; zero and negative numbers are skipped.
void scanSymbols(std::string_view file, const PeImage& image, const std::function<void(const PeReference&)>& visit) {
    for (std::uint64_t index = 0; index < image.symbolCount; ++index) {
        const std::uint64_t record = image.symbolTable + index * kSymbolSize;
        const std::uint32_t value = std::uint32_t(little(file, record + 8, 4));
        const std::int16_t number = std::int16_t(little(file, record + 12, 2));
        const std::uint8_t storage = std::uint8_t(little(file, record + 16, 1));
        index += std::uint8_t(little(file, record + 17, 1));  // auxiliary records follow
        // A long name: four zero bytes, then its offset among the long names.
        if (little(file, record, 4) == 0) {
            const std::uint32_t name = std::uint32_t(little(file, record + 4, 4));
            // A long-name offset is reported only when it falls within the string table's size.
            if (name < image.stringTableSize) {
                visit(PeReference{.kind = ReferenceKind::NameOffset32,
                                  .fileOffset = record + 4,
                                  .placeRva = 0,
                                  .targetRva = name,
                                  .tail = 0,
                                  .section = 0});
            }
        }
        if (storage != kSymbolExternal && storage != kSymbolStatic && storage != kSymbolLabel && storage != kSymbolFunction) continue;
        if (number < 1 || std::size_t(number) > image.sections.size()) continue;
        const PeSection& section = image.sections[std::size_t(number - 1)];
        // The value is an offset into the section, so the target is the section's RVA plus it. The
        // reference keeps the section's index so that referenceValue can take that RVA off again.
        const std::uint64_t target = std::uint64_t(section.rva) + value;
        if (target >= image.imageSize) continue;
        visit(PeReference{.kind = ReferenceKind::SectionOffset32,
                          .fileOffset = record + 8,
                          .placeRva = 0,
                          .targetRva = std::uint32_t(target),
                          .tail = 0,
                          .section = std::uint16_t(number - 1)});
    }
}

}  // namespace

// Gives the value a reference of `kind` at `placeRva` holds for `targetRva`. Examples: Relative32
// with place 0x1001, tail 0 and target 0x2000 gives 0x2000 - 0x1005 = 0xffb. Address64 with base
// 0x140000000 and target 0x2000 gives 0x140002000.
std::uint64_t referenceValue(ReferenceKind kind, std::uint32_t placeRva, std::uint8_t tail, std::uint32_t targetRva,
                             std::uint64_t imageBase, std::uint32_t sectionRva) {
    switch (kind) {
    case ReferenceKind::SectionOffset32:
        // Wraps modulo 2^32 like the 32-bit field it is written into.
        return std::uint32_t(targetRva - sectionRva);
    case ReferenceKind::NameOffset32:
        return targetRva;
    case ReferenceKind::Relative32:
        return std::uint32_t(std::int64_t(targetRva) - (std::int64_t(placeRva) + 4 + tail));
    case ReferenceKind::Address64:
        return imageBase + targetRva;
    case ReferenceKind::Rva32:
        break;
    }
    // Rva32 and any other kind hold the target RVA itself.
    return targetRva;
}

// References reach `visit` scan by scan, in this order, and within a scan in the order it reads
// the bytes.
void forEachReference(std::string_view file, const PeImage& image, const std::function<void(const PeReference&)>& visit) {
    for (const PeSection& section : image.sections) {
        if (section.code) scanCode(file, image, section, visit);
    }
    scanRelocations(file, image, visit);
    scanFunctionTable(file, image, visit);
    // The section holding the relocation table is left out of the unlisted-address sweep, though
    // it is discardable. If no section holds that RVA, nothing is left out.
    const std::optional<std::size_t> relocationSection = image.sectionOf(image.relocations.rva);
    for (std::size_t i = 0; i < image.sections.size(); ++i) {
        if (image.sections[i].discardable && !image.sections[i].code && relocationSection != i) {
            scanUnlistedAddresses(file, image, image.sections[i], visit);
        }
    }
    scanSymbols(file, image, visit);
}

}  // namespace tov::gamekit
