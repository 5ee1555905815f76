#pragma once
// The packer's command line:
//   release_packer --game PATH --launcher PATH --version TEXT --out PATH

#include <string>
#include <vector>

#include "base/result.h"
#include "release_packer/release_pack.h"

namespace tov::packer {

inline constexpr char kUsage[] =
    "usage: release_packer --game <Tovellark.exe> --launcher <TovellarkLauncher.exe> --version <text> "
    "--out <release.zip>\n"
    "Writes the release archive and prints its manifest (JSON) on standard output.\n";

// The request from the arguments after the program name; each option exactly once.
Result<PackRequest> parsePackerArguments(const std::vector<std::string>& arguments);

}  // namespace tov::packer
