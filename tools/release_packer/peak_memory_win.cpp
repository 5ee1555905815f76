/*
 * Peak working set of the current process, already in bytes, from K32GetProcessMemoryInfo; 0 when
 * the call fails.
 */
#include <windows.h>
#include <psapi.h>

#include "release_packer/peak_memory.h"

namespace tov::packer {

std::uint64_t peakMemoryBytes() {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    if (!K32GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return 0;
    return counters.PeakWorkingSetSize;
}

}  // namespace tov::packer
