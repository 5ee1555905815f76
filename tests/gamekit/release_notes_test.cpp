// Release notes: the file's rules, which notes a player is shown in which language, the manifest's
// binding, and the packer publishing them (the real program, keys from openssl, files read back by
// Python's json and hashlib).

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "gamekit/release_notes.h"
#include "gamekit/trust/release_manifest.h"
#include "gamekit/trust/release_notes_file.h"
#include "gamekit/trust/sha256.h"
#include "openssl_cli.h"
#include "signed_files.h"
#include "test_support.h"

namespace tov::gamekit {
namespace {

using testing::CommandOutcome;
using testing::shellQuoted;

// Tests release notes from end to end. releaseNotesFrom checks the notes bytes against the size
// and SHA-256 a Release carries, then picks, for each release a player has not yet installed, a
// text in the player's language. parseNotesFile, checkNotesOfRelease and encodeNotesFile cover the
// file's rules and its round trip, and parseReleaseManifest covers the manifest's "notes" binding.
// The PackedNotes fixture runs the real packer with openssl keys, and Python reads the published
// manifest back to confirm the binding and which earlier releases were carried.
constexpr char kManifestUrl[] = "https://cdn.example.com/tovellark/latest.json";

// Releases are listed out of order, one tag is upper case ("EN"), and the extra keys "later" and
// "format" are present. The expected outputs therefore show sorting newest first, lower-cased tags
// and unknown keys being tolerated.
const std::string kNotesFile =
    "{\"releases\": [\n"
    "  {\"version\": \"2.2.0\", \"notes\": {\"en\": \"Boats.\", \"ru\": \"Лодки.\"}},\n"
    "  {\"version\": \"2.0.0\", \"notes\": {\"ru\": \"Начало.\"}},\n"
    "  {\"version\": \"2.1.0\", \"notes\": {\"EN\": \"Rivers.\", \"pt-br\": \"Rios.\", \"ru\": \"Реки.\"}, \"later\": 1}\n"
    "], \"format\": 1}\n";

// The binding matches file exactly, so the size and hash checks pass for those bytes; handing
// releaseNotesFrom different bytes then imitates corruption.
Release releaseWithNotes(const std::string& version, const std::string& file) {
    Release release;
    release.version = version;
    release.notesUrl = "https://cdn.example.com/tovellark/tovellark-" + version + ".notes.json";
    release.notesSize = file.size();
    release.notesSha256 = sha256Text(file);
    return release;
}

// "version:language" of each note, in order.
std::string shown(const Result<std::vector<ReleaseNote>>& notes) {
    // An error turns into "error: ..." text, so a failing case shows its message inside the
    // comparison.
    if (!notes) return "error: " + notes.error().text();
    std::string text;
    // Notes are joined with single spaces; an empty list gives "".
    for (const ReleaseNote& note : *notes) text += (text.empty() ? "" : " ") + note.version + ":" + note.language;
    return text;
}

TEST(ReleaseNotes, APlayerReadsEveryReleaseSinceTheirOwnNewestFirstInTheirLanguage) {
    const Release offered = releaseWithNotes("2.2.0", kNotesFile);
    // From current "2.0", only 2.1.0 and 2.2.0 are newer, while "1.0" also shows 2.0.0. For "pt",
    // release 2.1.0 has "pt-br", taken before the fallback, but 2.2.0 has no Portuguese tag and
    // falls to "en". With the fallback "fr" missing in both releases, the first tag in order,
    // "en", is taken.
    const struct {
        const char *current, *language, *fallback, *expected;
    } cases[] = {
        {"2.0", "ru", "en", "2.2.0:ru 2.1.0:ru"},
        {"2.0", "RU-ru", "en", "2.2.0:ru 2.1.0:ru"},        // a regional tag finds its language
        {"2.0", "de", "en", "2.2.0:en 2.1.0:en"},           // the studio's fallback
        {"2.0", "pt", "en", "2.2.0:en 2.1.0:pt-br"},        // a region of the language before the fallback
        {"2.0", "de", "fr", "2.2.0:en 2.1.0:en"},           // then any, in tag order
        {"1.0", "ru", "en", "2.2.0:ru 2.1.0:ru 2.0.0:ru"},  // a player further behind reads more
        {"2.1.0", "ru", "en", "2.2.0:ru"},
        {"2.2.0", "ru", "en", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shown(releaseNotesFrom(offered, kNotesFile, {c.current, c.language, c.fallback})), c.expected)
            << c.current << " " << c.language << " " << c.fallback;
    }
    // The first note is the newest release, 2.2.0, so its Russian text comes first.
    Result<std::vector<ReleaseNote>> notes = releaseNotesFrom(offered, kNotesFile, {"2.0", "ru", "en"});
    ASSERT_TRUE(notes);
    EXPECT_EQ((*notes)[0].text, "Лодки.");

    // An offer beyond the file's newest release, and a downgrade, which shows only where it goes.
    EXPECT_EQ(shown(releaseNotesFrom(releaseWithNotes("2.3.0", kNotesFile), kNotesFile, {"2.0", "en", ""})),
              "2.2.0:en 2.1.0:en");
    // For a downgrade from 2.3.0 to 2.1.0, only the target's note is shown, not those of the
    // releases in between.
    Release downgrade = releaseWithNotes("2.1.0", kNotesFile);
    downgrade.downgrade = true;
    EXPECT_EQ(shown(releaseNotesFrom(downgrade, kNotesFile, {"2.3.0", "ru", "en"})), "2.1.0:ru");
    // A release without notes has none to show.
    Release plain;
    // A Release with no notes URL, given empty bytes, yields an empty list rather than an error.
    plain.version = "2.2.0";
    EXPECT_EQ(shown(releaseNotesFrom(plain, "", {"2.0", "ru", "en"})), "");
}

TEST(ReleaseNotes, BytesTheManifestDidNotBindAreCorruptAndABoundFileBreakingTheRulesUntrusted) {
    // Changing "Boats" to "Boots" keeps the size, so only the SHA-256 check can catch it.
    const std::string tampered = std::string(kNotesFile).replace(kNotesFile.find("Boats"), 5, "Boots");
    // The error quotes "en_us", so the tag is lower-cased before it is checked; since this file is
    // bound by its own hash, the rule break is reported as untrusted, not corrupt.
    const std::string broken = "{\"releases\": [{\"version\": \"2.2.0\", \"notes\": {\"en_US\": \"x\"}}]}";
    const struct {
        Release release;
        std::string bytes;
        ErrorKind kind;
        const char* text;
    } cases[] = {
        {releaseWithNotes("2.2.0", kNotesFile), kNotesFile + " ", ErrorKind::corrupt, "bytes where the manifest says"},
        {releaseWithNotes("2.2.0", kNotesFile), tampered, ErrorKind::corrupt, "SHA-256 mismatch"},
        {releaseWithNotes("2.2.0", broken), broken, ErrorKind::untrusted, "no language tag: en_us"},
    };
    // Bytes that differ from the binding must be reported as corrupt, and bound bytes that break
    // the rules as untrusted; the message is matched as a substring.
    for (const auto& c : cases) {
        Result<std::vector<ReleaseNote>> notes = releaseNotesFrom(c.release, c.bytes, {"2.0", "en", "en"});
        ASSERT_FALSE(notes) << c.text;
        EXPECT_EQ(notes.error().kind(), c.kind) << notes.error().text();
        EXPECT_NE(notes.error().text().find(c.text), std::string::npos) << notes.error().text();
    }
}

TEST(ReleaseNotes, TheFilesRulesEachWithTheirText) {
    // Each of two texts this long fits the per-release limit alone, but together they exceed it.
    const std::string big(kMaxNotesBytesPerRelease / 2 + 1, 'x');
    const struct {
        std::string file, text;
    } cases[] = {
        {"[]", "is not a JSON object"},
        {"{}", "has no \"releases\""},
        {"{\"releases\": [{\"notes\": {\"en\": \"x\"}}]}", "without \"version\""},
        {"{\"releases\": [{\"version\": \"2\"}]}", "without \"notes\""},
        {"{\"releases\": [{\"version\": \"two\", \"notes\": {\"en\": \"x\"}}]}", "version"},
        {"{\"releases\": [{\"version\": \"2\", \"notes\": {}}]}", "give no language"},
        {"{\"releases\": [{\"version\": \"2\", \"notes\": {\"e\": \"x\"}}]}", "no language tag: e"},
        {"{\"releases\": [{\"version\": \"2\", \"notes\": {\"en-\": \"x\"}}]}", "no language tag: en-"},
        {"{\"releases\": [{\"version\": \"2\", \"notes\": {\"en\": \"x\", \"EN\": \"y\"}}]}", "give the language EN twice"},
        {"{\"releases\": [{\"version\": \"2\", \"notes\": {\"en\": \"\\u0000\"}}]}", "hold a NUL character"},
        {"{\"releases\": [{\"version\": \"2\", \"notes\": {\"en\": \"" + big + "\", \"ru\": \"" + big + "\"}}]}",
         "at most 65536 are kept"},
        {"{\"releases\": [{\"version\": \"2\", \"notes\": {\"en\": \"x\"}}, {\"version\": \"2\", \"notes\": {\"en\": \"y\"}}]}",
         "list the release 2 twice"},
    };
    // Each malformed file must be refused, and the message must contain the case's text.
    for (const auto& c : cases) {
        Result<std::vector<NotesOfRelease>> parsed = parseNotesFile(c.file);
        ASSERT_FALSE(parsed) << c.file.substr(0, 120);
        EXPECT_NE(parsed.error().text().find(c.text), std::string::npos) << parsed.error().text();
    }
    // Text that is not UTF-8 cannot come through JSON's escapes, but can come from a studio's file.
    EXPECT_NE(checkNotesOfRelease({"2.0", {{"en", "caf\xe9"}}}).text().find("not valid UTF-8"), std::string::npos);

    // What the packer writes reads back the same.
    Result<std::vector<NotesOfRelease>> parsed = parseNotesFile(kNotesFile);
    ASSERT_TRUE(parsed) << parsed.error().text();
    // Index 2 is the file's third entry, 2.1.0, so parseNotesFile keeps file order and turns its
    // "EN" into "en".
    EXPECT_EQ((*parsed)[2].texts.count("en"), 1u);  // tags are kept in lower case
    // Encoding the parsed list and parsing it again must give an equal list.
    Result<std::vector<NotesOfRelease>> again = parseNotesFile(encodeNotesFile(*parsed));
    ASSERT_TRUE(again) << again.error().text();
    EXPECT_EQ(*again, *parsed);
}

TEST(ReleaseNotes, TheManifestBindsTheFileOrIsRefusedWhole) {
    // An upper-case digest is accepted; the check below shows it stored in lower case.
    const std::string sha(64, 'A');
    const auto manifest = [](const std::string& notes) {
        return "{\"version\": \"2.2.0\", \"archive\": \"a.zip\", \"archive_size\": 9, \"sha256\": \"" + std::string(64, 'c') +
               "\", \"executable_sha256\": \"" + std::string(64, 'e') + "\"" + notes + "}";
    };
    Result<Release> release =
        parseReleaseManifest(manifest(", \"notes\": {\"url\": \"n%20s.json\", \"size\": 77, \"sha256\": \"" + sha + "\"}"),
                             kManifestUrl);
    ASSERT_TRUE(release) << release.error().text();
    // The percent escape in "n%20s.json" survives resolution unchanged.
    EXPECT_EQ(release->notesUrl, "https://cdn.example.com/tovellark/n%20s.json");
    EXPECT_EQ(release->notesSize, 77u);
    EXPECT_EQ(release->notesSha256, std::string(64, 'a'));
    Result<Release> none = parseReleaseManifest(manifest(""), kManifestUrl);
    ASSERT_TRUE(none);
    // Without a "notes" member the manifest still parses and leaves notesUrl empty.
    EXPECT_TRUE(none->notesUrl.empty());

    const struct {
        std::string notes, text;
    } refused[] = {
        {"[]", "manifest's \"notes\" is not a JSON object"},
        {"{\"size\": 7, \"sha256\": \"" + sha + "\"}", "has no \"url\""},
        {"{\"url\": \"n.json\", \"sha256\": \"" + sha + "\"}", "has no \"size\""},
        {"{\"url\": \"n.json\", \"size\": 0, \"sha256\": \"" + sha + "\"}", "\"size\" is out of range: 0"},
        {"{\"url\": \"n.json\", \"size\": 7, \"sha256\": \"abc\"}", "is not 64 hexadecimal digits: abc"},
        {"{\"url\": \"file:///etc/passwd\", \"size\": 7, \"sha256\": \"" + sha + "\"}", "notes URL refused"},
    };
    // A bad notes member refuses the whole manifest, including a file: URL.
    for (const auto& c : refused) {
        Result<Release> parsed = parseReleaseManifest(manifest(", \"notes\": " + c.notes), kManifestUrl);
        ASSERT_FALSE(parsed) << c.notes;
        EXPECT_NE(parsed.error().text().find(c.text), std::string::npos) << parsed.error().text();
    }
}

class PackedNotes : public ::testing::Test {
protected:
    // Makes the build and dist folders and writes the game and launcher executables the packer
    // reads, each beginning with "MZ".
    void SetUp() override {
        mkdir((dir_ / "build").c_str(), 0700);
        mkdir((dir_ / "dist").c_str(), 0700);
        testing::writeFile(dir_ / "build/Tovellark.exe", "MZ game " + std::string(5000, 'g'));
        testing::writeFile(dir_ / "build/TovellarkLauncher.exe", "MZ launcher");
    }
    // Runs the packer built at TOV_RELEASE_PACKER with stderr sent to a file that errorOutput
    // reads back. The text in more is appended as is, so it must begin with a space.
    CommandOutcome pack(const std::string& version, const std::string& more, const std::string& key) const {
        return testing::runCommand(std::string(TOV_RELEASE_PACKER) + " --game " + shellQuoted(dir_ / "build/Tovellark.exe") +
                                   " --launcher " + shellQuoted(dir_ / "build/TovellarkLauncher.exe") + " --version " +
                                   version + " --out " + shellQuoted(dir_ / ("dist/tovellark-" + version + ".zip")) +
                                   " --manifest " + shellQuoted(dir_ / "dist/latest.json") + " --key " + shellQuoted(key) +
                                   " --game-id tovellark --channel stable" + more + " 2>" + shellQuoted(dir_ / "stderr.txt"));
    }
    // Each call writes a file of its own, so that a table of cases can be made before it is run.
    std::string notesOption(const std::string& language, const std::string& text) {
        // The counter keeps names distinct even when two options use the same language.
        const std::string path = dir_ / ("notes-" + std::to_string(++notesFiles_) + "-" + language + ".md");
        testing::writeFile(path, text);
        return " --notes " + language + "=" + shellQuoted(path);
    }
    // The manifest's notes binding checked by hashlib, and the file's releases and languages as
    // Python's json reads them ("2.1.0:en,ru 2.0.0:ru").
    std::string publishedNotes() const {
        // Decodes the base64 "signed" member of latest.json, opens the notes file named relative
        // to the manifest's folder, and asserts its size and hash. It then prints each release
        // with its languages sorted.
        return testing::runPython(
                   "import base64, hashlib, json, os, sys\n"
                   "m = json.loads(base64.b64decode(json.load(open(sys.argv[1]))['signed']))\n"
                   "n = m['notes']\n"
                   "b = open(os.path.join(os.path.dirname(sys.argv[1]), n['url']), 'rb').read()\n"
                   "assert len(b) == n['size'] and hashlib.sha256(b).hexdigest() == n['sha256'], n\n"
                   "print(' '.join(r['version'] + ':' + ','.join(sorted(r['notes'])) for r in json.loads(b)['releases']), end='')",
                   shellQuoted(dir_ / "dist/latest.json"))
            .output;
    }
    std::string errorOutput() const { return testing::readFile(dir_ / "stderr.txt"); }

