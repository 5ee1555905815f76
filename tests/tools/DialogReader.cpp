// Reads what the player sees in the launcher's error dialog and closes it, for the end-to-end
// tests. Run in the same Wine prefix (and on the same X display) as the launcher:
//
//   DialogReader.exe <output.json> [--title TEXT] [--timeout-ms N] [--no-press]
//
// Waits up to N ms (default 30000) for a visible dialog window (class "#32770") titled TEXT
// (default the launcher's own title), then writes a UTF-8 JSON object:
//   {"title":..., "text":... or null when there is no message control, "buttons":[{"id":..,
//    "text":..}], "icon":true when an icon control holds an icon, "closed":true|false}
// and, unless --no-press, presses the OK button (or the only button) and waits for the window to
// go away. Exit code 0 when the dialog was read (and closed), 2 when none appeared in time, 3 when
// it did not close, 1 on bad arguments or when the output cannot be written.

#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "base/json_writer.h"
#include "win/unique_handle.h"
#include "win/utf16.h"

namespace {

using UniqueHandle = tov::UniqueFileHandle;
using tov::json::quoted;
using tov::toUtf16;
using tov::toUtf8;

constexpr wchar_t kDialogClass[] = L"#32770";
constexpr wchar_t kLauncherDialogTitle[] = L"Товелларк — обновление";
// MessageBoxW puts its message into the static control with this id.
constexpr int kMessageControlId = 0xFFFF;
constexpr DWORD kDefaultTimeoutMs = 30000;
constexpr DWORD kCloseTimeoutMs = 10000;
constexpr DWORD kPollMs = 50;

enum ExitCode { kRead = 0, kBadUse = 1, kNoDialog = 2, kNotClosed = 3 };

;
std::wstring windowText(HWND window) {
    std::wstring text(static_cast<size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

std::wstring className(HWND window) {
    wchar_t name[256] = {};
    GetClassNameW(window, name, 256);
    return name;
}

struct Button {
    int id;
    HWND window;
    std::wstring text;
};

struct Dialog {
    bool hasMessage = false;
    std::wstring message;
    std::vector<Button> buttons;
    bool icon = false;
};

BOOL CALLBACK collectChild(HWND child, LPARAM param) {
    Dialog& dialog = *reinterpret_cast<Dialog*>(param);
    const std::wstring cls = className(child);
    const int id = GetDlgCtrlID(child);
    if (_wcsicmp(cls.c_str(), L"Button") == 0) {
        dialog.buttons.push_back({id, child, windowText(child)});
    } else if (_wcsicmp(cls.c_str(), L"Static") == 0) {
        if (id == kMessageControlId) {
            dialog.hasMessage = true;
            dialog.message = windowText(child);
        }
        if (SendMessageW(child, STM_GETICON, 0, 0) != 0) dialog.icon = true;
    }
    return TRUE;
}

HWND waitForDialog(const std::wstring& title, DWORD timeoutMs) {
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    for (;;) {
        // The dialog becomes visible once MessageBoxW has filled it in.
        HWND window = FindWindowW(kDialogClass, title.c_str());
        if (window != nullptr && IsWindowVisible(window)) return window;
        if (GetTickCount64() >= deadline) return nullptr;
        Sleep(kPollMs);
    }
}

bool waitUntilGone(HWND window) {
    const ULONGLONG deadline = GetTickCount64() + kCloseTimeoutMs;
    while (IsWindow(window)) {
        if (GetTickCount64() >= deadline) return false;
        Sleep(kPollMs);
    }
    return true;
}

const Button* okButton(const Dialog& dialog) {
    for (const Button& b : dialog.buttons)
        if (b.id == IDOK) return &b;
    return dialog.buttons.size() == 1 ? &dialog.buttons[0] : nullptr;
}

std::string toJson(const std::wstring& title, const Dialog& dialog, bool closed) {
    std::string json = "{\"title\":" + quoted(toUtf8(title)) + ",\"text\":";
    json += dialog.hasMessage ? quoted(toUtf8(dialog.message)) : "null";
    json += ",\"buttons\":[";
    for (size_t i = 0; i < dialog.buttons.size(); ++i) {
        if (i > 0) json += ",";
        json += "{\"id\":" + std::to_string(dialog.buttons[i].id) + ",\"text\":" + quoted(toUtf8(dialog.buttons[i].text)) + "}";
    }
    json += std::string("],\"icon\":") + (dialog.icon ? "true" : "false");
    json += std::string(",\"closed\":") + (closed ? "true" : "false") + "}\n";
    return json;
}

bool writeFile(const std::wstring& path, const std::string& content) {
    UniqueHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return false;
    DWORD written = 0;
    return WriteFile(file.get(), content.data(), static_cast<DWORD>(content.size()), &written, nullptr) &&
           written == content.size();
}

}  // namespace

int main() {
    int argc = 0;
    std::unique_ptr<LPWSTR, decltype(&LocalFree)> argv(CommandLineToArgvW(GetCommandLineW(), &argc), &LocalFree);
    if (!argv || argc < 2) {
        std::fprintf(stderr, "usage: DialogReader <output.json> [--title TEXT] [--timeout-ms N] [--no-press]\n");
        return kBadUse;
    }
    const std::wstring output = argv.get()[1];
    std::wstring title = kLauncherDialogTitle;
    DWORD timeoutMs = kDefaultTimeoutMs;
    bool press = true;
    for (int i = 2; i < argc; ++i) {
        const std::wstring arg = argv.get()[i];
        if (arg == L"--title" && i + 1 < argc) title = argv.get()[++i];
        else if (arg == L"--timeout-ms" && i + 1 < argc) timeoutMs = static_cast<DWORD>(_wtoi(argv.get()[++i]));
        else if (arg == L"--no-press") press = false;
        else return kBadUse;
    }

    HWND window = waitForDialog(title, timeoutMs);
    if (window == nullptr) return kNoDialog;

    Dialog dialog;
    EnumChildWindows(window, collectChild, reinterpret_cast<LPARAM>(&dialog));

    bool closed = false;
    if (press) {
        if (const Button* ok = okButton(dialog)) {
            PostMessageW(window, WM_COMMAND, MAKEWPARAM(ok->id, BN_CLICKED), reinterpret_cast<LPARAM>(ok->window));
            closed = waitUntilGone(window);
        }
    }
    if (!writeFile(output, toJson(title, dialog, closed))) return kBadUse;
    return press && !closed ? kNotClosed : kRead;
}
