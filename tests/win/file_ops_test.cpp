// File operations on real files in a temporary folder, with real faults: locked files, read-only
// files, missing folders, another volume.

#include <gtest/gtest.h>

#include <functional>

#include "test_support.h"
#include "win/file_ops.h"
#include "win/system_error.h"
#include "win/utf16.h"

namespace tov {
namespace {

using test::contentOf;
using test::exists;
using test::TempFolder;
using test::writeFile;

// Holds a file open the way another program might: sharing reading and writing, not deleting.
UniqueFileHandle holdOpenWithoutDeleteSharing(const std::string& path) {
    // Read and write sharing without FILE_SHARE_DELETE means that, while this handle lives,
    // deleting or renaming the file fails with a sharing violation.
    UniqueFileHandle file(CreateFileW(toUtf16(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_EXISTING, 0, nullptr));
    // EXPECT rather than ASSERT, because gtest's ASSERT cannot be used in a function that returns
    // a value. A failed open still returns the invalid handle.
    EXPECT_TRUE(file.valid()) << "open " << path << ": " << GetLastError();
    return file;
}

void makeReadOnly(const std::string& path) {
    ASSERT_TRUE(SetFileAttributesW(toUtf16(path).c_str(), FILE_ATTRIBUTE_READONLY));
}

bool isReadOnly(const std::string& path) {
    return (GetFileAttributesW(toUtf16(path).c_str()) & FILE_ATTRIBUTE_READONLY) != 0;
}

// Each test gets its own TempFolder, so file names can repeat across tests.
class FileOps : public ::testing::Test {
protected:
    TempFolder folder;
};

// For a missing file and for a missing parent folder alike, the error must count as not-exist and
// begin with "stat <path>: ". The system reports these two cases with different codes (file not
// found, path not found).
TEST_F(FileOps, StatFindsFilesAndFoldersAndReportsWhatIsMissing) {
    writeFile(folder / "file", "12345");
    Result<FileStatus> file = statPath(folder / "file");
    ASSERT_TRUE(file) << file.error().text();
    EXPECT_EQ(file->size, 5u);
    EXPECT_FALSE(file->isDirectory());

    Result<FileStatus> dir = statPath(folder.path());
    ASSERT_TRUE(dir) << dir.error().text();
    EXPECT_TRUE(dir->isDirectory());

    for (const std::string& missing : {folder / "none", folder / "none\\deeper"}) {
        Result<FileStatus> status = statPath(missing);
        ASSERT_FALSE(status);
        EXPECT_TRUE(isNotExist(status.error())) << status.error().text();
        EXPECT_EQ(status.error().text().rfind("stat " + missing + ": ", 0), 0u) << status.error().text();
    }
}

// A share mode of 0 denies every other open of the file for reading, writing or deleting, yet
// statPath must still report it.
TEST_F(FileOps, StatSeesAFileThatSomeoneHoldsOpenExclusively) {
    writeFile(folder / "locked", "x");
    UniqueFileHandle exclusive(CreateFileW(toUtf16(folder / "locked").c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                           nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(exclusive.valid());
    Result<FileStatus> status = statPath(folder / "locked");
    EXPECT_TRUE(status) << status.error().text();
}

// removePath must handle plain files, read-only files and empty folders through the same call.
TEST_F(FileOps, RemoveDeletesFilesReadOnlyFilesAndEmptyFolders) {
    writeFile(folder / "plain", "x");
    writeFile(folder / "readonly", "x");
    makeReadOnly(folder / "readonly");
    ASSERT_TRUE(CreateDirectoryW(toUtf16(folder / "empty").c_str(), nullptr));
    for (const std::string& path : {folder / "plain", folder / "readonly", folder / "empty"}) {
        EXPECT_FALSE(removePath(path)) << path;
        EXPECT_FALSE(exists(path)) << path;
    }
}

// Three failures: a missing path (not-exist, "remove <path>: "), a folder with content
// (ERROR_DIR_NOT_EMPTY, content kept) and a read-only file held open.
TEST_F(FileOps, RemoveReportsWhatItCouldNotRemove) {
    Error missing = removePath(folder / "none");
    ASSERT_TRUE(missing);
    EXPECT_TRUE(isNotExist(missing));
    EXPECT_EQ(missing.text().rfind("remove " + (folder / "none") + ": ", 0), 0u) << missing.text();

    ASSERT_TRUE(CreateDirectoryW(toUtf16(folder / "full").c_str(), nullptr));
    writeFile(folder / "full\\inside", "x");
    Error full = removePath(folder / "full");
    ASSERT_TRUE(full);
    EXPECT_EQ(full.systemCode(), static_cast<std::uint32_t>(ERROR_DIR_NOT_EMPTY)) << full.text();
    EXPECT_TRUE(exists(folder / "full\\inside"));

    // A read-only file that cannot be deleted keeps its attribute.
    writeFile(folder / "held", "x");
    makeReadOnly(folder / "held");
    {
        // The handle lives only inside this block, so the delete is attempted while deleting is
        // not shared.
        UniqueFileHandle held = holdOpenWithoutDeleteSharing(folder / "held");
        Error e = removePath(folder / "held");
        ASSERT_TRUE(e);
        EXPECT_FALSE(isNotExist(e)) << e.text();
        EXPECT_TRUE(exists(folder / "held"));
        EXPECT_TRUE(isReadOnly(folder / "held"));
    }
    // The attribute is cleared once the handle is closed, so no read-only file is left for the
    // temporary folder's removal.
    SetFileAttributesW(toUtf16(folder / "held").c_str(), FILE_ATTRIBUTE_NORMAL);
}

// renameReplace overwrites an existing target. With the source missing, the error counts as
// not-exist and its text names both paths as "rename <from> <to>: ".
TEST_F(FileOps, RenameReplacesTheTargetAndNamesBothPathsOnFailure) {
    writeFile(folder / "a", "new");
    writeFile(folder / "b", "old");
    ASSERT_FALSE(renameReplace(folder / "a", folder / "b"));
    EXPECT_EQ(contentOf(folder / "b"), "new");
    EXPECT_FALSE(exists(folder / "a"));

    Error e = renameReplace(folder / "a", folder / "c");
    ASSERT_TRUE(e);
    EXPECT_TRUE(isNotExist(e));
    EXPECT_EQ(e.text().rfind("rename " + (folder / "a") + " " + (folder / "c") + ": ", 0), 0u) << e.text();
}

TEST_F(FileOps, APathHoldingANulIsRefusedAndWhatPrecedesTheNulIsLeftAlone) {
    // Windows would end each path at the NUL and so act on "victim" or "folder"; a job file can
    // carry a NUL through the escape \u0000.
    const std::string victim = folder / "victim";
    const std::string victimFolder = folder / "folder";
    writeFile(victim, "keep");
    ASSERT_TRUE(CreateDirectoryW(toUtf16(victimFolder).c_str(), nullptr));
    writeFile(victimFolder + "\\inside", "keep");
    writeFile(folder / "other", "other");
    // A real NUL byte. Read up to this byte, each path below names an existing file or folder, so
    // acting on the shortened path would change something visible.
    const std::string nul(1, '\0');
    const std::string intoVictim = victim + nul + "\\status-1.json";
    const std::string intoFolder = victimFolder + nul + "\\x";
    const std::string fresh = folder / "fresh";

    // Each case pairs the text its error must begin with and the call. Calls returning a Result
    // are reduced to their Error, so every case is checked the same way.
    struct Case {
        std::string operation;
        std::function<Error()> run;
    };
    // removeTree's refusal begins with "stat", and the folder's inside file is checked as kept at
    // the end.
    const Case cases[] = {
        {"stat " + intoVictim, [&] { Result<FileStatus> r = statPath(intoVictim); return r ? Error() : r.error(); }},
        {"remove " + intoVictim, [&] { return removePath(intoVictim); }},
        {"rename " + (folder / "other") + " " + intoVictim, [&] { return renameReplace(folder / "other", intoVictim); }},
        {"rename " + intoVictim + " " + fresh, [&] { return renameReplace(intoVictim, fresh); }},
        {"open " + intoVictim, [&] { Result<std::string> r = readFileHead(intoVictim, 100); return r ? Error() : r.error(); }},
        {"create " + intoVictim, [&] { return writeWholeFile(intoVictim, "overwritten"); }},
        {"create " + fresh + nul + "x", [&] { Result<WritableFile> r = createExclusive(fresh + nul + "x"); return r ? Error() : r.error(); }},
        {"stat " + intoFolder, [&] { return removeTree(intoFolder); }},
        // The random number that follows the prefix is not known beforehand.
        {"mkdir " + fresh + nul + "\\p-", [&] {
             // The number after "p-" is random, so the expected text stops at the prefix.
             Result<std::string> r = makeUniqueDirectory(fresh + nul, "p-");
             return r ? Error() : r.error();
         }},
    };
    // Every call must fail with ERROR_INVALID_NAME, must not count as not-exist, and its text must
    // begin with the operation and end with ": " plus systemMessage's text for that code.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.operation);
        const Error e = c.run();
        ASSERT_TRUE(e);
        EXPECT_EQ(e.systemCode(), static_cast<std::uint32_t>(ERROR_INVALID_NAME)) << e.text();
        const std::string reason = ": " + systemMessage(ERROR_INVALID_NAME);
        EXPECT_EQ(e.text().rfind(c.operation, 0), 0u) << e.text();
        EXPECT_TRUE(e.text().size() > reason.size() && e.text().substr(e.text().size() - reason.size()) == reason)
            << e.text();
        EXPECT_FALSE(isNotExist(e));
    }
    // Nothing changed: both victims keep their content, "other" was not moved, and the folder
    // holds only the three entries made before the cases. So no "fresh" file and no "p-" folder
    // was created.
    EXPECT_EQ(contentOf(victim), "keep");
    EXPECT_EQ(contentOf(victimFolder + "\\inside"), "keep");
    EXPECT_EQ(contentOf(folder / "other"), "other");
    EXPECT_EQ(test::entriesOf(folder.path()), (std::vector<std::string>{"folder", "other", "victim"}));
}

TEST_F(FileOps, RenameNeverCopiesToAnotherVolume) {
    // Wine shows the whole Unix tree as Z:; /dev/shm is a memory file system, another volume than
    // the temporary folder's.
    Result<std::string> elsewhere = makeUniqueDirectory("Z:\\dev\\shm", "tov-test-");
    if (!elsewhere) GTEST_SKIP() << "no second volume at Z:\\dev\\shm: " << elsewhere.error().text();
    writeFile(*elsewhere + "\\file", "x");
    // Moving across volumes must fail with ERROR_NOT_SAME_DEVICE instead of copying. The target
    // must not appear and the source must stay.
    Error e = renameReplace(*elsewhere + "\\file", folder / "file");
    EXPECT_TRUE(e);
    EXPECT_EQ(e.systemCode(), static_cast<std::uint32_t>(ERROR_NOT_SAME_DEVICE)) << e.text();
    EXPECT_FALSE(exists(folder / "file"));
    EXPECT_TRUE(exists(*elsewhere + "\\file"));
    // The folder on the other volume lies outside the TempFolder, so the test removes it itself.
    EXPECT_FALSE(removeTree(*elsewhere));
}

// readFileHead reads at most limit + 1 bytes, so a caller can tell a file that fits from one that
// is too long. With limit 10, a 10-byte file gives 10 bytes while an 11-byte or 3 MiB file gives
// 11; limit 0 on 5 bytes gives 1.
TEST_F(FileOps, ReadFileHeadStopsOneByteAfterTheLimit) {
    struct Case {
        std::size_t size;
        std::size_t limit;
        std::size_t expected;
    };
    const Case cases[] = {{0, 10, 0}, {9, 10, 9}, {10, 10, 10}, {11, 10, 11}, {3 << 20, 10, 11},
                          {200000, 150000, 150001}, {5, 0, 1}};
    for (const Case& c : cases) {
        std::string content(c.size, '\0');
        // Letters cycling a to z mark each byte's position, so bytes read from the wrong offset
        // would not match.
        for (std::size_t i = 0; i < c.size; ++i) content[i] = static_cast<char>('a' + i % 26);
        writeFile(folder / "data", content);
        Result<std::string> read = readFileHead(folder / "data", c.limit);
        ASSERT_TRUE(read) << read.error().text();
        EXPECT_EQ(*read, content.substr(0, c.expected)) << c.size << " bytes, limit " << c.limit;
    }
    // A missing file fails at open: the error is not-exist and begins with "open <path>: ".
    Result<std::string> missing = readFileHead(folder / "none", 10);
    ASSERT_FALSE(missing);
    EXPECT_TRUE(isNotExist(missing.error()));
    EXPECT_EQ(missing.error().text().rfind("open " + (folder / "none") + ": ", 0), 0u);
}

// The shorter second write leaves only "short", so the file is truncated rather than written over
// in place, and it is not left read-only.
TEST_F(FileOps, WriteWholeFileCreatesAndTruncates) {
    ASSERT_FALSE(writeWholeFile(folder / "f", "a longer first content"));
    ASSERT_FALSE(writeWholeFile(folder / "f", "short"));
    EXPECT_EQ(contentOf(folder / "f"), "short");
    EXPECT_FALSE(isReadOnly(folder / "f"));

    // A missing folder gives a not-exist error beginning with "create <path>: ".
    Error noFolder = writeWholeFile(folder / "none\\f", "x");
    EXPECT_TRUE(isNotExist(noFolder)) << noFolder.text();
    EXPECT_EQ(noFolder.text().rfind("create " + (folder / "none\\f") + ": ", 0), 0u) << noFolder.text();
}

// Writes append in order, and flush and close succeed. After close the file reports not open, and
// a further write returns an error without reaching the file.
TEST_F(FileOps, CreateExclusiveMakesOnlyNewFiles) {
    Result<WritableFile> file = createExclusive(folder / "new");
    ASSERT_TRUE(file) << file.error().text();
    EXPECT_FALSE(file->write("first "));
    EXPECT_FALSE(file->write("second"));
    EXPECT_FALSE(file->flush());
    EXPECT_FALSE(file->close());
    EXPECT_FALSE(file->isOpen());
    EXPECT_TRUE(file->write("late"));
    EXPECT_EQ(contentOf(folder / "new"), "first second");

    // The name already exists, so a second exclusive create fails with ERROR_FILE_EXISTS and
    // leaves the first content intact.
    Result<WritableFile> again = createExclusive(folder / "new");
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().systemCode(), static_cast<std::uint32_t>(ERROR_FILE_EXISTS)) << again.error().text();
    EXPECT_EQ(contentOf(folder / "new"), "first second");
}

// Each call makes a new folder named prefix plus a decimal number, and two calls give two
// different folders.
TEST_F(FileOps, UniqueDirectoriesAreNewAndNamedByPrefixAndNumber) {
    Result<std::string> first = makeUniqueDirectory(folder.path(), ".tovellark-update-");
    Result<std::string> second = makeUniqueDirectory(folder.path(), ".tovellark-update-");
    ASSERT_TRUE(first) << first.error().text();
    ASSERT_TRUE(second) << second.error().text();
    EXPECT_NE(*first, *second);
    for (const std::string& dir : {*first, *second}) {
        const std::string prefix = folder / ".tovellark-update-";
        ASSERT_EQ(dir.rfind(prefix, 0), 0u) << dir;
        const std::string digits = dir.substr(prefix.size());
        EXPECT_FALSE(digits.empty());
        EXPECT_EQ(digits.find_first_not_of("0123456789"), std::string::npos) << digits;
        // No leading zeros except a lone "0", and the value fits in 32 bits, so each number has
        // exactly one spelling.
        EXPECT_TRUE(digits == "0" || digits[0] != '0') << digits;
        EXPECT_LE(std::stoull(digits), 0xFFFFFFFFull);
        Result<FileStatus> status = statPath(dir);
        EXPECT_TRUE(status && status->isDirectory());
    }
    // A missing parent folder makes the call fail as not-exist instead of creating the parent.
    Result<std::string> noParent = makeUniqueDirectory(folder / "none", "x-");
    ASSERT_FALSE(noParent);
    EXPECT_TRUE(isNotExist(noParent.error())) << noParent.error().text();
}

// removeTree removes nested folders, empty folders and read-only files.
TEST_F(FileOps, RemoveTreeRemovesEverythingInside) {
    const std::string tree = folder / "tree";
    ASSERT_TRUE(CreateDirectoryW(toUtf16(tree).c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW(toUtf16(tree + "\\sub").c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW(toUtf16(tree + "\\sub\\empty").c_str(), nullptr));
    writeFile(tree + "\\a", "x");
    writeFile(tree + "\\sub\\b", "x");
    writeFile(tree + "\\sub\\readonly", "x");
    makeReadOnly(tree + "\\sub\\readonly");

    EXPECT_FALSE(removeTree(tree));
    EXPECT_FALSE(exists(tree));
    // Removing an already missing tree succeeds, so repeating a cleanup is not an error.
    EXPECT_FALSE(removeTree(tree)) << "a missing tree counts as removed";

    // A single file is removed too, not only folders.
    writeFile(folder / "single", "x");
    EXPECT_FALSE(removeTree(folder / "single"));
    EXPECT_FALSE(exists(folder / "single"));
}

// One file cannot be deleted while held, but removeTree still removes "a" and "z" and returns an
// error naming the held file. Once the handle closes, a second call finishes the job.
TEST_F(FileOps, RemoveTreeCarriesOnPastALockedFileAndReportsIt) {
    const std::string tree = folder / "tree";
    ASSERT_TRUE(CreateDirectoryW(toUtf16(tree).c_str(), nullptr));
    writeFile(tree + "\\a", "x");
    writeFile(tree + "\\locked", "x");
    writeFile(tree + "\\z", "x");
    {
        UniqueFileHandle held = holdOpenWithoutDeleteSharing(tree + "\\locked");
        Error e = removeTree(tree);
        ASSERT_TRUE(e);
        EXPECT_NE(e.text().find(tree + "\\locked"), std::string::npos) << e.text();
        EXPECT_TRUE(exists(tree + "\\locked"));
        EXPECT_FALSE(exists(tree + "\\a"));
        EXPECT_FALSE(exists(tree + "\\z"));
    }
    EXPECT_FALSE(removeTree(tree));
}

TEST_F(FileOps, RemoveTreeRemovesLinksWithoutFollowingThem) {
    const std::string outside = folder / "outside";
    ASSERT_TRUE(CreateDirectoryW(toUtf16(outside).c_str(), nullptr));
    writeFile(outside + "\\keep", "x");
    const std::string tree = folder / "tree";
    ASSERT_TRUE(CreateDirectoryW(toUtf16(tree).c_str(), nullptr));
    // Making a directory link needs privilege or developer mode; the unprivileged flag asks for
    // the latter. The test is skipped where neither is available.
    if (!CreateSymbolicLinkW(toUtf16(tree + "\\link").c_str(), toUtf16(outside).c_str(),
                             SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE)) {
        GTEST_SKIP() << "cannot make a directory link here: " << GetLastError();
    }
    // The link is removed as a link: the folder it points to and its file stay.
    EXPECT_FALSE(removeTree(tree));
    EXPECT_FALSE(exists(tree));
    EXPECT_EQ(contentOf(outside + "\\keep"), "x");
}

}  // namespace
}  // namespace tov
