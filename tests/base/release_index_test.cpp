/*
 * Tests decoding and encoding of the release index. Small builders put together JSON text around
 * one valid index: two files, one of them empty, plus an optional patch list. The first test
 * decodes a rich index and checks its fields. It then checks that encoding and decoding again give
 * an equal value and the same bytes. The second test feeds broken texts and expects each one to be
 * refused with its own message. Those messages show the order of the checks: size, JSON syntax,
 * format, required members, field values, per-path rules, sort order, chunk sums, and patches.
 */
#include "base/release_index.h"

#include <gtest/gtest.h>

#include <string>

namespace tov {
namespace {

// Four different valid digests. `kA` marks file digests, `kB` and `kC` mark chunks, and `kD` is a
// digest no file lists, used as a patch source.
const std::string kA(64, 'a'), kB(64, 'b'), kC(64, 'c'), kD(64, 'd');

// A valid index with two files, one of them empty, and a patch; each case below breaks one thing.
std::string indexText(const std::string& files, const std::string& rest = "") {
    // `rest` goes in after the closing bracket of "files" and before the final brace, so it must
    // begin with a comma.
    return R"({"format": 1, "game": "tovellark", "version": "1.1.0",
               "chunking": {"min": 16384, "average": 65536, "max": 262144}, "files": [)" +
           files + "]" + rest + "}";
}
// The size is passed as raw text, so cases can write negative, fractional or too-large numbers.
std::string fileText(const std::string& path, const std::string& size, const std::string& chunks) {
    return R"({"path": ")" + path + R"(", "size": )" + size + R"(, "sha256": ")" + kA + R"(", "chunks": [)" + chunks + "]}";
}
std::string chunkText(const std::string& digest, const std::string& size) {
    return R"({"sha256": ")" + digest + R"(", "size": )" + size + "}";
}
// The two chunks add up to 65536 + 100 = 65636 bytes. Both fit in 1..262144, the range set by the
// chunking "max".
const std::string kTwoChunks = chunkText(kB, "65536") + "," + chunkText(kC, "100");
// Sorted by bytes: 'B' (0x42) comes before 'e' (0x65). The empty file has size 0 and no chunks,
// which the rules accept.
const std::string kGoodFiles = fileText("Binaries/Engine.dll", "65636", kTwoChunks) + "," + fileText("empty.txt", "0", "");

TEST(ReleaseIndex, DecodesWhatItEncodesAndPassesOverUnknownMembers) {
    // The third file "x" keeps the list sorted. Its "mode", the patch's "note" and the top-level
    // "signed_by" are unknown members, and decoding passes over them. The patch target `kC` is a
    // listed chunk, while its source `kD` does not need to be.
    Result<ReleaseIndex> index = decodeReleaseIndex(indexText(
        kGoodFiles + R"(, {"path": "x", "size": 1, "sha256": ")" + kD + R"(", "chunks": [)" + chunkText(kD, "1") +
            R"(], "mode": "later"})",
        R"(, "patches": [{"from": ")" + kD + R"(", "to": ")" + kC + R"(", "size": 12, "note": 1}], "signed_by": {"x": [1]})"));
    ASSERT_TRUE(index) << index.error().text();
    EXPECT_EQ(index->game, "tovellark");
    EXPECT_EQ(index->version, "1.1.0");
    // The chunking text equals a default-built `ChunkingParameters`, so these three numbers are
    // its defaults.
    EXPECT_EQ(index->chunking, ChunkingParameters{});
    ASSERT_EQ(index->files.size(), 3u);
    EXPECT_EQ(index->files[0].path, "Binaries/Engine.dll");
    EXPECT_EQ(index->files[0].size, 65636u);
    EXPECT_EQ(digestHex(index->files[0].sha256), kA);
    ASSERT_EQ(index->files[0].chunks.size(), 2u);
    EXPECT_EQ(digestHex(index->files[0].chunks[1].sha256), kC);
    EXPECT_EQ(index->files[0].chunks[1].size, 100u);
    EXPECT_TRUE(index->files[1].chunks.empty());
    ASSERT_EQ(index->patches.size(), 1u);
    EXPECT_EQ(index->patches[0].size, 12u);

    // Round trip: the re-decoded value must equal the first, and encoding it again must give the
    // same bytes.
    const std::string encoded = encodeReleaseIndex(*index);
    Result<ReleaseIndex> again = decodeReleaseIndex(encoded);
    ASSERT_TRUE(again) << again.error().text();
    EXPECT_EQ(*again, *index);
    EXPECT_EQ(encodeReleaseIndex(*again), encoded);
    // The encoding has no spaces and starts with format, game, version and chunking in that order,
    // whatever order the input used.
    const std::string start = R"({"format":1,"game":"tovellark","version":"1.1.0","chunking":{"min":16384,"average":65536,"max":262144},)";
    EXPECT_EQ(encoded.substr(0, start.size()), start);
    // Digests are read in either case and written in lower case.
    Result<ReleaseIndex> upper = decodeReleaseIndex(indexText(fileText("x", "1", chunkText(std::string(64, 'F'), "1"))));
    ASSERT_TRUE(upper) << upper.error().text();
    EXPECT_EQ(digestHex(upper->files[0].chunks[0].sha256), std::string(64, 'f'));
}

TEST(ReleaseIndex, RefusesEachBrokenRuleWithItsOwnText) {
    struct Case {
        std::string text;
        std::string refusal;
    };
    // One byte over the limit. It is all spaces, so the refusal shows the size is checked before
    // any parsing.
    const std::string huge(kMaxReleaseIndexBytes + 1, ' ');
    // Several texts break more than one rule on purpose. For example, the format-2 text lacks
    // every other member, yet only the format is reported. Duplicate "a" entries get "lists a
    // twice" rather than the case-insensitive duplicate text that "A" and "a" get. Size
    // 9007199254740993 is 2^53 + 1, and 1.0 fails the whole-number test.
    const Case cases[] = {
        {"[]", "release index is not an object"},
        {"{", "release index is not JSON: "},
        {indexText(kGoodFiles) + "x", "release index is not JSON: "},
        {huge, "release index is larger than 67108864 bytes"},
        {R"({"game": "g", "version": "1", "chunking": {"min": 16384, "average": 65536, "max": 262144}, "files": []})",
         "release index has no \"format\""},
        {R"({"format": 2, "game": "g"})", "release index has format 2, which this kit does not read"},
        {R"({"format": 1, "format": 1})", "release index has \"format\" twice"},
        {R"({"format": "1"})", "release index \"format\" is not a number"},
        {R"({"format": 1.0})", "release index \"format\" is not a whole number: 1.0"},
        {R"({"format": 1, "version": "1", "chunking": {"min": 16384, "average": 65536, "max": 262144}, "files": []})",
         "release index has no \"game\""},
        {R"({"format": 1, "game": "g", "version": "1", "files": []})", "release index has no \"chunking\""},
        {R"({"format": 1, "game": "g", "version": "1", "chunking": {"min": 16384, "average": 65536, "max": 262144}})",
         "release index has no \"files\""},
        {R"({"format": 1, "game": "my/game", "version": "1", "chunking": {"min": 16384, "average": 65536, "max": 262144}, "files": []})",
         "release index \"game\" may hold letters, digits and . _ + - only: my/game"},
        {R"({"format": 1, "game": "g", "version": ".1", "chunking": {"min": 16384, "average": 65536, "max": 262144}, "files": []})",
         "release index \"version\" must be 1 to 64 bytes, not beginning with a dot: .1"},
        {R"({"format": 1, "game": "g", "version": "", "chunking": {"min": 16384, "average": 65536, "max": 262144}, "files": []})",
         "release index \"version\" must be 1 to 64 bytes, not beginning with a dot: "},
        {R"({"format": 1, "game": "g", "version": "1", "chunking": {"min": 16384, "max": 262144}, "files": []})",
         "release index \"chunking\" has no \"average\""},
        {R"({"format": 1, "game": "g", "version": "1", "chunking": {"min": 65536, "average": 65536, "max": 262144}, "files": []})",
         "release index chunk sizes must be 64 <= min < average <= max <= 16777216, not min 65536, average 65536, max 262144"},
        {R"({"format": 1, "game": "g", "version": "1", "chunking": {"min": 1, "average": 2, "max": 99999999999}, "files": []})",
         "release index \"chunking\"'s \"max\" is out of range: 99999999999"},
        {indexText("{}"), "release index file 1 has no \"path\""},
        {indexText("1"), "release index file 1 is not an object"},
        {indexText(R"({"path": 1})"), "release index file 1's \"path\" is not a string"},
        {indexText(fileText("a", "-1", "")), "release index file 1's \"size\" is not a whole number: -1"},
        {indexText(fileText("a", "9007199254740993", "")), "release index file 1's \"size\" is out of range: 9007199254740993"},
        {indexText(R"({"path": "a", "size": 0, "sha256": "xyz", "chunks": []})"),
         "release index file 1's \"sha256\" is not 64 hexadecimal digits: xyz"},
        {indexText(R"({"path": "a", "size": 0, "sha256": ")" + kA + R"("})"), "release index file 1 has no \"chunks\""},
        {indexText(fileText("a", "1", R"({"size": 1})")), "release index file 1's chunk 1 has no \"sha256\""},
        {indexText(fileText("a", "0", "")), ""},
        {indexText(fileText("../a", "0", "")), "release index refused: release path ../a: has a \".\" or \"..\" element"},
        {indexText(fileText("/a", "0", "")), "release index refused: release path /a: is absolute"},
        {indexText(fileText("COM1.dll", "0", "")), "release index refused: release path COM1.dll: names a device: COM1.dll"},
        {indexText(fileText("tovellark-index.json", "0", "")),
         "release index refused: release path tovellark-index.json: is the installed index's own name"},
        {indexText(fileText("A", "0", "") + "," + fileText("a", "0", "")),
         "release index refused: release path a: equals another path of the release without regard to case"},
        {indexText(fileText("a", "0", "") + "," + fileText("a/b", "0", "")),
         "release index refused: release path a/b: lies in a folder that is also a file of the release"},
        {indexText(fileText("a", "0", "") + "," + fileText("a", "0", "")), "release index lists a twice"},
        {indexText(fileText("b", "0", "") + "," + fileText("a", "0", "")), "release index is not sorted by path: a follows b"},
        {indexText(fileText("a", "65637", kTwoChunks)), "release index file a has chunks of 65636 bytes in all, not its size 65637"},
        {indexText(fileText("a", "1", "")), "release index file a has chunks of 0 bytes in all, not its size 1"},
        {indexText(fileText("a", "0", chunkText(kB, "0"))), "release index file a has a chunk of 0 bytes, outside 1..262144"},
        {indexText(fileText("a", "262145", chunkText(kB, "262145"))),
         "release index file a has a chunk of 262145 bytes, outside 1..262144"},
        {indexText(kGoodFiles, R"(, "patches": {})"), "release index \"patches\" is not an array"},
        {indexText(kGoodFiles, R"(, "patches": [{"from": ")" + kD + R"(", "to": ")" + kD + R"(", "size": 1}])"),
         "release index has a patch to a chunk it does not list: " + kD + " from " + kD},
        {indexText(kGoodFiles, R"(, "patches": [{"from": ")" + kC + R"(", "to": ")" + kC + R"(", "size": 1}])"),
         "release index has a patch of a chunk to itself: " + kC + " from " + kC},
        {indexText(kGoodFiles, R"(, "patches": [{"from": ")" + kD + R"(", "to": ")" + kC + R"(", "size": 0}])"),
         "release index has a patch of size 0 or above 2^53: " + kC + " from " + kD},
        {indexText(kGoodFiles, R"(, "patches": [{"from": ")" + kD + R"(", "to": ")" + kC + R"(", "size": 1}, {"from": ")" + kD +
                                   R"(", "to": ")" + kC + R"(", "size": 2}])"),
         "release index lists the patch " + kC + " from " + kD + " twice"},
        {indexText(kGoodFiles, R"(, "patches": [{"from": ")" + kD + R"(", "size": 1}])"), "release index patch 1 has no \"to\""},
    };
    // An empty refusal means the text must decode. Otherwise the error text is compared.
    for (const Case& c : cases) {
        Result<ReleaseIndex> index = decodeReleaseIndex(c.text);
        if (c.refusal.empty()) {
            EXPECT_TRUE(index) << index.error().text();
            continue;
        }
        // `ASSERT` stops the test at the first text that is wrongly accepted. `substr(0, 300)`
        // keeps the oversized text out of the failure message.
        ASSERT_FALSE(index) << c.text.substr(0, 300);
        // A refusal ending in a space is compared only as a prefix, because the JSON parser's own
        // message follows it.
        if (c.refusal.back() == ' ') {
            EXPECT_EQ(index.error().text().substr(0, c.refusal.size()), c.refusal);
        } else {
            EXPECT_EQ(index.error().text(), c.refusal) << c.text.substr(0, 300);
        }
    }
}

}  // namespace
}  // namespace tov
