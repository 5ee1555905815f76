#include "base/casefold.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace tov {
namespace {

TEST(CaseFold, EqualFoldComparesWholeTextsCharacterByCharacter) {
    struct Case {
        std::string a, b;
        bool equal;
    };
    const Case cases[] = {
        {"", "", true},
        {"Executable_SHA256", "executable_sha256", true},
        {"PID", "pid", true},
        {"executableSha256", "executable_sha256", false},
        {"executable-sha256", "executable_sha256", false},
        {"pid", "pids", false},
        {"pids", "pid", false},
        // Cyrillic: "ИГРА" and "игра".
        {"\xD0\x98\xD0\x93\xD0\xA0\xD0\x90", "\xD0\xB8\xD0\xB3\xD1\x80\xD0\xB0", true},
        // Ё (U+0401) and ё (U+0451), outside the basic Cyrillic block of lower case.
        {"\xD0\x81", "\xD1\x91", true},
        // Greek final sigma, sigma and capital sigma all fold to σ.
        {"\xCF\x82", "\xCF\x83", true},
        {"\xCE\xA3", "\xCF\x82", true},
        // The Kelvin sign folds to k, and so does K: equal although neither is the other.
        {"\xE2\x84\xAA", "k", true},
        {"\xE2\x84\xAA", "K", true},
        // İ (U+0130) has only a full folding (to "i̇"), so under simple folding it equals only itself.
        {"\xC4\xB0", "i", false},
        {"\xC4\xB0", "I", false},
        {"\xC4\xB0", "\xC4\xB0", true},
        // ẞ (U+1E9E) folds to ß, but not to "ss": the character counts differ.
        {"\xE1\xBA\x9E", "\xC3\x9F", true},
        {"\xC3\x9F", "ss", false},
        // A path that differs in letter case only, with Cyrillic folders.
        {"C:\\\xD0\x98\xD0\xB3\xD1\x80\xD1\x8B\\TOVELLARK.EXE", "c:\\\xD0\xB8\xD0\xB3\xD1\x80\xD1\x8B\\tovellark.exe", true},
        // Invalid sequences count as U+FFFD, one per maximal subpart.
        {"a\xFF", "a\xEF\xBF\xBD", true},
        {"\xE2\x82", "\xEF\xBF\xBD", true},
        {"\xE2\x82", "\xEF\xBF\xBD\xEF\xBF\xBD", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(equalFold(c.a, c.b), c.equal) << testing::PrintToString(c.a) << " vs " << testing::PrintToString(c.b);
        EXPECT_EQ(equalFold(c.b, c.a), c.equal) << "reversed";
    }
}

// Every character of Unicode folds exactly as CaseFolding.txt says with statuses C and S, and no
// other character changes: checks the generated table against the data file itself.
TEST(CaseFold, SimpleFoldMatchesTheUnicodeDataFile) {
    std::ifstream file("/usr/share/unicode/CaseFolding.txt");
    if (!file) GTEST_SKIP() << "CaseFolding.txt is not installed (Debian package unicode-data)";
    std::map<char32_t, char32_t> expected;
    std::string line;
    while (std::getline(file, line)) {
        line = line.substr(0, line.find('#'));
        std::istringstream fields(line);
        std::string code, status, mapping;
        if (!std::getline(fields, code, ';') || !std::getline(fields, status, ';') ||
            !std::getline(fields, mapping, ';')) {
            continue;
        }
        if (status == " C" || status == " S") {
            expected[static_cast<char32_t>(std::stoul(code, nullptr, 16))] =
                static_cast<char32_t>(std::stoul(mapping, nullptr, 16));
        }
    }
    ASSERT_GT(expected.size(), 1400u);
    int mismatches = 0;
    for (char32_t c = 0; c <= 0x10FFFF && mismatches < 10; ++c) {
        const auto found = expected.find(c);
        const char32_t want = found == expected.end() ? c : found->second;
        if (simpleFold(c) != want) {
            ++mismatches;
            ADD_FAILURE() << "U+" << std::hex << static_cast<unsigned>(c) << " folds to U+"
                          << static_cast<unsigned>(simpleFold(c)) << ", expected U+" << static_cast<unsigned>(want);
        }
    }
}

}  // namespace
}  // namespace tov
