/*
 * Peak resident size from getrusage, scaled to bytes; 0 when the call fails.
 */
#include <sys/resource.h>

#include "release_packer/peak_memory.h"

namespace tov::packer {

std::uint64_t peakMemoryBytes() {
    rusage usage{};
    if (getrusage(RUSAGE_SELF, &usage) != 0) return 0;
    return std::uint64_t(usage.ru_maxrss) * 1024;  // Linux counts kibibytes
}

}  // namespace tov::packer
