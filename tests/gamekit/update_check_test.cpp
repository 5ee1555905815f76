// The decision on a fetched channel: keys documents and manifests signed by the openssl command
// line, real update folders with the kept state and the launcher's reports in them.

#include "gamekit/update/manifest_decision.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <thread>

#include "gamekit/trust/channel_state.h"
#include "gamekit/trust/utc_time.h"
#include "gamekit/update_files.h"
#include "gamekit/update/rollout.h"
#include "gamekit/update/update_folder_lock.h"
#include "signed_files.h"
#include "test_support.h"

namespace tov::gamekit {
namespace {

using testing::ChannelKey;

// The URL the update check fetches; the keys document's URL lies beside it, as the last test
// checks.
const std::string kManifestUrl = "https://cdn.example.com/tovellark/latest.json";
const std::string kKeysUrl = "https://cdn.example.com/tovellark/keys.json";
const std::string kGame = "tovellark";
const std::string kChannel = "stable";
// Upper-case digits, so the accepted release shows that the hash is handed on in lower case.
const std::string kArchiveSha = "AB" + std::string(62, '0');
// The executable hash is written into every payload; no test here reads it back.
const std::string kExecutableSha = std::string(64, 'e');
// The decisions' clock: 2026-12-15T12:00:00Z.
const UtcSeconds kNow = parseUtcTime("2026-12-15T12:00:00Z").value();
// After kNow, so a document expiring then is still valid on the decisions' clock.
const std::string kLater = "2027-01-01T00:00:00Z";
// Before kNow, so a document with this expiry is already expired.
const std::string kEarlier = "2026-12-01T00:00:00Z";

// The binding members of a manifest, with defaults that pass every check; tests change single
// members through designated initializers.
struct Binding {
    std::string game = kGame, channel = kChannel;
    unsigned long long sequence = 100;
    std::string expires = kLater;
};

// The archive name is percent-encoded, as the manifest holds it; the two adjacent literals join
// into one string.
std::string manifestPayload(const std::string& version, const Binding& binding = {},
                            const std::string& archive = "tovellark%20" "2.0.zip", const std::string& extra = "") {
    // `extra` is placed after the last member and before the closing brace, so it must start with
    // a comma.
    return "{\n  \"game\": \"" + binding.game + "\",\n  \"channel\": \"" + binding.channel + "\",\n  \"sequence\": " +
           std::to_string(binding.sequence) + ",\n  \"expires\": \"" + binding.expires + "\",\n  \"version\": \"" +
           version + "\",\n  \"archive\": \"" + archive + "\",\n  \"archive_size\": 1843321,\n" + "  \"sha256\": \"" +
           kArchiveSha + "\",\n  \"executable_size\": 5,\n  \"executable_sha256\": \"" + kExecutableSha + "\"" + extra +
           "\n}\n";
}

// Keys are made once for the whole suite; each test gets a fresh update folder and scratch folder
// as members.
class ChannelDecision : public ::testing::Test {
protected:
    // Five key pairs under one temporary folder, made once because each test needs several of
    // them.
    static void SetUpTestSuite() {
        keys_ = new testing::TempDir;
        root_ = new ChannelKey(*keys_ / "root.pem");
        backupRoot_ = new ChannelKey(*keys_ / "backup-root.pem");
        release_ = new ChannelKey(*keys_ / "release.pem");
        nextRelease_ = new ChannelKey(*keys_ / "next-release.pem");
        stranger_ = new ChannelKey(*keys_ / "stranger.pem");
    }
    // The keys are deleted before the folder that holds their files.
    static void TearDownTestSuite() {
        for (ChannelKey* key : {root_, backupRoot_, release_, nextRelease_, stranger_}) delete key;
        delete keys_;
    }

    // Both root keys are held, in the order root then backup root; the later tests treat the
    // backup root as the later one.
    UpdateCheck check(const std::string& currentVersion = "1.0") const {
        return {kManifestUrl, currentVersion, {root_->publicText(), backupRoot_->publicText()}, kGame, kChannel,
                folder_.path()};
    }
    // Signed in the scratch folder, so files made while signing never land in the update folder
    // under test.
    std::string envelope(const std::string& payload, const std::vector<const ChannelKey*>& signers) const {
        return testing::envelopeOf(scratch_.path(), payload, signers);
    }
    // The keys document `version` listing `releaseKeys`, signed by the root.
    std::string keysDocument(unsigned long long version, const std::vector<const ChannelKey*>& releaseKeys,
                             const std::string& expires = kLater, const std::string& game = kGame,
                             const ChannelKey* signer = root_) const {
        // The root signs by default; the tests pass the backup root or a stranger key to vary the
        // signer.
        return envelope(testing::keysPayload(game, version, expires, releaseKeys), {signer});
    }
    // The keys document most tests use: version 1, listing the release key, signed by the root.
    std::string standardKeys() const { return keysDocument(1, {release_}); }
    // A keys document signed by `signer` that supersedes the roots `superseded`.
    std::string supersedingKeys(unsigned long long version, const std::vector<const ChannelKey*>& releaseKeys,
                                const ChannelKey* signer, const std::vector<const ChannelKey*>& superseded) const {
        // keysPayload's text must end with the closing brace, since pop_back removes exactly one
        // character before the member is added.
        std::string payload = testing::keysPayload(kGame, version, kLater, releaseKeys);
        payload.pop_back();
        payload += ", \"supersedes\": [";
        // Each id is the SHA-256 of the key's bytes, quoted and joined with commas, as the
        // document holds it.
        for (std::size_t i = 0; i < superseded.size(); ++i) payload += (i ? ", \"" : "\"") + keyIdOf(superseded[i]) + "\"";
        return envelope(payload + "]}", {signer});
    }
    // The key's id as Python's hashlib makes it.
    static std::string keyIdOf(const ChannelKey* key) {
        // Python's hashlib gives an independent id of the 64-byte key, in lower-case hexadecimal.
        return testing::runPython("import hashlib, sys; print(hashlib.sha256(bytes.fromhex(sys.argv[1])).hexdigest(), end='')",
                                  key->publicText())
            .output;
    }

    // The fetched channel is the keys URL, the keys document, the manifest, and an empty final
    // URL; with an empty final URL the archive is resolved against kManifestUrl, as the first test
    // shows.
    Result<std::optional<Release>> decide(const UpdateCheck& with, const std::string& keys, const std::string& manifest,
                                          UtcSeconds now = kNow) const {
        return decideOnChannel(with, {kKeysUrl, keys, manifest, ""}, now);
    }
    // The manifest payload signed by the release key, with the standard keys document.
    Result<std::optional<Release>> decide(const std::string& current, const std::string& payload) const {
        // The short form for tests that vary only the running version and the manifest payload.
        return decide(check(current), standardKeys(), envelope(payload, {release_}));
    }

    // Every file in the update folder and its bytes: what a refusal must leave as it was.
    std::map<std::string, std::string> folderContents() const {
        // Keyed by file name, so two snapshots compare equal only when the same files hold the
        // same bytes.
        std::map<std::string, std::string> contents;
        // Only the folder's top level is read; the update files lie directly in it.
        for (const auto& entry : std::filesystem::directory_iterator(folder_.path())) {
            // The lock's file is made by the first check and stays empty.
            if (entry.path().filename() == kUpdateFolderLockFileName) continue;
            contents[entry.path().filename().string()] = testing::readFile(entry.path().string());
        }
        return contents;
    }
    // Writes one of the update's own files, as the launcher or an earlier kit would have left it.
    void writeUpdateFile(std::string_view name, const std::string& bytes) const {
        testing::writeFile(folder_ / std::string(name), bytes);
    }
    // A status report in the launcher's JSON form, with phase, message and version.
    std::string statusReport(const std::string& phase, const std::string& version, const std::string& message = "m") const {
        return "{\"phase\":\"" + phase + "\",\"message\":\"" + message + "\",\"version\":\"" + version + "\"}";
    }

