// The decision on a fetched manifest: real keys and signatures made by the openssl command line,
// real update folders with the launcher's reports in them.

#include "gamekit/update_check.h"

#include <gtest/gtest.h>

#include "gamekit/trust/signature_check.h"
#include "gamekit/update_files.h"
#include "openssl_cli.h"
#include "test_support.h"

namespace tov::gamekit {
namespace {

const std::string kManifestUrl = "https://cdn.example.com/tovellark/latest.json";
const std::string kArchiveSha = "AB" + std::string(62, '0');
const std::string kExecutableSha = std::string(64, 'e');

std::string manifestText(const std::string& version, const std::string& archive = "tovellark%20" "2.0.zip",
                         const std::string& extra = "") {
    return "{\n  \"version\": \"" + version + "\",\n  \"archive\": \"" + archive + "\",\n  \"archive_size\": 1843321,\n" +
           "  \"sha256\": \"" + kArchiveSha + "\",\n  \"executable_size\": 5,\n  \"executable_sha256\": \"" +
           kExecutableSha + "\"" + extra + "\n}\n";
}

class UpdateCheckDecision : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        keys_ = new testing::TempDir;
        ownKey_ = new testing::OpensslKey(*keys_ / "own.pem");
        otherKey_ = new testing::OpensslKey(*keys_ / "other.pem");
    }
    static void TearDownTestSuite() {
        delete ownKey_;
        delete otherKey_;
        delete keys_;
    }

    UpdateCheck check(const std::string& currentVersion) const {
        return {kManifestUrl, currentVersion, ownKey_->publicKeyText(), folder_.path()};
    }
    // The signed manifest of `version`, as the running game `current` decides on it.
    Result<std::optional<Release>> decide(const std::string& current, const std::string& manifest) const {
        return decideOnManifest(check(current), manifest, ownKey_->sign(manifest));
    }
    void writeUpdateFile(std::string_view name, const std::string& bytes) const {
        testing::writeFile(folder_ / std::string(name), bytes);
    }
    std::string statusReport(const std::string& phase, const std::string& version) const {
        return "{\"phase\":\"" + phase + "\",\"message\":\"m\",\"version\":\"" + version + "\"}";
    }

    static testing::TempDir* keys_;
    static testing::OpensslKey* ownKey_;
    static testing::OpensslKey* otherKey_;
    testing::TempDir folder_;
};
testing::TempDir* UpdateCheckDecision::keys_;
testing::OpensslKey* UpdateCheckDecision::ownKey_;
testing::OpensslKey* UpdateCheckDecision::otherKey_;

TEST_F(UpdateCheckDecision, OffersOnlyANewerRelease) {
    struct Case {
        const char *current, *offered;
        bool newer;
    };
    const Case cases[] = {
        {"1.0", "2.0", true},   {"2.9", "2.10", true},  {"2.0", "2.0.1", true},
        {"2.0", "2.0", false},  {"2.0", "2.0.0", false}, {"2.10", "2.9", false}, {"3", "2.99", false},
    };
    for (const Case& c : cases) {
        Result<std::optional<Release>> found = decide(c.current, manifestText(c.offered));
        ASSERT_TRUE(found) << c.current << " / " << c.offered << ": " << found.error().text();
        EXPECT_EQ(found->has_value(), c.newer) << c.current << " / " << c.offered;
    }
    Result<std::optional<Release>> found = decide("1.0", manifestText("2.0"));
    ASSERT_TRUE(found && *found);
    const Release& release = **found;
    EXPECT_EQ(release.version, "2.0");
    EXPECT_EQ(release.archiveUrl, "https://cdn.example.com/tovellark/tovellark%202.0.zip");
    EXPECT_EQ(release.archiveFileName, "tovellark 2.0.zip");
    EXPECT_EQ(release.archiveSize, 1843321u);
    EXPECT_EQ(release.sha256, "ab" + std::string(62, '0'));
    EXPECT_EQ(release.executableSha256, kExecutableSha);
}

