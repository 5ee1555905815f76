// The platform's floor for an install's heavy work (floor_unpack.h), alone in its process, with
// the figures of bench_figures.h and the two digests, which the benchmark compares with hashlib's.
//
//   FloorUnpack.exe <release.zip> <folder>
//
// Removes nothing.

#include <cstdio>
#include <string>
#include <vector>

#include "bench_figures.h"
#include "floor_unpack.h"
#include "win/own_process.h"
#include "win/utf16.h"

int main() {
    const std::vector<std::string> args = tov::commandLineArguments();
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: FloorUnpack <release.zip> <folder>\n");
        return 2;
    }
    const tov::bench::WorkFigures figures;
    const tov::bench::bare::Digests digests = tov::bench::bare::unpack(tov::toUtf16(args[1]), tov::toUtf16(args[2]));
    if (digests.archive.empty()) return 1;
    figures.print();
    std::printf("digests %s %s\n", digests.archive.c_str(), digests.game.c_str());
    return 0;
}
