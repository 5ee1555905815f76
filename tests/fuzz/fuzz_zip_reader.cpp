// Opening any bytes as a ZIP archive and reading every entry to its end must neither crash nor
// read outside the input; a failure is fine, but it must be one of the reader's own.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/memory_source.h"
#include "base/zip_reader.h"

namespace {

// An entry may inflate about a thousandfold; this keeps one input's work bounded.
constexpr std::uint64_t kMaxBytesPerInput = 64 * 1024 * 1024;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tov::MemorySource source(std::string_view(reinterpret_cast<const char*>(data), size));
    tov::Result<tov::ZipArchive> archive = tov::ZipArchive::open(source);
    if (!archive) {
        if (archive.error().text() != tov::kZipNotValid) std::abort();
        return 0;
    }
    std::uint64_t total = 0;
    char buffer[61];  // small and odd, so reads end in every position of the inflater's output
    for (std::size_t i = 0; i < archive->entries().size(); ++i) {
        tov::Result<tov::ZipEntryReader> entry = archive->openEntry(i);
        if (!entry) continue;
        for (;;) {
            tov::Result<std::size_t> got = entry->read(buffer, sizeof buffer);
            if (!got || *got == 0) break;
            if (*got > sizeof buffer) std::abort();
            total += *got;
            if (total > kMaxBytesPerInput) return 0;
        }
    }
    return 0;
}
