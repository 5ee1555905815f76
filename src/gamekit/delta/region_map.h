#pragma once
// How the regions of an executable moved from the previous release to the new one: the map that a
// rewritten delta carries. It says, for a place of the previous file given as an RVA, where the
// same code or data sits in the new file:
//   - a region of the map that holds the place moved by the region's shift;
//   - else the nearest region before it in the same section sets the shift;
//   - else the section's own shift (its new address less its old), when the section is still there;
//   - else the place has no counterpart.
// Apart from those, the long names of the symbol table moved too: an offset among them moves by
// the shift of the name region that holds it or is the nearest before it, else stays.
// Encoded compactly: the new image base, each previous section's shift, then the regions in
// order, each as its distance from the end of the one before, its length and the change of shift,
// then the name regions likewise, all as variable-length numbers (7 bits a byte, low bits first;
// shifts zigzag-coded).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "gamekit/delta/pe_image.h"

namespace tov::gamekit {

struct MovedRegion {
    std::uint32_t oldRva = 0;
    std::uint32_t length = 0;
    std::int64_t shift = 0;  // the new RVA less the old
};

struct RegionMap {
    std::uint64_t newImageBase = 0;
    std::vector<std::optional<std::int64_t>> sectionShifts;  // one per section of the previous file
    std::vector<MovedRegion> regions;                        // by oldRva, none overlapping
    std::vector<MovedRegion> nameRegions;                    // by offset among the long names (as oldRva)

    // Where `rva` of the previous file (whose image is `old`) sits in the new one.
    std::optional<std::uint32_t> newRvaOf(const PeImage& old, std::uint32_t rva) const;
    // Where a long name at `offset` of the previous file's names is among the new file's.
    std::optional<std::uint32_t> newNameOffsetOf(std::uint32_t offset) const;
};

std::string encodeRegionMap(const RegionMap& map);
// Refuses bytes that are cut short, run on after the map, hold a region that overlaps the one
// before or runs past 4 GiB, or a number too large for its field.
Result<RegionMap> decodeRegionMap(std::string_view bytes);

}  // namespace tov::gamekit