    // Created in SetUpTestSuite and deleted in TearDownTestSuite, shared by every test of the
    // suite.
    static testing::TempDir* keys_;
    static ChannelKey *root_, *backupRoot_, *release_, *nextRelease_, *stranger_;
    testing::TempDir folder_, scratch_;
};
// The static members' definitions; they hold null until SetUpTestSuite runs.
testing::TempDir* ChannelDecision::keys_;
ChannelKey *ChannelDecision::root_, *ChannelDecision::backupRoot_, *ChannelDecision::release_,
    *ChannelDecision::nextRelease_, *ChannelDecision::stranger_;

// A first decision on an empty folder offers the release and keeps the keys document and the
// floors; a repeat changes nothing.
TEST_F(ChannelDecision, AcceptsAndKeepsWhatItAccepted) {
    const std::string keys = standardKeys();
    // A large sequence shows that the written floor holds the number as given.
    const std::string payload = manifestPayload("2.0", {.sequence = 1765812345});
    Result<std::optional<Release>> found = decide(check(), keys, envelope(payload, {release_}));
    ASSERT_TRUE(found) << found.error().text();
    ASSERT_TRUE(*found);
    const Release& release = **found;
    EXPECT_EQ(release.version, "2.0");
    // The relative archive name is resolved against the manifest URL's folder, with its percent
    // escape kept.
    EXPECT_EQ(release.archiveUrl, "https://cdn.example.com/tovellark/tovellark%202.0.zip");
    // The file name is the last segment with %20 decoded to a blank.
    EXPECT_EQ(release.archiveFileName, "tovellark 2.0.zip");
    EXPECT_EQ(release.archiveSize, 1843321u);
    // The upper-case "AB" of kArchiveSha comes out as lower case.
    EXPECT_EQ(release.sha256, "ab" + std::string(62, '0'));

    // The kept keys document is the fetched text byte for byte.
    EXPECT_EQ(testing::readFile(folder_ / std::string(kKeptKeysFileName)), keys);
    testing::writeFile(scratch_ / "payload", payload);
    // The hash is taken over the signed payload, not the envelope; cut takes the first 64
    // characters, and substr drops the line end.
    const std::string expectedSha =
        testing::runCommand("sha256sum " + testing::shellQuoted(scratch_ / "payload") + " | cut -c1-64").output;
    // With the floors, the keys that signed them: the root of the keys document, the release key
    // of the manifest.
    EXPECT_EQ(testing::readFile(folder_ / std::string(kChannelStateFileName)),
              "{\"keys_version\":1,\"keys_signer\":\"" + keyIdOf(root_) +
                  "\",\"channels\":{\"stable\":{\"sequence\":1765812345,\"sha256\":\"" + expectedSha.substr(0, 64) +
                  "\",\"signer\":\"" + keyIdOf(release_) + "\"}}}\n");

    // The same files again: accepted, nothing changes.
    const auto before = folderContents();
    // Re-signing the same payload gives the same hash at the same sequence, so it is no conflict
    // and no replay.
    found = decide(check(), keys, envelope(payload, {release_}));
    ASSERT_TRUE(found && *found) << (found ? "" : found.error().text());
    EXPECT_EQ(folderContents(), before);
}

// Versions compare as dotted decimal numbers: 2.10 is above 2.9, missing parts count as zero, so
// 2.0 equals 2.0.0, and 3 is above 2.99.
TEST_F(ChannelDecision, OffersOnlyANewerRelease) {
    struct Case {
        const char *current, *offered;
        bool newer;
    };
    // Three newer pairs, then equal and older ones that must not be offered.
    const Case cases[] = {
        {"1.0", "2.0", true},   {"2.9", "2.10", true},  {"2.0", "2.0.1", true},
        {"2.0", "2.0", false},  {"2.0", "2.0.0", false}, {"2.10", "2.9", false}, {"3", "2.99", false},
    };
    // Every case raises the sequence, since the folder keeps its floor from the case before and an
    // equal sequence with a new payload would conflict.
    unsigned long long sequence = 0;
    for (const Case& c : cases) {
        // An equal or older version is no error: the result is an empty optional.
        Result<std::optional<Release>> found = decide(c.current, manifestPayload(c.offered, {.sequence = ++sequence}));
        ASSERT_TRUE(found) << c.current << " / " << c.offered << ": " << found.error().text();
        EXPECT_EQ(found->has_value(), c.newer) << c.current << " / " << c.offered;
    }
}

// A player who leaves a channel (a beta) for one whose newest release is older is offered that
// release as a downgrade only when the game says the player asked for the switch.
TEST_F(ChannelDecision, AnOlderReleaseIsOfferedAsADowngradeOnlyOnThePlayersSwitch) {
    // Columns: the running version, the offered version, whether the player switched, whether
    // anything is offered, and whether it is offered as a downgrade.
    const struct {
        const char *current, *offered;
        bool switched, offeredAtAll, downgrade;
    } cases[] = {
        {"2.3.0", "2.2", true, true, true},    {"2.3.0", "2.2", false, false, false},
        {"2.3.0", "2.3", true, false, false},  {"2.0", "2.2", true, true, false},
        {"2.0", "2.2", false, true, false},
    };
    // Rising sequences keep each manifest above the floor left by the case before.
    unsigned long long sequence = 0;
    for (const auto& c : cases) {
        UpdateCheck switching = check(c.current);
        // Only the switch flag changes from the usual check.
        switching.playerSwitchedChannel = c.switched;
        Result<std::optional<Release>> found =
            decide(switching, standardKeys(), envelope(manifestPayload(c.offered, {.sequence = ++sequence}), {release_}));
        ASSERT_TRUE(found) << found.error().text();
        ASSERT_EQ(found->has_value(), c.offeredAtAll) << c.current << " -> " << c.offered << " " << c.switched;
        if (*found) {
            EXPECT_EQ((*found)->downgrade, c.downgrade) << c.current << " -> " << c.offered;
        }
    }
}

TEST_F(ChannelDecision, ADowngradeIsHeldBackByItsOwnFailureAndReplaysStayRefused) {
    // A player on 2.3.0 who switched to a channel whose newest release is older.
    UpdateCheck switching = check("2.3.0");
    switching.playerSwitchedChannel = true;
    // A newer release failed before: it says nothing against the older one the player goes to.
    writeUpdateFile(kStatusFileName, statusReport("error", "2.4.0", "previous game restored: exit status 3"));
    // The older release is offered as a downgrade despite the failure of 2.4.0.
    Result<std::optional<Release>> found =
        decide(switching, standardKeys(), envelope(manifestPayload("2.2", {.sequence = 10}), {release_}));
    ASSERT_TRUE(found) << found.error().text();
    ASSERT_TRUE(*found);
    EXPECT_TRUE((*found)->downgrade);

    // A server that answers the switched player with an older manifest of the channel is refused
    // as on every check; the player's switch lowers no floor.
    found = decide(switching, standardKeys(), envelope(manifestPayload("2.1", {.sequence = 9}), {release_}));
    // The replay rule holds even for a switch: sequence 9 is below the kept 10.
    ASSERT_FALSE(found);
    // A replay is refused with the untrusted kind, as every refusal of a signed file is.
    EXPECT_EQ(found.error().kind(), ErrorKind::untrusted) << found.error().text();

    // The downgrade itself failed: not offered again unless the player asks.
    writeUpdateFile(kStatusFileName, statusReport("error", "2.2", "previous game restored: exit status 3"));
    // The failed-release memory keeps the highest failed version, as a later test shows, so the
    // memory left by the 2.4.0 report would outlast a 2.2 failure; removing it lets the 2.2 report
    // be recorded.
    std::remove((folder_ / std::string(kFailedReleaseFileName)).c_str());
    // The same payload at sequence 10 matches the kept hash, so it passes the floor; only the
    // failure memory holds it back.
    found = decide(switching, standardKeys(), envelope(manifestPayload("2.2", {.sequence = 10}), {release_}));
    ASSERT_TRUE(found) << found.error().text();
    EXPECT_FALSE(*found);
    // playerAsked overrides the memory of the failed downgrade.
    switching.playerAsked = true;
    found = decide(switching, standardKeys(), envelope(manifestPayload("2.2", {.sequence = 10}), {release_}));
    ASSERT_TRUE(found && *found);
}

// Each refusal has its own text and leaves the update folder exactly as it was. `before` sets up
// what an earlier check accepted.
TEST_F(ChannelDecision, EachRefusalHasItsTextAndChangesNothing) {
    // The keys document shared by the cases that vary only the manifest.
    const std::string keys = standardKeys();
    const std::string payload = manifestPayload("2.0", {.sequence = 200});
    const std::string good = envelope(payload, {release_});
    // Starts as a copy of good and is replaced in the block below.
    std::string changed = good;
    {
        // The payload with one byte changed, the signature kept: "2.0" becomes "2.1".
        const std::string tampered = manifestPayload("2.1", {.sequence = 200});
        // Signed only to get a base64 text of the changed payload; its own signature is thrown
        // away.
        const std::string tamperedEnvelope = envelope(tampered, {release_});
        // 11 is the length of "signed": " with its quote, blank and opening quote, so start points
        // at the first base64 character.
        const std::size_t start = tamperedEnvelope.find("\"signed\": \"") + 11;
        const std::size_t end = tamperedEnvelope.find('"', start);
        const std::size_t goodStart = good.find("\"signed\": \"") + 11;
        // The good envelope keeps its signature but carries the changed payload, so only the byte
        // check can catch it.
        changed = good.substr(0, goodStart) + tamperedEnvelope.substr(start, end - start) +
                  good.substr(good.find('"', goodStart));
    }
    // The release key's id, which the mismatch message names.
    const std::string releaseId =
        testing::runPython("import hashlib, sys; print(hashlib.sha256(bytes.fromhex(sys.argv[1])).hexdigest(), end='')",
                           release_->publicText())
            .output;
    // The prefixes that name the document refused and its URL.
    const std::string keysRefused = "keys document " + kKeysUrl + " refused: ";
    const std::string manifestRefused = "manifest " + kManifestUrl + " refused: ";
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> before;  // keys document and manifest accepted earlier
        std::string keys, manifest, message;
    };
    // Each case lists what earlier checks accepted, then the keys document and manifest of this
    // check, and the prefix its refusal must start with.
    const std::vector<Case> cases = {
        {"keys document signed by a key that is no root", {}, keysDocument(1, {release_}, kLater, kGame, stranger_), good,
         keysRefused + "it is signed by no root key that the game holds (it names the key "},
        {"keys document of another game", {}, keysDocument(1, {release_}, kLater, "othergame"), good,
         keysRefused + "it is for the game \"othergame\", not \"tovellark\""},
        {"expired keys document", {}, keysDocument(1, {release_}, kEarlier), good,
         keysRefused + "it expired at 2026-12-01T00:00:00Z; this computer's clock says 2026-12-15T12:00:00Z"},
        {"keys document older than the one kept",
         {{keysDocument(5, {release_}), envelope(manifestPayload("1.0", {.sequence = 100}), {release_})}}, keys, good,
         keysRefused + "its version 1 is older than version 5, which this game accepted before"},
        {"keys document of the kept version with other keys",
         {{keysDocument(1, {release_, nextRelease_}), envelope(manifestPayload("1.0", {.sequence = 100}), {release_})}},
         keys, good, keysRefused + "its version 1 was accepted before with other contents"},
        {"manifest signed by a key the keys document does not list", {}, keys, envelope(payload, {stranger_}),
         manifestRefused + "it is signed by no release key that the keys document lists (it names the key "},
        {"manifest changed after signing", {}, keys, changed,
         manifestRefused + "the signature by release key " + releaseId +
             " does not match: the signed bytes were changed after signing"},
        {"manifest of another game", {}, keys, envelope(manifestPayload("2.0", {.game = "othergame"}), {release_}),
         manifestRefused + "it is for the game \"othergame\", not \"tovellark\""},
        {"manifest of another channel", {}, keys, envelope(manifestPayload("2.0", {.channel = "beta"}), {release_}),
         manifestRefused + "it is for the channel \"beta\", not \"stable\""},
        {"replayed manifest", {{keys, envelope(manifestPayload("1.0", {.sequence = 300}), {release_})}}, keys, good,
         manifestRefused + "its sequence 200 is lower than 300, which this game accepted before: an older manifest was "
                           "served again"},
        {"conflicting manifest", {{keys, envelope(manifestPayload("1.0", {.sequence = 200}), {release_})}}, keys, good,
         manifestRefused + "its sequence 200 was accepted before with other contents: two manifests conflict"},
        {"expired manifest", {}, keys, envelope(manifestPayload("2.0", {.expires = kEarlier}), {release_}),
         manifestRefused + "it expired at 2026-12-01T00:00:00Z; this computer's clock says 2026-12-15T12:00:00Z"},
        {"manifest of the old form", {}, keys, manifestPayload("2.0"),
         manifestRefused + "it is not a signed file: envelope has no \"signed\""},
        {"manifest without a sequence", {}, keys, envelope("{\"game\":\"tovellark\",\"channel\":\"stable\",\"expires\":\"" + kLater + "\"}", {release_}),
         "manifest has no \"sequence\""},
    };
    // Each case starts from an empty folder, so only its own earlier checks leave kept files.
    for (const Case& c : cases) {
        // remove_all then create_directory empties the folder but keeps its path, which check()
        // hands on.
        std::filesystem::remove_all(folder_.path());
        std::filesystem::create_directory(folder_.path());
        // The earlier checks must themselves be accepted, or the case would not test what it
        // names.
        for (const auto& [keysBefore, manifestBefore] : c.before) {
            Result<std::optional<Release>> earlier = decide(check(), keysBefore, manifestBefore);
            ASSERT_TRUE(earlier) << c.what << ": " << earlier.error().text();
        }
        // The snapshot after the earlier checks is what the refusal must leave untouched.
        const auto before = folderContents();
        Result<std::optional<Release>> found = decide(check(), c.keys, c.manifest);
        ASSERT_FALSE(found) << c.what;
        EXPECT_EQ(found.error().text().substr(0, c.message.size()), c.message) << c.what << ": " << found.error().text();
        // The game tells the player "not trusted" by the kind, not by reading the text.
        EXPECT_EQ(found.error().kind(), ErrorKind::untrusted) << c.what;
        // No file is written or changed by a refusal, so no partly raised floor can remain.
        EXPECT_EQ(folderContents(), before) << c.what;
    }
}

// Either held root may sign the keys document, and any release key it lists may sign the manifest.
TEST_F(ChannelDecision, EitherRootMaySignAndAnyListedReleaseKey) {
    // Signed by the backup root, listing two release keys.
    const std::string keys = keysDocument(1, {release_, nextRelease_}, kLater, kGame, backupRoot_);
    Result<std::optional<Release>> found =
        decide(check(), keys, envelope(manifestPayload("2.0", {.sequence = 1}), {nextRelease_}));
    ASSERT_TRUE(found && *found) << (found ? "" : found.error().text());
    // A signature by an unknown key beside the good one is passed over.
    found = decide(check(), keys, envelope(manifestPayload("2.0", {.sequence = 2}), {stranger_, release_}));
    // A signature by a key the document does not list is skipped as long as another signature
    // checks out.
    ASSERT_TRUE(found && *found) << (found ? "" : found.error().text());
}

// A higher keys version replaces the listed release keys, and only the listed keys count from then
// on.
TEST_F(ChannelDecision, ANewerKeysDocumentRotatesTheReleaseKey) {
    // Version 1 and sequence 10 become the kept floors.
    ASSERT_TRUE(decide(check(), keysDocument(1, {release_}), envelope(manifestPayload("2.0", {.sequence = 10}), {release_})));
    // Version 2 lists only the next release key.
    const std::string rotated = keysDocument(2, {nextRelease_});
    Result<std::optional<Release>> found =
        decide(check(), rotated, envelope(manifestPayload("2.1", {.sequence = 20}), {nextRelease_}));
    ASSERT_TRUE(found && *found) << (found ? "" : found.error().text());
    EXPECT_EQ((*found)->version, "2.1");
    // The kept keys document now holds version 2.
    EXPECT_EQ(testing::readFile(folder_ / std::string(kKeptKeysFileName)), rotated);
    // The old key's manifest, even a newer one, is refused now; so is the old keys document.
    found = decide(check(), rotated, envelope(manifestPayload("2.2", {.sequence = 30}), {release_}));
    ASSERT_FALSE(found);
    EXPECT_NE(found.error().text().find("it is signed by no release key that the keys document lists"), std::string::npos)
        << found.error().text();
    // The kept version 2 is the floor, so the old version 1 is refused before its manifest is
    // looked at.
    found = decide(check(), keysDocument(1, {release_}), envelope(manifestPayload("2.2", {.sequence = 30}), {release_}));
    ASSERT_FALSE(found);
    // The error names both versions.
    EXPECT_NE(found.error().text().find("its version 1 is older than version 2"), std::string::npos) << found.error().text();
}

// What a leaked key signed gives way to the studio's recovery, without a new build of the game and
// without a file removed by hand; nothing else lowers a floor. Each case runs its steps in a fresh
// update folder, optionally with kept files written as an earlier kit wrote them.
TEST_F(ChannelDecision, ALeakedKeyGivesWayToTheStudiosRecoveryAndNothingElseLowersAFloor) {
    // 2^64-1, the highest sequence and version a document can carry, the floor that a leaked key
    // could set.
    constexpr unsigned long long kTop = 18446744073709551615u;
    // A manifest offering 2.0 at the given sequence, signed by one key.
    const auto signedBy = [&](const ChannelKey* key, unsigned long long sequence) {
        return envelope(manifestPayload("2.0", {.sequence = sequence}), {key});
    };
    const std::string keysRefused = "keys document " + kKeysUrl + " refused: ";
    const std::string manifestRefused = "manifest " + kManifestUrl + " refused: ";
    // The prefix of a manifest refusal against the top floor.
    const std::string lowerThanTop = manifestRefused + "its sequence 200 is lower than 18446744073709551615";
    // Signed by the default signer, the root, so it stands for a leaked root that sets the top
    // version and lists a key of its own.
    const std::string forgedKeys = keysDocument(kTop, {stranger_});  // a leaked root lists its own key
    // A state file as an earlier kit wrote it: the top sequence and a hash, but no keys_signer and
    // no channel signer.
    const std::string legacyTopState = "{\"keys_version\":1,\"channels\":{\"stable\":{\"sequence\":" +
                                       std::to_string(kTop) + ",\"sha256\":\"" + std::string(64, 'a') + "\"}}}";
    // One check in a case: what is fetched and the refusal it must meet.
    struct Step {
        std::string keys, manifest;
        std::string refusal;  // empty: accepted
    };
    // A case's state is written before its steps, as an earlier kit might have left it.
    struct Case {
        const char* what;
        std::string keptState, keptKeys;  // written before the steps when not empty
        std::vector<Step> steps;
    };
    // In short: a floor gives way when its signer is no longer listed, when a later root
    // supersedes the root that set it, or when a newer keys document drops the keys a legacy floor
    // is attributed to; a later root's floor retires earlier roots even when a document does not
    // name them; a root may supersede only roots before it in the game's list.
    const std::vector<Case> cases = {
        {"a leaked release key's top sequence gives way once the studio delegates a new key", "", "",
         {{keysDocument(1, {release_}), signedBy(release_, kTop), ""},
          {keysDocument(1, {release_}), signedBy(release_, 200), lowerThanTop},
          {keysDocument(2, {nextRelease_}), signedBy(nextRelease_, 200), ""},
          {keysDocument(2, {nextRelease_}), signedBy(nextRelease_, 150), manifestRefused + "its sequence 150 is lower than 200"},
          {keysDocument(2, {nextRelease_}), signedBy(release_, kTop), manifestRefused + "it is signed by no release key"}}},
        {"a floor whose key is still listed stands", "", "",
         {{keysDocument(1, {release_, nextRelease_}), signedBy(release_, 300), ""},
          {keysDocument(2, {release_, nextRelease_, stranger_}), signedBy(nextRelease_, 200),
           manifestRefused + "its sequence 200 is lower than 300"}}},
        {"a leaked root's top version gives way to a later root that supersedes it", "", "",
         {{forgedKeys, signedBy(stranger_, kTop), ""},
          {supersedingKeys(5, {release_}, backupRoot_, {root_}), signedBy(release_, 200), ""},
          {forgedKeys, signedBy(stranger_, kTop),
           keysRefused + "it is signed by no root key that the game holds and no later root superseded"},
          {keysDocument(4, {release_}, kLater, kGame, backupRoot_), signedBy(release_, 300),
           keysRefused + "its version 4 is older than version 5"},
          {keysDocument(6, {release_}, kLater, kGame, backupRoot_), signedBy(release_, 300), ""}}},
        {"a manifest co-signed during a rotation keeps its floor while either signer is listed", "", "",
         {{keysDocument(1, {release_, nextRelease_}), envelope(manifestPayload("2.0", {.sequence = 300}), {release_, nextRelease_}), ""},
          {keysDocument(2, {nextRelease_}), signedBy(nextRelease_, 200), manifestRefused + "its sequence 200 is lower than 300"},
          {keysDocument(3, {stranger_}), signedBy(stranger_, 200), ""}}},
        {"a player who missed the superseding document is still protected from the leaked root", "", "",
         {{keysDocument(4, {release_}), signedBy(release_, 100), ""},
          // Offline while version 5 of the backup root superseded the leaked root; version 6 does not name it.
          {keysDocument(6, {release_}, kLater, kGame, backupRoot_), signedBy(release_, 200), ""},
          {forgedKeys, signedBy(stranger_, kTop),
           keysRefused + "it is signed by no root key that the game holds and no later root superseded"},
          {keysDocument(7, {release_}, kLater, kGame, backupRoot_), signedBy(release_, 300), ""}}},
        {"an earlier kit's floor signed by the backup root retires the roots before it",
         "{\"keys_version\":6,\"keys_signer\":\"" + keyIdOf(backupRoot_) + "\",\"channels\":{}}", "",
         {{forgedKeys, signedBy(stranger_, kTop),
           keysRefused + "it is signed by no root key that the game holds and no later root superseded"},
          {keysDocument(7, {release_}, kLater, kGame, backupRoot_), signedBy(release_, 300), ""}}},
        {"a later root that does not supersede the leaked one does not pass its floor", "", "",
         {{forgedKeys, signedBy(stranger_, kTop), ""},
          {keysDocument(5, {release_}, kLater, kGame, backupRoot_), signedBy(release_, 200),
           keysRefused + "its version 5 is older than version 18446744073709551615"}}},
        {"a root cannot supersede a later root nor itself", "", "",
         {{supersedingKeys(5, {release_}, root_, {backupRoot_}), signedBy(release_, 200),
           keysRefused + "it supersedes the root key " + keyIdOf(backupRoot_) + ", which is not earlier than its own root"},
          {supersedingKeys(5, {release_}, backupRoot_, {backupRoot_}), signedBy(release_, 200),
           keysRefused + "it supersedes the root key " + keyIdOf(backupRoot_) + ", which is not earlier than its own root"}}},
        {"an older kit's floor without its key gives way once its keys are no longer listed", legacyTopState,
         keysDocument(1, {release_}),
         {{keysDocument(1, {release_}), signedBy(release_, 200), lowerThanTop},
          {keysDocument(2, {release_, nextRelease_}), signedBy(nextRelease_, 200), lowerThanTop},
          {keysDocument(3, {nextRelease_}), signedBy(nextRelease_, 200), ""}}},
        {"an older kit's floor without its key or keys document gives way to a newer keys document", legacyTopState, "",
         {{keysDocument(1, {release_}), signedBy(release_, 200), lowerThanTop},
          {keysDocument(2, {release_}), signedBy(release_, 200), ""}}},
        {"a floor signed by a root that this build no longer holds gives way when a root supersedes it",
         "{\"keys_version\":" + std::to_string(kTop) + ",\"keys_signer\":\"" + keyIdOf(stranger_) + "\",\"channels\":{}}", "",
         {{keysDocument(5, {release_}, kLater, kGame, backupRoot_), signedBy(release_, 200),
           keysRefused + "its version 5 is older than version 18446744073709551615"},
          {supersedingKeys(5, {release_}, backupRoot_, {stranger_}), signedBy(release_, 200), ""}}},
        {"an older kit's version floor is the kept document's root's", "{\"keys_version\":" + std::to_string(kTop) + ",\"channels\":{}}",
         forgedKeys, {{supersedingKeys(5, {release_}, backupRoot_, {root_}), signedBy(release_, 200), ""}}},
        {"an older kit's version floor with no document to tell its root stands",
         "{\"keys_version\":" + std::to_string(kTop) + ",\"channels\":{}}", "",
         {{supersedingKeys(5, {release_}, backupRoot_, {root_}), signedBy(release_, 200),
           keysRefused + "its version 5 is older than version 18446744073709551615"}}},
    };
    // Each case starts from an empty folder, then writes the kept files it names.
    for (const Case& c : cases) {
        std::filesystem::remove_all(folder_.path());
        std::filesystem::create_directory(folder_.path());
        // Written as the raw text, with no parse or write by the kit.
        if (!c.keptState.empty()) writeUpdateFile(kChannelStateFileName, c.keptState);
        if (!c.keptKeys.empty()) writeUpdateFile(kKeptKeysFileName, c.keptKeys);
        // The steps run in order on the same folder, each seeing the state the steps before it
        // kept.
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const Step& step = c.steps[i];
            const auto before = folderContents();
            Result<std::optional<Release>> found = decide(check(), step.keys, step.manifest);
            if (step.refusal.empty()) {
                // EXPECT, not ASSERT, so a wrongly refused step still lets the later steps report.
                EXPECT_TRUE(found) << c.what << ", step " << i << ": " << found.error().text();
            } else {
                ASSERT_FALSE(found) << c.what << ", step " << i;
                EXPECT_EQ(found.error().text().substr(0, step.refusal.size()), step.refusal)
                    << c.what << ", step " << i << ": " << found.error().text();
                // A refused step must leave every kept file as it was, so no floor is lowered or
                // raised by it.
                EXPECT_EQ(folderContents(), before) << c.what << ", step " << i;
            }
        }
    }
}

