#pragma once
// The check of the channel behind both of the C interface's option structs.

#include "gamekit_c.h"

namespace tov::gamekit_c {

// gamekit_check_for_update: `options` as the 1.2 struct declares them (null is a missing argument),
// and what later option structs add beyond them.
gamekit_code checkForUpdate(const gamekit_check_options* options, gamekit_cancel* cancel,
                            gamekit_check_result** result, gamekit_error** error, bool playerSwitchedChannel = false);

}  // namespace tov::gamekit_c
