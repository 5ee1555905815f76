// Release deltas natively: the container's parser against headers that Python writes, the packer's
// deltas checked by the zstd program and Python, and the kit's apply on real game folders, with
// each refusal leaving nothing behind.

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "gamekit/delta/delta_container.h"
#include "gamekit/delta/release_delta_apply.h"
#include "gamekit/release_download.h"
#include "gamekit/trust/release_manifest.h"
#include "gamekit/trust/sha256.h"
#include "pe_fixture.h"
#include "test_support.h"

namespace tov::gamekit {
namespace {

using testing::CommandOutcome;
using testing::shellQuoted;

// Python's own writer of the delta format, independent of the kit's encoder.
constexpr char kPythonDeltaWriter[] =
    "import struct, hashlib\n"
    "def entry(name, kind, old, new, patch_len):\n"
    "    n = name.encode()\n"
    "    return (struct.pack('<H', len(n)) + n + bytes([kind]) + struct.pack('<Q', len(old)) +\n"
    "            hashlib.sha256(old).digest() + struct.pack('<Q', len(new)) + hashlib.sha256(new).digest() +\n"
    "            struct.pack('<Q', patch_len))\n"
    "def rewritten(map, frame, version=1):\n"
    "    return bytes([version]) + hashlib.sha256(b'predicted').digest() + struct.pack('<I', len(map)) + map + frame\n"
    "def delta(entries, patches, magic=b'TOVDELTA', version=1, count=None):\n"
    "    head = magic + struct.pack('<II', version, len(entries) if count is None else count)\n"
    "    return head + b''.join(entries) + b''.join(patches)\n";

// Executable-like bytes: repeated code-like runs with varying data, so patches have work to do.
std::string fakeExecutable(std::uint32_t seed, std::size_t size) {
    // Starts with MZ, then fills each byte whose index is a multiple of 5 from the top byte of a
    // generator state seeded by seed, and every other byte with a letter cycling through eleven;
    // equal seeds give equal bytes.
    std::string bytes = "MZ\x90";
    std::uint32_t state = seed * 2654435761u + 1;
    while (bytes.size() < size) {
        state = state * 1103515245u + 12345u;
        bytes += (bytes.size() % 5 == 0) ? char(state >> 24) : char('A' + (bytes.size() % 11));
    }
    // Trims the result when size is under the three-byte start.
    bytes.resize(size);
    return bytes;
}

std::string pythonBytes(const std::string& script) {
    // The script runs after the writer's definitions, so it can call entry, rewritten and delta;
    // what it writes to standard output becomes the file, and a failing script fails the test.
    const CommandOutcome made = testing::runPython(std::string(kPythonDeltaWriter) + "import sys\n" + script);
    EXPECT_EQ(made.exitCode, 0) << script;
    return made.output;
}

TEST(DeltaContainer, ReadsWhatPythonWrites) {
    const std::string bytes = pythonBytes(
        "old, new, same = b'old game', b'new game!', b'launcher'\n"
        "d = delta([entry('Tovellark.exe', 1, old, new, 5), entry('TovellarkLauncher.exe', 0, same, same, 0)],\n"
        "          [b'PATCH'])\n"
        "sys.stdout.buffer.write(d)\n");
    Result<DeltaContainer> parsed = parseDeltaContainer(bytes);
    ASSERT_TRUE(parsed) << parsed.error().text();
    ASSERT_EQ(parsed->entries.size(), 2u);
    const DeltaEntry& game = parsed->entries[0];
    EXPECT_EQ(game.name, "Tovellark.exe");
    EXPECT_EQ(game.kind, DeltaKind::ZstdPatch);
    EXPECT_EQ(game.oldSize, 8u);
    EXPECT_EQ(digestText(game.oldSha256), sha256Text("old game"));
    EXPECT_EQ(game.newSize, 9u);
    EXPECT_EQ(digestText(game.newSha256), sha256Text("new game!"));
    // Offsets count from the start of the whole file, so the patch sits right after the header's
    // two entries.
    EXPECT_EQ(bytes.substr(std::size_t(game.patchOffset), std::size_t(game.patchSize)), "PATCH");
    EXPECT_EQ(parsed->entries[1].kind, DeltaKind::Unchanged);
    // An unchanged entry carries no patch bytes.
    EXPECT_EQ(parsed->entries[1].patchSize, 0u);
    // The kit's encoder writes the same header.
    EXPECT_EQ(encodeDeltaHeader(parsed->entries) + "PATCH", bytes);
}

TEST(DeltaContainer, ReadsARewrittenPatchThatPythonWrites) {
    const std::string bytes = pythonBytes(
        "old, new, same = b'old game', b'new game!', b'launcher'\n"
        "p = rewritten(b'MAP', b'FRAME')\n"
        "d = delta([entry('Tovellark.exe', 2, old, new, len(p)), entry('TovellarkLauncher.exe', 0, same, same, 0)], [p])\n"
        "sys.stdout.buffer.write(d)\n");
    Result<DeltaContainer> parsed = parseDeltaContainer(bytes);
    ASSERT_TRUE(parsed) << parsed.error().text();
    const DeltaEntry& game = parsed->entries[0];
    EXPECT_EQ(game.kind, DeltaKind::RewrittenZstdPatch);
    // The version 1 and the prediction hash come from the head that rewritten() places before the
    // map and the frame.
    EXPECT_EQ(game.rewriteVersion, 1);
    EXPECT_EQ(digestText(game.predictedSha256), sha256Text("predicted"));
    EXPECT_EQ(bytes.substr(std::size_t(game.mapOffset), std::size_t(game.mapSize)), "MAP");
    EXPECT_EQ(bytes.substr(std::size_t(game.frameOffset), std::size_t(game.frameSize)), "FRAME");
    // The frame is the file's last part: it runs from after the map to the end.
    EXPECT_EQ(game.frameOffset + game.frameSize, bytes.size());
    // The kit's encoder writes the same head.
    EXPECT_EQ(encodeDeltaHeader(parsed->entries) + encodeRewriteHead(game.predictedSha256, "MAP") + "FRAME", bytes);
}

TEST(DeltaContainer, RefusesDamagedOrForeignFiles) {
    const std::string common =
        "old, new, same = b'old game', b'new game!', b'launcher'\n"
        "g = entry('Tovellark.exe', 1, old, new, 5)\n"
        "l = entry('TovellarkLauncher.exe', 0, same, same, 0)\n";
    // Each script breaks one rule the parser checks: magic, version, entry count, entry order,
    // patch kind, the rewritten head, the unchanged launcher's sizes and hashes, patch lengths
    // that are empty or overrun, trailing bytes, a cut header, and an executable size over the
    // limit.
    const struct {
        const char* script;
        const char* text;
    } cases[] = {
        {"d = delta([g, l], [b'PATCH'], magic=b'TOVDELTB')", "it is not a release delta"},
        {"d = delta([g, l], [b'PATCH'], version=2)", "format version 2 is not known"},
        {"d = delta([g, l], [b'PATCH'], count=3)", "it holds 3 entries instead of 2"},
        {"d = delta([l, g], [b'PATCH'])", "expected an entry for Tovellark.exe, found one named \"TovellarkLauncher.exe\""},
        {"d = delta([entry('Tovellark.exe', 3, old, new, 5), l], [b'PATCH'])", "Tovellark.exe has an unknown kind of patch: 3"},
        {"d = delta([entry('Tovellark.exe', 2, old, new, 5), l], [b'PATCH'])", "the rewritten patch of Tovellark.exe is cut short"},
        {"p = rewritten(b'MAP', b'FRAME', version=2)\nd = delta([entry('Tovellark.exe', 2, old, new, len(p)), l], [p])",
         "Tovellark.exe is rewritten by version 2 of the rewrite, which this kit does not know"},
        {"p = rewritten(b'MAP', b'')\nd = delta([entry('Tovellark.exe', 2, old, new, len(p)), l], [p])",
         "the map of Tovellark.exe leaves no room for its patch"},
        {"d = delta([g, entry('TovellarkLauncher.exe', 0, same, new, 0)], [b'PATCH'])",
         "TovellarkLauncher.exe is marked unchanged, but its two files or its patch say otherwise"},
        {"d = delta([entry('Tovellark.exe', 1, old, new, 0), l], [])", "Tovellark.exe has an empty patch"},
        {"d = delta([entry('Tovellark.exe', 1, old, new, 6), l], [b'PATCH'])",
         "the patch of Tovellark.exe runs past the end of the file"},
        {"d = delta([entry('Tovellark.exe', 1, old, new, 2**64 - 1), l], [b'PATCH'])",
         "the patch of Tovellark.exe runs past the end of the file"},
        {"d = delta([g, l], [b'PATCH!'])", "1 bytes follow the last patch"},
        {"d = delta([g, l], [b'PATCH'])[:60]", "the header is cut short"},
        {"d = delta([g, l], [b'PATCH']).replace(struct.pack('<Q', 8), struct.pack('<Q', 2**29 + 1), 1)",
         "Tovellark.exe is larger than the launcher installs"},
    };
    for (const auto& c : cases) {
        // Each case gets the common definitions first, then its own script, then the line that
        // writes d.
        const std::string bytes = pythonBytes(common + c.script + "\nsys.stdout.buffer.write(d)\n");
        Result<DeltaContainer> parsed = parseDeltaContainer(bytes);
        ASSERT_FALSE(parsed) << c.script;
        // Every refusal carries the same prefix before its own text.
        EXPECT_EQ(parsed.error().text(), std::string("delta file refused: ") + c.text) << c.script;
    }
}

TEST(DeltaContainer, EveryCutOfAHeaderIsRefused) {
    // A minimal header: the game entry with a 3-byte patch and a launcher entry, with every other
    // field at its default.
    DeltaEntry game{.name = "Tovellark.exe", .kind = DeltaKind::ZstdPatch, .patchSize = 3};
    DeltaEntry launcher{.name = "TovellarkLauncher.exe"};
    const std::string whole = encodeDeltaHeader({game, launcher}) + "abc";
    ASSERT_TRUE(parseDeltaContainer(whole));
    // Since the whole file parses, each refusal of a prefix comes from the cut alone, down to the
    // empty file.
    for (std::size_t size = 0; size < whole.size(); ++size) {
        EXPECT_FALSE(parseDeltaContainer(std::string_view(whole).substr(0, size))) << size;
    }
}

// Two releases packed by the real packer, and a game folder holding the older one.
class ReleaseDeltas : public ::testing::Test {
protected:
    // Makes four folders under a fresh temporary directory; old and game hold the same release,
    // while new holds the changed game with the same launcher.
    void SetUp() override {
        for (const char* folder : {"old", "new", "game", "updates"}) mkdir((dir_ / folder).c_str(), 0700);
        oldGame_ = fakeExecutable(1, 400000);
        launcher_ = fakeExecutable(2, 150000);
        // The new game: a changed piece, an inserted piece, the rest as before.
        newGame_ = oldGame_.substr(0, 100000) + fakeExecutable(3, 3000) + oldGame_.substr(100000, 200000) +
                   std::string(500, 'X') + oldGame_.substr(300500);
        putRelease("old", oldGame_, launcher_);
        putRelease("new", newGame_, launcher_);
        putRelease("game", oldGame_, launcher_);
        // Packing 1.0.0 now gives every test an old archive to name in --delta-from.
        ASSERT_EQ(pack("old", "1.0.0", "tovellark-1.0.0.zip", "").exitCode, 0) << errorOutput();
    }

