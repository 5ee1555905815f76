#pragma once
// A small PE32+ executable written byte by byte for the rewrite's tests: functions of filler code
// that call, jump to and load from each other, a table of 64-bit pointers to them that the
// relocation table lists, and a .pdata entry per function. Each reference is recorded where it was
// planted, in the same order in every version, so a test can hold a version's references against
// another's. The filler bytes (0x90 to 0xbf) are none of the opcodes the scan looks for, so the
// planted references are all the references there are.

#include <cstdint>
#include <string>
#include <vector>

#include "gamekit/delta/pe_references.h"

namespace tov::gamekit::testing {

struct PlantedReference {
    ReferenceKind kind;
    std::uint64_t fileOffset;
    std::uint32_t targetRva;
};

struct BuiltPe {
    std::string bytes;
    std::vector<PlantedReference> references;
};

class PeWriter {
public:
    static constexpr std::uint64_t kImageBase = 0x140000000ull;
    static constexpr std::uint32_t kSectionAlignment = 0x1000;
    static constexpr std::uint32_t kFileAlignment = 0x200;
    static constexpr std::uint32_t kHeaders = 0x400;

    // `functions` functions after `inserted` bytes of other code; the same seed gives the same
    // functions, so two versions differ by the inserted code and everything it moved.
    static BuiltPe build(std::uint32_t seed, std::size_t functions, std::size_t inserted) {
        PeWriter w(seed);
        return w.write(functions, inserted);
    }

private:
    explicit PeWriter(std::uint32_t seed) : state_(seed * 2654435761u + 7) {}

    std::uint32_t next() {
        state_ = state_ * 1103515245u + 12345u;
        return state_ >> 8;
    }
    std::string filler(std::size_t size) {
        std::string bytes;
        for (std::size_t i = 0; i < size; ++i) bytes += char(0x90 + next() % 0x30);
        return bytes;
    }
    static void put(std::string& out, std::uint64_t at, std::uint64_t value, int width) {
        if (out.size() < at + width) out.resize(at + width, '\0');
        for (int i = 0; i < width; ++i) out[at + i] = char(value >> (8 * i));
    }
    static std::uint32_t alignUp(std::uint64_t value, std::uint32_t to) { return std::uint32_t((value + to - 1) / to * to); }