TEST_F(UpdateCheckDecision, VerifiesTheSignatureBeforeReadingAnything) {
    const std::string manifest = manifestText("2.0");
    std::string changed = manifest;
    changed.replace(changed.find("2.0"), 3, "9.0");
    const std::string notJson = "this is not even JSON";
    struct Case {
        const char* what;
        std::string manifest, signature, message;
    };
    const Case cases[] = {
        {"changed manifest", changed, ownKey_->sign(manifest), std::string(kSignatureMismatch)},
        {"signed by another key", manifest, otherKey_->sign(manifest), std::string(kSignatureMismatch)},
        {"garbage signed by another key", notJson, otherKey_->sign(notJson), std::string(kSignatureMismatch)},
        {"empty signature", manifest, "", "signature is not a DER ECDSA P-256 signature"},
        {"signature of a text", manifest, "MEUCIQ", "signature is not a DER ECDSA P-256 signature"},
    };
    for (const Case& c : cases) {
        Result<std::optional<Release>> found = decideOnManifest(check("1.0"), c.manifest, c.signature);
        ASSERT_FALSE(found) << c.what;
        EXPECT_EQ(found.error().text(), "manifest " + kManifestUrl + " refused: " + c.message) << c.what;
    }
}

TEST_F(UpdateCheckDecision, RefusesASignedManifestItCannotUse) {
    struct Case {
        const char* what;
        std::string manifest, message;
    };
    const Case cases[] = {
        {"not JSON", "{\"version\": ", "manifest is not JSON"},
        {"an array", "[1]", "manifest is not a JSON object"},
        {"no sha256", "{\"version\":\"2\",\"archive\":\"t.zip\",\"archive_size\":1,\"executable_sha256\":\"" + kExecutableSha + "\"}",
         "manifest has no \"sha256\""},
        {"member twice", manifestText("2.0", "t.zip", ",\n  \"version\": \"9.0\""), "manifest gives \"version\" twice"},
        {"version with letters", manifestText("2.0-beta"), "manifest version \"2.0-beta\" is not dotted decimal numbers"},
        {"version as a number", manifestText("2.0").replace(15, 5, "2.0"), "\"version\" is not a string"},
        {"archive over http", manifestText("2.0", "http://cdn.example.com/t.zip"), "switches from https to http"},
        {"archive above the root", manifestText("2.0", "../../t.zip"), "climbs above the server's root"},
        {"archive without a file name", manifestText("2.0", "dir/"), "does not end in a usable file name"},
        {"archive named like an update file", manifestText("2.0", "status-update.json"), "names a file the update keeps"},
        {"short hash", manifestText("2.0").replace(manifestText("2.0").find("AB"), 2, ""), "\"sha256\" is not 64 hexadecimal digits"},
        {"size zero", manifestText("2.0").replace(manifestText("2.0").find("1843321"), 7, "0"), "\"archive_size\" is out of range"},
        {"size with a fraction", manifestText("2.0").replace(manifestText("2.0").find("1843321"), 7, "1.5"),
         "\"archive_size\" is not a whole number"},
    };
    for (const Case& c : cases) {
        Result<std::optional<Release>> found = decide("1.0", c.manifest);
        ASSERT_FALSE(found) << c.what;
        EXPECT_NE(found.error().text().find(c.message), std::string::npos) << c.what << ": " << found.error().text();
    }
}

TEST_F(UpdateCheckDecision, RefusesUnusableInputsOfTheGame) {
    UpdateCheck badKey = check("1.0");
    badKey.publicKey = "04" + badKey.publicKey.substr(2);
    badKey.publicKey[5] = 'x';
    const std::string manifest = manifestText("2.0");
    Result<std::optional<Release>> found = decideOnManifest(badKey, manifest, ownKey_->sign(manifest));
    ASSERT_FALSE(found);
    EXPECT_EQ(found.error().text(), "the game's public key is not 128 hexadecimal digits (X and Y of a P-256 point)");
    found = decide("1.0 beta", manifest);
    ASSERT_FALSE(found);
    EXPECT_NE(found.error().text().find("the running game's version \"1.0 beta\""), std::string::npos);
}

TEST_F(UpdateCheckDecision, AFailedVersionIsNotOfferedAgainButANewerOneIs) {
    // The launcher reported the failed install in the status file.
    writeUpdateFile(kStatusFileName, statusReport("error", "3.0.0"));
    Result<std::optional<Release>> found = decide("2.0", manifestText("3.0.0"));
    ASSERT_TRUE(found) << found.error().text();
    EXPECT_FALSE(*found);
    EXPECT_EQ(testing::readFile(folder_ / std::string(kFailedReleaseFileName)), "3.0.0");
    found = decide("2.0", manifestText("3.0"));
    ASSERT_TRUE(found);
    EXPECT_FALSE(*found) << "3.0 is the same version as 3.0.0";
    found = decide("2.0", manifestText("3.0.1"));
    ASSERT_TRUE(found);
    EXPECT_TRUE(*found);

    // The memory outlives the reports, which the next install job removes.
    std::remove((folder_ / std::string(kStatusFileName)).c_str());
    found = decide("2.0", manifestText("3.0.0"));
    ASSERT_TRUE(found);
    EXPECT_FALSE(*found);
}

