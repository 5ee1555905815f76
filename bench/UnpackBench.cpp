// Times the release checks of an install on a real archive: the whole unpack (the archive's
// digest, the extraction of both executables with their flush, the game's digest from disk) into
// a new staging directory, with the figures of bench_figures.h. The staging directory is made
// before and removed after the timed part.
//
//   UnpackBench.exe <release.zip> <archive sha256> <game sha256> <folder for the staging directory>
//
// scripts/bench.sh makes the release and runs this alternately with the platform's floor
// (FloorUnpack.exe) and the native tools.

#include <cstdio>
#include <string>

#include "app/release_unpack.h"
#include "bench_figures.h"
#include "win/file_ops.h"
#include "win/own_process.h"

namespace tov {
namespace {

int run(const std::vector<std::string>& args) {
    if (args.size() != 5) {
        std::fprintf(stderr, "usage: UnpackBench <release.zip> <archive sha256> <game sha256> <folder>\n");
        return 2;
    }
    job record;
    record.Archive = args[1];
    record.SHA256 = args[2];
    record.ExecutableSHA256 = args[3];
    Result<std::string> staging = makeUniqueDirectory(args[4], ".tovellark-update-");
    if (!staging) {
        std::fprintf(stderr, "%s\n", staging.error().text().c_str());
        return 1;
    }
    const bench::WorkFigures figures;
    Result<ExtractedPaths> extracted = unpack(*staging, record);
    if (extracted) figures.print();
    else std::fprintf(stderr, "unpack: %s\n", extracted.error().text().c_str());
    if (Error e = removeTree(*staging)) std::fprintf(stderr, "%s\n", e.text().c_str());
    return extracted ? 0 : 1;
}

}  // namespace
}  // namespace tov

int main() { return tov::run(tov::commandLineArguments()); }
