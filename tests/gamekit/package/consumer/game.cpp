// A game written the narrow (ANSI) way, with the whole of <windows.h>: the kit must impose none of
// its own Windows definitions on it.
#include <windows.h>
#include <shellapi.h>

#include "gamekit/gamekit.h"
#include "gamekit/release_download.h"
#include "gamekit/update_check.h"

// (NOMINMAX is not checked here: MinGW's C++ library defines it itself.)
#if defined(UNICODE) || defined(_UNICODE) || defined(WIN32_LEAN_AND_MEAN)
#error "a definition of the kit's reached the game"
#endif

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    // Narrow calls through the generic names: they compile only without UNICODE.
    char path[MAX_PATH];
    GetModuleFileName(nullptr, path, MAX_PATH);
    // Left out by WIN32_LEAN_AND_MEAN.
    const UINT dropped = DragQueryFileA(nullptr, 0, nullptr, 0);
    const tov::Result<std::optional<tov::gamekit::Release>> found = tov::gamekit::checkForUpdate({
        .manifestUrl = "https://cdn.example.com/tovellark/latest.json",
        .currentVersion = "1.0",
        .rootKeys = {std::string(128, '0')},
        .game = "tovellark",
        .channel = "stable",
        .updateFolder = path,
    });
    if (!found) MessageBox(nullptr, found.error().text().c_str(), "narrow title", MB_OK);
    return dropped == 0 ? 0 : 1;
}
