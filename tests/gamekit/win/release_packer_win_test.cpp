// The Windows build of the packer, on folders with Cyrillic names, read back by the launcher's
// own ZIP reader.

#include <gtest/gtest.h>

#include "base/memory_source.h"
#include "base/zip_reader.h"
#include "gamekit/trust/sha256.h"
#include "win_test_support.h"

namespace tov::gamekit {
namespace {

// Reads one entry whole through the launcher's ZIP reader in 4096-byte chunks, stopping when read
// returns 0. An open or read failure comes back as its error text in angle brackets, so the
// comparison that uses the result fails and shows the reason.
std::string entryContent(const ZipArchive& zip, std::size_t index) {
    Result<ZipEntryReader> entry = zip.openEntry(index);
    if (!entry) return "<" + entry.error().text() + ">";
    std::string content;
    char buffer[4096];
    for (;;) {
        Result<std::size_t> got = entry->read(buffer, sizeof buffer);
        if (!got) return "<" + got.error().text() + ">";
        if (*got == 0) return content;
        content.append(buffer, *got);
    }
}

TEST(ReleasePackerOnWindows, PacksFromAndToCyrillicFolders) {
    testing::TempFolder root("kit packer");
    const std::string build = root / "сборка игры";
    testing::makeFolder(build);
    // The 70000 bytes take 17 full chunks and one of 368 in entryContent, so reading across chunk
    // boundaries is covered.
    const std::string game(70000, 'g');
    const std::string launcher = "MZ launcher";
    testing::writeFile(build + "\\Tovellark.exe", game);
    testing::writeFile(build + "\\TovellarkLauncher.exe", launcher);
    // Both the build folder and the archive name hold Cyrillic and a space.
    const std::string archive = root / "выпуск 2.0.zip";

    const testing::Finished packer = testing::runProgram(
        testing::builtProgram("release_packer.exe"),
        {"--game", build + "\\Tovellark.exe", "--launcher", build + "\\TovellarkLauncher.exe", "--version", "2.0",
         "--out", archive});
    ASSERT_EQ(packer.exitCode, 0u);

    const std::string bytes = testing::readFile(archive);
    MemorySource source(bytes);
    Result<ZipArchive> zip = ZipArchive::open(source);
    ASSERT_TRUE(zip) << zip.error().text();
    ASSERT_EQ(zip->entries().size(), 2u);
    EXPECT_EQ(zip->entries()[0].name, "Tovellark.exe");
    EXPECT_EQ(zip->entries()[1].name, "TovellarkLauncher.exe");
    // EXPECT_TRUE reports a mismatch without printing both 70000-byte values, as EXPECT_EQ would.
    EXPECT_TRUE(entryContent(*zip, 0) == game);
    EXPECT_EQ(entryContent(*zip, 1), launcher);
}

TEST(ReleasePackerOnWindows, RefusesAWronglyNamedExecutable) {
    testing::TempFolder root("kit packer");
    testing::writeFile(root / "Game.exe", "MZ");
    testing::writeFile(root / "TovellarkLauncher.exe", "MZ");
    const testing::Finished packer = testing::runProgram(
        testing::builtProgram("release_packer.exe"), {"--game", root / "Game.exe", "--launcher",
                                                      root / "TovellarkLauncher.exe", "--version", "2", "--out",
                                                      root / "r.zip"});
    // With the game named Game.exe instead of Tovellark.exe, the packer exits with 1 and leaves no
    // archive behind.
    EXPECT_EQ(packer.exitCode, 1u);
    EXPECT_FALSE(testing::exists(root / "r.zip"));
}

}  // namespace
}  // namespace tov::gamekit
