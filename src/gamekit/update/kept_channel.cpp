/*
 * Loads and saves everything the update folder keeps about the channel as one KeptChannel value. A
 * check loads it, changes a copy, then passes both copies to saveKeptChannel, which writes only
 * the parts that differ. A missing manifest or validators file never fails the load.
 */
#include "gamekit/update/kept_channel.h"

namespace tov::gamekit {

Result<KeptChannel> loadKeptChannel(const std::string& updateFolder) {
    Result<ChannelState> state = readChannelState(updateFolder);
    if (!state) return state.error();
    Result<std::optional<std::string>> keys = readKeptKeys(updateFolder);
    if (!keys) return keys.error();
    return KeptChannel{std::move(state).value(), std::move(keys).value(), readKeptManifest(updateFolder),
                       readKeptValidators(updateFolder)};
}

Error saveKeptChannel(const std::string& updateFolder, const KeptChannel& before, const KeptChannel& after) {
    // The keys document is written only when the new value has one that differs, so a check
    // without keys never removes the kept one.
    if (after.keysDocument && after.keysDocument != before.keysDocument) {
        if (Error e = keepKeys(updateFolder, *after.keysDocument)) return e;
    }
    if (after.state != before.state) {
        if (Error e = writeChannelState(updateFolder, after.state)) return e;
    }
    if (after.manifest && after.manifest != before.manifest) {
        // The validators stand for the kept bytes: with the manifest not kept, they are not written.
        const Error notKept = keepManifest(updateFolder, *after.manifest);
        if (notKept) return {};
    }
    // Written even when the manifest did not change, and its failure is dropped on purpose.
    if (after.validators != before.validators) (void)writeKeptValidators(updateFolder, after.validators);
    return {};
}

}  // namespace tov::gamekit
