// Holds named kernel objects, as any process of any user may create them before a launcher
// starts, until it is killed. For the end-to-end tests:
//
//   NameSquatter.exe <ready file> <kind>:<name>...
//
// <kind> is mutex (created owned), event or semaphore. Once every object exists it writes
// <ready file> and waits for ever. Exit code 1 on bad arguments, 2 when an object could not be
// created (the error is written to stderr).

#include <windows.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "win/file_ops.h"
#include "win/own_process.h"
#include "win/unique_handle.h"
#include "win/utf16.h"

namespace {

enum ExitCode { kBadUse = 1, kNotCreated = 2 };

HANDLE create(std::string_view kind, const std::wstring& name) {
    if (kind == "mutex") return CreateMutexW(nullptr, TRUE, name.c_str());
    if (kind == "event") return CreateEventW(nullptr, TRUE, FALSE, name.c_str());
    if (kind == "semaphore") return CreateSemaphoreW(nullptr, 0, 1, name.c_str());
    return nullptr;
}

}  // namespace

int main() {
    const std::vector<std::string> args = tov::commandLineArguments();
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: NameSquatter <ready file> <kind>:<name>...\n");
        return kBadUse;
    }
    std::vector<tov::UniqueKernelHandle> held;
    for (std::size_t i = 2; i < args.size(); ++i) {
        const std::size_t colon = args[i].find(':');
        if (colon == std::string::npos) return kBadUse;
        tov::UniqueKernelHandle object(create(std::string_view(args[i]).substr(0, colon),
                                              tov::toUtf16(args[i].substr(colon + 1))));
        if (!object) {
            std::fprintf(stderr, "%s: error %lu\n", args[i].c_str(), GetLastError());
            return kNotCreated;
        }
        held.push_back(std::move(object));
    }
    if (tov::writeWholeFile(args[1], "ready")) return kNotCreated;
    Sleep(INFINITE);
}