    void putRelease(const std::string& folder, const std::string& game, const std::string& launcher) {
        testing::writeFile(dir_ / (folder + "/Tovellark.exe"), game);
        testing::writeFile(dir_ / (folder + "/TovellarkLauncher.exe"), launcher);
    }

    CommandOutcome pack(const std::string& folder, const std::string& version, const std::string& archive,
                        const std::string& extra) const {
        // Runs the packer on one folder's executables with any extra options; stderr and stdout go
        // to files that errorOutput and printedManifest read, so each run replaces the previous
        // run's output.
        return testing::runCommand(std::string(TOV_RELEASE_PACKER) + " --game " + shellQuoted(dir_ / (folder + "/Tovellark.exe")) +
                                   " --launcher " + shellQuoted(dir_ / (folder + "/TovellarkLauncher.exe")) + " --version " +
                                   version + " --out " + shellQuoted(dir_ / archive) + " " + extra + " 2>" +
                                   shellQuoted(dir_ / "stderr.txt") + " >" + shellQuoted(dir_ / "stdout.txt"));
    }
    std::string errorOutput() const { return testing::readFile(dir_ / "stderr.txt"); }
    std::string printedManifest() const { return testing::readFile(dir_ / "stdout.txt"); }

    // Packs 1.1.0 with a delta from 1.0.0; the delta's path.
    std::string packNewWithDelta() {
        // The delta is written beside the archives, with a name built from both versions, which
        // the path returned here assumes.
        const CommandOutcome packed =
            pack("new", "1.1.0", "tovellark-1.1.0.zip", "--delta-from 1.0.0=" + shellQuoted(dir_ / "tovellark-1.0.0.zip"));
        EXPECT_EQ(packed.exitCode, 0) << errorOutput();
        return dir_ / "tovellark-1.0.0-to-1.1.0.delta";
    }

