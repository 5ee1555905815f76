/*
 * On Windows the arguments come from commandLineArguments, unchanged.
 */
#include "gamekit/platform/process_arguments.h"
#include "win/own_process.h"

namespace tov::gamekit {

std::vector<std::string> processArguments() { return commandLineArguments(); }

}  // namespace tov::gamekit
