#include "release_packer/folder_exclude.h"

#include <gtest/gtest.h>

namespace tov::packer {
namespace {

TEST(FolderExclusions, GlobsMatchWithinOrAcrossFoldersAsWritten) {
    struct Case {
        const char* pattern;
        const char* text;
        bool matches;
    };
    const Case cases[] = {
        {"*.log", "game.log", true},
        {"*.log", "game.log.old", false},
        {"*.LOG", "Game.log", true},  // ASCII letters without regard to case
        {"save?.dat", "save1.dat", true},
        {"save?.dat", "save10.dat", false},
        {"Config/*.ini", "Config/User.ini", true},
        {"Config/*.ini", "Config/Sub/User.ini", false},  // one star stays within a folder
        {"Config/**.ini", "Config/Sub/User.ini", true},
        {"**/cache", "a/b/cache", true},
        {"a?b", "a/b", false},  // nor does a question mark cross one
        {"*", "", true},
        {"", "x", false},
        {"*a*b*c*", "xaybzc", true},
        {"*a*b*c*", "xaybz", false},
    };
    for (const Case& c : cases) EXPECT_EQ(globMatches(c.pattern, c.text), c.matches) << c.pattern << " on " << c.text;
}

TEST(FolderExclusions, AFolderThatMatchesLeavesOutAllItHolds) {
    const FolderExclusions exclusions({"Saved", "*.log", "Config/User*.ini", "Cache/**"});
    struct Case {
        const char* path;
        bool excluded;
    };
    const Case cases[] = {
        {"Saved/SaveGames/slot1.sav", true},
        {"Game/Saved/x", true},  // a name without '/' matches at any depth
        {"SavedGames/x", false},
        {"Binaries/crash.log", true},
        {"Config/UserSettings.ini", true},
        {"Game/Config/UserSettings.ini", false},  // a pattern with '/' matches from the root
        {"Config/Default.ini", false},
        {"Cache/a/b", true},
        {"Tovellark.exe", false},
    };
    for (const Case& c : cases) EXPECT_EQ(exclusions.excludes(c.path), c.excluded) << c.path;
}

}  // namespace
}  // namespace tov::packer
