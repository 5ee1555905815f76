#pragma once
// Everything the update folder keeps about the channel, loaded once and saved once by a check,
// under the update folder's lock (update_folder_lock.h): the trust state and the keys document
// (trust/channel_state.h), and the last manifest with the validators for conditional requests
// (kept_validators.h).

#include <optional>
#include <string>

#include "base/result.h"
#include "gamekit/trust/channel_state.h"
#include "gamekit/update/kept_validators.h"

namespace tov::gamekit {

struct KeptChannel {
    ChannelState state;
    std::optional<std::string> keysDocument;  // the envelope of channel-keys.json
    std::optional<std::string> manifest;      // channel-manifest.json
    KeptValidators validators;

    bool operator==(const KeptChannel&) const = default;
};

// The kept files; an error only for a damaged or unreadable state or keys document (a missing or
// damaged manifest or validators file only costs a whole download).
Result<KeptChannel> loadKeptChannel(const std::string& updateFolder);

// Writes what differs from `before`. The keys document first, so that the floor written after it
// never names a document that is not kept; then the state. The manifest and its validators last,
// and only as far as they can be written (the validators only with the manifest they belong to):
// failing them costs a whole download at most, so it is not an error.
Error saveKeptChannel(const std::string& updateFolder, const KeptChannel& before, const KeptChannel& after);

}  // namespace tov::gamekit
