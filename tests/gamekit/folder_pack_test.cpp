// The packer's folder release as a build uses it: the real program on a real game folder; its
// index, chunk store, archive and manifest checked by Python (json, hashlib, zipfile) and the zstd
// program, never by the packer's own readers.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <random>

#include "test_support.h"

namespace tov::gamekit {
namespace {

using testing::CommandOutcome;
using testing::shellQuoted;

std::string randomBytes(std::size_t size, std::uint64_t seed) {
    std::mt19937_64 generator(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes) c = char(generator());
    return bytes;
}

// Checks a folder release against its game folder: prints "ok" or what is wrong.
constexpr char kCheckRelease[] = R"PY(
import hashlib, json, os, subprocess, sys, zipfile
folder, out, store, manifest_text = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4]
manifest = json.loads(open(manifest_text).read())
member = manifest["folder"]
index_path = os.path.join(os.path.dirname(out), member["index"])
index_bytes = open(index_path, "rb").read()
assert member["index_size"] == len(index_bytes), member
assert member["index_sha256"] == hashlib.sha256(index_bytes).hexdigest()
assert member["chunks"] == "chunks/", member
index = json.loads(index_bytes)
assert index["format"] == 1 and index["chunking"] == {"min": 16384, "average": 65536, "max": 262144}
paths = [f["path"] for f in index["files"]]
assert paths == sorted(paths, key=lambda p: p.encode()), paths
print("paths", " ".join(paths))
archive = zipfile.ZipFile(out)
assert archive.testzip() is None
assert archive.read("tovellark-index.json") == index_bytes
assert sorted(archive.namelist()) == sorted(paths + ["tovellark-index.json"])
assert hashlib.sha256(open(out, "rb").read()).hexdigest() == manifest["sha256"]
for f in index["files"]:
    data = open(os.path.join(folder, f["path"]), "rb").read()
    assert archive.read(f["path"]) == data, f["path"]
    assert f["size"] == len(data) and f["sha256"] == hashlib.sha256(data).hexdigest(), f["path"]
    rebuilt = b""
    for c in f["chunks"]:
        name = os.path.join(store, c["sha256"][:4], c["sha256"] + ".zst")
        chunk = subprocess.run(["zstd", "-dc", name], check=True, capture_output=True).stdout
        assert len(chunk) == c["size"] and hashlib.sha256(chunk).hexdigest() == c["sha256"], name
        rebuilt += chunk
    assert rebuilt == data, f["path"]
exe = open(os.path.join(folder, "Tovellark.exe"), "rb").read()
assert manifest["executable_sha256"] == hashlib.sha256(exe).hexdigest()
print("ok")
)PY";

class FolderPacker : public ::testing::Test {
protected:
    void SetUp() override {
        put("Tovellark.exe", randomBytes(40000, 1));
        put("TovellarkLauncher.exe", randomBytes(30000, 2));
        put("Binaries/Win64/Engine.dll", randomBytes(300000, 3));
        put("Content/Paks/content.pak", randomBytes(1500000, 4));
        put("Content/empty.txt", "");
        put("Content/\xD0\x9B\xD0\xBE\xD0\xBA\xD0\xB0\xD0\xBB\xD1\x8C/ru.txt", "\xD0\xB8\xD0\xB3\xD1\x80\xD0\xB0");  // Cyrillic folder
        put("Saved/SaveGames/slot1.sav", "the player's save");
        put("Logs/game.log", "log");
        put("Binaries/Win64/crash.log", "log");
    }

    void put(const std::string& path, const std::string& bytes, const std::string& folder = "game") {
        std::filesystem::create_directories(std::filesystem::path(dir_ / (folder + "/" + path)).parent_path());
        testing::writeFile(dir_ / (folder + "/" + path), bytes);
    }

