#include "gamekit/transfer/release_url.h"

#include <gtest/gtest.h>

namespace tov::gamekit {
namespace {

TEST(ReleaseUrl, ResolvesReferencesAgainstTheManifest) {
    const char* base = "https://cdn.example.com:8443/games/tovellark/latest.json?channel=stable#top";
    struct Case {
        const char *reference, *resolved;
    };
    const Case cases[] = {
        {"tovellark-2.0.zip", "https://cdn.example.com:8443/games/tovellark/tovellark-2.0.zip"},
        {"./r/tovellark%202.0.zip", "https://cdn.example.com:8443/games/tovellark/r/tovellark%202.0.zip"},
        {"../old/t.zip", "https://cdn.example.com:8443/games/old/t.zip"},
        {"/mirror/t.zip?sig=abc#part", "https://cdn.example.com:8443/mirror/t.zip?sig=abc"},
        {"a/./b/../t.zip", "https://cdn.example.com:8443/games/tovellark/a/t.zip"},
        {"a/%2e/b/%2E%2e/t.zip", "https://cdn.example.com:8443/games/tovellark/a/t.zip"},
        {"HTTPS://other.example.net/t.zip", "https://other.example.net/t.zip"},
    };
    for (const Case& c : cases) {
        Result<std::string> resolved = resolveUrl(base, c.reference);
        ASSERT_TRUE(resolved) << c.reference << ": " << resolved.error().text();
        EXPECT_EQ(*resolved, c.resolved) << c.reference;
    }
    // Over plain http a plain http archive is no downgrade, and an upgrade is fine.
    EXPECT_EQ(*resolveUrl("http://127.0.0.1:8080/latest.json", "t.zip"), "http://127.0.0.1:8080/t.zip");
    EXPECT_EQ(*resolveUrl("http://h/latest.json", "https://h/t.zip"), "https://h/t.zip");
}

TEST(ReleaseUrl, RefusesWhatCannotBeResolvedSafely) {
    const char* base = "https://cdn.example.com/tovellark/latest.json";
    struct Case {
        const char *reference, *message;
    };
    const Case cases[] = {
        {"http://cdn.example.com/tovellark/t.zip", "switches from https to http"},
        {"file:///C:/Windows/t.zip", "not an http or https URL"},
        {"ftp://cdn.example.com/t.zip", "not an http or https URL"},
        {"//evil.example.net/t.zip", "names another server without a scheme"},
        {"https://user:secret@cdn.example.com/t.zip", "user name or password"},
        {"../../t.zip", "climbs above the server's root"},
        // A server decodes these into ".." and climbs just the same.
        {"%2e%2e/%2E%2E/t.zip", "climbs above the server's root"},
        {"../.%2e/t.zip", "climbs above the server's root"},
        {"%2E./%2e./etc/t.zip", "climbs above the server's root"},
        // And these into separators that no check here would see.
        {"x%2f..%2f..%2ft.zip", "encoded path separator"},
        {"x%5C..%5c..%5ct.zip", "encoded path separator"},
        {"t zip.zip", "must be percent-encoded"},
        {"..\\t.zip", "must be percent-encoded"},
        {"t%2.zip", "broken percent escape"},
        {"", "empty"},
        {"#only-a-fragment", "empty"},
        {"https:///t.zip", "names no server"},
    };
    for (const Case& c : cases) {
        Result<std::string> resolved = resolveUrl(base, c.reference);
        ASSERT_FALSE(resolved) << c.reference << " gave " << *resolved;
        EXPECT_NE(resolved.error().text().find(c.message), std::string::npos) << c.reference << ": " << resolved.error().text();
    }
    EXPECT_FALSE(resolveUrl("file:///srv/latest.json", "t.zip"));

    // Each half within the length limit, together beyond it.
    const std::string longBase = "https://cdn.example.com/" + std::string(1500, 'a') + "/latest.json";
    const std::string longReference = std::string(1500, 'b') + ".zip";
    ASSERT_TRUE(resolveUrl(longBase, "t.zip"));
    Result<std::string> merged = resolveUrl(longBase, longReference);
    ASSERT_FALSE(merged);
    EXPECT_NE(merged.error().text().find("longer than"), std::string::npos) << merged.error().text();
}

TEST(ReleaseUrl, FileNameStaysInTheGamesFolder) {
    struct Good {
        const char *url, *name;
    };
    for (const Good& c : {Good{"https://h/a/tovellark-2.0.zip", "tovellark-2.0.zip"},
                          Good{"https://h/%D0%B8%D0%B3%D1%80%D0%B0%202.zip?x=1", "игра 2.zip"},
                          Good{"https://h/console.zip", "console.zip"}}) {
        Result<std::string> name = downloadFileName(c.url);
        ASSERT_TRUE(name) << c.url << ": " << name.error().text();
        EXPECT_EQ(*name, c.name);
    }
    for (const char* url : {"https://h/", "https://h/a/", "https://h/a/..%2F..%2Fevil.exe", "https://h/%5Cevil.exe",
                            "https://h/..", "https://h/a/%2E%2E", "https://h/C%3Aevil.exe", "https://h/t.zip.",
                            "https://h/t.zip%20", "https://h/CON", "https://h/nul.zip", "https://h/lpt1.txt",
                            "https://h/a%00b.zip", "https://h/a%0Ab.zip", "https://h/%FF.zip", "https://h/a%2A.zip"}) {
        EXPECT_FALSE(downloadFileName(url)) << url;
    }
}

TEST(ReleaseUrl, PercentEncodingRoundTrips) {
    const std::string name = "tovellark 2.0 «бета»+~_.zip";
    const std::string encoded = percentEncodeSegment(name);
    EXPECT_EQ(encoded, "tovellark%202.0%20%C2%AB%D0%B1%D0%B5%D1%82%D0%B0%C2%BB%2B~_.zip");
    EXPECT_EQ(*downloadFileName(*resolveUrl("https://h/dir/latest.json", encoded)), name);
}

}  // namespace
}  // namespace tov::gamekit
