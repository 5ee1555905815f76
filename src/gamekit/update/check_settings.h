#pragma once
// The game's own settings of a check, judged before anything is fetched: a root key, a manifest
// URL, a game id or a channel that cannot be used is a fault of the game's build that no server
// can mend, so it fails at once with ErrorKind::invalidInput, whatever the network does.

#include "base/error.h"
#include "gamekit/update_check.h"

namespace tov::gamekit {

Error checkSettingsOf(const UpdateCheck& check);

}  // namespace tov::gamekit