    BuiltPe write(std::size_t functions, std::size_t inserted) {
        // Each function: filler, a call, a conditional jump, a RIP-relative load, a RIP-relative
        // store of an immediate, filler, ret. Sizes first, so every target is known.
        struct Function {
            std::string head, tail;
            std::uint32_t rva = 0;
        };
        std::vector<Function> fns(functions);
        constexpr std::uint32_t kTextRva = kSectionAlignment;
        constexpr std::uint32_t kBody = 5 + 6 + 7 + 10 + 1;
        std::uint32_t at = kTextRva + std::uint32_t(inserted);
        for (Function& f : fns) {
            f.head = filler(20 + next() % 60);
            f.tail = filler(10 + next() % 30);
            f.rva = at;
            at += std::uint32_t(f.head.size() + kBody + f.tail.size());
        }
        const std::string rdataFiller = filler(64);
        const std::string insertedCode = filler(inserted);  // after the rest, which stays the same
        const std::uint32_t textSize = at - kTextRva;
        const std::uint32_t rdataRva = alignUp(at, kSectionAlignment);
        const std::uint32_t rdataSize = std::uint32_t(8 * functions + rdataFiller.size());
        const std::uint32_t pdataRva = alignUp(rdataRva + rdataSize, kSectionAlignment);
        const std::uint32_t pdataSize = std::uint32_t(12 * functions);
        const std::uint32_t relocRva = alignUp(pdataRva + pdataSize, kSectionAlignment);
        // One block per page of the pointer table.
        std::string reloc;
        for (std::uint32_t page = rdataRva & ~0xfffu; page < rdataRva + 8 * functions; page += 0x1000) {
            std::string block(8, '\0');
            put(block, 0, page, 4);
            for (std::size_t i = 0; i < functions; ++i) {
                const std::uint32_t place = rdataRva + std::uint32_t(8 * i);
                if ((place & ~0xfffu) == page) put(block, block.size(), 0xa000 | (place & 0xfff), 2);
            }
            if (block.size() % 4 != 0) put(block, block.size(), 0, 2);
            put(block, 4, block.size(), 4);
            reloc += block;
        }
        const std::uint32_t relocSize = std::uint32_t(reloc.size());

        BuiltPe pe;
        std::string& out = pe.bytes;
        const std::uint32_t textFile = kHeaders;
        const std::uint32_t rdataFile = textFile + alignUp(textSize, kFileAlignment);
        const std::uint32_t pdataFile = rdataFile + alignUp(rdataSize, kFileAlignment);
        const std::uint32_t relocFile = pdataFile + alignUp(pdataSize, kFileAlignment);
        const std::uint32_t fileEnd = relocFile + alignUp(relocSize, kFileAlignment);
        out.assign(fileEnd, '\0');
        put(out, 0, 0x5a4d, 2);
        put(out, 0x3c, 0x80, 4);
        put(out, 0x80, 0x00004550, 4);
        const std::uint64_t header = 0x84;
        put(out, header, 0x8664, 2);
        put(out, header + 2, 4, 2);
        put(out, header + 16, 240, 2);
        put(out, header + 18, 0x22, 2);
        const std::uint64_t optional = header + 20;
        put(out, optional, 0x20b, 2);
        put(out, optional + 16, fns.empty() ? kTextRva : fns[0].rva, 4);
        put(out, optional + 24, kImageBase, 8);
        put(out, optional + 32, kSectionAlignment, 4);
        put(out, optional + 36, kFileAlignment, 4);
        put(out, optional + 56, alignUp(relocRva + relocSize, kSectionAlignment), 4);
        put(out, optional + 60, kHeaders, 4);
        put(out, optional + 108, 16, 4);
        put(out, optional + 112 + 8 * 3, pdataRva, 4);
        put(out, optional + 112 + 8 * 3 + 4, pdataSize, 4);
        put(out, optional + 112 + 8 * 5, relocRva, 4);
        put(out, optional + 112 + 8 * 5 + 4, relocSize, 4);
        const struct {
            const char* name;
            std::uint32_t rva, size, file, flags;
        } sections[] = {
            {".text", kTextRva, textSize, textFile, 0x60000020},
            {".rdata", rdataRva, rdataSize, rdataFile, 0x40000040},
            {".pdata", pdataRva, pdataSize, pdataFile, 0x40000040},
            {".reloc", relocRva, relocSize, relocFile, 0x42000040},
        };
        for (std::size_t i = 0; i < 4; ++i) {
            const std::uint64_t s = optional + 240 + 40 * i;
            for (std::size_t c = 0; sections[i].name[c] != '\0'; ++c) out[s + c] = sections[i].name[c];
            put(out, s + 8, sections[i].size, 4);
            put(out, s + 12, sections[i].rva, 4);
            put(out, s + 16, alignUp(sections[i].size, kFileAlignment), 4);
            put(out, s + 20, sections[i].file, 4);
            put(out, s + 36, sections[i].flags, 4);
        }

        const auto fileOf = [&](std::uint32_t rva) -> std::uint64_t {
            for (const auto& s : sections) {
                if (rva >= s.rva && rva < s.rva + alignUp(s.size, kSectionAlignment)) return s.file + (rva - s.rva);
            }
            return 0;
        };
        const auto plant = [&](ReferenceKind kind, std::uint32_t placeRva, std::uint32_t target, std::uint8_t tail) {
            const std::uint64_t value = referenceValue(kind, placeRva, tail, target, kImageBase);
            put(out, fileOf(placeRva), value, kind == ReferenceKind::Address64 ? 8 : 4);
            pe.references.push_back({kind, fileOf(placeRva), target});
        };
        out.replace(textFile, insertedCode.size(), insertedCode);
        const std::size_t n = functions;
        for (std::size_t i = 0; i < n; ++i) {
            const Function& f = fns[i];
            std::uint32_t rva = f.rva;
            out.replace(fileOf(rva), f.head.size(), f.head);
            rva += std::uint32_t(f.head.size());
            out[fileOf(rva)] = char(0xe8);  // call
            plant(ReferenceKind::Relative32, rva + 1, fns[(i * 7 + 3) % n].rva, 0);
            rva += 5;
            out[fileOf(rva)] = char(0x0f);  // jz
            out[fileOf(rva + 1)] = char(0x84);
            plant(ReferenceKind::Relative32, rva + 2, fns[(i * 5 + 1) % n].rva, 0);
            rva += 6;
            out[fileOf(rva)] = char(0x48);  // mov rax, [rip + pointer]
            out[fileOf(rva + 1)] = char(0x8b);
            out[fileOf(rva + 2)] = char(0x05);
            plant(ReferenceKind::Relative32, rva + 3, rdataRva + std::uint32_t(8 * ((i * 3) % n)), 0);
            rva += 7;
            out[fileOf(rva)] = char(0xc7);  // mov dword [rip + filler], imm32
            out[fileOf(rva + 1)] = char(0x05);
            plant(ReferenceKind::Relative32, rva + 2, rdataRva + std::uint32_t(8 * n + i % 64), 4);
            put(out, fileOf(rva + 6), 0x9a9b9c9d, 4);
            rva += 10;
            out[fileOf(rva)] = char(0xc3);  // ret
            rva += 1;
            out.replace(fileOf(rva), f.tail.size(), f.tail);
        }
        for (std::size_t i = 0; i < n; ++i) plant(ReferenceKind::Address64, rdataRva + std::uint32_t(8 * i), fns[i].rva, 0);
        out.replace(fileOf(rdataRva + std::uint32_t(8 * n)), rdataFiller.size(), rdataFiller);
        out.replace(relocFile, reloc.size(), reloc);
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint32_t entry = pdataRva + std::uint32_t(12 * i);
            const std::uint32_t end = fns[i].rva + std::uint32_t(fns[i].head.size()) + kBody;
            plant(ReferenceKind::Rva32, entry, fns[i].rva, 0);
            plant(ReferenceKind::Rva32, entry + 4, end, 0);
            plant(ReferenceKind::Rva32, entry + 8, rdataRva + std::uint32_t(8 * n + i % 64), 0);
        }
        return pe;
    }

    std::uint32_t state_;
};

}  // namespace tov::gamekit::testing
