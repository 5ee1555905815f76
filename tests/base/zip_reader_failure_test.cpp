// Damaged archives fail at the step where the damage is met, with the reader's exact text, and
// never make it read outside the archive.
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "base/memory_source.h"
#include "base/zip_reader.h"
#include "zip_test_support.h"

namespace tov {
namespace {

// The call expected to fail: opening the archive, opening its single entry, or reading that entry
// to the end.
enum class Step { kOpenArchive, kOpenEntry, kRead };

// One damaged-archive case. The fixture is a Python snippet run by ziptest::runFixture, and error
// is the exact text the failing step must report.
struct FailureCase {
    const char* name;
    // Writes a.zip; `layout` describes the undamaged archive where one was written first.
    const char* fixture;
    // Steps before this one must succeed, and the test returns at this step.
    Step step;
    // Empty: every step succeeds.
    const char* error;
};

// Lets gtest print a case by its name instead of dumping the struct.
std::ostream& operator<<(std::ostream& out, const FailureCase& c) { return out << c.name; }

// A one-entry archive of each kind, and its layout, for the damage below.
#define STORED_ENTRY                                                     \
    "python_zip('a.zip', [('Tovellark.exe', b'stored game bytes', STORED)])\n" \
    "layout = Layout('a.zip')\n"
// A larger text entry compressed with Deflate, used where the compressed data must differ in size
// from the declared uncompressed size.
#define DEFLATED_ENTRY                                                              \
    "python_zip('a.zip', [('Tovellark.exe', text_bytes(20000), DEFLATED)])\n" \
    "layout = Layout('a.zip')\n"
// An entry piped through Info-ZIP, whose layout has a data descriptor, so the CRC cases can change
// layout.descriptor() separately from the central directory.
#define STREAMED_ENTRY                                 \
    "info_zip_pipe('a.zip', text_bytes(20000))\n" \
    "layout = Layout('a.zip')\n"

// Cases are grouped by the step that fails. Some rows separate close cases. A zero directory CRC
// is left unchecked when there is no descriptor, but is checked when one exists. An uncompressed
// size of 0xFFFFFFFF with no Zip64 field is taken literally, giving unexpected EOF at read, while
// the same value as the compressed size is rejected at open. Ten million zero bytes declared as 10
// are reported as not valid. Data moved wholly behind the directory still reads.
const FailureCase kFailureCases[] = {
    // Not an archive, or its directory cannot be found or read.
    {"NotAZipAtAll", "open('a.zip', 'wb').write(b'MZ this is a program, not an archive\\n' * 40)",
     Step::kOpenArchive, kZipNotValid},
    {"EmptyFile", "open('a.zip', 'wb').close()", Step::kOpenArchive, kZipNotValid},
    {"TruncatedToHalf", DEFLATED_ENTRY "truncate('a.zip', len(layout.bytes) // 2)", Step::kOpenArchive,
     kZipNotValid},
    {"DirectoryOffsetPastEnd", STORED_ENTRY "patch('a.zip', layout.end + 16, '<I', len(layout.bytes))",
     Step::kOpenArchive, kZipNotValid},
    {"EndRecordCountsTwoEntriesOfOne", STORED_ENTRY "patch('a.zip', layout.end + 8, '<HH', 2, 2)",
     Step::kOpenArchive, kZipNotValid},
    {"DamagedDirectoryRecordSignature", STORED_ENTRY "flip_byte('a.zip', layout.central[0] + 2)",
     Step::kOpenArchive, kZipNotValid},
    {"Zip64EndRecordClaimsHugeDirectory",
     "zip64_everywhere('a.zip', [('Tovellark.exe', b'x', STORED)])\n"
     "zip64 = Layout('a.zip').bytes.rindex(ZIP64_END_SIGNATURE)\n"
     "patch('a.zip', zip64 + 24, '<QQQ', 2**64 - 1, 2**64 - 1, 2**64 - 1)",
     Step::kOpenArchive, kZipNotValid},
    {"Zip64LocatorPointsPastEnd",
     "zip64_everywhere('a.zip', [('Tovellark.exe', b'x', STORED)])\n"
     "layout = Layout('a.zip')\n"
     "patch('a.zip', layout.end - 12, '<Q', 2**63)",
     Step::kOpenArchive, kZipNotValid},
    {"FullCompressedSizeWithoutZip64Field",
     STORED_ENTRY "patch('a.zip', layout.central_compressed_size(), '<I', 0xFFFFFFFF)",
     Step::kOpenArchive, kZipNotValid},

    // The local header.
    {"BadLocalHeaderSignature", STORED_ENTRY "flip_byte('a.zip', layout.local() + 3)", Step::kOpenEntry,
     kZipNotValid},
    {"LocalHeaderOffsetNearEnd",
     STORED_ENTRY "patch('a.zip', layout.central_local_offset(), '<I', len(layout.bytes) - 10)",
     Step::kOpenEntry, kZipNotValid},
    {"LocalNameRunsPastEnd", STORED_ENTRY "patch('a.zip', layout.local() + 26, '<H', 0xFFFF)",
     Step::kOpenEntry, kZipNotValid},

    // The method.
    {"Bzip2", "python_zip('a.zip', [('Tovellark.exe', text_bytes(1000), BZIP2)])", Step::kOpenEntry,
     kZipUnsupportedMethod},
    {"Lzma", "python_zip('a.zip', [('Tovellark.exe', text_bytes(1000), LZMA)])", Step::kOpenEntry,
     kZipUnsupportedMethod},
    {"PatchedMethod", STORED_ENTRY "patch('a.zip', layout.central_method(), '<H', 12)", Step::kOpenEntry,
     kZipUnsupportedMethod},

    // CRC-32.
    {"StoredDataByteFlipped", STORED_ENTRY "flip_byte('a.zip', layout.data() + 5)", Step::kRead,
     kZipChecksumError},
    {"DeflatedDirectoryCrcWrong", DEFLATED_ENTRY "add_to_field('a.zip', layout.central_crc(), '<I', 1)",
     Step::kRead, kZipChecksumError},
    {"ZeroDirectoryCrcWithoutDescriptorIsNotChecked",
     STORED_ENTRY "flip_byte('a.zip', layout.data() + 5)\n"
                  "patch('a.zip', layout.central_crc(), '<I', 0)",
     Step::kRead, ""},
    {"DescriptorCrcDiffersFromDirectory",
     STREAMED_ENTRY "add_to_field('a.zip', layout.descriptor() + 4, '<I', 1)", Step::kRead,
     kZipChecksumError},
    {"DescriptorAgreesWithWrongDirectoryCrc",
     STREAMED_ENTRY "add_to_field('a.zip', layout.descriptor() + 4, '<I', 1)\n"
                    "add_to_field('a.zip', layout.central_crc(), '<I', 1)",
     Step::kRead, kZipChecksumError},
    {"ZeroDirectoryCrcWithDescriptorIsChecked",
     STREAMED_ENTRY "patch('a.zip', layout.central_crc(), '<I', 0)", Step::kRead, kZipChecksumError},
    {"DescriptorCutShortByEndOfFile",
     STREAMED_ENTRY "patch('a.zip', layout.central_compressed_size(), '<I',\n"
                    "      len(layout.bytes) - 6 - layout.data())",
     Step::kRead, kZipUnexpectedEof},

    // Sizes.
    {"StoredShorterThanDeclared",
     STORED_ENTRY "add_to_field('a.zip', layout.central_uncompressed_size(), '<I', 1)", Step::kRead,
     kZipUnexpectedEof},
    {"DeflatedShorterThanDeclared",
     DEFLATED_ENTRY "add_to_field('a.zip', layout.central_uncompressed_size(), '<I', 1)", Step::kRead,
     kZipUnexpectedEof},
    {"FullUncompressedSizeWithoutZip64FieldIsTakenAsIs",
     STORED_ENTRY "patch('a.zip', layout.central_uncompressed_size(), '<I', 0xFFFFFFFF)", Step::kRead,
     kZipUnexpectedEof},
    {"StoredLongerThanDeclared",
     STORED_ENTRY "add_to_field('a.zip', layout.central_uncompressed_size(), '<I', -1)", Step::kRead,
     kZipNotValid},
    {"DeflatedLongerThanDeclared",
     DEFLATED_ENTRY "add_to_field('a.zip', layout.central_uncompressed_size(), '<I', -1)", Step::kRead,
     kZipNotValid},
    {"DeflateBombDeclaringTenBytes",
     "python_zip('a.zip', [('Tovellark.exe', bytes(10_000_000), DEFLATED)])\n"
     "patch('a.zip', Layout('a.zip').central_uncompressed_size(), '<I', 10)",
     Step::kRead, kZipNotValid},

    // Data cut off by the end of the file.
    {"StoredDataRunsPastEnd",
     STORED_ENTRY "add_to_field('a.zip', layout.central_compressed_size(), '<I', 1000)\n"
                  "add_to_field('a.zip', layout.central_uncompressed_size(), '<I', 1000)",
     Step::kRead, kZipUnexpectedEof},
    {"DeflatedDataRunsPastEnd", DEFLATED_ENTRY "entry_data_at_end('a.zip', 100)", Step::kRead,
     kZipUnexpectedEof},
    {"DeflatedDataWholeBehindDirectory",
     DEFLATED_ENTRY "entry_data_at_end('a.zip', layout.infos[0].compress_size)", Step::kRead, ""},

    // Deflate data that is not Deflate.
    {"InvalidDeflateBlockType", DEFLATED_ENTRY "patch('a.zip', layout.data(), '<B', 0xFF)", Step::kRead,
     kZipCorruptDeflate},
};

// Parameterised over kFailureCases, with one test instance per row.
class ZipFailure : public testing::TestWithParam<FailureCase> {};

// The fixture writes a.zip, the bytes are loaded into memory, and the reader is driven one step at
// a time. At the step the case names, the test checks the error text and returns, so later steps
// are never attempted.
TEST_P(ZipFailure, FailsAtItsStepWithItsText) {
    const FailureCase& c = GetParam();
    ziptest::TempFolder folder;
    ASSERT_TRUE(ziptest::runFixture(folder, c.fixture));
    const std::string bytes = ziptest::readFile(folder.path() / "a.zip");
    MemorySource memory(bytes);
    ziptest::StrictSource source(memory);

    Result<ZipArchive> archive = ZipArchive::open(source);
    if (c.step == Step::kOpenArchive) {
        ASSERT_FALSE(archive);
        EXPECT_EQ(archive.error().text(), c.error);
        return;
    }
    // The steps before the failing one must succeed, and the archive must list exactly one entry.
    ASSERT_TRUE(archive) << archive.error().text();
    ASSERT_EQ(archive->entries().size(), 1u);

    Result<ZipEntryReader> reader = archive->openEntry(0);
    if (c.step == Step::kOpenEntry) {
        ASSERT_FALSE(reader);
        EXPECT_EQ(reader.error().text(), c.error);
        return;
    }
    ASSERT_TRUE(reader) << reader.error().text();

    Result<std::string> content = ziptest::readWhole(*reader);
    // An empty error text marks a case that must read through to the end without failing.
    if (std::string(c.error).empty()) {
        EXPECT_TRUE(content) << content.error().text();
        return;
    }
    ASSERT_FALSE(content);
    EXPECT_EQ(content.error().text(), c.error);
    // A failed entry keeps failing the same way.
    char byte;
    // A read after the failure must report the same text again rather than go on decoding.
    Result<std::size_t> again = reader->read(&byte, 1);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().text(), c.error);
}

// Each row's name becomes its test name, so names must be unique and valid gtest identifiers.
INSTANTIATE_TEST_SUITE_P(CraftedArchives, ZipFailure, testing::ValuesIn(kFailureCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The readers of other entries are not disturbed by one that fails.
TEST(ZipFailure, OtherEntriesStillReadAfterOneFails) {
    // Entry 0 uses BZIP2 and fails at openEntry, and entry 1's data has a flipped byte. Entry 2 is
    // opened alongside the damaged one, before either is read, and must still give its exact bytes
    // after entry 1 fails its checksum.
    ziptest::TempFolder folder;
    ASSERT_TRUE(ziptest::runFixture(folder,
                                    "python_zip('a.zip', [('docs/readme.txt', b'read me', BZIP2),\n"
                                    "                     ('Tovellark.exe', b'game', STORED),\n"
                                    "                     ('TovellarkLauncher.exe', b'launcher', DEFLATED)])\n"
                                    "flip_byte('a.zip', Layout('a.zip').data(1))"));
    const std::string bytes = ziptest::readFile(folder.path() / "a.zip");
    MemorySource source(bytes);
    Result<ZipArchive> archive = ZipArchive::open(source);
    ASSERT_TRUE(archive) << archive.error().text();
    ASSERT_EQ(archive->entries().size(), 3u);

    Result<ZipEntryReader> unsupported = archive->openEntry(0);
    ASSERT_FALSE(unsupported);
    EXPECT_EQ(unsupported.error().text(), kZipUnsupportedMethod);
    Result<ZipEntryReader> damaged = archive->openEntry(1);
    Result<ZipEntryReader> launcher = archive->openEntry(2);
    ASSERT_TRUE(damaged && launcher);
    Result<std::string> damagedContent = ziptest::readWhole(*damaged);
    ASSERT_FALSE(damagedContent);
    EXPECT_EQ(damagedContent.error().text(), kZipChecksumError);
    Result<std::string> launcherContent = ziptest::readWhole(*launcher);
    ASSERT_TRUE(launcherContent) << launcherContent.error().text();
    EXPECT_EQ(*launcherContent, "launcher");
}

// A read error of the source reaches the caller unchanged, at open and while reading data.
TEST(ZipFailure, SourceReadErrorIsPassedOn) {
    // A source that fails any read touching the byte range [begin, end) with system code 21, and
    // otherwise reads from memory. Take a read of 65536 bytes at offset 65536 with begin 70000 and
    // end 80000: 65536 < 80000 and 131072 > 70000, so it fails.
    class FailingRange final : public RandomAccessSource {
    public:
        FailingRange(std::string_view bytes, std::uint64_t begin, std::uint64_t end)
            : memory_(bytes), begin_(begin), end_(end) {}
        std::uint64_t size() const override { return memory_.size(); }
        Result<std::size_t> readAt(std::uint64_t offset, char* buffer, std::size_t length) override {
            if (offset < end_ && offset + length > begin_) {
                return Error("read a.zip: The device is not ready.", 21);
            }
            return memory_.readAt(offset, buffer, length);
        }

    private:
        MemorySource memory_;
        std::uint64_t begin_;
        std::uint64_t end_;
    };

    ziptest::TempFolder folder;
    ASSERT_TRUE(ziptest::runFixture(folder, "python_zip('a.zip', [('a.bin', random_bytes(200000), DEFLATED)])"));
    const std::string bytes = ziptest::readFile(folder.path() / "a.zip");

    // With the whole file unreadable, open fails, and the source's own code 21 comes back rather
    // than a zip error.
    FailingRange everything(bytes, 0, bytes.size());
    Result<ZipArchive> none = ZipArchive::open(everything);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().systemCode(), 21u);

    // The directory lies at the end; the data's second 64 KiB cannot be read.
    FailingRange data(bytes, 70000, 80000);
    Result<ZipArchive> archive = ZipArchive::open(data);
    ASSERT_TRUE(archive) << archive.error().text();
    Result<ZipEntryReader> reader = archive->openEntry(0);
    ASSERT_TRUE(reader) << reader.error().text();
    Result<std::string> content = ziptest::readWhole(*reader);
    ASSERT_FALSE(content);
    // Both the text and the system code must arrive unchanged.
    EXPECT_EQ(content.error().text(), "read a.zip: The device is not ready.");
    EXPECT_EQ(content.error().systemCode(), 21u);
}

}  // namespace
}  // namespace tov
