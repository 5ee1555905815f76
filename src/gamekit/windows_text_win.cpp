/*
 * Converts text between UTF-8 and UTF-16 with the Windows conversion calls, checks paths before
 * they reach Windows, and turns system error codes into one-line error texts. toUtf16 and toUtf8
 * each call the converter twice: first with no buffer to learn the length, then to fill a string
 * of exactly that length. windowsPath adds a NUL check in front of toUtf16. systemError gets its
 * text from systemMessage, which uses toUtf8 to bring the system's UTF-16 message back as UTF-8.
 */
#include <windows.h>

#include "gamekit/windows_text.h"

namespace tov::gamekit {

Result<std::wstring> toUtf16(std::string_view utf8) {
    // Empty input returns at once, because the converter reports a length of zero for it and the
    // check below would take that as invalid text.
    if (utf8.empty()) return std::wstring();
    // With MB_ERR_INVALID_CHARS the call returns 0 on any invalid byte sequence, so one call both
    // validates and sizes. The size counts UTF-16 units: "é", two UTF-8 bytes, gives 1.
    const int size = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), int(utf8.size()), nullptr, 0);
    if (size <= 0) return Error("text is not valid UTF-8");
    std::wstring wide(std::size_t(size), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), int(utf8.size()), wide.data(), size);
    return wide;
}

Result<std::string> toUtf8(std::wstring_view utf16) {
    if (utf16.empty()) return std::string();
    // WC_ERR_INVALID_CHARS makes an unpaired surrogate return 0 here rather than a replacement
    // character.
    const int size = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, utf16.data(), int(utf16.size()), nullptr,
                                         0, nullptr, nullptr);
    if (size <= 0) return Error("text is not valid UTF-16");
    std::string narrow(std::size_t(size), '\0');
    WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, utf16.data(), int(utf16.size()), narrow.data(), size,
                        nullptr, nullptr);
    return narrow;
}

Result<std::wstring> windowsPath(const std::string& path) {
    if (path.find('\0') != std::string::npos) return Error("path holds a NUL character: " + path);
    Result<std::wstring> wide = toUtf16(path);
    // The converter's own error is replaced by one that names the path.
    if (!wide) return Error("path is not valid UTF-8: " + path);
    return wide;
}

namespace {

// The system's message, US English first so that texts read the same on every player's machine.
std::string systemMessage(DWORD code) {
    static constexpr DWORD kEnglishUs = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);
    const DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
    wchar_t* buffer = nullptr;
    // FORMAT_MESSAGE_ALLOCATE_BUFFER makes the system allocate the text and store its address
    // through the pointer argument, hence &buffer cast to wchar_t*; LocalFree releases it below.
    DWORD length = FormatMessageW(flags, nullptr, code, kEnglishUs, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    if (length == 0) {
        // Language 0 lets the system pick a language when it has no US English text for this code.
        length = FormatMessageW(flags, nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    }
    std::wstring text = length > 0 ? std::wstring(buffer, length) : std::wstring();
    if (buffer != nullptr) LocalFree(buffer);
    // One line: line ends become blanks, trailing blanks go.
    for (wchar_t& c : text) {
        // For example "Access is denied.\r\n" becomes "Access is denied." once the trailing blanks
        // are dropped.
        if (c == L'\r' || c == L'\n') c = L' ';
    }
    while (!text.empty() && text.back() == L' ') text.pop_back();
    Result<std::string> utf8 = toUtf8(text);
    // A code with no message text, or one whose text fails to convert, still gives a readable
    // message: code 5 gives "Windows error 5".
    if (!utf8 || utf8->empty()) return "Windows error " + std::to_string(code);
    return *utf8;
}

}  // namespace

// The raw code goes into the Error beside the text.
Error systemError(const std::string& operation, std::uint32_t code) {
    return Error(operation + ": " + systemMessage(code), code);
}

}  // namespace tov::gamekit
