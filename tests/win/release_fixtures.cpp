/*
 * Finds prebuilt zip fixtures through manifest.txt in the unpack-fixtures folder beside the built
 * programs, and tells whether a file can be opened with no sharing at all. The manifest is read up
 * to 1 MiB; a missing fixture records a test failure and returns an empty fixture.
 */
#include "release_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "test_support.h"
#include "win/file_ops.h"
#include "win/unique_handle.h"
#include "win/utf16.h"

namespace tov::test {
namespace {

constexpr char kFixtureFolder[] = "unpack-fixtures";

}  // namespace

ReleaseFixture releaseFixture(const std::string& fileName) {
    const std::string folder = builtProgram(kFixtureFolder);
    Result<std::string> manifest = readFileHead(folder + "\\manifest.txt", 1 << 20);
    if (!manifest) {
        ADD_FAILURE() << manifest.error().text()
                      << "\nthe fixtures are made by: /usr/bin/python3 tests/win/fixtures/make_zip_fixtures.py "
                         "<build folder>/"
                      << kFixtureFolder;
        return {};
    }
    std::istringstream lines(*manifest);
    ReleaseFixture fixture;
    std::string name;
    // Reads whitespace-separated groups of four: name, archive SHA-256, game SHA-256, launcher
    // SHA-256. The first matching name wins, and a short tail ends the loop.
    while (lines >> name >> fixture.sha256 >> fixture.gameSha256 >> fixture.launcherSha256) {
        if (name != fileName) continue;
        fixture.path = folder + "\\" + name;
        return fixture;
    }
    ADD_FAILURE() << fileName << " is not in " << folder << "\\manifest.txt";
    return {};
}

bool nobodyHoldsOpen(const std::string& path) {
    // Share mode 0 makes this open fail while any other handle on the file exists, so success
    // means nobody else holds it.
    UniqueFileHandle file(CreateFileW(toUtf16(path).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
    return file.valid();
}

}  // namespace tov::test
