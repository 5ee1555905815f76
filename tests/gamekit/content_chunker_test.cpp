#include "gamekit/folder/content_chunker.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace tov::gamekit {
namespace {

const ChunkingParameters kFormatOne{};

std::vector<std::uint8_t> randomBytes(std::size_t size, std::uint64_t seed) {
    std::mt19937_64 generator(seed);
    std::vector<std::uint8_t> bytes(size);
    for (std::uint8_t& b : bytes) b = std::uint8_t(generator());
    return bytes;
}

// The chunks' contents, each by its bytes, so that two streams' chunks can be compared by name.
std::vector<std::string> chunkContents(const std::vector<std::uint8_t>& bytes) {
    std::vector<std::string> chunks;
    std::size_t at = 0;
    for (const std::uint32_t size : chunkSizes(bytes, kFormatOne)) {
        chunks.emplace_back(reinterpret_cast<const char*>(bytes.data() + at), size);
        at += size;
    }
    return chunks;
}

TEST(ContentChunker, SizesCoverTheStreamWithinTheLimitsAndAverageNearTheTarget) {
    const std::vector<std::uint8_t> bytes = randomBytes(8 << 20, 1);
    const std::vector<std::uint32_t> sizes = chunkSizes(bytes, kFormatOne);
    ASSERT_EQ(std::accumulate(sizes.begin(), sizes.end(), std::uint64_t(0)), bytes.size());
    for (std::size_t i = 0; i + 1 < sizes.size(); ++i) {
        EXPECT_GE(sizes[i], kFormatOne.minimum);
        EXPECT_LE(sizes[i], kFormatOne.maximum);
    }
    const double average = double(bytes.size()) / double(sizes.size());
    EXPECT_GT(average, 48 * 1024.0);
    EXPECT_LT(average, 80 * 1024.0);

    // Bytes that never make a cut (all zero) are cut at the maximum.
    const std::vector<std::uint8_t> zeros(600 * 1024, 0);
    EXPECT_EQ(chunkSizes(zeros, kFormatOne), (std::vector<std::uint32_t>{262144, 262144, 90112}));
    EXPECT_TRUE(chunkSizes({}, kFormatOne).empty());
    EXPECT_EQ(chunkSizes(std::vector<std::uint8_t>(5, 7), kFormatOne), std::vector<std::uint32_t>{5});
}

// The cuts depend on the bytes alone: a stream fed in pieces of any sizes is cut where the whole
// stream is, and the algorithm's cuts are the same from one build to the next (the first sizes of
// a fixed stream are part of the format).
TEST(ContentChunker, PiecesOfAnySizeGiveTheSameCuts) {
    const std::vector<std::uint8_t> bytes = randomBytes(3 << 20, 2);
    const std::vector<std::uint32_t> whole = chunkSizes(bytes, kFormatOne);
    for (const std::size_t pieceLimit : {std::size_t(1), std::size_t(47), std::size_t(4096), std::size_t(100003)}) {
        std::mt19937_64 generator(pieceLimit);
        ContentChunker chunker(kFormatOne);
        std::vector<std::uint32_t> sizes;
        std::size_t position = 0, chunkStart = 0;
        while (position < bytes.size()) {
            const std::size_t piece = std::min<std::size_t>(1 + generator() % pieceLimit, bytes.size() - position);
            std::size_t used = 0;
            while (used < piece) {
                const ContentChunker::Scan scan = chunker.scan(std::span(bytes).subspan(position + used, piece - used));
                used += scan.consumed;
                if (scan.chunkEnds) {
                    sizes.push_back(std::uint32_t(position + used - chunkStart));
                    chunkStart = position + used;
                }
            }
            position += piece;
        }
        EXPECT_EQ(chunker.pendingSize(), bytes.size() - chunkStart);
        if (chunker.pendingSize() != 0) sizes.push_back(std::uint32_t(chunker.pendingSize()));
        EXPECT_EQ(sizes, whole) << "pieces of up to " << pieceLimit << " bytes";
    }
}

TEST(ContentChunker, TheFormatsCutsOfAFixedStreamStayTheSame) {
    // Changing these means a new index format: every published chunk would change its name.
    const std::vector<std::uint32_t> sizes = chunkSizes(randomBytes(1 << 20, 3), kFormatOne);
    ASSERT_GE(sizes.size(), 4u);
    EXPECT_EQ(std::vector<std::uint32_t>(sizes.begin(), sizes.begin() + 4), (std::vector<std::uint32_t>{34187, 41699, 43260, 63836}));
}

// An insertion or a change in the middle changes the chunks near it only: the chunks before it stay,
// and the cuts after it fall back into step.
TEST(ContentChunker, AnInsertionChangesOnlyTheChunksNearIt) {
    const std::vector<std::uint8_t> original = randomBytes(6 << 20, 4);
    const std::vector<std::uint8_t> inserted = randomBytes(1000, 5);
    struct Case {
        const char* name;
        std::vector<std::uint8_t> changed;
    };
    std::vector<Case> cases;
    {
        std::vector<std::uint8_t> bytes = original;
        bytes.insert(bytes.begin() + (3 << 20), inserted.begin(), inserted.end());
        cases.push_back({"1000 bytes inserted", bytes});
    }
    {
        std::vector<std::uint8_t> bytes = original;
        bytes.erase(bytes.begin() + (2 << 20), bytes.begin() + (2 << 20) + 70000);
        cases.push_back({"70000 bytes removed", bytes});
    }
    {
        std::vector<std::uint8_t> bytes = original;
        bytes[1 << 20] ^= 0xFF;
        cases.push_back({"one byte changed", bytes});
    }
    const std::vector<std::string> before = chunkContents(original);
    std::map<std::string, int> beforeSet;
    for (const std::string& chunk : before) ++beforeSet[chunk];
    for (const Case& c : cases) {
        const std::vector<std::string> after = chunkContents(c.changed);
        std::size_t fresh = 0;
        for (const std::string& chunk : after) fresh += beforeSet.count(chunk) == 0;
        // The chunk that holds the change, and at most one or two after it while the cuts fall into step.
        EXPECT_GE(fresh, 1u) << c.name;
        EXPECT_LE(fresh, 3u) << c.name << " of " << after.size();
    }
}

}  // namespace
}  // namespace tov::gamekit
