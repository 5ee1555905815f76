// The C interface's log hook: the kit's decisions as lines for the game's own log.

#include <string>

#include "gamekit/kit_log.h"
#include "gamekit_c.h"

extern "C" void GAMEKIT_CALL gamekit_set_log_fn(gamekit_log_fn log, void* user) {
    try {
        if (log == nullptr) {
            tov::gamekit::setKitLog({});
            return;
        }
        tov::gamekit::setKitLog([log, user](std::string_view line) {
            const std::string ended(line);  // C wants its zero byte
            log(user, ended.c_str());
        });
    } catch (...) {
        // Without memory for the hook the kit goes on without a log, as before the call.
    }
}
