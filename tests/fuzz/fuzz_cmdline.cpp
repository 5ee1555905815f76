// Splitting any command line must not crash, and quoting the arguments it gives and splitting
// again must give the same arguments (element 0 follows its own rule and is left out).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "base/cmdline.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    const std::vector<std::string> first = tov::splitCommandLine(line);
    if (first.empty()) std::abort();
    const std::vector<std::string> second = tov::splitCommandLine(tov::buildCommandLine(first));
    if (second.size() != first.size()) std::abort();
    for (std::size_t i = 1; i < first.size(); ++i) {
        if (first[i] != second[i]) std::abort();
    }
    return 0;
}
