/*
 * Checks that gameFolderLockName gives one name for every spelling of a folder: letter case, slash
 * kind, trailing separator, dot segments and doubled separators. Other folders get other names,
 * and the name stays short even for a very long path.
 */
#include "base/game_folder_lock_name.h"

#include <gtest/gtest.h>

#include <string>

namespace tov {
namespace {

TEST(GameFolderLockName, EverySpellingOfOneFolderGivesOneName) {
    const std::string name = gameFolderLockName(R"(C:\Игры\Tovellark)");
    for (const char* spelling : {R"(c:\игры\TOVELLARK)", "C:/Игры/Tovellark/", R"(C:\Игры\.\x\..\Tovellark)",
                                 R"(C:\\Игры\\Tovellark)"}) {
        EXPECT_EQ(gameFolderLockName(spelling), name) << spelling;
    }
}

TEST(GameFolderLockName, OtherFoldersGiveOtherNames) {
    const std::string name = gameFolderLockName(R"(C:\Games\Tovellark)");
    for (const char* other : {R"(C:\Games\Tovellark2)", R"(D:\Games\Tovellark)", R"(C:\Games)",
                              R"(C:\Games\Tovellark\updates)", R"(\\server\share\Games\Tovellark)"}) {
        EXPECT_NE(gameFolderLockName(other), name) << other;
    }
}

TEST(GameFolderLockName, IsAShortObjectNameInTheGlobalNamespace) {
    // Even a 5000-character path yields the fixed prefix followed by exactly 32 lower-case hex
    // digits.
    const std::string name = gameFolderLockName(R"(C:\)" + std::string(5000, 'x'));
    const std::string prefix = "Global\\TovellarkGameFolder-";
    ASSERT_EQ(name.substr(0, prefix.size()), prefix);
    const std::string digits = name.substr(prefix.size());
    EXPECT_EQ(digits.size(), 32u);
    EXPECT_EQ(digits.find_first_not_of("0123456789abcdef"), std::string::npos);
}

}  // namespace
}  // namespace tov
