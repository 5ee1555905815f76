// Decoding any bytes as a release index must not crash, hang or reserve memory for what the text
// merely claims; an index that decodes passes its own checks, and encodes to a text that decodes
// to the same index and encodes to the same bytes again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/release_index.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    tov::Result<tov::ReleaseIndex> index = tov::decodeReleaseIndex(bytes);
    if (!index) {
        if (!index.error().failed() || index.error().text().rfind("release index ", 0) != 0) std::abort();
        return 0;
    }
    if (tov::checkReleaseIndex(*index)) std::abort();
    const std::string encoded = tov::encodeReleaseIndex(*index);
    tov::Result<tov::ReleaseIndex> again = tov::decodeReleaseIndex(encoded);
    if (!again || !(*again == *index) || tov::encodeReleaseIndex(*again) != encoded) std::abort();
    return 0;
}