// The timer's check and the player's, or two instances of the game, decide at once: the one that
// keeps its floor last must never write a lower floor over a higher one that was accepted.
TEST_F(ChannelDecision, TwoChecksAtOnceNeverLowerTheFloor) {
    // Each round is a fresh race; a single run could miss the interleaving that writes the lower
    // floor last.
    constexpr int kRounds = 100;
    const std::string keys = standardKeys();
    // The same release at sequences 100 and 200, both signed by the listed release key.
    const std::string lower = envelope(manifestPayload("2.0", {.sequence = 100}), {release_});
    const std::string higher = envelope(manifestPayload("2.0", {.sequence = 200}), {release_});
    int lowered = 0, failed = 0;
    std::string failure;
    for (int round = 0; round < kRounds; ++round) {
        std::filesystem::remove_all(folder_.path());
        std::filesystem::create_directory(folder_.path());
        // Counts the threads that have started; each spins until both are in, so the two decisions
        // begin as close together as possible.
        std::atomic<int> ready = 0;
        // An error placeholder, so a thread that never assigned would show as a failure.
        Result<std::optional<Release>> lowerFound = Error("not run"), higherFound = Error("not run");
        // Each thread runs one decision and stores its result through the reference given.
        const auto race = [&](Result<std::optional<Release>>& found, const std::string& manifest) {
            // Atomic, so both threads see the other's increment.
            ++ready;
            while (ready < 2) std::this_thread::yield();
            found = decide(check(), keys, manifest);
        };
        // std::ref and std::cref hand references into the thread; std::thread copies its arguments
        // otherwise.
        std::thread first(race, std::ref(lowerFound), std::cref(lower));
        std::thread second(race, std::ref(higherFound), std::cref(higher));
        first.join();
        second.join();
        // The higher one is always accepted; the lower one too, or refused as lower.
        for (const Result<std::optional<Release>>* found : {&higherFound, &lowerFound}) {
            // The higher manifest must never fail; the lower one may fail, but only with the
            // lower-than-200 text.
            if (!*found && (found == &higherFound || found->error().text().find("is lower than 200") == std::string::npos)) {
                ++failed;
                failure = found->error().text();
            }
        }
        // Whatever the order, the kept floor must be 200.
        Result<ChannelState> kept = readChannelState(folder_.path());
        // operator[] yields a default record when the channel is missing, and its sequence is then
        // not 200, so a missing record counts as lowered too.
        if (!kept || kept->channels[kChannel].sequence != 200) ++lowered;
    }
    EXPECT_EQ(lowered, 0) << "rounds of " << kRounds << " that did not keep 200";
    EXPECT_EQ(failed, 0) << "checks that failed, the last with: " << failure;
}

