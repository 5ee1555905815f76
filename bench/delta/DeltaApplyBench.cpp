// Applies one release delta as the kit does and prints the figures of this process: wall time,
// CPU time and peak memory (working set and private bytes), for scripts/bench-delta.sh.
//   DeltaApplyBench <delta> <game folder> <game size> <game sha256> <launcher size> <launcher sha256> <archive>
// Exit code 0 when the archive was rebuilt, 1 when the apply failed, 2 for a wrong command line.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_figures.h"
#include "gamekit/delta/release_delta_apply.h"
#include "gamekit/platform/process_arguments.h"

int main() {
    const std::vector<std::string> arguments = tov::gamekit::processArguments();
    if (arguments.size() != 8) {
        std::fputs("usage: DeltaApplyBench <delta> <game folder> <game size> <game sha256> <launcher size> "
                   "<launcher sha256> <archive>\n", stderr);
        return 2;
    }
    const tov::gamekit::ReleaseExecutables release{
        .game = {std::strtoull(arguments[3].c_str(), nullptr, 10), arguments[4]},
        .launcher = {std::strtoull(arguments[5].c_str(), nullptr, 10), arguments[6]},
    };
    const tov::bench::WorkFigures figures;
    const tov::Result<tov::gamekit::RebuiltArchive> rebuilt =
        tov::gamekit::applyReleaseDelta(arguments[1], arguments[2], release, arguments[7]);
    figures.print();
    if (!rebuilt) {
        std::fprintf(stderr, "DeltaApplyBench: %s\n", rebuilt.error().text().c_str());
        return 1;
    }
    std::printf("archive size=%llu sha256=%s\n", static_cast<unsigned long long>(rebuilt->size), rebuilt->sha256.c_str());
    return 0;
}
