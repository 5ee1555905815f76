#pragma once
// Where the kit tells of a decision: the line goes to the game's KitLog, if it set one.

#include <string_view>

namespace tov::gamekit {

void logKitDecision(std::string_view line);

}  // namespace tov::gamekit