    testing::TempDir dir_;
    int notesFiles_ = 0;
};

TEST_F(PackedNotes, EachPackCarriesTheChannelsEarlierNotesSignedByTheStudio) {
    const testing::OpensslKey key(dir_ / "release.pem");
    // The first pack has no earlier manifest, so the notes file holds just 2.0.0.
    ASSERT_EQ(pack("2.0.0", notesOption("ru", "# 2.0\nНачало."), key.pemPath()).exitCode, 0) << errorOutput();
    EXPECT_EQ(publishedNotes(), "2.0.0:ru");
    ASSERT_EQ(pack("2.1.0", notesOption("ru", "Реки.") + notesOption("EN", "Rivers."), key.pemPath()).exitCode, 0)
        << errorOutput();
    EXPECT_EQ(publishedNotes(), "2.1.0:en,ru 2.0.0:ru");
    // A release without notes of its own still carries the earlier ones; packing a version again
    // replaces its notes.
    ASSERT_EQ(pack("2.2.0", "", key.pemPath()).exitCode, 0) << errorOutput();
    EXPECT_EQ(publishedNotes(), "2.1.0:en,ru 2.0.0:ru");
    // Packing 2.1.0 again with only English replaces its Russian and English notes entirely.
    ASSERT_EQ(pack("2.1.0", notesOption("en", "Rivers, again."), key.pemPath()).exitCode, 0) << errorOutput();
    EXPECT_EQ(publishedNotes(), "2.1.0:en 2.0.0:ru");
    // Packs 2.3.0 through 2.13.0, leaving thirteen releases with notes. The check below shows only
    // ten kept, newest first, so the oldest are dropped.
    for (int minor = 3; minor < 14; ++minor) {
        ASSERT_EQ(pack("2." + std::to_string(minor) + ".0", notesOption("en", "n"), key.pemPath()).exitCode, 0);
    }
    const std::string kept = publishedNotes();
    EXPECT_EQ(kept.substr(0, kept.find(' ')), "2.13.0:en");
    // The count of spaces plus one is the number of releases listed.
    EXPECT_EQ(std::count(kept.begin(), kept.end(), ' ') + 1, 10) << kept;

    // A manifest on the origin that another key signed gives nothing to carry.
    const testing::OpensslKey stranger(dir_ / "stranger.pem");
    // The stranger's manifest on the origin cannot be verified with the studio's key. So 3.1.0
    // carries neither its "Forged." notes nor anything older, and the packer warns.
    ASSERT_EQ(pack("3.0.0", notesOption("en", "Forged."), stranger.pemPath()).exitCode, 0) << errorOutput();
    ASSERT_EQ(pack("3.1.0", notesOption("en", "Real."), key.pemPath()).exitCode, 0) << errorOutput();
    EXPECT_EQ(publishedNotes(), "3.1.0:en");
    EXPECT_NE(errorOutput().find("warning: the notes of earlier releases are not carried"), std::string::npos)
        << errorOutput();

    // A rotated release key keeps them when the studio's record of releases holds the release the
    // old key signed.
    const std::string record = " --releases " + shellQuoted(dir_ / "releases.txt");
    // The record file passed with --releases lets the rotated key's pack accept 4.0.0, signed by
    // the old key, and carry its notes and the 3.1.0 notes it held.
    ASSERT_EQ(pack("4.0.0", notesOption("en", "Four.") + record, key.pemPath()).exitCode, 0) << errorOutput();
    const testing::OpensslKey rotated(dir_ / "rotated.pem");
    ASSERT_EQ(pack("4.1.0", notesOption("en", "Four, one.") + record, rotated.pemPath()).exitCode, 0) << errorOutput();
    EXPECT_EQ(publishedNotes(), "4.1.0:en 4.0.0:en 3.1.0:en");
}

TEST_F(PackedNotes, NotesThatBreakTheRulesAreRefusedBeforeAnythingIsWritten) {
    const testing::OpensslKey key(dir_ / "release.pem");
    // The table is built before anything runs, so notesOption writes its files first. The en_US
    // case points at notes-1-en.md, the first file written, so only the tag is at fault, while
    // missing.md is never written.
    const struct {
        std::string option, text;
    } cases[] = {
        {notesOption("en", "caf\xe9"), "not valid UTF-8"},
        {notesOption("en", std::string(kMaxNotesBytesPerRelease + 1, 'x')), "have 65537 bytes"},
        {notesOption("en", std::string(40000, 'x')) + notesOption("ru", std::string(40000, 'y')), "at most 65536"},
        {" --notes en_US=" + shellQuoted(dir_ / "notes-1-en.md"), "en_US is not a language tag"},
        {" --notes", "option needs a value"},
        {" --notes en=", "takes <language>=<file>"},
        {notesOption("en", "a") + notesOption("EN", "b"), "gives the language EN twice"},
        {" --notes en=" + shellQuoted(dir_ / "missing.md"), "missing.md"},
    };
    // Each case must fail, name its problem on stderr, and leave neither the manifest nor the
    // archive in dist.
    for (const auto& c : cases) {
        const CommandOutcome packed = pack("2.0.0", c.option, key.pemPath());
        EXPECT_NE(packed.exitCode, 0) << c.text;
        EXPECT_NE(errorOutput().find(c.text), std::string::npos) << errorOutput();
        EXPECT_FALSE(testing::exists(dir_ / "dist/latest.json")) << c.text;
        EXPECT_FALSE(testing::exists(dir_ / "dist/tovellark-2.0.0.zip")) << c.text;
    }
}

}  // namespace
}  // namespace tov::gamekit