// When the keys document cannot be fetched, the kept one stands in until its own expiry.
TEST_F(ChannelDecision, TheKeptKeysDocumentServesWhenNoneCanBeFetched) {
    // The fetch error is handed in place of the document's bytes.
    const Error notFetched("download " + kKeysUrl + ": the server answered HTTP 404 Not Found");
    const std::string manifest = envelope(manifestPayload("2.0", {.sequence = 10}), {release_});
    // Nothing kept yet: the fetch's error.
    Result<std::optional<Release>> found = decideOnChannel(check(), {kKeysUrl, notFetched, manifest, ""}, kNow);
    ASSERT_FALSE(found);
    // With nothing kept, the error is the fetch's, word for word.
    EXPECT_EQ(found.error().text(), notFetched.text());

    // Keeps the standard keys document, which expires at kLater.
    ASSERT_TRUE(decide(check(), standardKeys(), manifest));
    // The same fetch error now passes, the kept document checking the manifest.
    found = decideOnChannel(check(), {kKeysUrl, notFetched, manifest, ""}, kNow);
    ASSERT_TRUE(found && *found) << (found ? "" : found.error().text());
    // Once the kept document has expired it serves no longer.
    found = decideOnChannel(check(), {kKeysUrl, notFetched, manifest, ""}, parseUtcTime(kLater).value() + 1);
    ASSERT_FALSE(found);
    // After its expiry, the kept document no longer stands in and the fetch error comes back.
    EXPECT_EQ(found.error().text(), notFetched.text());
}

