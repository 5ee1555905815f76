#include "gamekit/trust/sha256.h"

#include "gamekit/file_digest.h"

#include <gtest/gtest.h>

#include <string>

#include "test_support.h"

namespace tov::gamekit {
namespace {

TEST(Sha256, KnownVectors) {
    struct Case {
        std::string message;
        const char* digest;
    };
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Case& c : cases) EXPECT_EQ(sha256Text(c.message), c.digest) << c.message.size() << " bytes";
}

// Lengths around the 55/56/64-byte padding boundaries, fed in uneven pieces, against hashlib.
TEST(Sha256, AgreesWithHashlibAcrossBlockBoundariesAndPieces) {
    const int lengths[] = {1, 55, 56, 57, 63, 64, 65, 119, 120, 128, 1000, 65537};
    std::string pythonArgs;
    for (int length : lengths) pythonArgs += " " + std::to_string(length);
    const testing::CommandOutcome python = testing::runPython(
        "import hashlib, sys\n"
        "for n in sys.argv[1:]:\n"
        "    data = bytes((i * 7 + 3) & 0xff for i in range(int(n)))\n"
        "    print(hashlib.sha256(data).hexdigest())\n",
        pythonArgs);
    ASSERT_EQ(python.exitCode, 0);

    std::size_t line = 0;
    for (int length : lengths) {
        std::string data;
        for (int i = 0; i < length; ++i) data += char((i * 7 + 3) & 0xff);
        Sha256 hash;
        for (std::size_t at = 0, piece = 1; at < data.size(); at += piece, piece = piece * 3 % 97 + 1) {
            hash.update(std::string_view(data).substr(at, piece));
        }
        const std::string expected = python.output.substr(line, 64);
        line += 65;
        EXPECT_EQ(digestText(hash.finish()), expected) << length << " bytes";
    }
}

TEST(FileDigest, HashesTheWholeFileAndNamesAMissingOne) {
    testing::TempDir dir;
    const std::string data(200001, 'x');
    testing::writeFile(dir / "release.zip", data);
    Result<FileDigest> digest = fileDigest(dir / "release.zip");
    ASSERT_TRUE(digest) << digest.error().text();
    EXPECT_EQ(digest->sha256, sha256Text(data));
    EXPECT_EQ(digest->size, data.size());

    Result<FileDigest> missing = fileDigest(dir / "none.zip");
    ASSERT_FALSE(missing);
    EXPECT_TRUE(isNotExist(missing.error()));
    EXPECT_NE(missing.error().text().find(dir / "none.zip"), std::string::npos);
}

}  // namespace
}  // namespace tov::gamekit
