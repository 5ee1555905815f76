#pragma once
// Named steps of an install at which the crash-test build of the launcher ends its own process,
// as a crash or a kill from Task Manager would, to prove that a later start recovers from there.
// The shipped launcher carries no such hook: for it these calls are empty and vanish.

#include <string_view>

namespace tov {

#ifdef TOV_CRASH_POINTS
// Ends the process at once when the crash-test build was told to stop at `step` (followed by ":"
// and `detail` when there is one, such as the executable being replaced).
void crashPoint(std::string_view step, std::string_view detail = {});
#else
inline void crashPoint(std::string_view, std::string_view = {}) {}
#endif

}  // namespace tov