    // The sizes and SHA-256 of the executables the new release holds: the target that
    // applyReleaseDelta must rebuild.
    ReleaseExecutables newRelease() const {
        return {.game = {newGame_.size(), sha256Text(newGame_)}, .launcher = {launcher_.size(), sha256Text(launcher_)}};
    }

    // The rebuilt archive goes into updates, the folder the full-disk test mounts over.
    std::string archive() const { return dir_ / "updates/tovellark-1.1.0.zip"; }

    void expectRefusedLeavingNothing(const std::string& delta, const ReleaseExecutables& expected, const std::string& text) {
        // Only the start of the refusal is compared, and neither the archive nor its .part file
        // may remain afterwards.
        Result<RebuiltArchive> rebuilt = applyReleaseDelta(delta, dir_ / "game", expected, archive());
        ASSERT_FALSE(rebuilt);
        EXPECT_EQ(rebuilt.error().text().substr(0, text.size()), text) << rebuilt.error().text();
        EXPECT_FALSE(testing::exists(archive()));
        EXPECT_FALSE(testing::exists(archive() + ".part"));
    }

    testing::TempDir dir_;
    std::string oldGame_, newGame_, launcher_;
};

TEST_F(ReleaseDeltas, PackerWritesADeltaThatZstdAndPythonReadAndTheKitApplies) {
    const std::string delta = packNewWithDelta();
    const std::string fullArchive = dir_ / "tovellark-1.1.0.zip";
    // Its line names what the manifest will list.
    const CommandOutcome described = testing::runPython(
        "import sys, hashlib, os\n"
        "sha = lambda p: hashlib.sha256(open(p, 'rb').read()).hexdigest()\n"
        "line = open(sys.argv[1]).read()\n"
        "d, old = sys.argv[2], sys.argv[3]\n"
        "expected = ('delta from=1.0.0 url=tovellark-1.0.0-to-1.1.0.delta size=%d sha256=%s previous_game_sha256=%s '\n"
        "  'previous_launcher_sha256=%s\\n') % (os.path.getsize(d), sha(d), sha(old + '/Tovellark.exe'),\n"
        "  sha(old + '/TovellarkLauncher.exe'))\n"
        "assert line == expected, (line, expected)\n"
        "assert os.path.getsize(d) * 10 < os.path.getsize(sys.argv[4])\n",
        shellQuoted(dir_ / "stderr.txt") + " " + shellQuoted(delta) + " " + shellQuoted(dir_ / "old") + " " +
            shellQuoted(fullArchive));
    EXPECT_EQ(described.exitCode, 0) << errorOutput();

    // The game's patch, cut out by Python, is an ordinary zstd --patch-from frame.
    const CommandOutcome cut = testing::runPython(
        "import sys, struct\n"
        "d = open(sys.argv[1], 'rb').read()\n"
        "at = 16; lengths = []\n"
        "for _ in range(2):\n"
        "    n = struct.unpack_from('<H', d, at)[0]; at += 2 + n + 1 + 8 + 32 + 8 + 32\n"
        "    lengths.append(struct.unpack_from('<Q', d, at)[0]); at += 8\n"
        "assert lengths[1] == 0, lengths\n"
        "open(sys.argv[2], 'wb').write(d[at:at + lengths[0]])\n",
        shellQuoted(delta) + " " + shellQuoted(dir_ / "game.patch"));
    ASSERT_EQ(cut.exitCode, 0);
    // Decoding needs the old executable as its dictionary, and --long=31 lets the decoder accept a
    // large window.
    ASSERT_EQ(testing::runCommand("zstd -q -d --long=31 --patch-from=" + shellQuoted(dir_ / "old/Tovellark.exe") + " " +
                                  shellQuoted(dir_ / "game.patch") + " -o " + shellQuoted(dir_ / "rebuilt.exe"))
                  .exitCode,
              0);
    // The zstd program alone rebuilds the new game from this frame.
    EXPECT_TRUE(testing::readFile(dir_ / "rebuilt.exe") == newGame_);
    // ... and the very frame that the zstd program makes with the same library: its window, long
    // matching and job mode are the settings that keep large games' patches small.
    ASSERT_EQ(testing::runCommand("zstd -q -19 --long=30 --patch-from=" + shellQuoted(dir_ / "old/Tovellark.exe") + " " +
                                  shellQuoted(dir_ / "new/Tovellark.exe") + " -o " + shellQuoted(dir_ / "zstd.patch"))
                  .exitCode,
              0);
    // Byte equality holds only if the packer's settings equal the zstd program's at -19 --long=30.
    EXPECT_TRUE(testing::readFile(dir_ / "game.patch") == testing::readFile(dir_ / "zstd.patch"));

    // Applied to the game folder holding 1.0.0, the delta must rebuild the 1.1.0 archive in
    // updates.
    Result<RebuiltArchive> rebuilt = applyReleaseDelta(delta, dir_ / "game", newRelease(), archive());
    ASSERT_TRUE(rebuilt) << rebuilt.error().text();
    EXPECT_EQ(rebuilt->path, archive());
    // Python checks the ZIP: it tests clean, holds just the two executables in that order with the
    // new release's bytes, and its hash and size match what applyReleaseDelta reported.
    const CommandOutcome checked = testing::runPython(
        "import sys, zipfile, hashlib, os\n"
        "z = zipfile.ZipFile(sys.argv[1])\n"
        "assert z.testzip() is None\n"
        "assert [i.filename for i in z.infolist()] == ['Tovellark.exe', 'TovellarkLauncher.exe']\n"
        "assert z.read('Tovellark.exe') == open(sys.argv[2] + '/Tovellark.exe', 'rb').read()\n"
        "assert z.read('TovellarkLauncher.exe') == open(sys.argv[2] + '/TovellarkLauncher.exe', 'rb').read()\n"
        "print(hashlib.sha256(open(sys.argv[1], 'rb').read()).hexdigest(), os.path.getsize(sys.argv[1]))\n",
        shellQuoted(archive()) + " " + shellQuoted(dir_ / "new"));
    ASSERT_EQ(checked.exitCode, 0) << checked.output;
    EXPECT_EQ(checked.output, rebuilt->sha256 + " " + std::to_string(rebuilt->size) + "\n");
    // unzip tests the same archive independently of Python.
    EXPECT_EQ(testing::runCommand("unzip -tqq " + shellQuoted(archive()) + " >/dev/null 2>&1").exitCode, 0);
    // No .part file remains after a successful apply.
    EXPECT_FALSE(testing::exists(archive() + ".part"));
    // The game folder is only read.
    EXPECT_TRUE(testing::readFile(dir_ / "game/Tovellark.exe") == oldGame_);
}

TEST_F(ReleaseDeltas, ApplyRefusesEachFaultWithItsOwnText) {
    const std::string delta = packNewWithDelta();

    // Damaged: one byte of the game's patch changed, in a copy whose SHA-256 a caller would have
    // refused, which is what the decoder's own checks stand for here.
    std::string damaged = testing::readFile(delta);
    // The launcher's patch is empty, so the last 40 bytes lie in the game's patch; XOR with 0x20
    // flips one bit there.
    damaged[damaged.size() - 40] ^= 0x20;
    testing::writeFile(dir_ / "damaged.delta", damaged);
    expectRefusedLeavingNothing(dir_ / "damaged.delta", newRelease(), std::string(kDeltaPatchFailed));

    // Not a delta at all.
    testing::writeFile(dir_ / "foreign.delta", "PK\x03\x04 not a delta");
    expectRefusedLeavingNothing(dir_ / "foreign.delta", newRelease(), "delta file refused: it is not a release delta");

    // A release other than the one the delta builds.
    ReleaseExecutables other = newRelease();
    // Changing only the launcher's expected hash is enough for this refusal.
    other.launcher.sha256 = sha256Text("another launcher");
    expectRefusedLeavingNothing(delta, other, std::string(kDeltaDoesNotBuildRelease));

    // A game folder whose executable was changed locally.
    testing::writeFile(dir_ / "game/Tovellark.exe", oldGame_.substr(0, oldGame_.size() - 1) + "!");
    expectRefusedLeavingNothing(delta, newRelease(), std::string(kDeltaDoesNotMatchGameFolder));
    testing::writeFile(dir_ / "game/Tovellark.exe", oldGame_);
    // A missing launcher gets the same refusal as a changed game.
    std::remove((dir_ / "game/TovellarkLauncher.exe").c_str());
    expectRefusedLeavingNothing(delta, newRelease(), std::string(kDeltaDoesNotMatchGameFolder));
    // Restored, so later cases fail only because of their own fault.
    testing::writeFile(dir_ / "game/TovellarkLauncher.exe", launcher_);

    // A delta whose header names the release, but whose patch (a real zstd frame, made by the zstd
    // program from the old game) builds another file.
    testing::writeFile(dir_ / "other.exe", newGame_.substr(0, newGame_.size() - 1) + "?");
    ASSERT_EQ(testing::runCommand("zstd -q -19 --long=27 --patch-from=" + shellQuoted(dir_ / "old/Tovellark.exe") + " " +
                                  shellQuoted(dir_ / "other.exe") + " -o " + shellQuoted(dir_ / "other.patch") + " 2>/dev/null")
                  .exitCode,
              0);
    // The lying delta's header names the real old and new hashes but carries other.patch, so only
    // checking the rebuilt executable can catch it.
    const CommandOutcome made = testing::runPython(
        std::string(kPythonDeltaWriter) +
            "import sys\n"
            "r = lambda p: open(p, 'rb').read()\n"
            "old, new, launcher, patch = r(sys.argv[1]), r(sys.argv[2]), r(sys.argv[3]), r(sys.argv[4])\n"
            "open(sys.argv[5], 'wb').write(delta([entry('Tovellark.exe', 1, old, new, len(patch)),\n"
            "    entry('TovellarkLauncher.exe', 0, launcher, launcher, 0)], [patch]))\n",
        shellQuoted(dir_ / "old/Tovellark.exe") + " " + shellQuoted(dir_ / "new/Tovellark.exe") + " " +
            shellQuoted(dir_ / "new/TovellarkLauncher.exe") + " " + shellQuoted(dir_ / "other.patch") + " " +
            shellQuoted(dir_ / "lying.delta"));
    ASSERT_EQ(made.exitCode, 0);
    expectRefusedLeavingNothing(dir_ / "lying.delta", newRelease(), std::string(kRebuiltExecutableMismatch));

    // After all that, the good delta still applies.
    EXPECT_TRUE(applyReleaseDelta(delta, dir_ / "game", newRelease(), archive()));
}

// Executables: the packer rewrites the game's patch, keeps it for being smaller, and the kit
// rebuilds the release from it; a damaged map, or a rewrite version this kit does not know, is
// refused, leaving nothing behind.
TEST_F(ReleaseDeltas, RewrittenPatchOfAnExecutableIsKeptAppliedAndCheckedByTheKit) {
    // PE images from the fixture, the newer one with 3000 bytes inserted, so the game's patch has
    // references to rewrite.
    oldGame_ = testing::PeWriter::build(11, 400, 0).bytes;
    newGame_ = testing::PeWriter::build(11, 400, 3000).bytes;
    putRelease("old", oldGame_, launcher_);
    putRelease("new", newGame_, launcher_);
    putRelease("game", oldGame_, launcher_);
    // Repacks 1.0.0, because SetUp packed the earlier fake executables.
    ASSERT_EQ(pack("old", "1.0.0", "tovellark-1.0.0.zip", "").exitCode, 0) << errorOutput();
    const std::string delta = packNewWithDelta();
    // The packer reports both the rewritten patch's size and that it kept that patch.
    EXPECT_NE(errorOutput().find("delta from=1.0.0 Tovellark.exe: rewritten patch "), std::string::npos) << errorOutput();
    EXPECT_NE(errorOutput().find(" bytes: rewritten kept; packer's peak memory so far "), std::string::npos) << errorOutput();
    const std::string bytes = testing::readFile(delta);
    Result<DeltaContainer> container = parseDeltaContainer(bytes);
    ASSERT_TRUE(container) << container.error().text();
    const DeltaEntry& game = container->entries[0];
    ASSERT_EQ(game.kind, DeltaKind::RewrittenZstdPatch);
    EXPECT_EQ(container->entries[1].kind, DeltaKind::Unchanged);

    Result<RebuiltArchive> rebuilt = applyReleaseDelta(delta, dir_ / "game", newRelease(), archive());
    ASSERT_TRUE(rebuilt) << rebuilt.error().text();
    const CommandOutcome unzipped = testing::runCommand("unzip -p " + shellQuoted(archive()) + " Tovellark.exe | sha256sum");
    // sha256sum's output starts with the 64-digit hash.
    EXPECT_EQ(unzipped.output.substr(0, 64), sha256Text(newGame_));
    // The game folder's executable was rewritten copy-on-write: the file is as it was.
    EXPECT_TRUE(testing::readFile(dir_ / "game/Tovellark.exe") == oldGame_);

    // Following the head that rewritten() writes, patchOffset is the rewrite version byte and
    // patchOffset + 1 is the first byte of the prediction's SHA-256; the map fault hits the middle
    // of the map.
    const struct {
        const char* what;
        std::uint64_t at;
        const char* text;
    } faults[] = {
        {"a byte of the map changed", game.mapOffset + game.mapSize / 2, "delta patch failed: the prediction of Tovellark.exe "},
        {"the packer's prediction's SHA-256 changed", game.patchOffset + 1, "delta patch failed: the prediction of Tovellark.exe has SHA-256 "},
        {"a later rewrite version", game.patchOffset, "delta file refused: Tovellark.exe is rewritten by version 2 of the rewrite"},
    };
    for (const auto& fault : faults) {
        std::string damaged = bytes;
        // The version byte becomes 2; every other fault flips the lowest bit of its byte.
        damaged[std::size_t(fault.at)] = fault.at == game.patchOffset ? char(2) : char(damaged[std::size_t(fault.at)] ^ 0x01);
        testing::writeFile(dir_ / "damaged.delta", damaged);
        SCOPED_TRACE(fault.what);
        expectRefusedLeavingNothing(dir_ / "damaged.delta", newRelease(), fault.text);
    }
}

// A small disk of its own (a tmpfs of `bytes`) mounted on an empty folder while this lives.
class SmallDisk {
public:
    // Mounts a tmpfs of the given size on folder, without setuid or device files; a failed mount
    // records errno for failure() rather than throwing, and the caller asserts mounted().
    SmallDisk(const std::string& folder, std::uint64_t bytes) : folder_(folder) {
        mounted_ = mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
                         ("size=" + std::to_string(bytes) + ",mode=0700").c_str()) == 0;
        failure_ = mounted_ ? 0 : errno;
    }
    ~SmallDisk() {
        // A lazy unmount, which succeeds even while files on the disk remain open.
        if (mounted_) umount2(folder_.c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return mounted_; }
    // strerror of the saved errno, or of 0 when the mount succeeded.
    std::string failure() const { return std::strerror(failure_); }

private:
    std::string folder_;
    bool mounted_ = false;
    int failure_ = 0;
};

// The rebuilt archive's size: the two executables stored, with their ZIP headers.
std::uint64_t rebuiltArchiveSize(const ReleaseExecutables& release) {
    // The extra 4096 bytes over the two stored sizes allow for the ZIP headers; the small disks
    // below are sized from this value.
    return release.game.size + release.launcher.size + 4096;
}

TEST_F(ReleaseDeltas, AnApplyOnAFullDiskIsAnErrorAndLeavesNothing) {
    // Mounting needs root, so runs without it skip.
    if (geteuid() != 0) GTEST_SKIP() << "mounting a small disk needs root";
    const std::string delta = packNewWithDelta();
    const std::uint64_t archiveBytes = rebuiltArchiveSize(newRelease());
    // Each case leaves too little room, either through the disk's size or through a stale .part
    // already taking space; every apply must fail as diskFull with the not-enough-space text
    // first, and leave updates empty, stale part included.
    const struct {
        const char* what;
        std::uint64_t diskBytes;
        std::uint64_t staleBytes;  // a part left by a game that ended during an earlier apply
    } cases[] = {
        {"half the archive's size", archiveBytes / 2, 0},
        {"all but a few pages", archiveBytes - 3 * 4096 - 4096, 0},
        {"half, a stale part filling it", archiveBytes / 2, archiveBytes / 2 - 8192},
    };
    for (const auto& c : cases) {
        // A new disk for each case; leaving the loop body unmounts it and drops whatever it held.
        SmallDisk disk(dir_ / "updates", c.diskBytes);
        ASSERT_TRUE(disk.mounted()) << disk.failure();
        if (c.staleBytes > 0) testing::writeFile(archive() + ".part", std::string(std::size_t(c.staleBytes), 'p'));
        Result<RebuiltArchive> rebuilt = applyReleaseDelta(delta, dir_ / "game", newRelease(), archive());
        ASSERT_FALSE(rebuilt) << c.what;
        EXPECT_EQ(rebuilt.error().kind(), ErrorKind::diskFull) << c.what << ": " << rebuilt.error().text();
        EXPECT_EQ(rebuilt.error().text().rfind(std::string(kNotEnoughDiskSpace), 0), 0u) << rebuilt.error().text();
        EXPECT_TRUE(std::filesystem::is_empty(dir_ / "updates")) << c.what;
    }
    // A stale part of the archive's size that leaves no room is taken away first.
    SmallDisk disk(dir_ / "updates", archiveBytes + 8192);
    ASSERT_TRUE(disk.mounted()) << disk.failure();
    testing::writeFile(archive() + ".part", std::string(std::size_t(archiveBytes), 'p'));
    Result<RebuiltArchive> rebuilt = applyReleaseDelta(delta, dir_ / "game", newRelease(), archive());
    ASSERT_TRUE(rebuilt) << rebuilt.error().text();
    // The reported size matches the file on disk.
    EXPECT_EQ(rebuilt->size, std::filesystem::file_size(archive()));
    EXPECT_FALSE(testing::exists(archive() + ".part"));
}

TEST_F(ReleaseDeltas, PackerSkipsADeltaNoSmallerThanTheArchive) {
    // Tiny unrelated executables: the delta's header alone outweighs the archive.
    putRelease("old", "a", "b");
    ASSERT_EQ(pack("old", "1.0.0", "tiny-1.0.0.zip", "").exitCode, 0) << errorOutput();
    putRelease("new", "c", "d");
    ASSERT_EQ(pack("new", "1.1.0", "tiny-1.1.0.zip", "--delta-from 1.0.0=" + shellQuoted(dir_ / "tiny-1.0.0.zip")).exitCode, 0)
        << errorOutput();
    // Neither the delta nor a .part of it is left behind, and stderr says why.
    EXPECT_FALSE(testing::exists(dir_ / "tiny-1.0.0-to-1.1.0.delta"));
    EXPECT_FALSE(testing::exists(dir_ / "tiny-1.0.0-to-1.1.0.delta.part"));
    EXPECT_NE(errorOutput().find("delta from=1.0.0 not written: "), std::string::npos) << errorOutput();
    // A manifest lists only deltas that exist; with none, it is the manifest of a release without.
    EXPECT_EQ(printedManifest().find("deltas"), std::string::npos) << printedManifest();
}

TEST_F(ReleaseDeltas, SignedManifestListsEachDeltaWritten) {
    // A signing key for the manifest, made by the packer's keygen.
    ASSERT_EQ(testing::runCommand(std::string(TOV_RELEASE_PACKER) + " keygen --out " + shellQuoted(dir_ / "key.pem") +
                                  " >/dev/null")
                  .exitCode,
              0);
    // A second previous release, 1.0.1, whose launcher differs.
    putRelease("old", oldGame_, launcher_ + "1.0.1");
    ASSERT_EQ(pack("old", "1.0.1", "tovellark-1.0.1.zip", "").exitCode, 0) << errorOutput();
    ASSERT_EQ(pack("new", "1.1.0", "tovellark-1.1.0.zip",
                   "--manifest " + shellQuoted(dir_ / "latest.json") + " --key " + shellQuoted(dir_ / "key.pem") +
                       " --game-id tovellark --channel stable --releases " + shellQuoted(dir_ / "releases.txt") +
                       " --delta-from 1.0.0=" + shellQuoted(dir_ / "tovellark-1.0.0.zip") +
                       " --delta-from 1.0.1=" + shellQuoted(dir_ / "tovellark-1.0.1.zip"))
                  .exitCode,
              0)
        << errorOutput();
    // Python reads the signed payload and checks each entry against the files themselves.
    const CommandOutcome checked = testing::runPython(
        "import sys, json, base64, hashlib, zipfile, os\n"
        "d = sys.argv[1]\n"
        "payload = base64.b64decode(json.load(open(d + '/latest.json'))['signed'])\n"
        "m = json.loads(payload)\n"
        "assert m == json.loads(open(d + '/stdout.txt', 'rb').read()), m\n"
        "sha = lambda b: hashlib.sha256(b).hexdigest()\n"
        "want = []\n"
        "for v in ['1.0.0', '1.0.1']:\n"
        "    z = zipfile.ZipFile(d + '/tovellark-%s.zip' % v)\n"
        "    name = 'tovellark-%s-to-1.1.0.delta' % v\n"
        "    body = open(d + '/' + name, 'rb').read()\n"
        "    want.append({'from': v, 'from_executable_sha256': sha(z.read('Tovellark.exe')),\n"
        "                 'from_launcher_sha256': sha(z.read('TovellarkLauncher.exe')), 'url': name,\n"
        "                 'size': len(body), 'sha256': sha(body)})\n"
        "assert m['deltas'] == want, (m['deltas'], want)\n"
        "print(payload.decode(), end='')\n",
        shellQuoted(dir_.path()));
    ASSERT_EQ(checked.exitCode, 0) << checked.output;
    // The kit reads the same list from the payload.
    Result<Release> release = parseReleaseManifest(checked.output, "https://cdn.example.com/t/latest.json");
    ASSERT_TRUE(release) << release.error().text();
    ASSERT_EQ(release->deltas.size(), 2u);
    EXPECT_EQ(release->deltas[1].fromVersion, "1.0.1");
    EXPECT_EQ(release->deltas[1].url, "https://cdn.example.com/t/tovellark-1.0.1-to-1.1.0.delta");
    EXPECT_EQ(release->deltas[1].previousLauncherSha256, sha256Text(launcher_ + "1.0.1"));
    EXPECT_EQ(release->deltas[0].previousExecutableSha256, sha256Text(oldGame_));
    EXPECT_EQ(release->launcherSha256, sha256Text(launcher_));

    // A refresh signs the same release again: the list stays as it was.
    ASSERT_EQ(testing::runCommand(std::string(TOV_RELEASE_PACKER) + " refresh --releases " + shellQuoted(dir_ / "releases.txt") +
                                  " --manifest " + shellQuoted(dir_ / "latest.json") +
                                  " --key " + shellQuoted(dir_ / "key.pem") + " >/dev/null 2>&1")
                  .exitCode,
              0);
    const CommandOutcome refreshed = testing::runPython(
        "import sys, json, base64\n"
        "m = json.loads(base64.b64decode(json.load(open(sys.argv[1] + '/latest.json'))['signed']))\n"
        "print(json.dumps(m['deltas']), end='')\n",
        shellQuoted(dir_.path()));
    // The deltas of the first manifest, printed by the same json.dumps, so equal lists give equal
    // text.
    const CommandOutcome before = testing::runPython(
        "import sys, json\nprint(json.dumps(json.loads(sys.stdin.read())['deltas']), end='')\n",
        "< " + shellQuoted(dir_ / "stdout.txt"));
    ASSERT_EQ(refreshed.exitCode, 0) << refreshed.output;
    ASSERT_EQ(before.exitCode, 0);
    // Makes sure the compared list is not empty.
    EXPECT_NE(before.output.find("tovellark-1.0.1-to-1.1.0.delta"), std::string::npos) << before.output;
    // The refresh kept the deltas list exactly as the packer first printed it.
    EXPECT_EQ(refreshed.output, before.output);
}

TEST_F(ReleaseDeltas, PackerRefusesUnusableDeltaSources) {
    const std::string old = shellQuoted(dir_ / "tovellark-1.0.0.zip");
    // The malformed option exits with 2 and every other refusal with 1; each text must appear in
    // stderr.
    const struct {
        std::string extra;
        int exitCode;
        std::string text;
    } cases[] = {
        {"--delta-from " + old, 2, "--delta-from takes VERSION=ARCHIVE"},
        {"--delta-from 1.0.0=" + old + " --delta-from 1.0.0=" + old, 1, "--delta-from gives version 1.0.0 twice"},
        {"--delta-from 1.1.0=" + old, 1, "--delta-from 1.1.0 is the new release's own version"},
        {"--delta-from 1.0.0=" + shellQuoted(dir_ / "old/Tovellark.exe"), 1, dir_ / "old/Tovellark.exe: "},
        {"--delta-from 1.0.0=" + shellQuoted(dir_ / "tovellark-1.1.0.zip"), 1, "--delta-from " + dir_ / "tovellark-1.1.0.zip"},
    };
    for (const auto& c : cases) {
        // The last case names the packer's own output as the old archive: it must exist first.
        testing::writeFile(dir_ / "tovellark-1.1.0.zip", "");
        // Each case packs 1.1.0 from new with its own --delta-from options.
        const CommandOutcome packed = pack("new", "1.1.0", "tovellark-1.1.0.zip", c.extra);
        EXPECT_EQ(packed.exitCode, c.exitCode) << c.extra;
        EXPECT_NE(errorOutput().find(c.text), std::string::npos) << errorOutput();
        // No refused source leaves a delta behind.
        EXPECT_FALSE(testing::exists(dir_ / "tovellark-1.0.0-to-1.1.0.delta")) << c.extra;
    }
}

}  // namespace
}  // namespace tov::gamekit
