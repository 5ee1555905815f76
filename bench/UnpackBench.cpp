// Times the release checks of an install on a real archive: the archive's digest alone, then the
// whole unpack (archive digest, extraction of both executables with flush, the game's digest),
// and reports the process's peak memory after each, which must not grow with the release.
//
//   UnpackBench.exe <release.zip> <archive sha256> <game sha256> <folder for the staging directory>
//
// scripts/bench.sh makes the release, runs this under Wine and times the same work natively.

#include <windows.h>
#include <psapi.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "app/release_unpack.h"
#include "win/file_ops.h"
#include "win/own_process.h"
#include "win/sha256.h"

namespace tov {
namespace {

constexpr double kBytesPerMegabyte = 1e6;
constexpr double kBytesPerMebibyte = 1024.0 * 1024.0;

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void printPeakMemory(const char* when) {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) {
        std::printf("peak memory %-14s unknown (error %lu)\n", when, GetLastError());
        return;
    }
    std::printf("peak memory %-14s working set %7.1f MiB, pagefile %7.1f MiB\n", when,
                counters.PeakWorkingSetSize / kBytesPerMebibyte, counters.PeakPagefileUsage / kBytesPerMebibyte);
}

void printRate(const char* step, double bytes, double seconds) {
    std::printf("%-34s %9.1f MB in %7.3f s = %7.1f MB/s\n", step, bytes / kBytesPerMegabyte, seconds,
                bytes / kBytesPerMegabyte / seconds);
}

std::uint64_t sizeOf(const std::string& path) {
    Result<FileStatus> status = statPath(path);
    return status ? status->size : 0;
}

int run(const std::vector<std::string>& args) {
    if (args.size() != 5) {
        std::fprintf(stderr, "usage: UnpackBench <release.zip> <archive sha256> <game sha256> <folder>\n");
        return 2;
    }
    job record;
    record.Archive = args[1];
    record.SHA256 = args[2];
    record.ExecutableSHA256 = args[3];
    const std::uint64_t archiveSize = sizeOf(record.Archive);
    printPeakMemory("at start");

    Clock::time_point start = Clock::now();
    Result<std::string> archiveDigest = digest(record.Archive);
    const double digestSeconds = secondsSince(start);
    if (!archiveDigest) {
        std::fprintf(stderr, "digest: %s\n", archiveDigest.error().text().c_str());
        return 1;
    }
    if (*archiveDigest != record.SHA256) {
        std::fprintf(stderr, "digest: %s differs from hashlib's %s\n", archiveDigest->c_str(), record.SHA256.c_str());
        return 1;
    }
    printRate("digest (archive)", static_cast<double>(archiveSize), digestSeconds);
    printPeakMemory("after digest");

    Result<std::string> staging = makeUniqueDirectory(args[4], ".tovellark-update-");
    if (!staging) {
        std::fprintf(stderr, "%s\n", staging.error().text().c_str());
        return 1;
    }
    start = Clock::now();
    Result<ExtractedPaths> extracted = unpack(*staging, record);
    const double unpackSeconds = secondsSince(start);
    int status = 0;
    if (!extracted) {
        std::fprintf(stderr, "unpack: %s\n", extracted.error().text().c_str());
        status = 1;
    } else {
        std::uint64_t extractedSize = 0;
        for (const auto& [name, path] : *extracted) extractedSize += sizeOf(path);
        std::printf("%-34s %9.1f MB\n", "extracted executables", extractedSize / kBytesPerMegabyte);
        printRate("unpack (whole, per archive byte)", static_cast<double>(archiveSize), unpackSeconds);
        printRate("unpack (whole, per extracted byte)", static_cast<double>(extractedSize), unpackSeconds);
        printPeakMemory("after unpack");
    }
    if (Error e = removeTree(*staging)) std::fprintf(stderr, "%s\n", e.text().c_str());
    return status;
}

}  // namespace
}  // namespace tov

int main() { return tov::run(tov::commandLineArguments()); }
