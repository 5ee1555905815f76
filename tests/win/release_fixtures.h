#pragma once
// The archives and files that tests/win/fixtures/make_zip_fixtures.py writes beside the test
// executable (ctest runs it first), with their digests as Python's hashlib computed them.

#include <string>
#include <vector>

namespace tov::test {

struct ReleaseFixture {
    std::string path;            // Windows path of the file
    std::string sha256;          // of the file itself
    std::string gameSha256;      // of the game executable the release is meant to hold
    std::string launcherSha256;  // of its launcher executable
};

// The fixture of this file name; records a test failure, naming the command that makes the
// fixtures, when it is missing.
ReleaseFixture releaseFixture(const std::string& fileName);

// True when nobody holds the file open: it can then be opened sharing nothing.
bool nobodyHoldsOpen(const std::string& path);


}  // namespace tov::test
