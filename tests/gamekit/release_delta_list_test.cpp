// The manifest's list of deltas as the kit reads it: what it takes, what it leaves out (a manifest
// without the new release's launcher hash offers no delta), and each malformed list refused.

#include <gtest/gtest.h>

#include "gamekit/trust/release_manifest.h"

namespace tov::gamekit {
namespace {

// Relative delta URLs resolve against this manifest's folder, as the expected URLs below show.
constexpr char kManifestUrl[] = "https://cdn.example.com/tovellark/latest.json";
// Three distinct hashes of 64 lower-case hex digits: entry uses kA for the previous executable, kB
// for the previous launcher and kC for the delta file itself.
const std::string kA = std::string(64, 'a'), kB = std::string(64, 'b'), kC = std::string(64, 'c');

// Builds one delta's JSON object; size is spliced in unquoted, so a test can pass a string or an
// oversized number, and more appends extra fields, including a second "from".
std::string entry(const std::string& from, const std::string& url, const std::string& size = "4096",
                  const std::string& more = "") {
    return "{\"from\": \"" + from + "\", \"from_executable_sha256\": \"" + kA + "\", \"from_launcher_sha256\": \"" + kB +
           "\", \"url\": \"" + url + "\", \"size\": " + size + ", \"sha256\": \"" + kC + "\"" + more + "}";
}

// Builds a whole manifest; launcher defaults to the launcher_sha256 field and can be emptied to
// drop it, and an empty deltas argument leaves the key out.
std::string manifestWith(const std::string& deltas, const std::string& launcher = ", \"launcher_sha256\": \"" + kB + "\"") {
    return "{\"version\": \"2.1.0\", \"archive\": \"tovellark-2.1.0.zip\", \"archive_size\": 900000, \"sha256\": \"" + kC +
           "\", \"executable_size\": 700000, \"executable_sha256\": \"" + kA + "\", \"launcher_size\": 60000" + launcher +
           (deltas.empty() ? "" : ", \"deltas\": " + deltas) + "}";
}

TEST(ReleaseDeltaList, ReadsEachDeltaResolvedBesideTheManifest) {
    const std::string upper = entry("1.9.0", "old/tovellark-1.9.0-to-2.1.0.delta", "77");
    std::string shouting = upper;
    // An upper-case copy of the executable hash, which the kit must accept and keep in lower case.
    shouting.replace(shouting.find(kA), 64, std::string(64, 'A'));
    Result<Release> release = parseReleaseManifest(
        manifestWith("[" + entry("2.0.0", "tovellark%202.0.0-to-2.1.0.delta", "51234", ", \"kind\": \"zstd\"") + ", " +
                     shouting + "]"),
        kManifestUrl);
    ASSERT_TRUE(release) << release.error().text();
    ASSERT_EQ(release->deltas.size(), 2u);
    const ReleaseDelta& first = release->deltas[0];
    EXPECT_EQ(first.fromVersion, "2.0.0");
    EXPECT_EQ(first.previousExecutableSha256, kA);
    EXPECT_EQ(first.previousLauncherSha256, kB);
    EXPECT_EQ(first.url, "https://cdn.example.com/tovellark/tovellark%202.0.0-to-2.1.0.delta");
    // url keeps the %20 escape, while fileName holds the decoded name, with %20 read as a space.
    EXPECT_EQ(first.fileName, "tovellark 2.0.0-to-2.1.0.delta");
    EXPECT_EQ(first.size, 51234u);
    EXPECT_EQ(first.sha256, kC);
    EXPECT_EQ(release->deltas[1].url, "https://cdn.example.com/tovellark/old/tovellark-1.9.0-to-2.1.0.delta");
    EXPECT_EQ(release->deltas[1].previousExecutableSha256, kA);  // lower case, as the kit hashes
    EXPECT_EQ(release->executableSize, 700000u);
    EXPECT_EQ(release->launcherSize, 60000u);
    EXPECT_EQ(release->launcherSha256, kB);

    // Without deltas, or without what a rebuilt launcher is checked against, none is offered.
    Result<Release> plain = parseReleaseManifest(manifestWith(""), kManifestUrl);
    ASSERT_TRUE(plain) << plain.error().text();
    EXPECT_TRUE(plain->deltas.empty());
    // An empty launcher argument drops launcher_sha256: the list still parses, but no delta is
    // offered.
    Result<Release> noLauncherHash = parseReleaseManifest(manifestWith("[" + entry("2.0.0", "d.delta") + "]", ""), kManifestUrl);
    ASSERT_TRUE(noLauncherHash) << noLauncherHash.error().text();
    EXPECT_TRUE(noLauncherHash->deltas.empty());
}

TEST(ReleaseDeltaList, RefusesAMalformedList) {
    // Each malformed list is paired with the start of its refusal: wrong types, missing or doubled
    // fields, a bad version or size, a URL naming a file the update keeps or the archive itself
    // regardless of case, two deltas from one version or with names differing only in case, and
    // invalid JSON.
    const struct {
        std::string deltas;
        std::string text;
    } cases[] = {
        {"{}", "manifest's \"deltas\" is not an array"},
        {"[5]", "manifest's \"deltas\" has an entry that is not an object"},
        {"[{\"size\": 5}]", "manifest's \"deltas\" has an entry without \"from\""},
        {"[" + entry("2.0", "d.delta", "5", ", \"from\": \"2.0\"") + "]", "manifest's \"deltas\" gives \"from\" twice"},
        {"[" + entry("2.x", "d.delta") + "]", "manifest's \"deltas\" version"},
        {"[" + entry("2.0.0", "d.delta", "0") + "]", "manifest's \"deltas\" \"size\" is out of range: 0"},
        {"[" + entry("2.0.0", "d.delta", "\"5\"") + "]", "manifest's \"deltas\" \"size\" is not a number"},
        {"[" + entry("2.0.0", "d.delta", "9007199254740993") + "]", "manifest's \"deltas\" \"size\" is out of range"},
        {"[" + entry("2.0.0", "update-job.json") + "]", "manifest's delta URL refused: it names a file the update keeps"},
        {"[" + entry("2.0.0", "Tovellark-2.1.0.ZIP") + "]", "manifest's \"deltas\" names the archive's own file"},
        {"[" + entry("2.0.0", "a.delta") + ", " + entry("2.0.0", "b.delta") + "]", "manifest's \"deltas\" lists two deltas from 2.0.0"},
        {"[" + entry("2.0.0", "a.delta") + ", " + entry("1.0.0", "A.delta") + "]", "manifest's \"deltas\" lists two deltas named"},
        {"[" + entry("2.0.0", "a.delta") + ",]", "manifest's \"deltas\" is not JSON"},
    };
    // Only each text's length is compared, because a refusal may add the offending value after it.
    for (const auto& c : cases) {
        Result<Release> release = parseReleaseManifest(manifestWith(c.deltas), kManifestUrl);
        ASSERT_FALSE(release) << c.deltas;
        EXPECT_EQ(release.error().text().substr(0, c.text.size()), c.text) << release.error().text();
    }
    // A hash that is not 64 hexadecimal digits, in each of the three places.
    for (const std::string& good : {kA, kB, kC}) {
        std::string list = "[" + entry("2.0.0", "d.delta") + "]";
        // Replacing the 64 digits with 63 digits and a 'g' keeps the length, so only the digit
        // check can refuse, once for each of the three hashes.
        list.replace(list.find(good), 64, std::string(63, 'a') + "g");
        Result<Release> release = parseReleaseManifest(manifestWith(list), kManifestUrl);
        ASSERT_FALSE(release);
        EXPECT_NE(release.error().text().find("is not 64 hexadecimal digits"), std::string::npos) << release.error().text();
    }
}

}  // namespace
}  // namespace tov::gamekit