    CommandOutcome pack(const std::string& folder, const std::string& version, const std::string& extra = "") const {
        return testing::runCommand(std::string(TOV_RELEASE_PACKER) + " folder --folder " + shellQuoted(dir_ / folder) +
                                   " --version " + version + " --out " + shellQuoted(dir_ / ("out/tovellark-" + version + ".zip")) +
                                   " --chunk-store " + shellQuoted(store_.empty() ? dir_ / "out/chunks" : store_) +
                                   " --exclude Saved --exclude '*.log' " + extra + " 2>" + shellQuoted(dir_ / "stderr.txt"));
    }
    std::string errorOutput() const { return testing::readFile(dir_ / "stderr.txt"); }

    CommandOutcome check(const std::string& folder, const std::string& version, const CommandOutcome& packed) const {
        testing::writeFile(dir_ / "manifest.json", packed.output);
        return testing::runPython(kCheckRelease, shellQuoted(dir_ / folder) + " " +
                                                     shellQuoted(dir_ / ("out/tovellark-" + version + ".zip")) + " " +
                                                     shellQuoted(dir_ / "out/chunks") + " " + shellQuoted(dir_ / "manifest.json"));
    }

    testing::TempDir dir_;
    std::string store_;  // the chunk store when not out/chunks
};

TEST_F(FolderPacker, WritesIndexChunksArchiveAndManifestThatIndependentToolsRead) {
    std::filesystem::create_directories(dir_ / "out");
    const CommandOutcome packed = pack("game", "1.0.0");
    ASSERT_EQ(packed.exitCode, 0) << errorOutput();
    const CommandOutcome checked = check("game", "1.0.0", packed);
    // The archive's names read back as UTF-8 (zipfile reads names without the UTF-8 flag as code page 437).
    EXPECT_EQ(checked.output,
              "paths Binaries/Win64/Engine.dll Content/Paks/content.pak Content/empty.txt "
              "Content/\xD0\x9B\xD0\xBE\xD0\xBA\xD0\xB0\xD0\xBB\xD1\x8C/ru.txt Tovellark.exe TovellarkLauncher.exe\nok\n");
    EXPECT_NE(errorOutput().find("folder files=6 bytes=1,870,008 chunks="), std::string::npos) << errorOutput();

    // The same folder again: the same archive byte for byte, and no chunk is new to the store.
    const std::string first = testing::readFile(dir_ / "out/tovellark-1.0.0.zip");
    std::filesystem::remove(dir_ / "out/tovellark-1.0.0.zip");
    ASSERT_EQ(pack("game", "1.0.0").exitCode, 0) << errorOutput();
    EXPECT_EQ(testing::readFile(dir_ / "out/tovellark-1.0.0.zip"), first);
    EXPECT_NE(errorOutput().find(" new_chunks=0 new_chunk_bytes=0 "), std::string::npos) << errorOutput();
}

