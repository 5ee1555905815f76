#include "gamekit/kit_version.h"

// The build gives the project's version (CMakeLists.txt, project()).
#ifndef TOV_KIT_VERSION
#error "TOV_KIT_VERSION must be defined by the build"
#endif

namespace tov::gamekit {

std::string_view kitVersion() { return TOV_KIT_VERSION; }

}  // namespace tov::gamekit
