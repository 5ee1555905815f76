// The region map and the reference rewrite of a release delta, on any bytes: the first two bytes
// give the map's length, the map follows, the rest is the previous executable. Decoding must not
// crash, hang or reserve memory for what the map merely claims; a map that decodes encodes to a
// map that decodes to the same; the rewrite of any file by any map must not crash, must change no
// byte outside the span it names, and must predict the same bytes every time.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "gamekit/delta/pe_image.h"
#include "gamekit/delta/reference_rewrite.h"
#include "gamekit/delta/region_map.h"

namespace {

using tov::gamekit::RegionMap;

bool same(const RegionMap& a, const RegionMap& b) {
    if (a.newImageBase != b.newImageBase || a.sectionShifts != b.sectionShifts || a.regions.size() != b.regions.size()) {
        return false;
    }
    for (const auto& [one, other] : {std::pair(&a.regions, &b.regions), std::pair(&a.nameRegions, &b.nameRegions)}) {
        if (one->size() != other->size()) return false;
        for (std::size_t i = 0; i < one->size(); ++i) {
            const auto &x = (*one)[i], &y = (*other)[i];
            if (x.oldRva != y.oldRva || x.length != y.length || x.shift != y.shift) return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::size_t mapSize = std::min<std::size_t>(std::uint8_t(bytes[0]) | std::uint8_t(bytes[1]) << 8, size - 2);
    const std::string_view mapBytes = bytes.substr(2, mapSize);
    const std::string_view file = bytes.substr(2 + mapSize);

    tov::Result<RegionMap> map = tov::gamekit::decodeRegionMap(mapBytes);
    RegionMap used;
    if (map) {
        tov::Result<RegionMap> again = tov::gamekit::decodeRegionMap(tov::gamekit::encodeRegionMap(*map));
        if (!again || !same(*map, *again)) std::abort();
        used = *map;
    }
    // The map is made to fit the file's sections, so that the rewrite runs on every image.
    const std::optional<tov::gamekit::PeImage> image = tov::gamekit::readPeImage(file);
    if (!image) return 0;
    used.sectionShifts.resize(image->sections.size(), std::int64_t(std::uint8_t(bytes[0])) * 16);

    std::string first(file), second(file);
    tov::Result<tov::gamekit::RewriteOutcome> one = tov::gamekit::rewriteReferences(first.data(), first.size(), used);
    tov::Result<tov::gamekit::RewriteOutcome> two = tov::gamekit::rewriteReferences(second.data(), second.size(), used);
    if (!one || !two || first != second || one->changedFields != two->changedFields) std::abort();
    const auto span = one->span;
    if (span.end > first.size() || span.begin > span.end) std::abort();
    if (first.compare(0, span.begin, file.substr(0, span.begin)) != 0) std::abort();
    if (first.compare(span.end, std::string::npos, file.substr(span.end)) != 0) std::abort();
    return 0;
}
