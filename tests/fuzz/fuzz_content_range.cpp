// Reading any bytes as a Content-Range header must not crash or overflow (UBSan stops on signed
// or shift overflow); a range that is taken is a real one: first <= last < total.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "gamekit/transfer/resume_headers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::optional<tov::gamekit::ContentRange> range = tov::gamekit::parseContentRange(bytes);
    if (range && !(range->first <= range->last && range->last < range->total)) std::abort();
    return 0;
}
