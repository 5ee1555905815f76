// Holds a file open without sharing, as another program (a scanner, an editor, a second game)
// may hold a game's file during an update, until it is killed. For the end-to-end tests:
//
//   FileHolder.exe <ready file> <file>
//
// Writes <ready file> once the file is open and waits for ever. Exit code 1 on bad arguments, 2
// when the file could not be opened.

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "win/file_ops.h"
#include "win/own_process.h"
#include "win/unique_handle.h"
#include "win/utf16.h"

int main() {
    const std::vector<std::string> args = tov::commandLineArguments();
    if (args.size() != 3) return 1;
    const std::optional<std::wstring> path = tov::toFileSystemPath(args[2]);
    if (!path) return 1;
    tov::UniqueFileHandle file(
        CreateFileW(path->c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return 2;
    if (tov::writeWholeFile(args[1], "held")) return 2;
    Sleep(INFINITE);
    return 0;
}
