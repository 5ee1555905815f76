#pragma once
// Helpers shared by the Windows tests: temporary folders, the helper programs built beside the
// test executable, environment variables for one test, and small file shortcuts.

#include <windows.h>

#include <string>
#include <vector>

namespace tov::test {

// A new folder under the system's temporary folder, removed with everything in it at the end.
// `name` becomes part of the folder's name (it may contain blanks). The environment variable
// TOV_TEST_TEMP, when set, names another folder to make them in.
class TempFolder {
public:
    explicit TempFolder(const std::string& name = "tov-test-");
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return path_; }
    // The path of `name` inside the folder.
    std::string operator/(const std::string& name) const;

private:
    std::string path_;
};

// The path of a program built beside the test executable, e.g. "ArgsEcho.exe".
std::string builtProgram(const std::string& fileName);

// Sets an environment variable for as long as it lives, then restores the old value.
class ScopedEnvironment {
public:
    ScopedEnvironment(const std::string& name, const std::string& value);
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    std::wstring name_;
    std::wstring old_;
    bool hadOld_ = false;
};

bool exists(const std::string& path);
// The whole content, or "<missing>" when it cannot be read.
std::string contentOf(const std::string& path);
void writeFile(const std::string& path, const std::string& content);
void copyFile(const std::string& from, const std::string& to);
// The names in a folder, without "." and "..", sorted; empty when it cannot be listed.
std::vector<std::string> entriesOf(const std::string& folder);

}  // namespace tov::test
