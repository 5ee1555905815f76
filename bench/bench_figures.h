#pragma once
// The figures a benchmark program reports about its own work, measured from the Windows side:
// wall time, the CPU time of all its threads (GetProcessTimes) and its peak memory. Printed as one
// line that bench/release_bench.py reads:
//
//   figures wall=1.234 cpu=1.100 peak_working_set=5.1 peak_private=2.3
//
// The peaks cover the whole process, start-up included, so they tell whether memory grows with
// the work.

#include <windows.h>
#include <psapi.h>

#include <cstdio>

namespace tov::bench {

class WorkFigures {
public:
    WorkFigures() : wallStart_(now()), cpuStart_(processCpuSeconds()) {}

    void print() const {
        const double wall = now() - wallStart_;
        const double cpu = processCpuSeconds() - cpuStart_;
        PROCESS_MEMORY_COUNTERS memory{};
        memory.cb = sizeof memory;
        GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof memory);
        std::printf("figures wall=%.4f cpu=%.4f peak_working_set=%.1f peak_private=%.1f\n", wall, cpu,
                    memory.PeakWorkingSetSize / kBytesPerMebibyte, memory.PeakPagefileUsage / kBytesPerMebibyte);
        std::fflush(stdout);
    }

private:
    static constexpr double kBytesPerMebibyte = 1024.0 * 1024.0;
    static constexpr double kFileTimeUnitsPerSecond = 1e7;

    static double now() {
        LARGE_INTEGER counter{}, frequency{};
        QueryPerformanceCounter(&counter);
        QueryPerformanceFrequency(&frequency);
        return static_cast<double>(counter.QuadPart) / static_cast<double>(frequency.QuadPart);
    }

    static double seconds(const FILETIME& time) {
        return static_cast<double>((ULONGLONG{time.dwHighDateTime} << 32) | time.dwLowDateTime) /
               kFileTimeUnitsPerSecond;
    }

    static double processCpuSeconds() {
        FILETIME created{}, exited{}, kernel{}, user{};
        if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) return 0;
        return seconds(kernel) + seconds(user);
    }

    double wallStart_;
    double cpuStart_;
};

}  // namespace tov::bench
