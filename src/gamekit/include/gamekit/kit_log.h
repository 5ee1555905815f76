#pragma once
// The kit's decisions as lines for the game's own log: why nothing was offered, why a delta was
// not used, why a check was put off or a request tried again. For people reading a log, not for
// code to decide by (the results and errors carry what code needs).
//
//   setKitLog([](std::string_view line) { gameLog("update: ", line); });
//
// Each line is one sentence in English, UTF-8, without a line end. The function is called on the
// thread that makes the kit's call, possibly on several threads at once, and must return soon and
// throw nothing; it must not call setKitLog. Without one the kit writes no log.

#include <functional>
#include <string_view>

namespace tov::gamekit {

using KitLog = std::function<void(std::string_view line)>;

// Sets the function that receives the kit's lines from now on, for the whole process; an empty
// one stops them.
void setKitLog(KitLog log);

}  // namespace tov::gamekit
