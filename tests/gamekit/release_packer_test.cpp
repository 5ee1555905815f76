// The packer as a build uses it: the real program on real files, its archives checked by Python's
// zipfile, Info-ZIP's unzip and the launcher's own ZIP reader, its manifest by hashlib.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "base/memory_source.h"
#include "base/zip_reader.h"
#include "gamekit/trust/sha256.h"
#include "test_support.h"
#include "zip_test_support.h"

namespace tov::gamekit {
namespace {

using testing::CommandOutcome;
using testing::shellQuoted;

// Executable-like bytes: a compressible header and a less compressible body.
std::string fakeExecutable(int seed, std::size_t size) {
    // The fixed three-byte prefix is followed by bytes that cycle through 'A' to 'M', except that
    // every seventh position takes a pseudo-random byte. Deflate therefore finds repetition to
    // shrink but cannot collapse the data to nearly nothing.
    std::string bytes = "MZ\x90";
    // Different seeds give different streams, so the game and the launcher never have equal
    // contents. For example, seed 1 starts the state at 2654435762.
    std::uint32_t state = std::uint32_t(seed) * 2654435761u + 1;
    while (bytes.size() < size) {
        state = state * 1103515245u + 12345u;
        // Worked example: at size 3, 3 % 7 is not 0, so 'A' + 3 = 'D' is appended. At size 7 the
        // top eight bits of the freshly stepped state are appended.
        bytes += (bytes.size() % 7 == 0) ? char(state >> 24) : char('A' + (bytes.size() % 13));
    }
    // The loop adds one byte at a time, so this only changes anything when `size` is below 3,
    // where it cuts the prefix short.
    bytes.resize(size);
    return bytes;
}

// Each test gets a fresh `TempDir` whose build folder holds a 300000-byte game and a 120000-byte
// launcher, both kept in memory for comparison.
class ReleasePacker : public ::testing::Test {
protected:
    void SetUp() override {
        game_ = fakeExecutable(1, 300000);
        launcher_ = fakeExecutable(2, 120000);
        // The folder must exist before `writeFile` puts the executables inside it.
        mkdir((dir_ / "build").c_str(), 0700);
        testing::writeFile(gamePath(), game_);
        testing::writeFile(launcherPath(), launcher_);
    }

    std::string gamePath() const { return dir_ / "build/Tovellark.exe"; }
    std::string launcherPath() const { return dir_ / "build/TovellarkLauncher.exe"; }

    // Every argument is shell-quoted, and stderr is redirected to stderr.txt so that `errorOutput`
    // can show it afterwards. Stdout stays in the outcome's `output`, which is where the manifest
    // is printed.
    CommandOutcome pack(const std::string& game, const std::string& launcher, const std::string& version,
                        const std::string& out) const {
        return testing::runCommand(std::string(TOV_RELEASE_PACKER) + " --game " + shellQuoted(game) + " --launcher " +
                                   shellQuoted(launcher) + " --version " + shellQuoted(version) + " --out " +
                                   shellQuoted(out) + " 2>" + shellQuoted(dir_ / "stderr.txt"));
    }
    std::string errorOutput() const { return testing::readFile(dir_ / "stderr.txt"); }

