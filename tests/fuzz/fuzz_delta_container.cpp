// Parsing any bytes as a release delta must not crash, hang or reserve memory for what a header
// merely claims; a delta that parses has its patches inside the file, one after the other up to
// its end, and its header encodes back to the very bytes it was read from.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "gamekit/delta/delta_container.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    tov::Result<tov::gamekit::DeltaContainer> delta = tov::gamekit::parseDeltaContainer(bytes);
    if (!delta) return 0;
    const std::string header = tov::gamekit::encodeDeltaHeader(delta->entries);
    if (bytes.substr(0, header.size()) != header) std::abort();
    std::uint64_t next = header.size();
    for (const tov::gamekit::DeltaEntry& entry : delta->entries) {
        if (entry.patchOffset != next) std::abort();
        next += entry.patchSize;
    }
    if (next != size) std::abort();
    return 0;
}
