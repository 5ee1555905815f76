// A folder release staged from a chunk store folder, with real files: what is fetched (only the
// chunks no old file holds), what is built (only new and changed files), a download that stopped
// and goes on, a verify that finds a damaged and a missing file and the repair that stages them,
// and each refusal leaving the game folder as it was. The releases and their stores are made by
// Python's hashlib and json and the zstd program (fixtures/folder_release.py), not by the kit.

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <sys/mount.h>

#include "gamekit/folder/chunk_source.h"
#include "gamekit/folder/folder_staging.h"
#include "gamekit/folder_release.h"
#include "gamekit/platform/kit_file.h"
#include "gamekit/trust/sha256.h"
#include "test_support.h"

namespace tov::gamekit {
namespace {

using testing::readFile;
using testing::shellQuoted;
using testing::TempDir;
using testing::writeFile;

const std::string kFixture = std::string(TOV_SOURCE_DIR) + "/tests/gamekit/fixtures/folder_release.py";

std::string bytesOf(std::size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    std::uint32_t x = seed * 2654435761u + 1;
    for (char& c : bytes) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        c = char(x);
    }
    return bytes;
}

void writeTree(const std::string& root, const std::map<std::string, std::string>& files) {
    for (const auto& [path, bytes] : files) {
        std::filesystem::create_directories(std::filesystem::path(root + "/" + path).parent_path());
        writeFile(root + "/" + path, bytes);
    }
}

// Packs `source` into `out` (index.json and chunks/, the store shared between calls).
std::string pack(const std::string& source, const std::string& out, const std::string& version) {
    const testing::CommandOutcome packed = testing::runCommand(
        "/usr/bin/python3 " + shellQuoted(kFixture) + " " + shellQuoted(source) + " " + shellQuoted(out) + " " + version);
    EXPECT_EQ(packed.exitCode, 0);
    return readFile(out + "/index.json");
}

// The store, counting what it serves; it fails with a lost connection after `failAfter` chunks.
class CountingSource final : public ChunkSource {
public:
    explicit CountingSource(const std::string& store, int failAfter = -1) : inner_(store), failAfter_(failAfter) {}
    Error fetch(const FolderChunk& chunk, std::size_t limit, std::string& out) override {
        if (failAfter_ >= 0 && served.load() >= failAfter_) return Error("connection reset").withKind(ErrorKind::network);
        Error e = inner_.fetch(chunk, limit, out);
        if (!e) {
            served.fetch_add(1);
            bytes.fetch_add(chunk.size);
        }
        return e;
    }
    std::atomic<int> served{0};
    std::atomic<std::uint64_t> bytes{0};

private:
    FolderChunkSource inner_;
    int failAfter_;
};

std::vector<std::string> filesUnder(const std::string& root) {
    std::vector<std::string> found;
    if (!std::filesystem::exists(root)) return found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (entry.is_regular_file()) found.push_back(std::filesystem::relative(entry.path(), root).generic_string());
    }
    std::sort(found.begin(), found.end());
    return found;
}

class FolderStaging : public ::testing::Test {
protected:
    // 1.0: an engine DLL, a pak, a data file; the game folder holds 1.0 installed, and a save.
    void SetUp() override {
        v10 = {{"Engine.dll", bytesOf(20000, 1)}, {"Data/main.pak", bytesOf(40960, 2)}, {"Data/lang/en.txt", "hello"}};
        v11 = v10;
        v11["Engine.dll"] = v10["Engine.dll"].substr(0, 8192) + bytesOf(12000, 3);  // its first two chunks kept
        v11["Data/new.bin"] = bytesOf(4096, 4) + v10["Data/main.pak"].substr(0, 4096);
        writeTree(dir / "src10", v10);
        writeTree(dir / "src11", v11);
        index10 = pack(dir / "src10", dir / "out10", "1.0.0");
        std::filesystem::create_directories(dir / "out11");
        std::filesystem::copy(dir / "out10/chunks", dir / "out11/chunks", std::filesystem::copy_options::recursive);
        index11 = pack(dir / "src11", dir / "out11", "1.1.0");
        game = dir / "game";
        writeTree(game, v10);
        writeFile(game + "/tovellark-index.json", index10);
        writeFile(game + "/save.dat", "the player's");
        options.gameFolder = game;
        options.connections = 3;
    }

    Result<StagedFolderRelease> stage(const std::string& index, ChunkSource& source, std::vector<std::string> repair = {}) {
        const FolderStagingJob job{.indexBytes = index, .repair = std::move(repair), .options = &options};
        return stageFolder(job, source);
    }