    testing::TempDir dir_;
    std::string game_;
    std::string launcher_;
};

TEST_F(ReleasePacker, ArchivePassesZipfileUnzipAndTheLaunchersReader) {
    // A name with a space and Cyrillic letters checks that the packer takes the output path as
    // given.
    const std::string archive = dir_ / "релиз 2.0.zip";
    const CommandOutcome packed = pack(gamePath(), launcherPath(), "2.0", archive);
    ASSERT_EQ(packed.exitCode, 0) << errorOutput();

    const CommandOutcome python = testing::runPython(
        "import sys, zipfile\n"
        "z = zipfile.ZipFile(sys.argv[1])\n"
        "assert z.testzip() is None\n"
        "print([(i.filename, i.compress_type, i.date_time) for i in z.infolist()])\n"
        "assert z.read('Tovellark.exe') == open(sys.argv[2], 'rb').read()\n"
        "assert z.read('TovellarkLauncher.exe') == open(sys.argv[3], 'rb').read()\n",
        shellQuoted(archive) + " " + shellQuoted(gamePath()) + " " + shellQuoted(launcherPath()));
    ASSERT_EQ(python.exitCode, 0) << python.output;
    // Entries must come in this order, with method 8 (deflate) and the DOS epoch as the date.
    // Because of that date, no file time stamps reach the archive.
    EXPECT_EQ(python.output,
              "[('Tovellark.exe', 8, (1980, 1, 1, 0, 0, 0)), ('TovellarkLauncher.exe', 8, (1980, 1, 1, 0, 0, 0))]\n");

    // Only the exit status of Info-ZIP's integrity test counts; all of its output is discarded.
    EXPECT_EQ(testing::runCommand("unzip -tqq " + shellQuoted(archive) + " >/dev/null 2>&1").exitCode, 0);

    const std::string bytes = testing::readFile(archive);
    MemorySource source(bytes);
    Result<ZipArchive> zip = ZipArchive::open(source);
    ASSERT_TRUE(zip) << zip.error().text();
    ASSERT_EQ(zip->entries().size(), 2u);
    // The order matches the entry order that zipfile reported above.
    const std::string* expected[] = {&game_, &launcher_};
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(zip->entries()[i].uncompressedSize, expected[i]->size());
        Result<ZipEntryReader> entry = zip->openEntry(i);
        ASSERT_TRUE(entry) << entry.error().text();
        Result<std::string> content = ziptest::readWhole(*entry);
        ASSERT_TRUE(content) << content.error().text();
        // `EXPECT_TRUE` on `==` keeps a failure from printing hundreds of kilobytes; only the
        // entry name is shown.
        EXPECT_TRUE(*content == *expected[i]) << zip->entries()[i].name;
    }
}

TEST_F(ReleasePacker, ManifestHoldsTheChecksumsAGameNeeds) {
    const std::string archive = dir_ / "release.zip";
    // A non-ASCII version checks that UTF-8 reaches the JSON unchanged.
    const CommandOutcome packed = pack(gamePath(), launcherPath(), "2.0 «бета»", archive);
    ASSERT_EQ(packed.exitCode, 0) << errorOutput();
    // The manifest printed on stdout reaches Python through a heredoc whose quoted delimiter stops
    // the shell from expanding anything in it. The expected `archive` value is the bare file name,
    // not the path.
    const CommandOutcome python = testing::runPython(
        "import sys, json, hashlib, os\n"
        "m = json.loads(sys.stdin.read())\n"
        "sha = lambda p: hashlib.sha256(open(p, 'rb').read()).hexdigest()\n"
        "assert m == {'version': '2.0 «бета»', 'archive': 'release.zip',\n"
        "  'archive_size': os.path.getsize(sys.argv[1]), 'sha256': sha(sys.argv[1]),\n"
        "  'executable_size': os.path.getsize(sys.argv[2]), 'executable_sha256': sha(sys.argv[2]),\n"
        "  'launcher_size': os.path.getsize(sys.argv[3]), 'launcher_sha256': sha(sys.argv[3])}, m\n",
        shellQuoted(archive) + " " + shellQuoted(gamePath()) + " " + shellQuoted(launcherPath()) + " <<'EOF'\n" +
            packed.output + "EOF\n");
    EXPECT_EQ(python.exitCode, 0) << packed.output;
}

TEST_F(ReleasePacker, SameInputsGiveTheSameBytes) {
    ASSERT_EQ(pack(gamePath(), launcherPath(), "2.0", dir_ / "first.zip").exitCode, 0) << errorOutput();
    // Other time stamps, permissions and folder for the same contents.
    mkdir((dir_ / "elsewhere").c_str(), 0700);
    testing::writeFile(dir_ / "elsewhere/Tovellark.exe", game_);
    testing::writeFile(dir_ / "elsewhere/TovellarkLauncher.exe", launcher_);
    // Only the game's mode changes, while both files get new time stamps in a new folder. None of
    // this may change a byte of the archive.
    chmod((dir_ / "elsewhere/Tovellark.exe").c_str(), 0755);
    ASSERT_EQ(pack(dir_ / "elsewhere/Tovellark.exe", dir_ / "elsewhere/TovellarkLauncher.exe", "2.0",
                   dir_ / "second.zip").exitCode, 0);
    const std::string first = testing::readFile(dir_ / "first.zip");
    EXPECT_FALSE(first.empty());
    EXPECT_TRUE(first == testing::readFile(dir_ / "second.zip"));
    // After a successful pack, no `.part` file may remain beside the output.
    EXPECT_FALSE(testing::exists(dir_ / "first.zip.part"));
}

TEST_F(ReleasePacker, EmptyExecutablesArePacked) {
    testing::writeFile(launcherPath(), "");
    ASSERT_EQ(pack(gamePath(), launcherPath(), "1", dir_ / "r.zip").exitCode, 0) << errorOutput();
    const CommandOutcome python = testing::runPython(
        "import sys, zipfile\nprint(len(zipfile.ZipFile(sys.argv[1]).read('TovellarkLauncher.exe')))\n",
        shellQuoted(dir_ / "r.zip"));
    EXPECT_EQ(python.output, "0\n");
}

TEST_F(ReleasePacker, RefusesWhatTheLauncherWouldRefuse) {
    // A copy under the lowercase name lets the exact-name check be tested with real contents.
    testing::writeFile(dir_ / "build/tovellark.exe", game_);
    const std::string oversized = dir_ / "big/Tovellark.exe";
    mkdir((dir_ / "big").c_str(), 0700);
    testing::writeFile(oversized, "");
    // 0x20000001 is 536870913 bytes, one byte over 0x20000000. The expected message quotes this
    // count.
    ASSERT_EQ(truncate(oversized.c_str(), 0x20000001), 0);  // sparse: costs no disk
    struct Case {
        const char* what;
        std::string game, launcher, version;
        const char* message;
    };
    // Each case must exit with 1, print its message and leave neither the output nor its `.part`
    // file.
    const Case cases[] = {
        {"game in other letter case", dir_ / "build/tovellark.exe", launcherPath(), "2.0",
         "the launcher installs only a file named exactly Tovellark.exe, not tovellark.exe"},
        {"swapped executables", launcherPath(), gamePath(), "2.0",
         "the launcher installs only a file named exactly Tovellark.exe, not TovellarkLauncher.exe"},
        {"oversized game", oversized, launcherPath(), "2.0", "has 536870913 bytes; the launcher installs at most"},
        {"missing launcher", gamePath(), dir_ / "none/TovellarkLauncher.exe", "2.0", "No such file or directory"},
        {"empty version", gamePath(), launcherPath(), "", "version is empty"},
        {"version not UTF-8", gamePath(), launcherPath(), "2.\xff", "version is not valid UTF-8"},
    };
    // Every case reuses one output path. Since each case must leave nothing there, no case can
    // pass because of a file left by an earlier one.
    for (const Case& c : cases) {
        const std::string out = dir_ / "refused.zip";
        EXPECT_EQ(pack(c.game, c.launcher, c.version, out).exitCode, 1) << c.what;
        EXPECT_NE(errorOutput().find(c.message), std::string::npos) << c.what << ": " << errorOutput();
        EXPECT_FALSE(testing::exists(out)) << c.what;
        EXPECT_FALSE(testing::exists(out + ".part")) << c.what;
    }
}

// Command-line mistakes must exit with 2 and print the usage, unlike refusals, which exit with 1.
TEST_F(ReleasePacker, WrongCommandLineShowsTheUsage) {
    const std::string packer = TOV_RELEASE_PACKER;
    // The cases are no arguments, a repeated `--game`, a missing `--out`, and `--out` with no
    // value.
    for (const std::string& arguments : {std::string(""), std::string("--game a --game b"),
                                         std::string("--game a --launcher b --version c"), std::string("--out")}) {
        const CommandOutcome run =
            testing::runCommand(packer + " " + arguments + " 2>" + shellQuoted(dir_ / "stderr.txt"));
        EXPECT_EQ(run.exitCode, 2) << arguments;
        EXPECT_NE(errorOutput().find("usage: release_packer"), std::string::npos) << arguments;
    }
}

}  // namespace
}  // namespace tov::gamekit
