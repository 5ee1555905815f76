#include "gamekit/update/download_record.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "gamekit/update_files.h"
#include "test_support.h"

namespace tov::gamekit {
namespace {

// An update folder with what the downloads of several releases left, each file recorded under
// its version, and a few files that no download made.
class UpdateFolderWithDownloads : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directory(folder);
        for (const auto& [version, name] : recorded) ASSERT_FALSE(recordDownloadedFile(folder, version, name));
        ASSERT_FALSE(recordDownloadedFile(folder, "2.1", "t-2.1.zip"));  // once is enough
        for (const std::string& name : onDisk) testing::writeFile(at(name), "x");
        for (const std::string& name : notDownloads) testing::writeFile(at(name), "x");
        testing::writeFile(root / "outside.zip", "x");
        // A record edited by hand cannot name a file outside the downloads, nor a version that is none.
        testing::writeFile(record(), testing::readFile(record()) +
                                         "1.0 ../outside.zip\n1.0 channel-state.json\n1.0\nbeta t-beta.zip\n");
        testing::writeFile(at("t-beta.zip"), "x");
    }

    std::string at(const std::string& name) const { return folder + "/" + name; }
    std::string record() const { return at(std::string(kDownloadRecordFileName)); }
    void reportComplete(const std::string& version) const {
        testing::writeFile(at(std::string(kStatusFileName)),
                           "{\"message\":\"m\",\"phase\":\"complete\",\"version\":\"" + version + "\"}");
    }

    testing::TempDir root;
    const std::string folder = root / "updates";
    // 1.9's archive; 2.0's partial archive with its validator and its delta's half-rebuilt archive;
    // 2.1's archive, installed; 2.1.0's delta (the same version written otherwise); 2.5's download,
    // cancelled; 3.0's archive, whole.
    const std::vector<std::pair<std::string, std::string>> recorded = {
        {"1.9", "t-1.9.zip"},     {"2.0", "t-2.0.zip"},   {"2.0", "t-2.0.delta"},     {"2.0", "t-2.0.delta.zip"},
        {"2.1", "t-2.1.zip"},     {"2.1.0", "t-2.1.delta"}, {"2.5", "t-2.5.zip"}, {"3.0", "t-3.0.zip"}};
    const std::vector<std::string> onDisk = {"t-1.9.zip",   "t-2.0.zip.part", "t-2.0.zip.part.validator",
                                             "t-2.0.delta.zip.part", "t-2.1.zip", "t-2.1.delta",
                                             "t-2.5.zip.part", "t-2.5.zip.part.validator", "t-3.0.zip"};
    const std::vector<std::string> notDownloads = {"savegame.zip", "channel-state.json"};
};

TEST_F(UpdateFolderWithDownloads, ADownloadFreesTheInstalledReleasesAndOlderOnesFilesAndNoOthers) {
    struct Case {
        const char* installed;  // the complete report's version
        const char* requested;  // the download that starts
        std::vector<std::string> removed, kept;
        std::string recordAfter;
    };
    const std::vector<Case> cases = {
        // 2.1 installed, 3.0 requested: 2.5's cancelled download is newer than the installed one.
        {"2.1", "3.0",
         {"t-1.9.zip", "t-2.0.zip.part", "t-2.0.zip.part.validator", "t-2.0.delta.zip.part", "t-2.1.zip", "t-2.1.delta"},
         {"t-2.5.zip.part", "t-2.5.zip.part.validator", "t-3.0.zip"},
         "2.5 t-2.5.zip\n3.0 t-3.0.zip\nbeta t-beta.zip\n"},
        // The request's own release stays even when it is not newer (a game put back to 2.0).
        {"2.1", "2.0",
         {"t-1.9.zip", "t-2.1.zip", "t-2.1.delta"},
         {"t-2.0.zip.part", "t-2.0.zip.part.validator", "t-2.0.delta.zip.part", "t-2.5.zip.part", "t-3.0.zip"},
         "2.0 t-2.0.zip\n2.0 t-2.0.delta\n2.0 t-2.0.delta.zip\n2.5 t-2.5.zip\n3.0 t-3.0.zip\nbeta t-beta.zip\n"},
        // 3.0.0 is 3.0: its archive is the request's, under another spelling.
        {"3.0", "3.0.0",
         {"t-1.9.zip", "t-2.0.zip.part", "t-2.0.delta.zip.part", "t-2.1.zip", "t-2.5.zip.part", "t-2.5.zip.part.validator"},
         {"t-3.0.zip"},
         "3.0 t-3.0.zip\nbeta t-beta.zip\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.installed) + " installed, " + c.requested + " requested");
        std::filesystem::remove_all(folder);
        SetUp();  // the same folder again: what the earlier case removed is back
        reportComplete(c.installed);
        removeDownloadsOfInstalledRelease(folder, c.requested);
        for (const std::string& name : c.removed) EXPECT_FALSE(testing::exists(at(name))) << name;
        for (const std::string& name : c.kept) EXPECT_TRUE(testing::exists(at(name))) << name;
        for (const std::string& name : notDownloads) EXPECT_TRUE(testing::exists(at(name))) << name;
        EXPECT_TRUE(testing::exists(at("t-beta.zip")));
        EXPECT_TRUE(testing::exists(root / "outside.zip"));
        EXPECT_EQ(testing::readFile(record()), c.recordAfter);
    }
}

TEST_F(UpdateFolderWithDownloads, NoCompleteReportRemovesNothing) {
    const std::string before = testing::readFile(record());
    const std::vector<std::string> reports = {
        "",  // none
        "{\"message\":\"m\",\"phase\":\"installing\",\"version\":\"2.1\"}",
        "{\"message\":\"previous game restored: exit status 3\",\"phase\":\"error\",\"version\":\"3.0\"}",
        "{\"message\":\"m\",\"phase\":\"complete\",\"version\":\"2.1-beta\"}",  // a version that is none
    };
    for (const std::string& report : reports) {
        if (!report.empty()) testing::writeFile(at(std::string(kStatusFileName)), report);
        removeDownloadsOfInstalledRelease(folder, "3.0");
        for (const std::string& name : onDisk) EXPECT_TRUE(testing::exists(at(name))) << name << " after " << report;
        EXPECT_EQ(testing::readFile(record()), before) << report;
    }
}

TEST(DownloadFileName, IsAPlainNameThatNoneOfTheUpdatesOwnFilesCanHave) {
    struct Case {
        const char* name;
        bool accepted;
    };
    const Case cases[] = {
        {"tovellark 3.0.zip", true},
        {"t-2.0.delta.zip", true},
        {"a~b.zip", true},             // a tilde alone names no short name
        {"t~.zip", true},
        {"../outside.zip", false},
        {"sub/t.zip", false},
        {"channel-state.json", false},
        {"Channel-State.JSON", false},  // Windows ignores case
        {"status-update.json.part", false},
        {"CHANNE~2.JSO", false},        // channel-state.json's short name on a volume with short names
        {"STATUS~1.JSO", false},
        {"tovell~1.zip", false},        // could be any long name's
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(isDownloadFileName(c.name), c.accepted) << c.name;
}

}  // namespace
}  // namespace tov::gamekit
