// Decoding any bytes as an install journal must not crash, hang or grow without bound, and a
// journal that decodes must encode to bytes that decode to the same journal: what recovery reads
// back is exactly what the install wrote.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/install_journal.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    tov::Result<tov::InstallJournal> journal = tov::decodeJournal(bytes);
    if (!journal) return 0;
    if (journal->target.empty()) std::abort();
    tov::Result<tov::InstallJournal> again = tov::decodeJournal(tov::encodeJournal(*journal));
    if (!again || !(*again == *journal)) std::abort();
    return 0;
}
