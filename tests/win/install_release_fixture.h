#pragma once
// A release archive written by Python's zipfile (see make_install_release_fixture.py), with a
// readme and the two executables, whose game executable is not a program and cannot be started.

#include <string_view>

namespace tov::test {

extern const std::string_view kInstallReleaseArchive;
extern const std::string_view kInstallReleaseArchiveSha256;
extern const std::string_view kInstallReleaseGame;
extern const std::string_view kInstallReleaseGameSha256;
extern const std::string_view kInstallReleaseLauncher;

}  // namespace tov::test
