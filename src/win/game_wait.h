#pragma once
// Making sure that the game which asked for an update has ended before its files are replaced.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tov {

inline constexpr std::string_view kCannotVerifyGame = "cannot verify running game process";
inline constexpr std::string_view kNotThisGame = "running process is not this game";
inline constexpr std::string_view kGameStillRunning = "game is still running; try after closing it";

// Succeeds at once when no process has the id `pid` any more. Otherwise the process must be the
// game at `target` (its image path and `target`, both lexically cleaned, equal under simple case
// folding) and is waited for up to `timeout`, counted in whole milliseconds.
Error waitForGame(std::int64_t pid, const std::string& target, std::chrono::nanoseconds timeout);

}  // namespace tov
