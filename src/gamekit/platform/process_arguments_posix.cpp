// The native build reads its arguments back from the kernel, so callers need no argv at hand.
#include <fstream>
#include <iterator>

#include "gamekit/platform/process_arguments.h"

namespace tov::gamekit {

std::vector<std::string> processArguments() {
    std::ifstream file("/proc/self/cmdline", std::ios::binary);
    const std::string content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<std::string> arguments;
    std::size_t start = 0;
    while (start < content.size()) {
        const std::size_t end = content.find('\0', start);
        arguments.push_back(content.substr(start, end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return arguments;
}

}  // namespace tov::gamekit
