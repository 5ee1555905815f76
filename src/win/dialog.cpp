#include "win/dialog.h"

#include <windows.h>

#include <string>

#include "win/utf16.h"

namespace tov {
namespace {

// The error icon and one OK button: neither system-modal nor top-most.
constexpr UINT kErrorDialogType = MB_ICONERROR | MB_OK;
static_assert(kErrorDialogType == 0x10);

using MessageBoxFunction = int(WINAPI*)(HWND, LPCWSTR, LPCWSTR, UINT);

}  // namespace

void showError(std::string_view message) {
    const bool hasText = message.find('\0') == std::string_view::npos;
    const std::wstring text = hasText ? toUtf16(message) : std::wstring();
    const std::wstring title = toUtf16(kErrorDialogTitle);

    // The launcher imports nothing from user32.dll: it is loaded only when a dialog is due, and it
    // stays loaded, because unloading it once its window machinery has run is not safe.
    const HMODULE user32 = LoadLibraryW(L"user32.dll");
    if (user32 == nullptr) return;
    const FARPROC found = GetProcAddress(user32, "MessageBoxW");
    if (found == nullptr) return;
    const auto messageBox = reinterpret_cast<MessageBoxFunction>(reinterpret_cast<void (*)()>(found));
    messageBox(nullptr, hasText ? text.c_str() : nullptr, title.c_str(), kErrorDialogType);
}

}  // namespace tov