TEST_F(UpdateCheckDecision, InstallErrorWithoutAFinalReportCountsToo) {
    // The launcher could not write its last report: the status file still shows an earlier phase,
    // install-error.txt holds the reason and the job the version.
    writeUpdateFile(kStatusFileName, statusReport("starting", "3.0.0"));
    writeUpdateFile(kInstallErrorFileName, "previous game restored: new game exited before confirming startup");
    writeUpdateFile(kInstallJobFileName, "{\"pid\":1,\"version\":\"3.0.0\"}");
    Result<std::optional<Release>> found = decide("2.0", manifestText("3.0.0"));
    ASSERT_TRUE(found) << found.error().text();
    EXPECT_FALSE(*found);

    // A lower failure later does not lower the memory; a finished install records nothing.
    writeUpdateFile(kStatusFileName, statusReport("error", "2.5"));
    std::remove((folder_ / std::string(kInstallErrorFileName)).c_str());
    ASSERT_TRUE(decide("2.0", manifestText("3.0.0")));
    EXPECT_EQ(testing::readFile(folder_ / std::string(kFailedReleaseFileName)), "3.0.0");
}

TEST_F(UpdateCheckDecision, AnInstallUnderWayIsNotOfferedAgainNorRemembered) {
    // The launcher has started the previous game again and not yet reported the failure.
    writeUpdateFile(kStatusFileName, statusReport("starting", "3.0.0"));
    Result<std::optional<Release>> found = decide("2.0", manifestText("3.0.0"));
    ASSERT_TRUE(found) << found.error().text();
    EXPECT_FALSE(*found);
    found = decide("2.0", manifestText("3.0.1"));
    ASSERT_TRUE(found);
    EXPECT_TRUE(*found);
    EXPECT_FALSE(testing::exists(folder_ / std::string(kFailedReleaseFileName)));
    // Once the report is final and a success, the new game runs and nothing is held back.
    writeUpdateFile(kStatusFileName, statusReport("complete", "3.0.0"));
    found = decide("3.0.0", manifestText("3.0.1"));
    ASSERT_TRUE(found);
    EXPECT_TRUE(*found);
}

TEST_F(UpdateCheckDecision, ASuccessfulInstallLeavesNoMemory) {
    writeUpdateFile(kStatusFileName, statusReport("complete", "3.0.0"));
    for (const char* running : {"3.0.0", "3.0", "3.1"}) {
        Result<std::optional<Release>> found = decide(running, manifestText("3.2"));
        ASSERT_TRUE(found) << running;
        EXPECT_TRUE(*found) << running;
    }
    EXPECT_FALSE(testing::exists(folder_ / std::string(kFailedReleaseFileName)));
}

// The install of 3.0.0 completed, then the player put 2.0 back with --rollback: 3.0.0 is not
// offered again, as after a failed install; a newer release is.
TEST_F(UpdateCheckDecision, ARolledBackVersionIsNotOfferedAgain) {
    writeUpdateFile(kStatusFileName, statusReport("complete", "3.0.0"));
    Result<std::optional<Release>> found = decide("2.0", manifestText("3.0.0"));
    ASSERT_TRUE(found) << found.error().text();
    EXPECT_FALSE(*found);
    EXPECT_EQ(testing::readFile(folder_ / std::string(kFailedReleaseFileName)), "3.0.0");
    found = decide("2.0", manifestText("3.0.1"));
    ASSERT_TRUE(found);
    EXPECT_TRUE(*found);
}

// A memory written by hand, with the line end an editor adds, holds the version back too.
TEST_F(UpdateCheckDecision, AHandWrittenMemoryWithALineEndCounts) {
    for (const char* written : {"3.0.0\n", "3.0.0\r\n", " 3.0.0 \n\n"}) {
        writeUpdateFile(kFailedReleaseFileName, written);
        Result<std::optional<Release>> found = decide("2.0", manifestText("3.0.0"));
        ASSERT_TRUE(found) << found.error().text();
        EXPECT_FALSE(*found) << written;
    }
}

TEST(SignatureUrl, AppendsToThePathNotTheQuery) {
    EXPECT_EQ(*signatureUrlOf("https://h/c/latest.json?x=1#f"), "https://h/c/latest.json.sig?x=1");
    EXPECT_FALSE(signatureUrlOf("ftp://h/latest.json"));
}

}  // namespace
}  // namespace tov::gamekit