// A damaged kept keys document is read as absent, but a damaged state file is refused until
// removed, so neither can lower a floor.
TEST_F(ChannelDecision, DamagedKeptStateNeverLowersProtection) {
    // Keeps keys version 3 as the floor.
    ASSERT_TRUE(decide(check(), keysDocument(3, {release_}), envelope(manifestPayload("2.0", {.sequence = 10}), {release_})));

    // A damaged or foreign kept keys document is treated as absent: a fresh one signed by a root
    // serves, and the floor kept in the state file still refuses an older one.
    for (const std::string& damage : {std::string(), std::string("{\"signed\":"),
                                      keysDocument(9, {release_}, kLater, kGame, stranger_)}) {
        // Empty, cut short, or signed by a stranger key: the kit must treat each as absent.
        writeUpdateFile(kKeptKeysFileName, damage);
        Result<std::optional<Release>> found =
            decide(check(), keysDocument(2, {release_}), envelope(manifestPayload("2.0", {.sequence = 10}), {release_}));
        // The state file still holds version 3, so version 2 is refused even without a usable kept
        // document.
        ASSERT_FALSE(found);
        EXPECT_NE(found.error().text().find("its version 2 is older than version 3"), std::string::npos)
            << found.error().text();
        // Version 3 meets the kept floor and passes.
        found = decide(check(), keysDocument(3, {release_}), envelope(manifestPayload("2.0", {.sequence = 10}), {release_}));
        ASSERT_TRUE(found) << found.error().text();
    }

    // A damaged state file would let an older manifest in again: refused until it is removed.
    const std::string statePath = folder_ / std::string(kChannelStateFileName);
    // Empty, cut short, and without keys_version: each would lose a floor if it were read as
    // empty.
    for (const std::string& damage : {std::string(), std::string("{\"keys_version\":3,\"channels\":{\"stable\":{"),
                                      std::string("{\"channels\":{}}")}) {
        // Sequence 11 is above the kept 10, so only the damage refuses it.
        writeUpdateFile(kChannelStateFileName, damage);
        Result<std::optional<Release>> found =
            decide(check(), keysDocument(3, {release_}), envelope(manifestPayload("2.0", {.sequence = 11}), {release_}));
        ASSERT_FALSE(found);
        // 18 is the length of "the channel state " with its trailing blank, so the prefix compared
        // is that text followed by the file's path.
        EXPECT_EQ(found.error().text().substr(0, 18 + statePath.size()), "the channel state " + statePath)
            << found.error().text();
        EXPECT_NE(found.error().text().find("the channel is not trusted until the file is removed"), std::string::npos);
        // The refusal leaves the damaged file in place for the person who must remove it.
        EXPECT_EQ(testing::readFile(statePath), damage);
    }
    // Removing the file by hand is the way back; the floors start anew.
    std::filesystem::remove(statePath);
    // With the file gone, sequence 11 is accepted again.
    ASSERT_TRUE(decide(check(), keysDocument(3, {release_}), envelope(manifestPayload("2.0", {.sequence = 11}), {release_})));
}

