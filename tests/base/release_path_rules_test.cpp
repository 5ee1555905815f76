/*
 * Tests the rules for paths listed in a release. `checkReleasePath` judges one path at a time.
 * `checkReleasePathSet` judges all the paths of one release together. Each refusal's text is
 * "release path", the path, a colon and the reason, and accepted paths give empty text.
 */
#include "base/release_path_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tov {
namespace {

// The accepted rows mark each rule's edges. Device names count only as a whole stem before the
// first dot, so "CONSOLE.txt", "COM0", "COM10" and "LPT1x" pass, while "Aux.tar.gz" does not. The
// reserved index name counts only at the root, and length is measured in bytes: 240 passes, 241
// fails. The reserved prefix is matched without regard to case.
TEST(ReleasePathRules, EachRefusalHasItsOwnText) {
    struct Case {
        std::string path;
        std::string refusal;  // empty: accepted
    };
    const Case cases[] = {
        {"Tovellark.exe", ""},
        {"Binaries/Win64/Engine.dll", ""},
        {"Content/Paks/pakchunk0-Windows.pak", ""},
        {"data/.hidden", ""},
        {"a/tovellark-index.json", ""},  // reserved in the root only
        {"a/.tovellark-lock", ""},
        {"CONSOLE.txt", ""},             // a device name only as a whole stem
        {"COM10", ""},
        {"COM0", ""},
        {"LPT1x", ""},
        {"aux_data/x", ""},
        {"\xD0\x98\xD0\xB3\xD1\x80\xD0\xB0/save.dat", ""},  // Cyrillic
        {std::string(240, 'a'), ""},
        {"", "release path : is empty"},
        {std::string(241, 'a'), "release path " + std::string(241, 'a') + ": is longer than 240 bytes"},
        {"/etc/passwd", "release path /etc/passwd: is absolute"},
        {"\\Windows", "release path \\Windows: is absolute"},
        {"a\\b", "release path a\\b: has a backslash (the separator is /)"},
        {"C:/x", "release path C:/x: has a colon (a drive or a stream)"},
        {"file.txt:stream", "release path file.txt:stream: has a colon (a drive or a stream)"},
        {"a\tb", "release path a\tb: has a control character"},
        {std::string("a\0b", 3), "release path " + std::string("a\0b", 3) + ": has a control character"},
        {"a<b", "release path a<b: has a character that Windows forbids in names: <"},
        {"what?", "release path what?: has a character that Windows forbids in names: ?"},
        {"a*", "release path a*: has a character that Windows forbids in names: *"},
        {"a|b", "release path a|b: has a character that Windows forbids in names: |"},
        {"\"q\"", "release path \"q\": has a character that Windows forbids in names: \""},
        {"bad\xFF", "release path bad\xFF: is not UTF-8"},
        {"a//b", "release path a//b: has an empty element"},
        {"a/", "release path a/: has an empty element"},
        {"./a", "release path ./a: has a \".\" or \"..\" element"},
        {"a/../../b", "release path a/../../b: has a \".\" or \"..\" element"},
        {"..", "release path ..: has a \".\" or \"..\" element"},
        {"CON", "release path CON: names a device: CON"},
        {"data/nul.txt", "release path data/nul.txt: names a device: nul.txt"},
        {"Aux.tar.gz", "release path Aux.tar.gz: names a device: Aux.tar.gz"},
        {"com7", "release path com7: names a device: com7"},
        {"x/LPT9.log", "release path x/LPT9.log: names a device: LPT9.log"},
        {"COM\xC2\xB9", "release path COM\xC2\xB9: names a device: COM\xC2\xB9"},
        {"lpt\xC2\xB3.dat", "release path lpt\xC2\xB3.dat: names a device: lpt\xC2\xB3.dat"},
        {"conin$", "release path conin$: names a device: conin$"},
        {"CONOUT$.x", "release path CONOUT$.x: names a device: CONOUT$.x"},
        {"readme.", "release path readme.: has an element that ends in a dot or a space"},
        {"dir /file", "release path dir /file: has an element that ends in a dot or a space"},
        {"tovellark-index.json", "release path tovellark-index.json: is the installed index's own name"},
        {"TOVELLARK-INDEX.JSON", "release path TOVELLARK-INDEX.JSON: is the installed index's own name"},
        {".tovellark-staged-1.1.0/Tovellark.exe",
         "release path .tovellark-staged-1.1.0/Tovellark.exe: begins with a name reserved for the launcher and the kit"},
        {".Tovellark-lock", "release path .Tovellark-lock: begins with a name reserved for the launcher and the kit"},
    };
    // A refusal's text must be non-empty exactly when `failed()` is true. Both are checked.
    for (const Case& c : cases) {
        const Error e = checkReleasePath(c.path);
        EXPECT_EQ(e.text(), c.refusal) << testing::PrintToString(c.path);
        EXPECT_EQ(e.failed(), !c.refusal.empty()) << testing::PrintToString(c.path);
    }
}

// Only an exact folder match counts, so "ab" or "a.txt" beside "a/b" is fine. The refused path
// named is the later duplicate, or the path lying inside the file-folder. In both cases case is
// ignored, as the "A" and "a/b" row shows. Case folding goes beyond ASCII.
TEST(ReleasePathRules, PathsOfOneReleaseAreUniqueWithoutRegardToCaseAndNoneIsAnotherOnesFolder) {
    struct Case {
        std::vector<std::string_view> paths;
        std::string refusal;
    };
    const Case cases[] = {
        {{}, ""},
        {{"a", "b", "c/d", "c/e"}, ""},
        {{"ab", "a/b"}, ""},
        {{"a.txt", "a/b"}, ""},
        {{"Data/x", "data/X"}, "release path data/X: equals another path of the release without regard to case"},
        // Cyrillic "Игра" and "игра"; the Kelvin sign and k.
        {{"\xD0\x98\xD0\xB3\xD1\x80\xD0\xB0", "\xD0\xB8\xD0\xB3\xD1\x80\xD0\xB0"},
         "release path \xD0\xB8\xD0\xB3\xD1\x80\xD0\xB0: equals another path of the release without regard to case"},
        {{"\xE2\x84\xAA", "k"}, "release path k: equals another path of the release without regard to case"},
        {{"a/b/c", "a/b"}, "release path a/b/c: lies in a folder that is also a file of the release"},
        {{"A", "a/b"}, "release path a/b: lies in a folder that is also a file of the release"},
    };
    // `string_view` elements refer to string literals, which live for the whole program.
    for (const Case& c : cases) EXPECT_EQ(checkReleasePathSet(c.paths).text(), c.refusal) << testing::PrintToString(c.paths);
}

}  // namespace
}  // namespace tov
