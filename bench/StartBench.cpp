// Times the start of the game through the launcher against the platform's floor, a bare program
// that only calls CreateProcessW (BareGameStart.exe). Both lie in one game folder beside the
// benchmark's game (BenchGame.exe as Tovellark.exe) and are started alternately, the order
// switching each round, from another working directory, as a player's shortcut would.
//
//   StartBench.exe <rounds> <game folder>
//
// For each start it takes the time until the game runs (the game signals an event) and the time
// until the starter has ended; it prints the medians and the launcher's ratios to the floor. (The
// CPU time of a start is below what Wine's process times resolve, 10 ms, so it is not taken.)
// scripts/bench.sh lays out the folder and runs this.

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_start_event.h"
#include "win/own_process.h"
#include "win/utf16.h"

namespace tov::bench {
namespace {

constexpr DWORD kGameTimeoutMs = 30000;
// Lets the game of one start end before the next start, so that starts do not overlap.
constexpr DWORD kSettleMs = 300;

struct Starter {
    const char* label;
    std::wstring path;
    std::vector<double> untilGameRuns, untilEnded;
};

double now() {
    LARGE_INTEGER counter{}, frequency{};
    QueryPerformanceCounter(&counter);
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(counter.QuadPart) / static_cast<double>(frequency.QuadPart);
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

bool startOnce(Starter& starter, HANDLE gameStarted) {
    ResetEvent(gameStarted);
    std::wstring commandLine = L"\"" + starter.path + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION created{};
    const double start = now();
    if (!CreateProcessW(starter.path.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &created)) {
        std::fprintf(stderr, "cannot start %s: error %lu\n", starter.label, GetLastError());
        return false;
    }
    const bool gameRan = WaitForSingleObject(gameStarted, kGameTimeoutMs) == WAIT_OBJECT_0;
    const double gameRuns = now() - start;
    WaitForSingleObject(created.hProcess, INFINITE);
    const double ended = now() - start;
    DWORD exitCode = 0;
    GetExitCodeProcess(created.hProcess, &exitCode);
    CloseHandle(created.hThread);
    CloseHandle(created.hProcess);
    if (!gameRan) {
        std::fprintf(stderr, "%s did not start the game within %lu ms (exit code %lu)\n", starter.label,
                     kGameTimeoutMs, exitCode);
        return false;
    }
    starter.untilGameRuns.push_back(gameRuns);
    starter.untilEnded.push_back(ended);
    Sleep(kSettleMs);
    return true;
}

void printRow(const Starter& s) {
    std::printf("%-28s %9.1f %9.1f   ", s.label, 1000 * median(s.untilGameRuns), 1000 * median(s.untilEnded));
    for (double t : s.untilGameRuns) std::printf(" %.0f", 1000 * t);
    std::printf("\n");
}

int run(const std::vector<std::string>& args) {
    if (args.size() != 3 || std::atoi(args[1].c_str()) < 1) {
        std::fprintf(stderr, "usage: StartBench <rounds> <game folder>\n");
        return 2;
    }
    const int rounds = std::atoi(args[1].c_str());
    const std::wstring folder = toUtf16(args[2]);
    HANDLE gameStarted = CreateEventW(nullptr, TRUE, FALSE, kGameStartedEvent);
    if (gameStarted == nullptr) return 1;
    Starter launcher{"launcher (launcher mode)", folder + L"\\TovellarkLauncher.exe", {}, {}};
    Starter bare{"floor (bare CreateProcessW)", folder + L"\\BareGameStart.exe", {}, {}};
    // One start of each first, untimed, so that neither pays for the first load of its files.
    Starter warmLauncher = launcher, warmBare = bare;
    if (!startOnce(warmLauncher, gameStarted) || !startOnce(warmBare, gameStarted)) return 1;
    for (int round = 0; round < rounds; ++round) {
        Starter& first = round % 2 == 0 ? launcher : bare;
        Starter& second = round % 2 == 0 ? bare : launcher;
        if (!startOnce(first, gameStarted) || !startOnce(second, gameStarted)) return 1;
    }
    CloseHandle(gameStarted);
    std::printf("medians of %d alternating starts, in ms: until the game runs, until the starter ended;\n"
                "then each start until the game runs\n",
                rounds);
    printRow(launcher);
    printRow(bare);
    std::printf("launcher / floor: until the game runs %.3fx, until ended %.3fx\n",
                median(launcher.untilGameRuns) / median(bare.untilGameRuns),
                median(launcher.untilEnded) / median(bare.untilEnded));
    return 0;
}

}  // namespace
}  // namespace tov::bench

int main() { return tov::bench::run(tov::commandLineArguments()); }
