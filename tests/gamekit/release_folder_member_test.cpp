// The manifest's "folder" member: what a folder release's manifest binds (the index by size and
// SHA-256, the chunk store), and each malformed member refused.

#include <gtest/gtest.h>

#include "gamekit/trust/release_manifest.h"

namespace tov::gamekit {
namespace {

// Builds release manifests around a hand-written "folder" member and passes them to
// parseReleaseManifest. A well-formed member must resolve its index and chunk-store names against
// the manifest's own URL, keep the index size and lower-case the digest, while a manifest without
// the member yields no folder. A table of malformed members checks each exact refusal text, and a
// last case checks that a plain-http chunk store is refused.
constexpr char kManifestUrl[] = "https://cdn.example.com/tovellark/latest.json";
const std::string kA = std::string(64, 'a'), kC = std::string(64, 'c');

// An empty argument leaves the "folder" key out entirely rather than writing an empty value, which
// is how the plain manifest in the first test is built.
std::string manifestWith(const std::string& folder) {
    return "{\"version\": \"1.1.0\", \"archive\": \"tovellark-1.1.0.zip\", \"archive_size\": 900000, \"sha256\": \"" + kC +
           "\", \"executable_sha256\": \"" + kA + "\"" + (folder.empty() ? "" : ", \"folder\": " + folder) + "}";
}

// Arguments are spliced in as raw JSON, so callers quote strings themselves and can put a bare
// number such as 7 where a string belongs; the extra "later" key shows that an unknown member
// inside the folder object does not cause a refusal.
std::string folder(const std::string& index, const std::string& size, const std::string& digest, const std::string& chunks) {
    return "{\"index\": " + index + ", \"index_size\": " + size + ", \"index_sha256\": " + digest + ", \"chunks\": " + chunks +
           ", \"later\": [1]}";
}

TEST(ReleaseFolderMember, BindsTheIndexAndTheChunkStore) {
    Result<Release> release = parseReleaseManifest(
        manifestWith(folder("\"tovellark-1.1.0.index.json\"", "1234", "\"" + std::string(64, 'D') + "\"", "\"chunks/\"")),
        kManifestUrl);
    ASSERT_TRUE(release) << release.error().text();
    ASSERT_TRUE(release->folder.has_value());
    // Relative names resolve against the directory of kManifestUrl, so
    // "tovellark-1.1.0.index.json" becomes a sibling of latest.json.
    EXPECT_EQ(release->folder->indexUrl, "https://cdn.example.com/tovellark/tovellark-1.1.0.index.json");
    EXPECT_EQ(release->folder->indexSize, 1234u);
    // Sixty-four upper-case 'D' in the manifest come back as sixty-four lower-case 'd'.
    EXPECT_EQ(release->folder->indexSha256, std::string(64, 'd'));
    EXPECT_EQ(release->folder->chunksUrl, "https://cdn.example.com/tovellark/chunks/");

    Result<Release> plain = parseReleaseManifest(manifestWith(""), kManifestUrl);
    ASSERT_TRUE(plain) << plain.error().text();
    EXPECT_FALSE(plain->folder.has_value());
}

TEST(ReleaseFolderMember, RefusesAMalformedMember) {
    const std::string index = "\"i.json\"", digest = "\"" + kA + "\"", chunks = "\"chunks/\"";
    // The refused sizes 0 and 67108865 lie outside the accepted range, while 10 and 1234 lie
    // inside it. "c/?x=1" is refused even though it contains a slash, because the check looks at
    // the end of the whole resolved URL, query included.
    const struct {
        std::string folder;
        std::string error;
    } cases[] = {
        {"[]", "manifest's \"folder\" is not an object"},
        {"{\"index_size\": 1, \"index_sha256\": " + digest + ", \"chunks\": " + chunks + "}", "manifest's \"folder\" has no \"index\""},
        {folder(index, "0", digest, chunks), "manifest's \"folder\" \"index_size\" is out of range: 0"},
        {folder(index, "67108865", digest, chunks), "manifest's \"folder\" \"index_size\" is out of range: 67108865"},
        {folder(index, "10", "\"abc\"", chunks), "manifest's \"folder\" \"index_sha256\" is not 64 hexadecimal digits: abc"},
        {folder(index, "10", digest, "\"chunks\""),
         "manifest's \"folder\" \"chunks\" does not name a folder (it must end in '/'): https://cdn.example.com/tovellark/chunks"},
        {folder(index, "10", digest, "\"c/?x=1\""),
         "manifest's \"folder\" \"chunks\" does not name a folder (it must end in '/'): https://cdn.example.com/tovellark/c/?x=1"},
        {folder(index, "10", digest, "7"), "manifest's \"folder\" \"chunks\" is not a string"},
    };
    // Every case must fail with exactly the expected text; the member is streamed so a failure
    // names the case.
    for (const auto& c : cases) {
        Result<Release> release = parseReleaseManifest(manifestWith(c.folder), kManifestUrl);
        ASSERT_FALSE(release) << c.folder;
        EXPECT_EQ(release.error().text(), c.error) << c.folder;
    }
    // An absolute http URL for the chunk store is refused; only the fixed prefix of the message is
    // compared.
    Result<Release> downgrade = parseReleaseManifest(manifestWith(folder(index, "10", digest, "\"http://cdn.example.com/c/\"")), kManifestUrl);
    ASSERT_FALSE(downgrade);
    // rfind with start position 0 returns 0 only when the text begins with the prefix, making this
    // a starts-with test.
    EXPECT_EQ(downgrade.error().text().rfind("manifest's chunk store URL refused: ", 0), 0u) << downgrade.error().text();
}

}  // namespace
}  // namespace tov::gamekit
