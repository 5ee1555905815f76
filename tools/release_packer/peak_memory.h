#pragma once
// The packer's own peak memory, which it reports beside the rewrite's figures.

#include <cstdint>

namespace tov::packer {

// Peak resident memory natively, peak working set on Windows; 0 when the system does not say.
std::uint64_t peakMemoryBytes();

}  // namespace tov::packer
