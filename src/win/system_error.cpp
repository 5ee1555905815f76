/*
 * Turns Windows error codes into one-line texts and Error values. systemMessage first asks
 * FormatMessageW for US English, and if there is none, lets the system choose the language. It
 * flattens line breaks through oneLine and falls back to "Windows error N" when no text is found.
 * systemError puts the operation in front, and writeError also marks the two disk-full codes with
 * their own kind.
 */
#include "win/system_error.h"

#include "win/unique_handle.h"
#include "win/utf16.h"

namespace tov {
namespace {

std::wstring formatMessage(DWORD code, DWORD language) {
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, language, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    // The owner is made before the check, so a buffer the system allocated is freed on every path.
    const UniqueLocalMemory owner(buffer);
    if (length == 0 || buffer == nullptr) return {};
    return std::wstring(buffer, length);
}

// Line ends inside the message become single blanks; those at the end go.
std::string oneLine(const std::string& text) {
    std::string line;
    bool pendingBreak = false;
    for (const char c : text) {
        if (c == '\r' || c == '\n') {
            pendingBreak = true;
            continue;
        }
        // A break turns into one blank only when text comes before it and after it. So "Access is
        // denied.\r\n" becomes "Access is denied.", and "a\r\nb" becomes "a b".
        if (pendingBreak && !line.empty()) line.push_back(' ');
        pendingBreak = false;
        line.push_back(c);
    }
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
    return line;
}

}  // namespace

std::string systemMessage(DWORD code) {
    std::wstring message = formatMessage(code, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
    if (message.empty()) message = formatMessage(code, 0);
    std::string line = oneLine(toUtf8(message));
    // An empty line here means neither language gave a message, so the number alone identifies the
    // error.
    if (line.empty()) line = "Windows error " + std::to_string(code);
    return line;
}

Error systemError(std::string operationAndPaths, DWORD code) {
    return Error(std::move(operationAndPaths) + ": " + systemMessage(code), code);
}

Error writeError(std::string operationAndPaths, DWORD code) {
    Error error = systemError(std::move(operationAndPaths), code);
    if (code == ERROR_DISK_FULL || code == ERROR_HANDLE_DISK_FULL) return std::move(error).withKind(ErrorKind::diskFull);
    return error;
}

}  // namespace tov
