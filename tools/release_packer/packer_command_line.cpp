#include "release_packer/packer_command_line.h"

#include <span>

namespace tov::packer {
namespace {

constexpr std::string_view kKeygen = "keygen";
constexpr std::string_view kPublicKey = "public-key";
constexpr std::string_view kDeltaFrom = "--delta-from";

struct Option {
    std::string_view name;
    std::string* value;
    bool required = true;
    bool seen = false;
};

Error readOptions(std::span<const std::string> arguments, std::span<Option> options) {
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
        if (option.required && !option.seen) return Error("missing option: " + std::string(option.name));
    }
    return {};
}

}  // namespace

Result<PackerCommand> parsePackerArguments(const std::vector<std::string>& arguments) {
    PackerCommand command;
    if (!arguments.empty() && (arguments[0] == kKeygen || arguments[0] == kPublicKey)) {
        const bool keygen = arguments[0] == kKeygen;
        command.action = keygen ? PackerAction::Keygen : PackerAction::PublicKey;
        Option options[] = {{keygen ? "--out" : "--key", &command.keyPath}};
        if (Error e = readOptions(std::span(arguments).subspan(1), options)) return e;
        return command;
    }
    PackRequest& request = command.pack;
    // --delta-from is the one option that may be given again and again.
    std::vector<std::string> rest;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (arguments[i] != kDeltaFrom) {
            rest.push_back(arguments[i]);
            if (i + 1 < arguments.size()) rest.push_back(arguments[++i]);
            continue;
        }
        if (i + 1 >= arguments.size()) return Error("option needs a value: " + arguments[i]);
        Result<DeltaSource> source = parseDeltaSource(arguments[++i]);
        if (!source) return source.error();
        request.deltaSources.push_back(std::move(source).value());
    }
    Option options[] = {
        {"--game", &request.gameExecutable},
        {"--launcher", &request.launcherExecutable},
        {"--version", &request.version},
        {"--out", &request.output},
        {"--manifest", &request.manifest, false},
        {"--key", &request.signingKey, false},
    };
    if (Error e = readOptions(rest, options)) return e;
    if (request.manifest.empty() != request.signingKey.empty()) {
        return Error("--manifest and --key go together: the channel's manifest is always signed");
    }
    return command;
}

}  // namespace tov::packer
