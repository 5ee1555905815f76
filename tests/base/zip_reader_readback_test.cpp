// Archives written by Python's zipfile and by Info-ZIP are listed exactly as zipfile lists them and
// read back byte for byte, through a real file that answers in short reads.
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "base/zip_reader.h"
#include "zip_test_support.h"

namespace tov {
namespace {

using ziptest::ListedEntry;

// One archive produced by an external tool. The test's expectations come from the manifest that
// describe writes, not from values in this file.
struct ReadBackCase {
    const char* name;
    // Writes a.zip; describe('a.zip') is run after it.
    const char* fixture;
};

std::ostream& operator<<(std::ostream& out, const ReadBackCase& c) { return out << c.name; }

// Names such as "../escape.txt", "/absolute.txt" and one holding a backslash must be listed
// exactly as zipfile lists them, unaltered. The 65535-byte comment is the longest an end record
// can carry. The streamed cases put a data descriptor after each entry's data, with and without
// its signature.
const ReadBackCase kReadBackCases[] = {
    {"PythonStoredWithUnsafeNames",
     "python_zip('a.zip', [('hello.txt', b'hello, world\\n', STORED),\n"
     "                     ('empty.bin', b'', STORED),\n"
     "                     ('folder/', b'', STORED),\n"
     "                     ('../escape.txt', b'up', STORED),\n"
     "                     ('/absolute.txt', b'abs', STORED),\n"
     "                     ('back\\\\slash.txt', b'bs', STORED),\n"
     "                     ('\\u0438\\u0433\\u0440\\u0430.txt', b'utf-8 name', STORED),\n"
     "                     ('random.bin', random_bytes(100000), STORED)])"},
    {"PythonDeflated",
     "python_zip('a.zip', [('notes.txt', text_bytes(1000000), DEFLATED),\n"
     "                     ('random.bin', random_bytes(150000), DEFLATED),\n"
     "                     ('empty.txt', b'', DEFLATED)])"},
    {"PythonForceZip64InLocalHeaders",
     "python_zip('a.zip', [('a.txt', text_bytes(70000), DEFLATED), ('b.txt', b'b', STORED)],\n"
     "           force_zip64=True)"},
    {"PythonZip64ExtraFieldsAndEndRecord",
     "zip64_everywhere('a.zip', [('a.txt', text_bytes(70000), DEFLATED),\n"
     "                           ('b.bin', random_bytes(5000), STORED)])"},
    {"PythonMaximalComment",
     "python_zip('a.zip', [('a.txt', b'commented', STORED)], comment=b'c' * 65535)"},
    {"PythonStreamedWithSignedDescriptors",
     "streamed_python_zip('a.zip', [('a.txt', text_bytes(90000), DEFLATED),\n"
     "                              ('b.txt', b'stored after a descriptor', STORED)])"},
    {"PythonStreamedDescriptorWithoutSignature",
     "streamed_python_zip('a.zip', [('a.txt', text_bytes(3000), DEFLATED)])\n"
     "remove_descriptor_signature('a.zip')"},
    {"InfoZipFromPipeWithZip64Descriptor", "info_zip_pipe('a.zip', text_bytes(200000))"},
    {"InfoZipFolderWithExtraFields",
     "info_zip_files('a.zip', {'Tovellark.exe': random_bytes(3000), 'data/notes.txt': "
     "text_bytes(5000)})"},
};

class ZipReadBack : public testing::TestWithParam<ReadBackCase> {};

TEST_P(ZipReadBack, ListsAndReadsEveryEntryAsZipfileDoes) {
    ziptest::TempFolder folder;
    // describe runs after the fixture in the same snippet, so the manifest records the archive as
    // written.
    ASSERT_TRUE(ziptest::runFixture(folder, std::string(GetParam().fixture) + "\ndescribe('a.zip')"));
    const std::vector<ListedEntry> expected = ziptest::readManifest(folder);
    ASSERT_FALSE(expected.empty());

    // The archive is read back from its file on disk rather than from memory.
    ziptest::PosixFileSource file(folder.path() / "a.zip");
    ASSERT_TRUE(file.isOpen());
    ziptest::StrictSource source(file);
    Result<ZipArchive> archive = ZipArchive::open(source);
    ASSERT_TRUE(archive) << archive.error().text();
    ASSERT_EQ(archive->entries().size(), expected.size());

    // Entries must come in the manifest's order, and every listed field must match before the
    // entry's content is read.
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const ZipEntry& want = expected[i].entry;
        const ZipEntry& got = archive->entries()[i];
        SCOPED_TRACE(want.name);
        EXPECT_EQ(got.name, want.name);
        EXPECT_EQ(got.method, want.method);
        EXPECT_EQ(got.flags, want.flags);
        EXPECT_EQ(got.crc32, want.crc32);
        EXPECT_EQ(got.compressedSize, want.compressedSize);
        EXPECT_EQ(got.uncompressedSize, want.uncompressedSize);
        EXPECT_EQ(got.localHeaderOffset, want.localHeaderOffset);

        Result<ZipEntryReader> reader = archive->openEntry(i);
        ASSERT_TRUE(reader) << reader.error().text();
        Result<std::string> content = ziptest::readWhole(*reader);
        ASSERT_TRUE(content) << content.error().text();
        // Compared with == so that a mismatch reports "content differs" instead of printing up to
        // a megabyte of data.
        EXPECT_TRUE(*content == expected[i].content) << "content differs";
        // The end stays the end.
        char byte;
        // Reading past the end gives a successful read of 0 bytes, not an error.
        Result<std::size_t> again = reader->read(&byte, 1);
        ASSERT_TRUE(again);
        EXPECT_EQ(*again, 0u);
    }
    // An index one past the last entry must fail to open.
    EXPECT_FALSE(archive->openEntry(expected.size()));
}

INSTANTIATE_TEST_SUITE_P(IndependentTools, ZipReadBack, testing::ValuesIn(kReadBackCases),
                         [](const auto& info) { return std::string(info.param.name); });

// An archive written with no entries opens and lists none. The EmptyFile failure case differs: it
// is a zero-byte file, not an archive, and fails to open.
TEST(ZipReadBack, EmptyArchiveHasNoEntries) {
    ziptest::TempFolder folder;
    ASSERT_TRUE(ziptest::runFixture(folder, "python_zip('a.zip', [])"));
    ziptest::PosixFileSource file(folder.path() / "a.zip");
    Result<ZipArchive> archive = ZipArchive::open(file);
    ASSERT_TRUE(archive) << archive.error().text();
    EXPECT_TRUE(archive->entries().empty());
}

}  // namespace
}  // namespace tov
