// Decoding any bytes as an install journal must not crash, hang or grow without bound, and a
// journal that decodes must encode to bytes that decode to the same journal (less the identities of
// earlier launchers, which are never written): what recovery reads back is what the install wrote.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/install_journal.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    tov::Result<tov::InstallJournal> journal = tov::decodeJournal(bytes);
    if (!journal) return 0;
    if (journal->target.empty()) std::abort();
    tov::Result<tov::InstallJournal> again = tov::decodeJournal(tov::encodeJournal(*journal));
    // The file identities that earlier launchers recorded are read, and never written again.
    tov::InstallJournal written = *journal;
    for (std::string* identity : {&written.newGameId, &written.oldGameId, &written.newLauncherId, &written.oldLauncherId}) {
        identity->clear();
    }
    if (!again || !(*again == written)) std::abort();
    return 0;
}