    TempDir dir;
    std::map<std::string, std::string> v10, v11;
    std::string index10, index11, game;
    FolderDownloadOptions options;
};

TEST_F(FolderStaging, FetchesOnlyTheChunksNoOldFileHoldsAndStagesOnlyNewAndChangedFiles) {
    CountingSource source(dir / "out11/chunks");
    std::vector<FolderProgress> seen;
    options.onProgress = [&](const FolderProgress& p) { return seen.push_back(p), true; };
    Result<StagedFolderRelease> staged = stage(index11, source);
    ASSERT_TRUE(staged) << staged.error().text();

    EXPECT_EQ(staged->version, "1.1.0");
    EXPECT_EQ(staged->stagedFolder, game + "/.tovellark-staged-1.1.0");
    EXPECT_EQ(staged->indexSha256, sha256Text(index11));
    EXPECT_EQ(filesUnder(staged->stagedFolder), (std::vector<std::string>{"Data/new.bin", "Engine.dll", "tovellark-index.json"}));
    EXPECT_EQ(readFile(staged->stagedFolder + "/Engine.dll"), v11["Engine.dll"]);
    EXPECT_EQ(readFile(staged->stagedFolder + "/Data/new.bin"), v11["Data/new.bin"]);
    EXPECT_EQ(readFile(staged->stagedFolder + "/tovellark-index.json"), index11);
    // New bytes only: Engine.dll's 12000 changed bytes (3 chunks) and new.bin's first 4096 (its
    // last 4096 are the pak's first chunk, read from the old pak).
    EXPECT_EQ(source.bytes.load(), 12000u + 4096u);
    EXPECT_EQ(staged->bytesFetched, source.bytes.load());
    EXPECT_EQ(staged->bytesWritten, 20192u + 8192u);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().bytesToFetch, source.bytes.load());
    EXPECT_EQ(seen.back().bytesToWrite, 20192u + 8192u);
    EXPECT_EQ(seen.back().bytesWritten, seen.back().bytesToWrite);
    // The game folder is as it was, and the chunks fetched went with the staging.
    EXPECT_EQ(readFile(game + "/Engine.dll"), v10["Engine.dll"]);
    EXPECT_EQ(readFile(game + "/save.dat"), "the player's");
    EXPECT_FALSE(testing::exists(game + "/.tovellark-chunks-1.1.0"));

    // Staged again, nothing is fetched or written: the staged files are there whole.
    CountingSource again(dir / "out11/chunks");
    Result<StagedFolderRelease> second = stage(index11, again);
    ASSERT_TRUE(second) << second.error().text();
    EXPECT_EQ(again.served.load(), 0);
    EXPECT_EQ(second->bytesWritten, 0u);
}

TEST_F(FolderStaging, TheRecordSparesUnchangedFilesAndAChangedIdentityIsHashed) {
    CountingSource source(dir / "out11/chunks");
    ASSERT_TRUE(stage(index11, source));
    // A file changed in place under the same identity is believed (the record is the shortcut)...
    const std::string pak = game + "/Data/main.pak";
    const auto time = std::filesystem::last_write_time(pak);
    std::string changed = v10["Data/main.pak"];
    changed[100] ^= 1;
    writeFile(pak, changed);
    std::filesystem::last_write_time(pak, time);
    std::filesystem::remove_all(game + "/.tovellark-staged-1.1.0");
    CountingSource believed(dir / "out11/chunks");
    Result<StagedFolderRelease> first = stage(index11, believed);
    ASSERT_TRUE(first) << first.error().text();
    EXPECT_EQ(filesUnder(first->stagedFolder), (std::vector<std::string>{"Data/new.bin", "Engine.dll", "tovellark-index.json"}));
    // ...but its new.bin chunk read from the pak was checked, and fetched when it no longer matched.
    EXPECT_EQ(readFile(first->stagedFolder + "/Data/new.bin"), v11["Data/new.bin"]);

    // A new write time: hashed, found changed, and staged from the store.
    std::filesystem::last_write_time(pak, time + std::chrono::seconds(5));
    CountingSource hashed(dir / "out11/chunks");
    Result<StagedFolderRelease> second = stage(index11, hashed);
    ASSERT_TRUE(second) << second.error().text();
    EXPECT_EQ(readFile(second->stagedFolder + "/Data/main.pak"), v11["Data/main.pak"]);
}