// The next release into the same store writes only the chunks the store lacks, and with the
// previous index a changed chunk also as a patch of the one it replaces, which the zstd program
// applies.
TEST_F(FolderPacker, TheNextReleaseAddsOnlyItsNewChunksAndPatchesOfChangedOnes) {
    std::filesystem::create_directories(dir_ / "out");
    ASSERT_EQ(pack("game", "1.0.0").exitCode, 0) << errorOutput();
    std::filesystem::copy(dir_ / "game", dir_ / "game2", std::filesystem::copy_options::recursive);
    std::string pak = testing::readFile(dir_ / "game/Content/Paks/content.pak");
    for (std::size_t at = 100000; at < pak.size(); at += 500000) pak.replace(at, 64, randomBytes(64, at));
    put("Content/Paks/content.pak", pak, "game2");
    put("Content/new.txt", "a new file", "game2");
    const CommandOutcome packed = pack("game2", "1.1.0", "--patch-from " + shellQuoted(dir_ / "out/tovellark-1.0.0.index.json"));
    ASSERT_EQ(packed.exitCode, 0) << errorOutput();
    EXPECT_EQ(check("game2", "1.1.0", packed).output.substr(0, 4), "path");
    // Three records changed: three chunks (at most six where a change moved a cut) and the new file.
    const std::string line = errorOutput();
    const std::size_t at = line.find(" new_chunks=");
    ASSERT_NE(at, std::string::npos) << line;
    const int newChunks = std::stoi(line.substr(at + 12));
    EXPECT_GE(newChunks, 4) << line;
    EXPECT_LE(newChunks, 7) << line;

    const CommandOutcome patches = testing::runPython(R"PY(
import hashlib, json, os, subprocess, sys
store = sys.argv[2]
index = json.load(open(sys.argv[1]))
assert index["patches"], "no patches"
for p in index["patches"]:
    base = os.path.join(store, p["from"][:4], p["from"] + ".zst")
    old = subprocess.run(["zstd", "-dc", base], check=True, capture_output=True).stdout
    open(sys.argv[3], "wb").write(old)
    name = os.path.join(store, p["to"][:4], p["to"] + ".from-" + p["from"] + ".zst")
    assert os.path.getsize(name) == p["size"]
    assert p["size"] < os.path.getsize(os.path.join(store, p["to"][:4], p["to"] + ".zst"))
    new = subprocess.run(["zstd", "-dc", "--patch-from=" + sys.argv[3], name], check=True, capture_output=True).stdout
    assert hashlib.sha256(new).hexdigest() == p["to"]
print(len(index["patches"]), "patches ok")
)PY",
                                                      shellQuoted(dir_ / "out/tovellark-1.1.0.index.json") + " " +
                                                          shellQuoted(dir_ / "out/chunks") + " " + shellQuoted(dir_ / "from.bin"));
    EXPECT_NE(patches.output.find("patches ok"), std::string::npos) << patches.output;
}

TEST_F(FolderPacker, RefusesWhatTheKitAndTheLauncherWouldRefuse) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::string extra;
        std::string refusal;
    };
    const Case cases[] = {
        {"device name", [&] { put("Content/CON.txt", "x"); }, "", "release path Content/CON.txt: names a device: CON.txt"},
        {"trailing dot", [&] { put("Content/readme.", "x"); }, "", "release path Content/readme.: has an element that ends in a dot or a space"},
        {"stream", [&] { put("a:b", "x"); }, "", "release path a:b: has a colon (a drive or a stream)"},
        {"case", [&] { put("content/empty.TXT", "x"); }, "",
         "release path content/empty.TXT: equals another path of the release without regard to case"},
        {"reserved", [&] { put("tovellark-index.json", "{}"); }, "", "release path tovellark-index.json: is the installed index's own name"},
        {"no executable", [&] { std::filesystem::remove(dir_ / "game/TovellarkLauncher.exe"); }, "",
         "the game folder must hold TovellarkLauncher.exe at its root: "},
        {"executable excluded", [] {}, "--exclude 'Tovellark*.exe'", "the exclusions leave out Tovellark.exe, which every release holds"},
        {"store elsewhere", [&] { store_ = dir_ / "elsewhere"; }, "",
         "/elsewhere is not a folder inside the archive's folder; give its URL with --chunks-url"},
        {"store in the game", [&] { store_ = dir_ / "game/chunks"; }, "", "/game/chunks lies inside the game folder "},
        {"link", [&] { std::filesystem::create_symlink("/etc/passwd", dir_ / "game/passwd"); }, "", " is not a regular file (a link or a device); a release holds files only"},
        {"bad name", [] {}, "--name 'my game'", "release index \"game\" may hold letters, digits and . _ + - only: my game"},
    };
    for (const Case& c : cases) {
        std::filesystem::remove_all(dir_ / "game");
        std::filesystem::remove_all(dir_ / "out");
        std::filesystem::create_directories(dir_ / "out");
        store_.clear();
        SetUp();
        c.arrange();
        const CommandOutcome packed = pack("game", "1.0.0", c.extra);
        EXPECT_EQ(packed.exitCode, 1) << c.name;
        EXPECT_NE(errorOutput().find(c.refusal), std::string::npos) << c.name << ": " << errorOutput();
        EXPECT_FALSE(std::filesystem::exists(dir_ / "out/tovellark-1.0.0.zip")) << c.name;
    }
}

}  // namespace
}  // namespace tov::gamekit
