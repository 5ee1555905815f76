#pragma once
// The packer's half of a rewritten delta: learning how the regions of an executable moved between
// two releases (gamekit/delta/region_map.h). Both files' reference fields are masked, since nearly
// all of them change when code moves; then windows of bytes that occur exactly once in each file
// are anchors, each saying how far its region moved; runs of anchors that agree become regions.

#include <string_view>

#include "gamekit/delta/pe_image.h"
#include "gamekit/delta/region_map.h"

namespace tov::packer {

gamekit::RegionMap buildRegionMap(std::string_view previousFile, const gamekit::PeImage& previous,
                                  std::string_view nextFile, const gamekit::PeImage& next);

}  // namespace tov::packer