// An expiry is reached at the same second it names, and the refusal text gives the expiry and the
// clock.
TEST_F(ChannelDecision, AClockFarAheadSeesTheExpiredTextWithBothTimes) {
    // One second before the manifest's expiry at kLater, and the release is offered.
    Result<std::optional<Release>> found =
        decide(check(), standardKeys(), envelope(manifestPayload("2.0"), {release_}), parseUtcTime("2026-12-31T23:59:59Z").value());
    ASSERT_TRUE(found) << found.error().text();
    // Keys version 2 expires in 2030, so only the manifest, which expires at kLater, is expired at
    // the same second.
    found = decide(check(), keysDocument(2, {release_}, "2030-01-01T00:00:00Z"), envelope(manifestPayload("2.0"), {release_}),
                   parseUtcTime(kLater).value());
    ASSERT_FALSE(found);
    // The clock equal to the expiry already counts as expired.
    EXPECT_EQ(found.error().text(), "manifest " + kManifestUrl +
                                        " refused: it expired at 2027-01-01T00:00:00Z; this computer's clock says "
                                        "2027-01-01T00:00:00Z");
}

// The game's own inputs are checked before any signed file is read.
TEST_F(ChannelDecision, RefusesUnusableInputsOfTheGame) {
    struct Case {
        const char* what;
        UpdateCheck check;
        std::string message;
    };
    // Each copy breaks one input of an otherwise good check.
    UpdateCheck badKey = check(), noKey = check(), noGame = check(), noChannel = check(), badVersion = check("1.0 beta");
    // A non-hexadecimal digit in the backup root's key.
    badKey.rootKeys[1][5] = 'x';
    noKey.rootKeys.clear();
    noGame.game.clear();
    noChannel.channel.clear();
    // Each message is a prefix of the refusal text.
    const Case cases[] = {
        {"bad root key", badKey, "the game's root public key is not 128 hexadecimal digits (X and Y of a P-256 point)"},
        {"no root key", noKey, "the game holds no root key"},
        {"no game", noGame, "the game names no game id for the channel"},
        {"no channel", noChannel, "the game names no channel"},
        {"version with a blank", badVersion, "the running game's version \"1.0 beta\""},
    };
    // A well-signed manifest, so only the game's inputs can cause the refusal.
    const std::string manifest = envelope(manifestPayload("2.0"), {release_});
    for (const Case& c : cases) {
        Result<std::optional<Release>> found = decide(c.check, standardKeys(), manifest);
        ASSERT_FALSE(found) << c.what;
        EXPECT_EQ(found.error().text().substr(0, c.message.size()), c.message) << c.what << ": " << found.error().text();
    }
}

