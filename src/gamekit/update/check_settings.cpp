/*
 * Judges the game's own check settings in a fixed order and returns the first fault found, each
 * marked invalidInput so that it is told apart from network faults.
 */
#include "gamekit/update/check_settings.h"

#include <string>

#include "gamekit/trust/ecdsa_p256.h"
#include "gamekit/update/manifest_decision.h"

namespace tov::gamekit {
namespace {

// Keeps the error's text and cause and changes only its kind.
Error invalid(Error error) { return std::move(error).withKind(ErrorKind::invalidInput); }

}  // namespace

Error checkSettingsOf(const UpdateCheck& check) {
    // The manifest URL is judged by whether a keys document URL can be derived from it.
    if (Result<std::string> keysUrl = keysDocumentUrlOf(check.manifestUrl); !keysUrl) {
        return invalid(Error::wrapping("manifest URL refused: " + keysUrl.error().text(), keysUrl.error()));
    }
    if (check.rootKeys.empty()) return invalid(Error("the game holds no root key"));
    // Every root key must parse: one bad key fails the settings even when the others are good.
    for (const std::string& text : check.rootKeys) {
        if (Result<P256PublicKey> key = parsePublicKey(text); !key) {
            return invalid(Error::wrapping("the game's root " + key.error().text(), key.error()));
        }
    }
    if (check.game.empty()) return invalid(Error("the game names no game id for the channel"));
    if (check.channel.empty()) return invalid(Error("the game names no channel"));
    // An empty Error means the settings pass.
    return {};
}

}  // namespace tov::gamekit
