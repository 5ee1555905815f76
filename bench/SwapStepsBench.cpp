// What each step between the old game's end and the new game's start costs, alone: the status
// report, the file identity asked at the swap, the journal's durable write (and its flush apart),
// the swap's moves as the launcher makes them, and the floor's plain rename. Run by
// scripts/bench-swap.sh beside the dark-time benchmark; prints medians, passes or fails nothing.
//
//   SwapStepsBench.exe <folder> <rounds>

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "app/executable_swap.h"
#include "app/install_journal_file.h"
#include "app/status_file.h"
#include "base/status_record.h"
#include "win/file_identity.h"
#include "win/file_ops.h"
#include "win/file_replace.h"
#include "win/own_process.h"

namespace tov::bench {
namespace {

// Times each step of the swap alone, round after round, inside the given folder. run builds a
// table of Steps; for every round it calls a step's prepare untimed, then its run between two
// readings of now. It prints each step's median in milliseconds. The swap and identity steps share
// the fresh lambda, which restores the game and its staged copy before every round. The first step
// that fails ends the program with exit code 1.
double now() {
    LARGE_INTEGER counter{}, frequency{};
    QueryPerformanceCounter(&counter);
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(counter.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// Takes the upper middle for an even count: seconds {1,2,3,4} give index 2, so 3000 ms. The caller
// must pass at least one value, which rounds ≥ 1 ensures.
double medianMs(std::vector<double> seconds) {
    std::sort(seconds.begin(), seconds.end());
    return 1000 * seconds[seconds.size() / 2];
}

// prepare sets up the files a step consumes, so that its cost stays out of the measured time.
struct Step {
    const char* what;
    std::function<void()> prepare;  // untimed
    std::function<bool()> run;      // timed
};

int run(const std::vector<std::string>& args) {
    if (args.size() != 3 || std::atoi(args[2].c_str()) < 1) {
        std::fprintf(stderr, "usage: SwapStepsBench <folder> <rounds>\n");
        return 2;
    }
    const std::string folder = args[1];
    const int rounds = std::atoi(args[2].c_str());
    const std::string game = folder + "\\Tovellark.exe";
    const std::string staged = folder + "\\Tovellark.exe.new";
    const std::string plain = folder + "\\plain.bin";
    // Every executable written here is 64 KiB of the same byte, so each round works on the same
    // file size.
    const std::string executable(64 * 1024, 'x');
    job record;
    record.Status = folder + "\\status-bench.json";
    record.Version = "bench";
    record.stage = folder;
    InstallJournal journal;
    journal.target = game;
    journal.version = "bench";
    journal.progress = InstallProgress::swappingGame;
    // All four digests are 64 hex characters, the length of a SHA-256 digest, so the journal has
    // the size of a real one.
    journal.newGameSha256 = journal.oldGameSha256 = journal.newLauncherSha256 = journal.oldLauncherSha256 =
        std::string(64, 'a');
    // replace consumes the staged file, so each round needs a new game, a new staged copy and no
    // backup left from the round before.
    const auto fresh = [&] {
        (void)writeWholeFile(game, executable);
        (void)writeWholeFile(staged, executable);
        (void)removePath(backupPath(game));
    };
    // write, flush and close each return a value that is true on failure. Any of them ends the
    // step with false, and CreateOrTruncate lets every round reuse the same a.part.
    const auto small = [](const std::string& path, bool flushed) {
        Result<WritableFile> file = WritableFile::create(path, WritableFile::Creation::CreateOrTruncate);
        if (!file || file->write(std::string(600, 'j'))) return false;
        if (flushed && file->flush()) return false;
        return !file->close();
    };
    const Step steps[] = {
        {"status report (write, rename)", [] {}, [&] { return !writeStatus(kPhaseInstalling, kMessageInstalling, record); }},
        {"file identity", fresh, [&] { return !identityOrNone(game).empty(); }},
        {"journal, durable (write, flush, rename)", [] {}, [&] { return !writeJournal(folder, journal); }},
        {"  its write alone, unflushed", [] {}, [&] { return small(folder + "\\a.part", false); }},
        {"  its write alone, flushed", [] {}, [&] { return small(folder + "\\a.part", true); }},
        {"game's swap (link, durable rename)", fresh, [&] { return !replace(staged, game); }},
        {"launcher's swap (two renames)", fresh, [&] { return !replace(staged, game, BackupBy::rename); }},
        {"floor's rename (MoveFileExW)", [&] { (void)writeWholeFile(plain, executable); },
         [&] { return !renameReplace(plain, plain + ".moved"); }},
    };
    std::printf("medians of %d rounds, in ms\n", rounds);
    for (const Step& step : steps) {
        std::vector<double> times;
        for (int round = 0; round < rounds; ++round) {
            step.prepare();
            const double start = now();
            if (!step.run()) {
                std::fprintf(stderr, "%s failed\n", step.what);
                return 1;
            }
            times.push_back(now() - start);
        }
        // The width of 42 fits the longest label, so the medians line up in one column.
        std::printf("  %-42s %8.2f\n", step.what, medianMs(times));
    }
    return 0;
}

}  // namespace
}  // namespace tov::bench

int main() { return tov::bench::run(tov::commandLineArguments()); }
