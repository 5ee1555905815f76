// UTF-8 / UTF-16 conversion, the system's error texts and what the program knows of itself.

#include <gtest/gtest.h>

#include "base/winpath.h"
#include "win/own_process.h"
#include "win/system_error.h"
#include "win/utf16.h"

namespace tov {
namespace {

// Conversions go by length, not by terminator. The three-byte "a\0b" keeps its NUL in both
// directions, and empty input gives empty output.
TEST(Utf16, ConvertsBothWays) {
    EXPECT_EQ(toUtf16("Товелларк — обновление…"), L"Товелларк — обновление…");
    EXPECT_EQ(toUtf8(L"Товелларк — обновление…"), "Товелларк — обновление…");
    EXPECT_EQ(toUtf16(""), L"");
    EXPECT_EQ(toUtf8(L""), "");
    EXPECT_EQ(toUtf8(toUtf16(std::string("a\0b", 3))), std::string("a\0b", 3));
    // Outside the basic plane: a surrogate pair.
    EXPECT_EQ(toUtf16("\xF0\x9F\x8E\xAE"), std::wstring(L"\xD83C\xDFAE"));
}

// Each bad sequence becomes U+FFFD: a stray 0xFF, a lead byte 0xD0 cut off at the end, and an
// unpaired high surrogate 0xD800. In UTF-8 that replacement is EF BF BD.
TEST(Utf16, ReplacesInvalidInputWithTheReplacementCharacter) {
    EXPECT_EQ(toUtf16("a\xFF" "b"), L"a\xFFFD" L"b");
    EXPECT_EQ(toUtf16("a\xD0"), L"a\xFFFD");
    EXPECT_EQ(toUtf8(std::wstring(L"a\xD800" L"b")), "a\xEF\xBF\xBD" "b");
}

// The text is the operation, then ": ", then the system's message for the code; 5 is
// ERROR_ACCESS_DENIED.
TEST(SystemError, NamesTheOperationAndKeepsTheCode) {
    const Error e = systemError("rename C:\\G\\Tovellark.exe C:\\G\\Tovellark.exe.previous", ERROR_ACCESS_DENIED);
    ASSERT_TRUE(e);
    EXPECT_EQ(e.systemCode(), 5u);
    EXPECT_EQ(e.text(), "rename C:\\G\\Tovellark.exe C:\\G\\Tovellark.exe.previous: " + systemMessage(5));
}

TEST(SystemError, MessagesAreOneLineWithoutALineEnd) {
    // Each message must be one trimmed line of the system's own text, not the numeric fallback.
    for (const DWORD code : {2u, 3u, 5u, 32u, 53u, 80u, 145u}) {
        const std::string message = systemMessage(code);
        EXPECT_FALSE(message.empty()) << code;
        EXPECT_EQ(message.find_first_of("\r\n"), std::string::npos) << code << ": " << message;
        EXPECT_NE(message.back(), ' ') << code;
        EXPECT_EQ(message.find("Windows error"), std::string::npos) << code << ": " << message;
    }
    // A code the system has no text for falls back to its decimal value: 0x20001234 is 536870912 +
    // 4660 = 536875572.
    EXPECT_EQ(systemMessage(0x20001234), "Windows error 536875572");
}

TEST(OwnProcess, KnowsItsExecutableAndCommandLine) {
    Result<std::string> path = ownExecutablePath();
    ASSERT_TRUE(path) << path.error().text();
    EXPECT_TRUE(winpath::isAbsolute(*path)) << *path;
    // This pins the test binary's file name, so renaming the test target breaks this check.
    EXPECT_EQ(winpath::lastElement(*path), "win_tests.exe");

    const std::vector<std::string> args = commandLineArguments();
    ASSERT_FALSE(args.empty());
    EXPECT_NE(args[0].find("win_tests"), std::string::npos) << args[0];
}

}  // namespace
}  // namespace tov
