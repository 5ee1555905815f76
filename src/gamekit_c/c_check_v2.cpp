// The C interface's check of the channel with options that carry their size, so that the struct
// can grow: a game built against an older header passes a smaller size, and the members beyond
// it take the kit's defaults.

#include <cstddef>
#include <string>

#include "c_check.h"
#include "c_errors.h"

using tov::gamekit_c::fail;
using tov::gamekit_c::guarded;
using tov::gamekit_c::missingArgument;

namespace {

// The size of the first published gamekit_check_options_v2 (kit 1.3): every later header's is
// larger, and every one of them is accepted.
constexpr std::size_t kFirstV2End = offsetof(gamekit_check_options_v2, player_switched_channel) + sizeof(std::int32_t);
constexpr std::size_t kFirstV2Size =
    (kFirstV2End + alignof(gamekit_check_options_v2) - 1) / alignof(gamekit_check_options_v2) * alignof(gamekit_check_options_v2);
static_assert(kFirstV2Size <= sizeof(gamekit_check_options_v2));

}  // namespace

extern "C" gamekit_code GAMEKIT_CALL gamekit_check_for_update_v2(const gamekit_check_options_v2* options,
                                                                 gamekit_cancel* cancel,
                                                                 gamekit_check_result** result,
                                                                 gamekit_error** error) {
    const gamekit_code refused = guarded(error, [&]() -> gamekit_code {
        if (result != nullptr) *result = nullptr;
        if (options == nullptr) return missingArgument("options", error);
        if (options->size >= kFirstV2Size && options->size <= sizeof(gamekit_check_options_v2)) return GAMEKIT_OK;
        return fail(tov::Error("options.size " + std::to_string(options->size) + " is not a size that this " +
                               "gamekit.dll knows (" + std::to_string(kFirstV2Size) + " to " +
                               std::to_string(sizeof(gamekit_check_options_v2)) +
                               "): set it to sizeof(gamekit_check_options_v2), and ship a gamekit.dll at least as " +
                               "new as the game's gamekit_c.h")
                        .withKind(tov::ErrorKind::invalidInput),
                    error);
    });
    if (refused != GAMEKIT_OK) return refused;
    gamekit_check_options same{};
    same.manifest_url = options->manifest_url;
    same.current_version = options->current_version;
    same.root_keys = options->root_keys;
    same.root_key_count = options->root_key_count;
    same.game = options->game;
    same.channel = options->channel;
    same.update_folder = options->update_folder;
    same.player_asked = options->player_asked;
    same.time_limit_ms = options->time_limit_ms;
    // A member appended later is read only when offsetof(it) + sizeof(it) <= options->size.
    return tov::gamekit_c::checkForUpdate(&same, cancel, result, error, options->player_switched_channel != 0);
}
