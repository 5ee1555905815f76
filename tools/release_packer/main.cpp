// release_packer: builds a release archive for TovellarkLauncher.exe and prints its manifest.
// Exit code 0 on success, 1 when packing failed, 2 for a wrong command line.

#include <cstdio>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif
#include <string>
#include <vector>

#include "gamekit/process_arguments.h"
#include "release_packer/packer_command_line.h"
#include "release_packer/release_pack.h"

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

void printError(const std::string& text) { std::fprintf(stderr, "release_packer: %s\n", text.c_str()); }

}  // namespace

int main() {
    // The arguments as UTF-8 on every system (on Windows from the UTF-16 command line).
    std::vector<std::string> arguments = tov::gamekit::processArguments();
    if (!arguments.empty()) arguments.erase(arguments.begin());
    if (arguments.size() == 1 && (arguments[0] == "--help" || arguments[0] == "-h")) {
        std::fputs(tov::packer::kUsage, stdout);
        return 0;
    }
    tov::Result<tov::packer::PackRequest> request = tov::packer::parsePackerArguments(arguments);
    if (!request) {
        printError(request.error().text());
        std::fputs(tov::packer::kUsage, stderr);
        return kExitUsage;
    }
    tov::Result<tov::packer::ReleaseManifest> manifest = tov::packer::packRelease(*request);
    if (!manifest) {
        printError(manifest.error().text());
        return kExitFailure;
    }
#ifdef _WIN32
    _setmode(_fileno(stdout), _O_BINARY);  // the same manifest bytes as on other systems: no CR
#endif
    const std::string json = tov::packer::manifestJson(*manifest);
    std::fwrite(json.data(), 1, json.size(), stdout);
    return std::fflush(stdout) == 0 ? 0 : kExitFailure;
}