// A manifest that is well signed but holds a member the kit cannot use is refused without keeping
// any floor.
TEST_F(ChannelDecision, RefusesASignedManifestItCannotUse) {
    struct Case {
        const char* what;
        std::string payload, message;
    };
    // The default payload, whose text the cases below edit in place.
    const std::string base = manifestPayload("2.0");
    // The "100" replaced below is the sequence, the first "100" in the payload; "AB" is the start
    // of the archive hash.
    const Case cases[] = {
        {"not JSON", "{\"version\": ", "manifest is not JSON"},
        {"member twice", manifestPayload("2.0", {}, "t.zip", ",\n  \"version\": \"9.0\""), "manifest gives \"version\" twice"},
        {"version with letters", manifestPayload("2.0-beta"), "manifest version \"2.0-beta\" is not dotted decimal numbers"},
        {"sequence as a text", std::string(base).replace(base.find("100"), 3, "\"100\""), "manifest \"sequence\" is not a number"},
        {"negative sequence", std::string(base).replace(base.find("100"), 3, "-1"), "manifest \"sequence\" is not a whole number"},
        {"expiry in another form", manifestPayload("2.0", {.expires = "2027-01-01 00:00:00"}),
         "manifest's \"expires\": time \"2027-01-01 00:00:00\" is not UTC in the form YYYY-MM-DDTHH:MM:SSZ"},
        {"archive over http", manifestPayload("2.0", {}, "http://cdn.example.com/t.zip"), "switches from https to http"},
        {"archive above the root", manifestPayload("2.0", {}, "../../t.zip"), "climbs above the server's root"},
        {"archive named like the channel state", manifestPayload("2.0", {}, "channel-state.json"), "names a file the update keeps"},
        {"short hash", std::string(base).replace(base.find("AB"), 2, ""), "\"sha256\" is not 64 hexadecimal digits"},
        {"rollout above 100", manifestPayload("2.0", {}, "t.zip", ",\n  \"rollout\": 150"),
         "manifest's \"rollout\" is not a percentage from 0 to 100: 150"},
    };
    // Each payload is signed by the release key, with the standard keys document.
    for (const Case& c : cases) {
        Result<std::optional<Release>> found = decide("1.0", c.payload);
        ASSERT_FALSE(found) << c.what;
        // find, since the message may follow context such as the archive's URL.
        EXPECT_NE(found.error().text().find(c.message), std::string::npos) << c.what << ": " << found.error().text();
        // No state file means no floor was kept from the unusable manifest.
        EXPECT_FALSE(testing::exists(folder_ / std::string(kChannelStateFileName))) << c.what;
    }
}

// A version whose install failed is held back; a newer one is offered.
TEST_F(ChannelDecision, AFailedVersionIsNotOfferedAgainButANewerOneIs) {
    // The launcher reported the failed install in the status file.
    writeUpdateFile(kStatusFileName, statusReport("error", "3.0.0", "previous game restored: exit status 3"));
    // The status report names 3.0.0 as failed, so it is not offered.
    Result<std::optional<Release>> found = decide("2.0", manifestPayload("3.0.0", {.sequence = 1}));
    ASSERT_TRUE(found) << found.error().text();
    EXPECT_FALSE(*found);
    // The failure is remembered in its own file, with the version as its only text.
    EXPECT_EQ(testing::readFile(folder_ / std::string(kFailedReleaseFileName)), "3.0.0");
    // Equal versions count as the same release, so 3.0 is held back too.
    found = decide("2.0", manifestPayload("3.0", {.sequence = 2}));
    ASSERT_TRUE(found);
    EXPECT_FALSE(*found) << "3.0 is the same version as 3.0.0";
    // 3.0.1 is above the failed version, so it is offered.
    found = decide("2.0", manifestPayload("3.0.1", {.sequence = 3}));
    ASSERT_TRUE(found);
    EXPECT_TRUE(*found);

    // The memory outlives the reports, which the next install job removes.
    std::remove((folder_ / std::string(kStatusFileName)).c_str());
    // With the status report gone, the memory file alone holds 3.0.0 back.
    found = decide("2.0", manifestPayload("3.0.0", {.sequence = 4}));
    ASSERT_TRUE(found);
    EXPECT_FALSE(*found);
}

// The install-error file and the install job stand in for a missing final report.
TEST_F(ChannelDecision, InstallErrorWithoutAFinalReportCountsToo) {
    // The launcher could not write its last report: the status file still shows an earlier phase,
    // install-error.txt holds the reason and the job the version.
    writeUpdateFile(kStatusFileName, statusReport("starting", "3.0.0"));
    // The reason the launcher wrote when its last report could not be written.
    writeUpdateFile(kInstallErrorFileName, "previous game restored: new game exited before confirming startup");
    // The version comes from the job, since the status file names only the phase reached.
    writeUpdateFile(kInstallJobFileName, "{\"pid\":1,\"version\":\"3.0.0\"}");
    // 3.0.0 is held back, as after a final error report.
    Result<std::optional<Release>> found = decide("2.0", manifestPayload("3.0.0"));
    ASSERT_TRUE(found) << found.error().text();
    EXPECT_FALSE(*found);

    // A lower failure later does not lower the memory; a finished install records nothing.
    writeUpdateFile(kStatusFileName, statusReport("error", "2.5"));
    // Without the install-error file, the status error alone now names 2.5.
    std::remove((folder_ / std::string(kInstallErrorFileName)).c_str());
    // Still answered, but not offered: 3.0.0 stays in the memory.
    ASSERT_TRUE(decide("2.0", manifestPayload("3.0.0")));
    // The memory keeps the higher 3.0.0 over the later failure of 2.5.
    EXPECT_EQ(testing::readFile(folder_ / std::string(kFailedReleaseFileName)), "3.0.0");
}

// A "starting" report with no install-error file is an install still running.
TEST_F(ChannelDecision, AnInstallUnderWayIsNotOfferedAgainNorRemembered) {
    // The launcher has started the previous game again and not yet reported the failure.
    writeUpdateFile(kStatusFileName, statusReport("starting", "3.0.0"));
    // The version being installed is not offered again.
    Result<std::optional<Release>> found = decide("2.0", manifestPayload("3.0.0", {.sequence = 1}));
    ASSERT_TRUE(found) << found.error().text();
    EXPECT_FALSE(*found);
    // A newer version is still offered during the install.
    found = decide("2.0", manifestPayload("3.0.1", {.sequence = 2}));
    ASSERT_TRUE(found);
    EXPECT_TRUE(*found);
    // An install under way is no failure, so nothing is remembered.
    EXPECT_FALSE(testing::exists(folder_ / std::string(kFailedReleaseFileName)));
    // Once the report is final and a success, the new game runs and nothing is held back.
    writeUpdateFile(kStatusFileName, statusReport("complete", "3.0.0"));
    // A complete install, with the game now running 3.0.0.
    found = decide("3.0.0", manifestPayload("3.0.1", {.sequence = 3}));
    ASSERT_TRUE(found);
    EXPECT_TRUE(*found);
}

// A complete report for the running version, or one below it, is no failure.
TEST_F(ChannelDecision, ASuccessfulInstallLeavesNoMemory) {
    writeUpdateFile(kStatusFileName, statusReport("complete", "3.0.0"));
    // 3.0.0 and 3.0 equal the installed version; 3.1 is above it.
    for (const char* running : {"3.0.0", "3.0", "3.1"}) {
        Result<std::optional<Release>> found = decide(running, manifestPayload("3.2"));
        ASSERT_TRUE(found) << running;
        EXPECT_TRUE(*found) << running;
    }
    // No memory is written in any of the three runs.
    EXPECT_FALSE(testing::exists(folder_ / std::string(kFailedReleaseFileName)));
}

// The install of 3.0.0 completed, then the player put 2.0 back with --rollback: 3.0.0 is not
// offered again, as after a failed install; a newer release is.
TEST_F(ChannelDecision, ARolledBackVersionIsNotOfferedAgain) {
    // A complete install of 3.0.0, but the game runs 2.0: the install was rolled back.
    writeUpdateFile(kStatusFileName, statusReport("complete", "3.0.0"));
    // 3.0.0 is held back, the same as a failed install.
    Result<std::optional<Release>> found = decide("2.0", manifestPayload("3.0.0", {.sequence = 1}));
    ASSERT_TRUE(found) << found.error().text();
    EXPECT_FALSE(*found);
    // The rollback is remembered in the same file as a failure.
    EXPECT_EQ(testing::readFile(folder_ / std::string(kFailedReleaseFileName)), "3.0.0");
    found = decide("2.0", manifestPayload("3.0.1", {.sequence = 2}));
    ASSERT_TRUE(found);
    EXPECT_TRUE(*found);
}

