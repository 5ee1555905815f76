// The reference rewrite of executables: the scan finds the references planted in a PE32+ image
// written byte by byte, the map learnt from two versions predicts every one of them as the new
// version reads, and the map's encoding refuses what it cannot hold.

#include <gtest/gtest.h>

#include "gamekit/delta/pe_image.h"
#include "gamekit/delta/pe_references.h"
#include "gamekit/delta/reference_rewrite.h"
#include "gamekit/delta/region_map.h"
#include "pe_fixture.h"
#include "release_packer/region_map_builder.h"
#include "release_packer/rewritten_patch.h"

namespace tov::gamekit {
namespace {

using testing::BuiltPe;
using testing::PeWriter;

// Passed as PeWriter::build's second argument by the scan and rewrite tests.
constexpr std::size_t kFunctions = 60;

// Parses the file and collects every reference that forEachReference reports, in the order it
// reports them; an unreadable image fails the test and yields an empty list.
std::vector<testing::PlantedReference> scanned(const std::string& file) {
    std::vector<testing::PlantedReference> found;
    const std::optional<PeImage> image = readPeImage(file);
    EXPECT_TRUE(image);
    if (!image) return found;
    forEachReference(file, *image, [&](const PeReference& r) { found.push_back({r.kind, r.fileOffset, r.targetRva}); });
    return found;
}

// Two references match only when kind, file offset and target RVA all agree; the tests compare
// them through EXPECT_TRUE on this operator.
bool operator==(const testing::PlantedReference& a, const testing::PlantedReference& b) {
    return a.kind == b.kind && a.fileOffset == b.fileOffset && a.targetRva == b.targetRva;
}

TEST(ReferenceScan, FindsEveryPlantedReferenceAndNothingElse) {
    // Images with 0, 100 and 5000 bytes inserted: the scan must report exactly the planted
    // references, in the planted order, wherever the insertion pushes them.
    for (const std::size_t inserted : {0, 100, 5000}) {
        const BuiltPe pe = PeWriter::build(1, kFunctions, inserted);
        const std::vector<testing::PlantedReference> found = scanned(pe.bytes);
        // Counts are checked first, so the indexed loop below never reads past either list.
        ASSERT_EQ(found.size(), pe.references.size()) << inserted;
        for (std::size_t i = 0; i < found.size(); ++i) {
            EXPECT_TRUE(found[i] == pe.references[i]) << "reference " << i << " of the version with " << inserted << " bytes inserted";
        }
    }
}

TEST(ReferenceScan, AnythingButAPe32PlusImageIsNone) {
    const std::string pe = PeWriter::build(1, 4, 0).bytes;
    // Each variant breaks one thing: the optional header's magic, the machine field, or the
    // length, cut to the first 0x100 bytes; empty text and a bare MZ are refused as well.
    std::string thirtyTwoBit = pe, otherMachine = pe, cut = pe.substr(0, 0x100);
    thirtyTwoBit[0x84 + 20] = 0x0b;  // PE32's optional header magic, 0x10b
    thirtyTwoBit[0x84 + 21] = 0x01;
    otherMachine[0x84] = 0x4c;       // i386
    otherMachine[0x85] = 0x01;
    for (const std::string& file : {std::string(), std::string("MZ"), thirtyTwoBit, otherMachine, cut}) {
        EXPECT_FALSE(readPeImage(file));
    }
    // The unedited image reads, so each refusal above comes from its edit alone.
    EXPECT_TRUE(readPeImage(pe));
}

// The map that the packer learns from two versions, applied by the kit's rewrite to the older:
// every reference then reads as in the newer, though its place and its target moved.
TEST(ReferenceRewrite, PredictsEveryReferenceOfTheNewVersion) {
    const struct {
        const char* what;
        std::size_t inserted;
    } cases[] = {
        {"code inserted within the page", 300},
        {"code inserted across pages, so later sections move too", 0x1800},
        {"nothing moved", 0},
    };
    // Both versions share the first two build arguments, so they differ only by the inserted
    // bytes.
    const BuiltPe previous = PeWriter::build(7, kFunctions, 0);
    for (const auto& c : cases) {
        const BuiltPe next = PeWriter::build(7, kFunctions, c.inserted);
        const std::optional<PeImage> oldImage = readPeImage(previous.bytes), newImage = readPeImage(next.bytes);
        ASSERT_TRUE(oldImage && newImage);
        // The map is learnt from both files but applied to a copy of the older one only; every
        // reference in that copy must then read as it does in the newer file.
        const RegionMap map = packer::buildRegionMap(previous.bytes, *oldImage, next.bytes, *newImage);
        std::string predicted = previous.bytes;
        Result<RewriteOutcome> outcome = rewriteReferences(predicted.data(), predicted.size(), map);
        ASSERT_TRUE(outcome) << outcome.error().text();
        ASSERT_EQ(previous.references.size(), next.references.size());
        // Marks each byte that lies in a reference field of the older file, so the loop below can
        // require every other byte to be unchanged.
        std::vector<bool> field(predicted.size());
        for (std::size_t i = 0; i < previous.references.size(); ++i) {
            const auto& was = previous.references[i];
            const auto& now = next.references[i];
            // Address64 fields span 8 bytes, every other kind 4.
            const std::size_t width = was.kind == ReferenceKind::Address64 ? 8 : 4;
            EXPECT_EQ(predicted.substr(was.fileOffset, width), next.bytes.substr(now.fileOffset, width))
                << c.what << ": reference " << i;
            for (std::size_t b = 0; b < width; ++b) field[was.fileOffset + b] = true;
        }
        // Nothing but the reference fields changed, and those only where the code moved.
        for (std::size_t at = 0; at < predicted.size(); ++at) {
            if (!field[at]) {
                ASSERT_EQ(predicted[at], previous.bytes[at]) << c.what << ": byte " << at;
            }
        }
        // For these three cases, changedFields must be zero exactly when nothing was inserted; for
        // example, 300 inserted bytes must change at least one field.
        EXPECT_EQ(outcome->changedFields == 0, c.inserted == 0) << c.what << ": " << outcome->changedFields;
        // The encoded map reads back as it was, and predicts the same bytes.
        Result<RegionMap> carried = decodeRegionMap(encodeRegionMap(map));
        ASSERT_TRUE(carried) << carried.error().text();
        std::string again = previous.bytes;
        ASSERT_TRUE(rewriteReferences(again.data(), again.size(), *carried));
        EXPECT_TRUE(again == predicted) << c.what;
        // The packer's predictedPrevious must produce the same bytes as the kit's rewrite, so both
        // sides agree on the prediction.
        Result<std::string> packers = packer::predictedPrevious(previous.bytes, next.bytes);
        ASSERT_TRUE(packers);
        EXPECT_TRUE(*packers == predicted) << c.what;
    }
}

TEST(ReferenceRewrite, RefusesAFileTheMapIsNotFor) {
    const BuiltPe pe = PeWriter::build(3, 8, 0);
    std::string file = pe.bytes;
    RegionMap map;
    // Three shifts for four sections: the rewrite must refuse, and the final check shows that it
    // left the file untouched.
    map.sectionShifts.assign(3, 0);  // the image has four sections
    Result<RewriteOutcome> wrongSections = rewriteReferences(file.data(), file.size(), map);
    ASSERT_FALSE(wrongSections);
    EXPECT_EQ(wrongSections.error().text(), "reference rewrite: the map lists 3 sections, the previous file has 4");
    std::string text = "not an executable";
    // Text that is not an image is refused with the same map.
    EXPECT_FALSE(rewriteReferences(text.data(), text.size(), map));
    EXPECT_TRUE(file == pe.bytes);
}

TEST(RegionMap, LooksPlacesUpAsItsRulesSay) {
    PeImage image;
    // Three sections: .text and .data with file data, .bss without; the map shifts .text by 0x10
    // and .data by 0x1000, and marks .bss as gone.
    image.imageSize = 0x5000;
    image.sections = {{".text", 0x1000, 0x2000, 0x400, 0x2000, true}, {".data", 0x3000, 0x1000, 0x2400, 0x200, false},
                      {".bss", 0x4000, 0x800, 0, 0, false}};
    RegionMap map;
    map.sectionShifts = {0x10, 0x1000, std::nullopt};
    // Regions read as (old RVA, length, shift). An address inside a region, or after it within the
    // same section, takes that region's shift; an address before any region takes the section's
    // shift. For example, 0x1200 follows the region 0x1100..0x11ff, so it becomes 0x1200 + 0x40 =
    // 0x1240, and 0x2fff follows the region at 0x1400, giving 0x2fff - 0x20 = 0x2fdf.
    map.regions = {{0x1100, 0x100, 0x40}, {0x1400, 0x10, -0x20}, {0x3000, 0x20, 0x2000}};
    const struct {
        std::uint32_t rva;
        std::optional<std::uint32_t> moved;
        const char* rule;
    } cases[] = {
        {0x1000, 0x1010, "before any region of its section: the section's shift"},
        {0x1100, 0x1140, "the first byte of a region"},
        {0x11ff, 0x123f, "the last byte of a region"},
        {0x1200, 0x1240, "after a region, in its section: that region's shift"},
        {0x1405, 0x13e5, "a region that moved back"},
        {0x2fff, 0x2fdf, "the last byte of the section: the nearest region before it"},
        {0x3010, 0x5010, "a region of the next section"},
        {0x3800, 0x5800, "after it, in that section"},
        {0x4010, std::nullopt, "a section that is gone"},
        {0x6000, std::nullopt, "outside every section"},
    };
    for (const auto& c : cases) EXPECT_EQ(map.newRvaOf(image, c.rva), c.moved) << c.rule;
    // Long names: before every name region they stay, after one they move by its shift.
    map.nameRegions = {{100, 20, 5}, {300, 10, -40}};
    EXPECT_EQ(map.newNameOffsetOf(50), 50u);
    EXPECT_EQ(map.newNameOffsetOf(100), 105u);
    EXPECT_EQ(map.newNameOffsetOf(200), 205u);
    EXPECT_EQ(map.newNameOffsetOf(305), 265u);
}

TEST(RegionMap, RefusesWhatItCannotHold) {
    RegionMap map;
    // One map holding each kind of value: a 64-bit image base, negative and absent section shifts,
    // a negative region shift, and a region that ends exactly at 4 GiB, 0xfffffff0 + 0x10.
    map.newImageBase = 0x140000000ull;
    map.sectionShifts = {0, -0x1000, std::nullopt};
    map.regions = {{0x1000, 0x40, 16}, {0x1040, 0x10, -5}, {0xfffffff0u, 0x10, 1}};
    map.nameRegions = {{4, 100, 8}};
    const std::string good = encodeRegionMap(map);
    Result<RegionMap> read = decodeRegionMap(good);
    ASSERT_TRUE(read) << read.error().text();
    EXPECT_EQ(read->newImageBase, map.newImageBase);
    EXPECT_EQ(read->sectionShifts, map.sectionShifts);
    ASSERT_EQ(read->regions.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(read->regions[i].oldRva, map.regions[i].oldRva);
        EXPECT_EQ(read->regions[i].length, map.regions[i].length);
        EXPECT_EQ(read->regions[i].shift, map.regions[i].shift);
    }
    ASSERT_EQ(read->nameRegions.size(), 1u);
    EXPECT_EQ(read->nameRegions[0].oldRva, 4u);
    EXPECT_EQ(read->nameRegions[0].length, 100u);
    EXPECT_EQ(read->nameRegions[0].shift, 8);
    // Returns the refusal's text, or "read" when the bytes decode, so every case compares a single
    // string.
    const auto refusal = [](std::string_view bytes) {
        Result<RegionMap> r = decodeRegionMap(bytes);
        return r ? std::string("read") : r.error().text();
    };
    // Every strict prefix of a good encoding, the empty one included, must be refused with the
    // common prefix rather than read as a shorter map.
    for (std::size_t size = 0; size < good.size(); ++size) {
        EXPECT_EQ(refusal(std::string_view(good).substr(0, size)).rfind("region map refused: ", 0), 0u) << size;
    }
    // Hand-written encodings, each paired with the exact text of its refusal: trailing bytes, a
    // section count, region counts and bounds, and a number too long to read.
    const struct {
        std::string bytes;
        std::string text;
    } cases[] = {
        {good + "x", "region map refused: 1 bytes follow it"},
        {std::string("\x00\x61", 2), "region map refused: it lists 97 sections"},
        {std::string("\x00\x00\x7f", 3), "region map refused: it lists more regions than it holds"},
        // a region of length 0, then one that runs past 4 GiB
        {std::string("\x00\x00\x01\x00\x00\x00", 6), "region map refused: region 0 lies outside the image's 4 GiB"},
        {std::string("\x00\x00\x01\xff\xff\xff\xff\x0f\x02\x00", 10), "region map refused: region 0 lies outside the image's 4 GiB"},
        // a number of eleven bytes
        {std::string("\xff\xff\xff\xff\xff\xff\xff\xff\xff\x7f\x00", 11), "region map refused: it is cut short"},
    };
    for (const auto& c : cases) EXPECT_EQ(refusal(c.bytes), c.text);
}

}  // namespace
}  // namespace tov::gamekit
