#pragma once
// What a game keeps in its update folder about the channel, so that an older signed file served
// again is recognised:
//
// - channel-keys.json: the envelope of the newest keys document accepted, byte for byte. It is
//   checked against the game's root keys again on every read; one that fails (damaged, edited) is
//   treated as absent, which loses nothing: the roots are compiled in, and the version floor is
//   kept apart, below.
// - channel-state.json: the highest keys-document version accepted (the floor: an older one is
//   refused even when channel-keys.json is lost) with the root that signed it, the roots that a
//   later root superseded, and, per channel, the highest manifest sequence accepted with the
//   SHA-256 of that manifest's payload and the release key that signed it:
//     {"keys_version":1765812345,"keys_signer":"<key id>","superseded_roots":["<key id>"],
//      "channels":{"stable":{"sequence":1765899999,"sha256":"…","signer":"<key id>"}}}
//   A manifest signed by more than one listed release key keeps the others under "cosigners"
//   (["<key id>", …]), since its floor holds while any of them is listed.
//   The signers let the studio undo what a leaked key signed (channel_trust.h); files written
//   before they were kept lack them and stay valid. A damaged state file is not treated as
//   absent, since that would let an older manifest in again: it is refused with its own text until
//   it is removed.
//
// Both are written through a ".part" file and a rename, so a reader sees the old or the new
// content whole.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace tov::gamekit {

inline constexpr std::string_view kKeptKeysFileName = "channel-keys.json";
inline constexpr std::string_view kChannelStateFileName = "channel-state.json";

struct ChannelRecord {
    std::uint64_t sequence = 0;
    std::string payloadSha256;  // 64 lower-case hexadecimal digits
    std::string signer{};       // the release key's id; empty when the file is older than signers
    std::vector<std::string> cosigners{};  // the other release keys that signed it (during a rotation)

    bool operator==(const ChannelRecord&) const = default;
};

struct ChannelState {
    std::uint64_t keysVersion = 0;
    std::string keysSigner{};                  // the root's key id; empty when not known
    std::vector<std::string> supersededRoots{};  // key ids, sorted
    std::map<std::string, ChannelRecord> channels;

    bool operator==(const ChannelState&) const = default;
};

Result<ChannelState> parseChannelState(std::string_view bytes);
std::string channelStateJson(const ChannelState& state);

// The state in `updateFolder`: empty when there is none yet; an error naming the file when it is
// damaged or cannot be read.
Result<ChannelState> readChannelState(const std::string& updateFolder);
Error writeChannelState(const std::string& updateFolder, const ChannelState& state);

// The kept keys document's envelope bytes, or none when there is none.
Result<std::optional<std::string>> readKeptKeys(const std::string& updateFolder);
Error keepKeys(const std::string& updateFolder, std::string_view envelope);

}  // namespace tov::gamekit
