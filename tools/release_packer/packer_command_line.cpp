#include "release_packer/packer_command_line.h"

#include <array>

namespace tov::packer {

Result<PackRequest> parsePackerArguments(const std::vector<std::string>& arguments) {
    PackRequest request;
    struct Option {
        std::string_view name;
        std::string* value;
        bool seen = false;
    };
    std::array<Option, 4> options = {{
        {"--game", &request.gameExecutable},
        {"--launcher", &request.launcherExecutable},
        {"--version", &request.version},
        {"--out", &request.output},
    }};
    for (std::size_t i = 0; i < arguments.size(); i += 2) {
        Option* option = nullptr;
        for (Option& candidate : options) {
            if (arguments[i] == candidate.name) option = &candidate;
        }
        if (option == nullptr) return Error("unknown argument: " + arguments[i]);
        if (option->seen) return Error("option given twice: " + arguments[i]);
        if (i + 1 >= arguments.size()) return Error("option needs a value: " + arguments[i]);
        option->seen = true;
        *option->value = arguments[i + 1];
    }
    for (const Option& option : options) {
        if (!option.seen) return Error("missing option: " + std::string(option.name));
    }
    return request;
}

}  // namespace tov::packer