TEST_F(FolderStaging, ALostConnectionLeavesTheChunksFetchedAndTheNextRunGoesOn) {
    options.connections = 1;
    CountingSource failing(dir / "out11/chunks", 2);
    Result<StagedFolderRelease> stopped = stage(index11, failing);
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error().kind(), ErrorKind::network);
    EXPECT_EQ(filesUnder(game + "/.tovellark-chunks-1.1.0").size(), 2u);

    CountingSource rest(dir / "out11/chunks");
    Result<StagedFolderRelease> staged = stage(index11, rest);
    ASSERT_TRUE(staged) << staged.error().text();
    EXPECT_EQ(rest.served.load(), 2);  // four chunks in all, two kept from the first run
    EXPECT_EQ(readFile(staged->stagedFolder + "/Engine.dll"), v11["Engine.dll"]);
}

TEST_F(FolderStaging, VerifyFindsADamagedAndAMissingFileAndTheRepairStagesOnlyThem) {
    Result<std::vector<DamagedFile>> whole = verifyGameFolder(game);
    ASSERT_TRUE(whole) << whole.error().text();
    EXPECT_TRUE(whole->empty());

    std::string dll = v10["Engine.dll"];
    dll[5000] ^= 0x40;
    writeFile(game + "/Engine.dll", dll);
    std::filesystem::remove(game + "/Data/lang/en.txt");
    Result<std::vector<DamagedFile>> found = verifyGameFolder(game);
    ASSERT_TRUE(found) << found.error().text();
    ASSERT_EQ(found->size(), 2u);
    EXPECT_EQ((*found)[0].path, "Data/lang/en.txt");
    EXPECT_TRUE((*found)[0].missing);
    EXPECT_EQ((*found)[1].path, "Engine.dll");
    EXPECT_FALSE((*found)[1].missing);

    CountingSource source(dir / "out10/chunks");
    Result<StagedFolderRelease> staged = stage(index10, source, {"Data/lang/en.txt", "Engine.dll"});
    ASSERT_TRUE(staged) << staged.error().text();
    EXPECT_EQ(staged->version, "1.0.0");
    EXPECT_EQ(filesUnder(staged->stagedFolder), (std::vector<std::string>{"Data/lang/en.txt", "Engine.dll", "tovellark-index.json"}));
    EXPECT_EQ(readFile(staged->stagedFolder + "/Engine.dll"), v10["Engine.dll"]);
    EXPECT_EQ(source.bytes.load(), 20000u + 5u);  // the damaged file's bytes are not trusted as seeds

    std::filesystem::remove(game + "/tovellark-index.json");
    Result<std::vector<DamagedFile>> unknown = verifyGameFolder(game);
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().kind(), ErrorKind::invalidInput);
}

