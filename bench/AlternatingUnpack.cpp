// The launcher's unpack and the platform's floor (floor_unpack.h) in one process, in turn, round
// after round: no process start-up, no Wine server set-up and little scheduling lies between the
// two, so the ratio is steadier than that of separate processes on a busy machine. Each round
// unpacks into a new staging directory and the floor into a new folder, both removed after the
// round; the order switches each round.
//
//   AlternatingUnpack.exe <release.zip> <archive sha256> <game sha256> <folder> <rounds>
//
// Prints the medians of wall and CPU time, the ratio of the medians and the median of each
// round's ratio.

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/release_unpack.h"
#include "floor_unpack.h"
#include "win/file_ops.h"
#include "win/own_process.h"
#include "win/utf16.h"

namespace tov::bench {
namespace {

constexpr double kFileTimeUnitsPerSecond = 1e7;

struct Times {
    double wall = 0;
    double cpu = 0;
};

double now() {
    LARGE_INTEGER counter{}, frequency{};
    QueryPerformanceCounter(&counter);
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(counter.QuadPart) / static_cast<double>(frequency.QuadPart);
}

double cpuNow() {
    FILETIME created{}, exited{}, kernel{}, user{};
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    const auto seconds = [](const FILETIME& t) {
        return static_cast<double>((ULONGLONG{t.dwHighDateTime} << 32) | t.dwLowDateTime) / kFileTimeUnitsPerSecond;
    };
    return seconds(kernel) + seconds(user);
}

template <class Work>
Times timed(Work work) {
    const double wall = now(), cpu = cpuNow();
    work();
    return {now() - wall, cpuNow() - cpu};
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

int run(const std::vector<std::string>& args) {
    if (args.size() != 6 || std::atoi(args[5].c_str()) < 1) {
        std::fprintf(stderr, "usage: AlternatingUnpack <release.zip> <archive sha256> <game sha256> <folder> <rounds>\n");
        return 2;
    }
    job record;
    record.Archive = args[1];
    record.SHA256 = args[2];
    record.ExecutableSHA256 = args[3];
    const int rounds = std::atoi(args[5].c_str());
    std::vector<Times> launcher, bare;
    for (int round = 0; round < rounds; ++round) {
        for (int turn = 0; turn < 2; ++turn) {
            const bool launcherTurn = (round + turn) % 2 == 0;
            Result<std::string> folder = makeUniqueDirectory(args[4], launcherTurn ? ".tovellark-update-" : "floor-");
            if (!folder) {
                std::fprintf(stderr, "%s\n", folder.error().text().c_str());
                return 1;
            }
            bool done = false;
            if (launcherTurn) {
                launcher.push_back(timed([&] { done = static_cast<bool>(unpack(*folder, record)); }));
            } else {
                bare.push_back(timed([&] {
                    done = bare::unpack(toUtf16(record.Archive), toUtf16(*folder)).game == record.ExecutableSHA256;
                }));
            }
            (void)removeTree(*folder);
            if (!done) {
                std::fprintf(stderr, "%s failed\n", launcherTurn ? "unpack" : "the floor");
                return 1;
            }
        }
    }
    std::vector<double> wallRatios, cpuRatios;
    for (int round = 0; round < rounds; ++round) {
        wallRatios.push_back(launcher[round].wall / bare[round].wall);
        cpuRatios.push_back(launcher[round].cpu / bare[round].cpu);
    }
    const auto medianOf = [](const std::vector<Times>& times, double Times::*member) {
        std::vector<double> values;
        for (const Times& t : times) values.push_back(t.*member);
        return median(values);
    };
    const double launcherWall = medianOf(launcher, &Times::wall), bareWall = medianOf(bare, &Times::wall);
    const double launcherCpu = medianOf(launcher, &Times::cpu), bareCpu = medianOf(bare, &Times::cpu);
    std::printf("in one process, %d rounds: launcher %.3f s (CPU %.3f), floor %.3f s (CPU %.3f)\n", rounds, launcherWall,
                launcherCpu, bareWall, bareCpu);
    std::printf("launcher / floor in one process: wall %.3fx, CPU %.3fx (medians of each round's ratio: wall %.3fx, "
                "cpu %.3fx)\n",
                launcherWall / bareWall, launcherCpu / bareCpu, median(wallRatios), median(cpuRatios));
    return 0;
}

}  // namespace
}  // namespace tov::bench

int main() { return tov::bench::run(tov::commandLineArguments()); }
