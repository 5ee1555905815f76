/*
 * Turns the packer's arguments into a PackerCommand. A first argument of keygen, public-key,
 * delegate, refresh or folder picks that subcommand; any other list is parsed as a plain pack.
 * Each parser fills an Option table through readOptions, which reads strict name/value pairs.
 * Number options stay as text until readCount, readDays and readRollout check them. For pack and
 * folder, readSigning checks how the signing options fit together before their numbers are parsed.
 * Every option takes exactly one value, and flags without a value are not supported.
 */
#include "release_packer/packer_command_line.h"

#include <limits>
#include <span>

#include "gamekit/trust/manifest_binding.h"
#include "release_packer/signed_file.h"

namespace tov::packer {
namespace {

constexpr std::string_view kKeygen = "keygen";
constexpr std::string_view kPublicKey = "public-key";
constexpr std::string_view kDeltaFrom = "--delta-from";
constexpr std::string_view kDelegate = "delegate";
constexpr std::string_view kRefresh = "refresh";
constexpr std::string_view kFolder = "folder";

// One row per accepted option. A single-use option writes into value. When values is set, each
// occurrence is appended there instead and the option may repeat. required makes readOptions fail
// when the option is absent, and readOptions sets seen as it goes.
struct Option {
    std::string_view name;
    std::string* value;
    bool required = true;
    std::vector<std::string>* values = nullptr;  // instead of `value`, for an option given repeatedly
    bool seen = false;
};

Error readOptions(std::span<const std::string> arguments, std::span<Option> options) {
    // Steps by two: arguments[i] is always taken as a name and arguments[i + 1] as its value, so a
    // value that looks like an option name is still read as a value.
    for (std::size_t i = 0; i < arguments.size(); i += 2) {
        Option* option = nullptr;
        // Names must match exactly; if two rows shared a name the last would win, but every table
        // here has distinct names.
        for (Option& candidate : options) {
            if (arguments[i] == candidate.name) option = &candidate;
        }
        if (option == nullptr) return Error("unknown argument: " + arguments[i]);
        // Only rows with a values vector may appear again; a second --out, for example, is
        // refused.
        if (option->seen && option->values == nullptr) return Error("option given twice: " + arguments[i]);
        // A name at the end with no value is refused before it is marked as seen.
        if (i + 1 >= arguments.size()) return Error("option needs a value: " + arguments[i]);
        option->seen = true;
        if (option->values != nullptr) option->values->push_back(arguments[i + 1]);
        else *option->value = arguments[i + 1];
    }
    // Required options are checked only after all pairs are read, so options may come in any
    // order.
    for (const Option& option : options) {
        if (option.required && !option.seen) return Error("missing option: " + std::string(option.name));
    }
    return {};
}

// The optional numbers: none when the option was not given.
Error readCount(std::string_view option, const std::string& text, std::optional<std::uint64_t>& out) {
    // Empty text means the option was not given, since each text starts empty, and out is left
    // unchanged. An option given with an empty value is therefore treated as absent.
    if (text.empty()) return {};
    Result<std::uint64_t> value = parseCount(option, text);
    if (!value) return value.error();
    out = *value;
    return {};
}

Error readDays(const std::string& text, std::optional<unsigned>& out) {
    std::optional<std::uint64_t> days;
    if (Error e = readCount("--expires-in", text, days)) return e;
    // Zero and anything above kMaxExpiryDays are refused before the narrowing cast to unsigned.
    // For example, --expires-in 0 fails and --expires-in 30 gives 30.
    if (days && (*days == 0 || *days > kMaxExpiryDays)) {
        return Error("--expires-in takes a number of days from 1 to " + std::to_string(kMaxExpiryDays));
    }
    if (days) out = unsigned(*days);
    return {};
}

// A staged rollout's percentage, a whole number from 0 to 100.
Error readRollout(const std::string& text, std::optional<unsigned>& out) {
    std::optional<std::uint64_t> percent;
    if (Error e = readCount("--rollout", text, percent)) return e;
    // 0 is accepted and anything above kWholeRollout is refused; for example, --rollout 101 fails.
    if (percent && *percent > gamekit::kWholeRollout) return Error("--rollout takes a percentage from 0 to 100");
    if (percent) out = unsigned(*percent);
    return {};
}

Result<PackerCommand> parseDelegate(std::span<const std::string> arguments) {
    PackerCommand command;
    command.action = PackerAction::Delegate;
    DelegateRequest& request = command.delegate;
    // unused is the single-value target that the repeatable rows require; their occurrences go
    // into their vectors instead.
    std::string version, days, unused;
    Option options[] = {
        {"--root-key", &request.rootKey},
        {"--release-key", &unused, true, &request.releaseKeys},
        {"--supersede", &unused, false, &request.supersededRoots},
        {"--drop-supersede", &unused, false, &request.droppedSupersedes},
        {"--game", &request.game},
        {"--version", &version, false},
        {"--expires-in", &days, false},
        {"--out", &request.output},
    };
    if (Error e = readOptions(arguments, options)) return e;
    // version and days keep their empty text when not given, which leaves request.version and
    // request.expiresInDays as none.
    if (Error e = readCount("--version", version, request.version)) return e;
    if (Error e = readDays(days, request.expiresInDays)) return e;
    return command;
}

Result<PackerCommand> parseRefresh(std::span<const std::string> arguments) {
    PackerCommand command;
    command.action = PackerAction::Refresh;
    RefreshRequest& request = command.refresh;
    std::string sequence, days, rollout;
    // --keys is optional; its empty default tells refreshManifest to look for keys.json beside the
    // manifest.
    Option options[] = {
        {"--manifest", &request.manifest},
        {"--key", &request.signingKey},
        {"--keys", &request.keysDocument, false},
        {"--sequence", &sequence, false},
        {"--expires-in", &days, false},
        {"--rollout", &rollout, false},
    };
    if (Error e = readOptions(arguments, options)) return e;
    if (Error e = readCount("--sequence", sequence, request.sequence)) return e;
    if (Error e = readDays(days, request.expiresInDays)) return e;
    if (Error e = readRollout(rollout, request.rollout)) return e;
    return command;
}

// The signed manifest's options, as text until they are checked.
struct SigningTexts {
    std::string sequence, days, rollout;
};

Error readSigning(const SigningTexts& texts, PackRequest& request) {
    const std::string& sequence = texts.sequence;
    const std::string& days = texts.days;
    const std::string& rollout = texts.rollout;
    // --manifest and --key must come together or not at all.
    if (request.manifest.empty() != request.signingKey.empty()) {
        return Error("--manifest and --key go together: the channel's manifest is always signed");
    }
    // Any binding option given without --manifest is refused rather than silently ignored.
    const bool bindingGiven =
        !request.game.empty() || !request.channel.empty() || !sequence.empty() || !days.empty() || !rollout.empty();
    if (request.manifest.empty() && bindingGiven) {
        return Error("--game-id, --channel, --sequence, --expires-in and --rollout belong to a signed manifest (--manifest)");
    }
    // A signed manifest must name both the game id and the channel.
    if (!request.manifest.empty() && (request.game.empty() || request.channel.empty())) {
        return Error("a signed manifest needs --game-id and --channel: the games refuse one of another game or channel");
    }
    // The numbers are parsed only after the options have been checked against each other, so those
    // checks' errors come first.
    if (Error e = readCount("--sequence", sequence, request.sequence)) return e;
    if (Error e = readDays(days, request.expiresInDays)) return e;
    if (Error e = readRollout(rollout, request.rollout)) return e;
    return {};
}

Result<PackerCommand> parseFolder(std::span<const std::string> arguments) {
    PackerCommand command;
    command.action = PackerAction::Folder;
    FolderPackRequest& folder = command.folder;
    PackRequest& request = folder.pack;
    SigningTexts signing;
    std::string name, unused;
    Option options[] = {
        {"--folder", &folder.folder},
        {"--version", &request.version},
        {"--out", &request.output},
        {"--chunk-store", &folder.chunkStore},
        {"--chunks-url", &folder.chunksUrl, false},
        {"--name", &name, false},
        {"--exclude", &unused, false, &folder.excludes},
        {"--patch-from", &folder.previousIndex, false},
        {"--manifest", &request.manifest, false},
        {"--key", &request.signingKey, false},
        {"--game-id", &request.game, false},
        {"--channel", &request.channel, false},
        {"--sequence", &signing.sequence, false},
        {"--expires-in", &signing.days, false},
        {"--rollout", &signing.rollout, false},
    };
    if (Error e = readOptions(arguments, options)) return e;
    // folder.name keeps the value it already had when --name is absent or empty.
    if (!name.empty()) folder.name = name;
    if (Error e = readSigning(signing, request)) return e;
    return command;
}

}  // namespace

Result<PackerCommand> parsePackerArguments(const std::vector<std::string>& arguments) {
    PackerCommand command;
    // keygen and public-key each take a single required option: --out for keygen and --key for
    // public-key.
    if (!arguments.empty() && (arguments[0] == kKeygen || arguments[0] == kPublicKey)) {
        const bool keygen = arguments[0] == kKeygen;
        command.action = keygen ? PackerAction::Keygen : PackerAction::PublicKey;
        Option options[] = {{keygen ? "--out" : "--key", &command.keyPath}};
        // subspan(1) drops the subcommand word so that only name/value pairs remain.
        if (Error e = readOptions(std::span(arguments).subspan(1), options)) return e;
        return command;
    }
    if (!arguments.empty() && arguments[0] == kDelegate) return parseDelegate(std::span(arguments).subspan(1));
    if (!arguments.empty() && arguments[0] == kRefresh) return parseRefresh(std::span(arguments).subspan(1));
    if (!arguments.empty() && arguments[0] == kFolder) return parseFolder(std::span(arguments).subspan(1));
    // A plain pack has no subcommand word, so the whole list is parsed.
    PackRequest& request = command.pack;
    // --delta-from is the one option that may be given again and again.
    std::vector<std::string> rest;
    // A first pass takes out every --delta-from pair and copies each other name, with its
    // following value, into rest, so readOptions never sees --delta-from. For example, [--game g
    // --delta-from d1 --out o] gives rest [--game g --out o] and one delta source.
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (arguments[i] != kDeltaFrom) {
            rest.push_back(arguments[i]);
            // A name at the very end is copied alone, so readOptions reports that it needs a
            // value.
            if (i + 1 < arguments.size()) rest.push_back(arguments[++i]);
            continue;
        }
        if (i + 1 >= arguments.size()) return Error("option needs a value: " + arguments[i]);
        // Each source is parsed at once, so a bad --delta-from fails before the other options are
        // checked.
        Result<DeltaSource> source = parseDeltaSource(arguments[++i]);
        if (!source) return source.error();
        request.deltaSources.push_back(std::move(source).value());
    }
    SigningTexts signing;
    Option options[] = {
        {"--game", &request.gameExecutable},
        {"--launcher", &request.launcherExecutable},
        {"--version", &request.version},
        {"--out", &request.output},
        {"--manifest", &request.manifest, false},
        {"--key", &request.signingKey, false},
        {"--game-id", &request.game, false},
        {"--channel", &request.channel, false},
        {"--sequence", &signing.sequence, false},
        {"--expires-in", &signing.days, false},
        {"--rollout", &signing.rollout, false},
    };
    if (Error e = readOptions(rest, options)) return e;
    // Runs after readOptions, so a missing required option is reported before any signing-option
    // error.
    if (Error e = readSigning(signing, request)) return e;
    return command;
}

}  // namespace tov::packer