TEST_F(FolderStaging, RefusesBadInputAndLeavesTheGameFolderAsItWas) {
    // A chunk of the store replaced by another chunk's bytes: a valid frame, not its name's.
    const std::string store = dir / "out11/chunks";
    const std::string copy = dir / "bad/chunks";
    std::filesystem::create_directories(dir / "bad");
    std::filesystem::copy(store, copy, std::filesystem::copy_options::recursive);
    // new.bin's first chunk, which no old file holds, served as the pak's first chunk.
    const auto storedPath = [&](const std::string& bytes) {
        const std::string name = sha256Text(bytes);
        return copy + "/" + name.substr(0, 4) + "/" + name + ".zst";
    };
    std::filesystem::copy_file(storedPath(v10["Data/main.pak"].substr(0, 4096)), storedPath(bytesOf(4096, 4)),
                               std::filesystem::copy_options::overwrite_existing);
    const auto replaceFirst = [](std::string text, const std::string& from, const std::string& to) {
        return text.replace(text.find(from), from.size(), to);
    };
    const struct {
        const char* name;
        std::string index;
        std::string store;
        ErrorKind kind;
    } cases[] = {
        {"every chunk", index11, copy, ErrorKind::corrupt},
        {"sizes", replaceFirst(index11, "\"size\": 5,", "\"size\": 6,"), store, ErrorKind::corrupt},
        {"dot dot", replaceFirst(index11, "\"Data/lang/en.txt\"", "\"Data/../../en.txt\""), store, ErrorKind::invalidInput},
        {"absolute", replaceFirst(index11, "\"Data/lang/en.txt\"", "\"/etc/en.txt\""), store, ErrorKind::invalidInput},
        {"device", replaceFirst(index11, "\"Data/lang/en.txt\"", "\"Data/lang/nul.txt\""), store, ErrorKind::invalidInput},
        {"stream", replaceFirst(index11, "\"Data/lang/en.txt\"", "\"Data/lang:en.txt\""), store, ErrorKind::invalidInput},
        {"case", replaceFirst(index11, "\"Data/lang/en.txt\"", "\"Data/MAIN.pak\""), store, ErrorKind::invalidInput},
        {"reserved", replaceFirst(index11, "\"Data/lang/en.txt\"", "\".tovellark-lock\""), store, ErrorKind::invalidInput},
    };
    for (const auto& c : cases) {
        // Each from the same start: corrupt chunks are not fetched into the cache, nor left staged.
        std::filesystem::remove_all(game + "/.tovellark-staged-1.1.0");
        std::filesystem::remove_all(game + "/.tovellark-chunks-1.1.0");
        CountingSource source(c.store);
        Result<StagedFolderRelease> staged = stage(c.index, source);
        ASSERT_FALSE(staged) << c.name;
        EXPECT_EQ(staged.error().kind(), c.kind) << c.name << ": " << staged.error().text();
        for (const auto& [path, bytes] : v10) EXPECT_EQ(readFile(game + "/" + path), bytes) << c.name;
        EXPECT_EQ(readFile(game + "/save.dat"), "the player's") << c.name;
    }

    ReleaseFolder bound{.indexUrl = "", .indexSize = index11.size(), .indexSha256 = sha256Text(index11), .chunksUrl = ""};
    EXPECT_FALSE(checkIndexBinding(index11, bound));
    Error notBound = checkIndexBinding(index10, bound);
    ASSERT_TRUE(notBound);
    EXPECT_EQ(notBound.kind(), ErrorKind::untrusted);
}

// A small tmpfs as the game's volume (root only; skipped elsewhere), unmounted at the end.
class TmpfsGame {
public:
    TmpfsGame(const std::string& at, const char* size) : at_(at) {
        std::filesystem::create_directories(at);
        mounted_ = mount("tmpfs", at.c_str(), "tmpfs", 0, (std::string("size=") + size).c_str()) == 0;
    }
    ~TmpfsGame() {
        if (mounted_) umount2(at_.c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }

private:
    std::string at_;
    bool mounted_ = false;
};

// Fills the volume on its first fetch, as another program writing to the disk would.
class FillingSource final : public ChunkSource {
public:
    FillingSource(const std::string& store, std::string filler) : inner_(store), filler_(std::move(filler)) {}
    Error fetch(const FolderChunk& chunk, std::size_t limit, std::string& out) override {
        if (!filled_.exchange(true)) testing::runCommand("dd if=/dev/zero of=" + shellQuoted(filler_) + " bs=64k 2>/dev/null");
        return inner_.fetch(chunk, limit, out);
    }

private:
    FolderChunkSource inner_;
    std::string filler_;
    std::atomic<bool> filled_{false};
};

TEST_F(FolderStaging, AFullDiskIsRefusedBeforeTheFirstByteAndWhenItFillsHalfWay) {
    TmpfsGame volume(dir / "volume", "2m");
    if (!volume.mounted()) GTEST_SKIP() << "mounting a tmpfs needs root";
    game = dir / "volume/game";
    options.gameFolder = game;
    writeTree(game, v10);
    writeFile(game + "/tovellark-index.json", index10);
    // What 1.1 needs does not fit beside 1.9 MiB of other files.
    writeFile(dir / "volume/other", std::string(2 * 1024 * 1024 - 80 * 1024, 'x'));
    CountingSource source(dir / "out11/chunks");
    Result<StagedFolderRelease> refused = stage(index11, source);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), ErrorKind::diskFull);
    EXPECT_EQ(source.served.load(), 0) << refused.error().text();
    EXPECT_NE(refused.error().text().find("bytes"), std::string::npos) << refused.error().text();

    std::filesystem::remove(dir / "volume/other");
    FillingSource filling(dir / "out11/chunks", dir / "volume/filler");
    Result<StagedFolderRelease> halfWay = stage(index11, filling);
    ASSERT_FALSE(halfWay);
    EXPECT_EQ(halfWay.error().kind(), ErrorKind::diskFull) << halfWay.error().text();
    for (const auto& [path, bytes] : v10) EXPECT_EQ(readFile(game + "/" + path), bytes);
}

}  // namespace
}  // namespace tov::gamekit
