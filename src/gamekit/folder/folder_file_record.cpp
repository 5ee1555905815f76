/*
 * Keeps, for each index path, a file's size and write time with the SHA-256 it had, loaded from
 * and saved to a JSON record. identityOf gives the size and time. digestOf returns the recorded
 * digest when they match, and otherwise hashes the file and records the result. remember records a
 * digest the caller already knows, and save writes the map back. The record is only a shortcut, so
 * load yields an empty one on any read or parse failure.
 */
#include "gamekit/folder/folder_file_record.h"

#include <system_error>

#include "base/json_reader.h"
#include "base/json_writer.h"
#include "gamekit/file_digest.h"
#include "gamekit/folder/folder_paths.h"
#include "gamekit/platform/kit_file.h"
#include "gamekit/trust/json_members.h"

namespace tov::gamekit {
namespace {

// A record for a million files; a longer one is not ours and is dropped.
constexpr std::size_t kMaxRecordBytes = std::size_t(256) << 20;

// Parses a JSON number literal as a signed 64-bit whole number, digit by digit, so a fraction or
// exponent fails. The bound is checked before each digit and keeps value * 10 + 9 within
// INT64_MAX.
Result<std::int64_t> readSigned(json::Reader& reader, std::string_view name) {
    Result<std::string_view> literal = reader.readNumber();
    if (!literal) return literal.error();
    const bool negative = !literal->empty() && literal->front() == '-';
    std::int64_t value = 0;
    for (const char c : literal->substr(negative ? 1 : 0)) {
        if (c < '0' || c > '9' || value > (INT64_MAX - 9) / 10) return Error(std::string(name) + " is not a whole number");
        value = value * 10 + (c - '0');
    }
    return negative ? -value : value;
}

}  // namespace

Result<FileIdentity> identityOf(const std::string& path) {
    std::error_code error;
    const std::filesystem::path local = fsPath(path);
    const std::filesystem::file_status status = std::filesystem::status(local, error);
    // A path that exists but is not a regular file, such as a folder, counts as missing just like
    // an absent path. Other status errors are file-system errors.
    if (error || !std::filesystem::is_regular_file(status)) {
        if (!error || error == std::errc::no_such_file_or_directory) return Error("no file " + path, kErrorFileNotFound);
        return Error("status " + path + ": " + error.message()).withKind(ErrorKind::fileSystem);
    }
    FileIdentity identity;
    identity.size = std::filesystem::file_size(local, error);
    if (error) return Error("size of " + path + ": " + error.message()).withKind(ErrorKind::fileSystem);
    // The write time is kept as raw ticks of the file clock and is only ever compared for
    // equality.
    identity.writeTime = std::filesystem::last_write_time(local, error).time_since_epoch().count();
    if (error) return Error("write time of " + path + ": " + error.message()).withKind(ErrorKind::fileSystem);
    return identity;
}

FolderFileRecord FolderFileRecord::load(const std::string& path) {
    FolderFileRecord record;
    Result<std::string> text = readWholeFile(path, kMaxRecordBytes);
    if (!text) return record;
    json::Reader reader(*text);
    std::map<std::string, Entry> entries;
    // Only the "files" array is read. Entries are gathered in a local map and kept only when the
    // whole object parses, so a damaged record yields an empty one rather than a partial one.
    Error e = json_members::readWholeObject(reader, [&](const std::string& name) -> Result<bool> {
        if (name != "files") return false;
        if (Error failed = reader.beginArray()) return failed;
        for (;;) {
            Result<bool> more = reader.nextElement();
            if (!more) return more.error();
            if (!*more) return true;
            std::string relative;
            Entry entry;
            // Each element reads path, sha256, size and time. A member absent from an element
            // leaves that field at its default.
            if (Error bad = json_members::readObject(reader, [&](const std::string& member) -> Result<bool> {
                    if (member == "path" || member == "sha256") {
                        Result<std::string> value = json_members::readText(reader, member);
                        if (!value) return value.error();
                        (member == "path" ? relative : entry.sha256) = *value;
                    } else if (member == "size") {
                        Result<std::uint64_t> value = json_members::readUnsigned(reader, member);
                        if (!value) return value.error();
                        entry.identity.size = *value;
                    } else if (member == "time") {
                        Result<std::int64_t> value = readSigned(reader, member);
                        if (!value) return value.error();
                        entry.identity.writeTime = *value;
                    } else {
                        return false;
                    }
                    return true;
                })) {
                return bad;
            }
            // A path given twice keeps its last entry.
            entries[relative] = entry;
        }
    });
    if (!e) record.entries_ = std::move(entries);
    return record;
}

Result<std::string> FolderFileRecord::digestOf(const std::string& relative, const std::string& absolutePath) {
    Result<FileIdentity> identity = identityOf(absolutePath);
    if (!identity) return identity.error();
    // A hit needs both size and write time equal to the recorded ones. A file whose time changed
    // is hashed again even if its bytes did not change.
    if (auto found = entries_.find(relative); found != entries_.end() && found->second.identity == *identity) {
        return found->second.sha256;
    }
    Result<FileDigest> digest = fileDigest(absolutePath);
    if (!digest) return digest.error();
    // A file written while it was read has a new identity: the next update hashes it again.
    entries_[relative] = Entry{*identity, digest->sha256};
    return digest->sha256;
}

Error FolderFileRecord::remember(const std::string& relative, const std::string& absolutePath, const std::string& sha256) {
    // The identity is taken from disk now, so this must follow the file's last write. A later
    // write changes the identity, and the next digestOf hashes the file again.
    Result<FileIdentity> identity = identityOf(absolutePath);
    if (!identity) return identity.error();
    entries_[relative] = Entry{*identity, sha256};
    return {};
}

Error FolderFileRecord::save(const std::string& path) const {
    // Entries come out in the map's path order. The path goes through appendQuoted, the digest is
    // written between plain quotes, and writeFileReplacing puts the whole text in place.
    std::string text = "{\"files\":[";
    bool first = true;
    for (const auto& [relative, entry] : entries_) {
        text += first ? "{\"path\":" : ",{\"path\":";
        first = false;
        json::appendQuoted(text, relative);
        text += ",\"size\":" + std::to_string(entry.identity.size) + ",\"time\":" + std::to_string(entry.identity.writeTime) +
                ",\"sha256\":\"" + entry.sha256 + "\"}";
    }
    text += "]}";
    return writeFileReplacing(path, text);
}

}  // namespace tov::gamekit
