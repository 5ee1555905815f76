/*
 * Supports the ZIP reader tests. A TempFolder makes a fresh temporary directory and deletes it
 * with all its contents when destroyed. runFixture writes and runs a Python script in that folder.
 * readManifest then pairs each manifest.txt record with its content file. PosixFileSource reads a
 * real file with pread. StrictSource wraps another source to flag out-of-range reads and cut every
 * read short. readWhole drains an entry reader with changing buffer sizes.
 */
#include "zip_test_support.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

namespace tov::ziptest {
namespace {

// StrictSource cuts every read to at most this many bytes, so larger requests come back short.
constexpr std::size_t kStrictSourceMaxRead = 4093;

// Each single quote becomes '\'' (close, escaped quote, reopen), so a'b turns into 'a'\''b'.
std::string shellQuote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::uint64_t parseNumber(const std::string& text) { return std::stoull(text); }

// Takes two hex digits per byte, so "4142" gives "AB"; an odd trailing digit is ignored.
std::string fromHex(const std::string& hex) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    }
    return bytes;
}

}  // namespace

TempFolder::TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tov-zip-XXXXXX").string();
    // mkdtemp rewrites the six X's in place, so pattern then names the directory it created.
    if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    path_ = pattern;
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    // The error_code overload keeps the destructor from throwing if removal fails.
    std::filesystem::remove_all(path_, ignored);
}

bool runFixture(const TempFolder& folder, const std::string& snippet) {
    const std::filesystem::path script = folder.path() / "fixture.py";
    // TOV_SOURCE_DIR is a string literal joined at compile time; putting it first in sys.path lets
    // the snippet import zip_fixtures.
    std::ofstream(script) << "import sys\nsys.path.insert(0, " << "'" TOV_SOURCE_DIR "/tests/base')\n"
                          << "from zip_fixtures import *\n"
                          << snippet << "\n";
    const std::string command = "cd " + shellQuote(folder.path().string()) +
                                " && /usr/bin/python3 fixture.py > fixture.log 2>&1";
    // A nonzero status covers both a Python error and a failed cd; the output is in fixture.log
    // either way.
    const int status = std::system(command.c_str());
    if (status != 0) {
        ADD_FAILURE() << "fixture failed:\n" << snippet << "\n" << readFile(folder.path() / "fixture.log");
        return false;
    }
    return true;
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

std::vector<ListedEntry> readManifest(const TempFolder& folder) {
    std::vector<ListedEntry> listed;
    std::istringstream lines(readFile(folder.path() / "manifest.txt"));
    std::string name, method, flags, crc, compressed, uncompressed, offset;
    // Each record needs all seven fields; parsing stops at the first incomplete one.
    while (lines >> name >> method >> flags >> crc >> compressed >> uncompressed >> offset) {
        ListedEntry item;
        item.entry.name = fromHex(name);
        item.entry.method = static_cast<std::uint16_t>(parseNumber(method));
        item.entry.flags = static_cast<std::uint16_t>(parseNumber(flags));
        item.entry.crc32 = static_cast<std::uint32_t>(parseNumber(crc));
        item.entry.compressedSize = parseNumber(compressed);
        item.entry.uncompressedSize = parseNumber(uncompressed);
        item.entry.localHeaderOffset = parseNumber(offset);
        // Record n, counting from 0, takes its bytes from content-n.
        item.content = readFile(folder.path() / ("content-" + std::to_string(listed.size())));
        listed.push_back(std::move(item));
    }
    return listed;
}

PosixFileSource::PosixFileSource(const std::filesystem::path& path)
    : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    // pread ignores the file offset, so leaving it at the end is harmless; size_ stays 0 if open
    // failed.
    if (fd_ >= 0) size_ = static_cast<std::uint64_t>(::lseek(fd_, 0, SEEK_END));
}

PosixFileSource::~PosixFileSource() {
    if (fd_ >= 0) ::close(fd_);
}

Result<std::size_t> PosixFileSource::readAt(std::uint64_t offset, char* buffer, std::size_t length) {
    const ssize_t got = ::pread(fd_, buffer, length, static_cast<off_t>(offset));
    if (got < 0) return Error("pread failed");
    return static_cast<std::size_t>(got);
}

Result<std::size_t> StrictSource::readAt(std::uint64_t offset, char* buffer, std::size_t length) {
    // Checks offset first, so size - offset cannot wrap. The read is still forwarded after a
    // failure is recorded.
    if (offset > inner_.size() || length > inner_.size() - offset) {
        ADD_FAILURE() << "read of " << length << " bytes at " << offset << " outside a source of "
                      << inner_.size() << " bytes";
    }
    return inner_.readAt(offset, buffer, std::min(length, kStrictSourceMaxRead));
}

Result<std::string> readWhole(ZipEntryReader& reader) {
    static constexpr std::size_t kCapacities[] = {1, 3, 61, 4096, 65537, 1 << 20};
    std::vector<char> buffer(1 << 20);
    std::string bytes;
    for (std::size_t turn = 0;; ++turn) {
        // Turn 6 wraps back to a capacity of 1, so every size recurs on long entries.
        const std::size_t capacity = kCapacities[turn % std::size(kCapacities)];
        Result<std::size_t> got = reader.read(buffer.data(), capacity);
        if (!got) return got.error();
        // A zero-byte read is the reader's end of entry.
        if (*got == 0) return bytes;
        EXPECT_LE(*got, capacity);
        bytes.append(buffer.data(), *got);
    }
}

}  // namespace tov::ziptest
