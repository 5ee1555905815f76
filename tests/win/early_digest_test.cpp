// The digests that the install takes of the executables it will move while the old game still
// runs: what the journal gets at the swap when the file was left alone, written to, replaced or
// missing meanwhile, and that a held file, a running game among them, cannot be changed through
// the system until the swap lets it go.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "app/early_digest.h"
#include "install_test_support.h"
#include "test_support.h"
#include "win/process.h"
#include "win/unique_handle.h"
#include "win/utf16.h"

namespace tov {
namespace {

using test::TempFolder;

// SHA-256 of the texts below, as sha256sum gives them.
constexpr char kOld[] = "abc";
constexpr char kOldSha256[] = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
constexpr char kChanged[] = "abc, changed";
constexpr char kChangedSha256[] = "7719cfc3506f53b93d23f557e9ba1b202b2f0d839f4b7121eb1de1188e55df4b";
constexpr char kSameSize[] = "abd";
constexpr char kSameSizeSha256[] = "a52d159f262b2c6ddb724a61840befc36eb30c88877a4030b65cbe86298449c9";
// File systems stamp a write with a clock that ticks every few milliseconds: a write within the
// same tick as the one before leaves the last write time as it was.
constexpr DWORD kPastOneTimestampTick = 50;

UniqueFileHandle openForWriting(const std::string& path) {
    return UniqueFileHandle(CreateFileW(toUtf16(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                        nullptr, OPEN_EXISTING, 0, nullptr));
}

void append(HANDLE file, const std::string& bytes) {
    DWORD written = 0;
    SetFilePointer(file, 0, nullptr, FILE_END);
    ASSERT_TRUE(WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
}

struct Meanwhile {
    const char* what;
    const char* atFirst;  // the file's content when it is hashed early; nullptr: no file
    // What happens between the early digest and the swap; `writer` is open for writing during the
    // early digest when `heldForWriting` says so.
    bool heldForWriting;
    std::function<void(const std::string& path, EarlyDigest& early, UniqueFileHandle& writer)> between;
    const char* expected;  // what the journal records at the swap
};

TEST(EarlyDigest, TheJournalGetsTheBytesThatLieThereAtTheSwap) {
    const Meanwhile cases[] = {
        {"left alone", kOld, false, [](const std::string&, EarlyDigest&, UniqueFileHandle&) {}, kOldSha256},
        // The hold stops every writer that goes through the system; these stand for the others
        // (under Wine, a Linux process), which only the file's identity tells of.
        {"replaced by a longer file", kOld, false,
         [](const std::string& path, EarlyDigest& early, UniqueFileHandle&) {
             early.held.reset();
             test::writeFile(path + ".new", kChanged);
             ASSERT_TRUE(MoveFileExW(toUtf16(path + ".new").c_str(), toUtf16(path).c_str(), MOVEFILE_REPLACE_EXISTING));
         },
         kChangedSha256},
        {"rewritten in place, same size", kOld, false,
         [](const std::string& path, EarlyDigest& early, UniqueFileHandle&) {
             early.held.reset();
             Sleep(kPastOneTimestampTick);
             UniqueFileHandle file = openForWriting(path);
             ASSERT_TRUE(file);
             DWORD written = 0;
             ASSERT_TRUE(WriteFile(file.get(), kSameSize, 3, &written, nullptr));
         },
         kSameSizeSha256},
        {"open for writing while it was hashed, written after", kOld, true,
         [](const std::string&, EarlyDigest& early, UniqueFileHandle& writer) {
             EXPECT_FALSE(early.held) << "a file that someone writes cannot be held";
             append(writer.get(), ", changed");
             writer.reset();
         },
         kChangedSha256},
        {"missing at first, there at the swap", nullptr, false,
         [](const std::string& path, EarlyDigest&, UniqueFileHandle&) { test::writeFile(path, kOld); }, kOldSha256},
        {"missing throughout", nullptr, false, [](const std::string&, EarlyDigest&, UniqueFileHandle&) {}, ""},
    };
    for (const Meanwhile& meanwhile : cases) {
        SCOPED_TRACE(meanwhile.what);
        TempFolder folder;
        const std::string path = folder / "Tovellark.exe";
        if (meanwhile.atFirst != nullptr) test::writeFile(path, meanwhile.atFirst);
        UniqueFileHandle writer = meanwhile.heldForWriting ? openForWriting(path) : UniqueFileHandle();
        ASSERT_EQ(meanwhile.heldForWriting, writer.valid());

        EarlyDigest early = digestEarly(path);
        meanwhile.between(path, early, writer);
        Result<std::string> atSwap = digestAtSwap(early);

        ASSERT_TRUE(atSwap) << atSwap.error().text();
        EXPECT_EQ(*atSwap, meanwhile.expected);
    }
}

// What others may do with a file that the install holds: read it, and nothing else.
void expectOnlyReadable(const std::string& path) {
    const std::wstring widePath = toUtf16(path);
    const UniqueFileHandle writer = openForWriting(path);
    const DWORD writeError = GetLastError();
    EXPECT_FALSE(writer.valid());
    EXPECT_EQ(writeError, static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_FALSE(MoveFileExW(widePath.c_str(), (widePath + L".moved").c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_FALSE(DeleteFileW(widePath.c_str()));
    UniqueFileHandle reader(CreateFileW(widePath.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE |
                                        FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr));
    EXPECT_TRUE(reader.valid());
}

TEST(EarlyDigest, HoldsTheFileUntilTheSwapLetsItGo) {
    TempFolder folder;
    const std::string path = folder / "TovellarkLauncher.exe";
    test::writeFile(path, kOld);
    EarlyDigest early = digestEarly(path);
    ASSERT_TRUE(early.held);
    EXPECT_EQ(early.sha256, kOldSha256);
    expectOnlyReadable(path);
    EXPECT_EQ(test::contentOf(path), kOld);

    early.held.reset();
    EXPECT_TRUE(MoveFileExW(toUtf16(path).c_str(), toUtf16(path + ".previous").c_str(), MOVEFILE_REPLACE_EXISTING));
}

// The old game runs while its executable is hashed: a running executable can be opened for
// reading with only readers shared, and then nobody can write it either.
TEST(EarlyDigest, HoldsTheExecutableOfARunningGame) {
    TempFolder folder;
    const std::string game = folder / "Tovellark.exe";
    test::copyFile(test::builtProgram("TestGame.exe"), game);
    test::writeFile(folder / "testgame.control", "run_ms=forever\n");
    Result<ProcessCommand> running = startProcess(game);
    ASSERT_TRUE(running) << running.error().text();
    ASSERT_TRUE(test::waitForGameStarts(folder.path(), 1));

    EarlyDigest early = digestEarly(game);
    EXPECT_TRUE(early.held);
    EXPECT_FALSE(early.identity.empty());
    expectOnlyReadable(game);
    Result<std::string> atSwap = digestAtSwap(early);
    running->kill();
    (void)running->wait();
    ASSERT_TRUE(atSwap) << atSwap.error().text();
    EXPECT_EQ(*atSwap, early.sha256);
    EXPECT_EQ(early.sha256.size(), 64u);
}

}  // namespace
}  // namespace tov
