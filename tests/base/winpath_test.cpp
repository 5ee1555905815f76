#include "base/winpath.h"

#include <gtest/gtest.h>

#include <string>

namespace tov::winpath {
namespace {

// One row of kPathCases. Every field is compared against its own helper for the same path.
struct PathCase {
    std::string path;
    std::string volume;
    bool absolute;
    std::string last;
    std::string folder;
    std::string cleaned;
};

// Each row: the path, then its volume name, absoluteness, last element, folder part and cleaned form.
const PathCase kPathCases[] = {
    // Drives.
    {R"(C:\Games\X\Tovellark.exe)", "C:", true, "Tovellark.exe", R"(C:\Games\X)", R"(C:\Games\X\Tovellark.exe)"},
    {R"(C:\)", "C:", true, R"(\)", R"(C:\)", R"(C:\)"},
    {"C:/", "C:", true, R"(\)", R"(C:\)", R"(C:\)"},
    {"C:", "C:", false, R"(\)", "C:.", "C:."},
    {"C:foo", "C:", false, "foo", "C:.", "C:foo"},
    {R"(C:foo\bar)", "C:", false, "bar", "C:foo", R"(C:foo\bar)"},
    {R"(C:foo\..)", "C:", false, R"(..)", "C:foo", "C:."},
    {R"(C:..\a)", "C:", false, "a", "C:..", R"(C:..\a)"},
    {"c:/games//x/./Tovellark.exe", "c:", true, "Tovellark.exe", R"(c:\games\x)", R"(c:\games\x\Tovellark.exe)"},
    {R"(C:\a\b\)", "C:", true, "b", R"(C:\a\b)", R"(C:\a\b)"},
    {R"(C:\a\b\\\)", "C:", true, "b", R"(C:\a\b)", R"(C:\a\b)"},
    {R"(C:\\a\b)", "C:", true, "b", R"(C:\a)", R"(C:\a\b)"},
    {R"(C:\a\..\..\b)", "C:", true, "b", R"(C:\)", R"(C:\b)"},
    {R"(C:\..)", "C:", true, "..", R"(C:\)", R"(C:\)"},
    {R"(C:\..\x)", "C:", true, "x", R"(C:\)", R"(C:\x)"},
    {R"(C:\a\.\b\..\c)", "C:", true, "c", R"(C:\a)", R"(C:\a\c)"},
    {R"(C:\a\...\b)", "C:", true, "b", R"(C:\a\...)", R"(C:\a\...\b)"},
    {R"(C:\a\.hidden)", "C:", true, ".hidden", R"(C:\a)", R"(C:\a\.hidden)"},
    {R"(C:\a\b\.)", "C:", true, ".", R"(C:\a\b)", R"(C:\a\b)"},
    // UNC paths: the server and share belong to the volume, ".." stops at them.
    {R"(\\server\share\dir\f.zip)", R"(\\server\share)", true, "f.zip", R"(\\server\share\dir)", R"(\\server\share\dir\f.zip)"},
    {"//server/share/dir/f.zip", "//server/share", true, "f.zip", R"(\\server\share\dir)", R"(\\server\share\dir\f.zip)"},
    {R"(\\server\share)", R"(\\server\share)", true, R"(\)", R"(\\server\share)", R"(\\server\share)"},
    {R"(\\server\share\)", R"(\\server\share)", true, R"(\)", R"(\\server\share\)", R"(\\server\share\)"},
    {R"(\\server\share\..\..\x)", R"(\\server\share)", true, "x", R"(\\server\share\)", R"(\\server\share\x)"},
    {R"(\\server)", R"(\\server)", true, R"(\)", R"(\\server)", R"(\\server)"},
    {R"(\\)", R"(\\)", true, R"(\)", R"(\\)", R"(\\)"},
    // Device paths: the element after \\?\ or \\.\ belongs to the volume.
    {R"(\\?\C:\Games\Tovellark.exe)", R"(\\?\C:)", true, "Tovellark.exe", R"(\\?\C:\Games)", R"(\\?\C:\Games\Tovellark.exe)"},
    {R"(\\?\C:\)", R"(\\?\C:)", true, R"(\)", R"(\\?\C:\)", R"(\\?\C:\)"},
    {R"(\\?\C:\..\x)", R"(\\?\C:)", true, "x", R"(\\?\C:\)", R"(\\?\C:\x)"},
    {R"(\\.\pipe\name)", R"(\\.\pipe)", true, "name", R"(\\.\pipe\)", R"(\\.\pipe\name)"},
    {"//./pipe/name", "//./pipe", true, "name", R"(\\.\pipe\)", R"(\\.\pipe\name)"},
    {R"(\\?\)", R"(\\?\)", true, R"(\)", R"(\\?\)", R"(\\?\)"},
    {R"(\\?x\y\z)", R"(\\?x\y)", true, "z", R"(\\?x\y\)", R"(\\?x\y\z)"},
    // Rooted without a drive, and relative paths.
    {R"(\Games\x)", "", false, "x", R"(\Games)", R"(\Games\x)"},
    {R"(\..\x)", "", false, "x", R"(\)", R"(\x)"},
    {"/", "", false, R"(\)", R"(\)", R"(\)"},
    {"Tovellark.exe", "", false, "Tovellark.exe", ".", "Tovellark.exe"},
    {"job.json", "", false, "job.json", ".", "job.json"},
    {R"(a\b/c)", "", false, "c", R"(a\b)", R"(a\b\c)"},
    {R"(a\..\..\b)", "", false, "b", "..", R"(..\b)"},
    {R"(..\..\a)", "", false, "a", R"(..\..)", R"(..\..\a)"},
    {R"(a\..)", "", false, "..", "a", "."},
    {R"(.\)", "", false, ".", ".", "."},
    {"", "", false, ".", ".", "."},
    // Cleaning must not turn a relative path into a drive path.
    {R"(a\..\c:)", "", false, "c:", ".", R"(.\c:)"},
    {R"(a\..\c:\x)", "", false, "x", R"(.\c:)", R"(.\c:\x)"},
};

// The table shows several rules. Only a drive followed by a separator, a UNC path or a device path
// is absolute: "C:foo" and "\Games\x" are not. volumeName keeps the original slashes, for example
// "//server/share", while folderPart and clean turn them into backslashes. A trailing separator is
// dropped except at a volume root. ".." above a root is discarded for absolute and rooted paths
// but kept for relative ones, as in "..\b". An empty path cleans to ".".
TEST(WinPath, PathTermsFollowWindowsRules) {
    for (const PathCase& c : kPathCases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(volumeName(c.path), c.volume);
        EXPECT_EQ(isAbsolute(c.path), c.absolute);
        EXPECT_EQ(lastElement(c.path), c.last);
        EXPECT_EQ(folderPart(c.path), c.folder);
        EXPECT_EQ(clean(c.path), c.cleaned);
    }
}

// clean applied to an already cleaned path must return it unchanged. This matters most for rows
// like "a\..\c:", which cleans to ".\c:" so that a second pass still does not read it as drive c:.
TEST(WinPath, CleaningIsIdempotent) {
    for (const PathCase& c : kPathCases) {
        EXPECT_EQ(clean(c.cleaned), c.cleaned) << c.path;
    }
}

// Only a single byte before ':' makes a drive, and any such byte counts, digits included, so
// "1:\x" is absolute. A two-byte character before ':' leaves the path without a volume.
TEST(WinPath, DriveLetterIsOneAsciiCharacter) {
    // "ы:" starts with a two-byte character: no drive.
    EXPECT_EQ(volumeName("\xD1\x8B:\\x"), "");
    EXPECT_FALSE(isAbsolute("\xD1\x8B:\\x"));
    EXPECT_TRUE(isAbsolute("1:\\x"));
}

// The seam between the two pieces gets exactly one separator, whatever slashes either side already
// has, and the result is cleaned. "C:" plus "x" stays drive-relative as "C:x". "\" plus
// "\server\share" gives a rooted path, not a UNC one. Two empty pieces give "" even though
// clean("") is ".".
TEST(WinPath, JoinAddsOneSeparatorAndCleans) {
    struct JoinCase {
        std::string base, element, joined;
    };
    const JoinCase cases[] = {
        {R"(C:\Games\X)", "Tovellark.exe", R"(C:\Games\X\Tovellark.exe)"},
        {R"(C:\Games\X\)", "Tovellark.exe", R"(C:\Games\X\Tovellark.exe)"},
        {"C:/Games/X/", "/Tovellark.exe", R"(C:\Games\X\Tovellark.exe)"},
        {R"(C:\Games\.\X\..\Y)", "TovellarkLauncher.exe", R"(C:\Games\Y\TovellarkLauncher.exe)"},
        {R"(C:\)", "x", R"(C:\x)"},
        {"C:", "x", "C:x"},
        {"C:", R"(\x)", R"(C:\x)"},
        {R"(\)", R"(\server\share)", R"(\server\share)"},
        {R"(\\server\share)", "x", R"(\\server\share\x)"},
        {".", "install-error.txt", "install-error.txt"},
        {"", "x", "x"},
        {"a", "", "a"},
        {"", "", ""},
        {"a", "..", "."},
    };
    for (const JoinCase& c : cases) {
        EXPECT_EQ(join(c.base, c.element), c.joined) << c.base << " + " << c.element;
    }
}

TEST(WinPath, ExtendedLengthFormIsCleanedAndPrefixed) {
    struct FormCase {
        std::string path, form;
    };
    const FormCase cases[] = {
        {R"(C:\Games\X\Tovellark.exe)", R"(\\?\C:\Games\X\Tovellark.exe)"},
        // The system no longer cleans a path in this form, so it is cleaned first.
        {"c:/games//x/./y/../Tovellark.exe", R"(\\?\c:\games\x\Tovellark.exe)"},
        {R"(C:\)", R"(\\?\C:\)"},
        {R"(\\server\share\dir\f.zip)", R"(\\?\UNC\server\share\dir\f.zip)"},
        {"//server/share/../x", R"(\\?\UNC\server\share\x)"},
        // Already a device path, or not absolute: left as it is.
        {R"(\\?\C:\x\..\y)", R"(\\?\C:\x\..\y)"},
        {R"(\\.\pipe\name)", R"(\\.\pipe\name)"},
        {"C:foo", "C:foo"},
        {R"(\Games\X)", R"(\Games\X)"},
        {"job.json", "job.json"},
        {"", ""},
    };
    for (const FormCase& c : cases) EXPECT_EQ(extendedLengthForm(c.path), c.form) << c.path;

    // A path with a 300-character element gets the prefix and nothing else, so the conversion has
    // no length cap.
    const std::string deep = R"(C:\)" + std::string(300, 'd') + R"(\Tovellark.exe)";
    EXPECT_EQ(extendedLengthForm(deep), R"(\\?\)" + deep);
}

}  // namespace
}  // namespace tov::winpath
