/*
 * Reads and writes the four members that bind a signed manifest to a game, a channel and a moment.
 * parseManifestBinding hands each member name to json_members::readWholeObject's callback, which
 * keeps "game", "channel" and "expires" as text and "sequence" as an unsigned number. Once the
 * object has been read, it checks that all four are present, that game and channel are not empty,
 * and that the expiry time parses. manifestBindingLines writes the members back as indented lines
 * for the packer to place inside a larger object.
 */
#include "gamekit/trust/manifest_binding.h"

#include <optional>

#include "base/json_reader.h"
#include "base/json_writer.h"
#include "gamekit/trust/json_members.h"

namespace tov::gamekit {

Result<ManifestBinding> parseManifestBinding(std::string_view payload) {
    json::Reader reader(payload);
    std::optional<std::string> game, channel, expires;
    std::optional<std::uint64_t> sequence;
    Error e = json_members::readWholeObject(reader, [&](const std::string& name) -> Result<bool> {
        // The three text members share one reading path through a pointer to their slot; any other
        // name leaves the pointer null.
        std::optional<std::string>* text = name == "game" ? &game : name == "channel" ? &channel
                                         : name == "expires"                          ? &expires
                                                                                      : nullptr;
        if (text != nullptr) {
            Result<std::string> value = json_members::readText(reader, name);
            if (!value) return value.error();
            *text = std::move(value).value();
            return true;
        }
        // Returning false leaves the member to readWholeObject, and the header says such members
        // are passed over.
        if (name != "sequence") return false;
        Result<std::uint64_t> value = json_members::readUnsigned(reader, name);
        if (!value) return value.error();
        sequence = *value;
        return true;
    });
    if (e) return Error::wrapping("manifest " + e.text(), e);
    // Presence is checked only after the whole object has been read, in this order, so a manifest
    // missing both "channel" and "expires" is reported as having no "channel".
    for (const auto& [present, name] : {std::pair{game.has_value(), "game"}, std::pair{channel.has_value(), "channel"},
                                        std::pair{sequence.has_value(), "sequence"},
                                        std::pair{expires.has_value(), "expires"}}) {
        if (!present) return Error(std::string("manifest has no \"") + name + "\"");
    }
    if (game->empty()) return Error("manifest names no game");
    if (channel->empty()) return Error("manifest names no channel");
    // The time is parsed last, after the shape checks, and the wrapped error keeps the inner
    // cause.
    Result<UtcSeconds> time = parseUtcTime(*expires);
    if (!time) return Error::wrapping("manifest's \"expires\": " + time.error().text(), time.error());
    return ManifestBinding{*game, *channel, *sequence, *time};
}

// Each line starts with two spaces and ends with ",\n", so another member must follow for the
// object to be JSON; for sequence 1765812345 the third line is `  "sequence": 1765812345,`.
std::string manifestBindingLines(const ManifestBinding& binding) {
    std::string lines = "  \"game\": ";
    json::appendQuoted(lines, binding.game);
    lines += ",\n  \"channel\": ";
    json::appendQuoted(lines, binding.channel);
    lines += ",\n  \"sequence\": " + std::to_string(binding.sequence);
    lines += ",\n  \"expires\": \"" + utcTimeText(binding.expires) + "\",\n";
    return lines;
}

}  // namespace tov::gamekit