// A memory written by hand, with the line end an editor adds, holds the version back too.
TEST_F(ChannelDecision, AHandWrittenMemoryWithALineEndCounts) {
    // Blanks and line ends around the version are dropped before it is compared.
    for (const char* written : {"3.0.0\n", "3.0.0\r\n", " 3.0.0 \n\n"}) {
        writeUpdateFile(kFailedReleaseFileName, written);
        Result<std::optional<Release>> found = decide("2.0", manifestPayload("3.0.0"));
        ASSERT_TRUE(found) << found.error().text();
        EXPECT_FALSE(*found) << written;
    }
}

// The fourth fetched member is the manifest's final URL after redirects, and a relative archive is
// resolved against it.
TEST_F(ChannelDecision, TheArchiveIsResolvedAgainstTheManifestsFinalUrl) {
    // The final URL lies on a mirror host, not on the configured CDN.
    Result<std::optional<Release>> found = decideOnChannel(
        check(), {kKeysUrl, standardKeys(), envelope(manifestPayload("2.0"), {release_}), "https://mirror.example.com/c/latest.json"},
        kNow);
    ASSERT_TRUE(found && *found) << (found ? "" : found.error().text());
    // The archive follows the final URL's host and folder, not kManifestUrl.
    EXPECT_EQ((*found)->archiveUrl, "https://mirror.example.com/c/tovellark%202.0.zip");
}

// With a rollout, an install is offered the release only when its kept number is below the
// percentage times 100; a player who asks is offered it unless the rollout is 0.
TEST_F(ChannelDecision, AStagedReleaseReachesTheInstallsBelowItsPercentageOrAPlayerWhoAskedUnlessHalted) {
    // Each one a new signing, as refresh makes it: a higher sequence.
    unsigned long long sequence = 100;
    // Builds a staged manifest at the next sequence, as a fresh signing would give.
    const auto staged = [&](unsigned percent) {
        return manifestPayload("2.0", {.sequence = ++sequence}, "t.zip", ",\n  \"rollout\": " + std::to_string(percent));
    };
    // The path of the install's kept number.
    const std::string bucketFile = folder_ / std::string(kRolloutBucketFileName);
    // No rollout member, or 100: offered without drawing a number, so nothing new is kept.
    for (const std::string& payload : {manifestPayload("2.0", {.sequence = 1}), staged(100)}) {
        // Sequence 1 and then 101 both lie above the floor, and 100 means every install, so no
        // number is needed.
        Result<std::optional<Release>> found = decide("1.0", payload);
        ASSERT_TRUE(found && *found) << (found ? "" : found.error().text());
        // No number is drawn when the rollout does not need one.
        EXPECT_FALSE(testing::exists(bucketFile));
    }
    // Nor when the release is not newer: the number is drawn only when it decides.
    ASSERT_TRUE(decide("2.0", staged(50)));
    // 2.0 is the running version, so no decision was made and no number drawn.
    EXPECT_FALSE(testing::exists(bucketFile));

    // The kept number, the percentage, and whether an install with that number is offered.
    struct Case {
        std::uint32_t bucket;
        unsigned percent;
        bool offered;
    };
    // The number offers the release when it is below percent times 100: at 1 percent, 99 is
    // offered and 100 is not; at 50, 4999 is and 5000 is not; at 100 even 9999 is; at 0 nothing
    // is.
    const Case cases[] = {
        {0, 0, false},    {0, 1, true},      {99, 1, true},     {100, 1, false},   {4999, 50, true},
        {5000, 50, false}, {9999, 99, false}, {9899, 99, true}, {9999, 100, true},
    };
    // The number is written before each case, so no case depends on a drawn one.
    for (const Case& c : cases) {
        // Written with a line end, the way the kit keeps it, as the file read below compares.
        testing::writeFile(bucketFile, std::to_string(c.bucket) + "\n");
        // Each staged call raises the sequence, so every manifest passes the floor.
        Result<std::optional<Release>> found = decide("1.0", staged(c.percent));
        ASSERT_TRUE(found) << found.error().text();
        EXPECT_EQ(found->has_value(), c.offered) << c.bucket << " at " << c.percent << " %";
        // The player asked: offered whatever the install's number, but never a halted release.
        UpdateCheck asked = check();
        asked.playerAsked = true;
        found = decide(asked, standardKeys(), envelope(staged(c.percent), {release_}));
        ASSERT_TRUE(found) << found.error().text();
        // 0 percent halts the release for everyone, even a player who asks.
        EXPECT_EQ(found->has_value(), c.percent > 0) << "asked, " << c.bucket << " at " << c.percent << " %";
        // Neither decision changes the kept number.
        EXPECT_EQ(testing::readFile(bucketFile), std::to_string(c.bucket) + "\n");
    }

    // A first staged check draws the number once and keeps it; the same install decides the same
    // way on every check.
    std::filesystem::remove(bucketFile);
    // With no number kept, the first staged decision draws one and keeps it.
    const bool first = decide("1.0", staged(50))->has_value();
    const std::string drawn = testing::readFile(bucketFile);
    // The first decision agrees with the number it kept, at 50 percent.
    EXPECT_EQ(first, std::stoul(drawn) < 5000) << drawn;
    // Later checks read the kept number, so the answer stays the same.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(decide("1.0", staged(50))->has_value(), first);
    EXPECT_EQ(testing::readFile(bucketFile), drawn);
}

// The lock is held by one update check at a time; another waits up to its limit and then gives up.
TEST(UpdateFolderLock, WaitsForItsHolderAndGivesUpOnAStuckOne) {
    using namespace std::chrono_literals;
    testing::TempDir folder;
    // Taken with the default wait, on a folder nobody holds.
    Result<UpdateFolderLock> held = UpdateFolderLock::take(folder.path());
    ASSERT_TRUE(held) << held.error().text();
    // A second take while the first is held must give up after 50 ms.
    Result<UpdateFolderLock> refused = UpdateFolderLock::take(folder.path(), 50ms);
    ASSERT_FALSE(refused);
    // The error names the folder and the wait given.
    EXPECT_EQ(refused.error().text(),
              "the update folder " + folder.path() + " is held by another update check for more than 50 ms");

    // Taken as soon as the holder lets go.
    std::optional<UpdateFolderLock> holder(std::move(held).value());
    // Releases the lock after 100 ms by destroying the holder.
    std::thread letGo([&] {
        std::this_thread::sleep_for(100ms);
        holder.reset();
    });
    // The 10 s limit is far above 100 ms, so only a lock not released on destruction would fail
    // here.
    Result<UpdateFolderLock> waited = UpdateFolderLock::take(folder.path(), 10s);
    letGo.join();
    EXPECT_TRUE(waited) << waited.error().text();
}

// The keys document's URL is the manifest's URL with the last segment replaced by keys.json.
TEST(KeysDocumentUrl, LiesBesideTheManifest) {
    // The query and the fragment are dropped along with the last segment.
    EXPECT_EQ(*keysDocumentUrlOf("https://h/c/latest.json?x=1#f"), "https://h/c/keys.json");
    EXPECT_EQ(*keysDocumentUrlOf("https://h/latest.json"), "https://h/keys.json");
    // A non-https scheme such as ftp gives no URL.
    EXPECT_FALSE(keysDocumentUrlOf("ftp://h/latest.json"));
}

}  // namespace
}  // namespace tov::gamekit
