/*
 * Encodes, decodes and checks the install journal, which is a flat JSON object. encodeJournal
 * walks kTextKeys in table order and inserts the "files" array and the "progress" member at fixed
 * places; it writes the folder-only keys only when kind is set. decodeJournal accepts keys in any
 * order, skips unknown ones, and requires progress and a non-empty target. validateJournal then
 * checks the shape of the decoded values, including that every folder move stays inside the game
 * folder.
 */
#include "base/install_journal.h"

#include "base/json_reader.h"
#include "base/json_writer.h"
#include "base/job.h"
#include "base/release_names.h"
#include "base/winpath.h"

namespace tov {
namespace {

struct ProgressName {
    InstallProgress progress;
    std::string_view name;
};

// progressName and progressNamed search this table linearly. A progress missing here encodes as an
// empty string, and decoding then refuses that string.
constexpr ProgressName kProgressNames[] = {
    {InstallProgress::unpacking, "unpacking"},
    {InstallProgress::swappingGame, "swapping-game"},
    {InstallProgress::swappingLauncher, "swapping-launcher"},
    {InstallProgress::confirming, "confirming"},
    {InstallProgress::confirmed, "confirmed"},
};

constexpr std::string_view kProgressKey = "progress";
constexpr std::string_view kFilesKey = "files";
constexpr char kMoveSeparator = ':';

// forFolder keys are written only when the journal's kind is non-empty; never keys are still
// decoded into their fields.
enum class Written { always, never, forFolder };  // never: read from journals of earlier launchers only

struct TextKey {
    std::string_view name;
    // A pointer to member, so that one table drives both the encoding and the decoding of every
    // text field.
    std::string InstallJournal::*field;
    Written written = Written::always;
};

// In ascending byte order, with "files" between "created" and "job_folder" and "progress" between
// "old_launcher_sha256" and "staged".
constexpr TextKey kTextKeys[] = {
    {"ack", &InstallJournal::ack},
    {"created", &InstallJournal::created},
    {"job_folder", &InstallJournal::jobFolder},
    {"kind", &InstallJournal::kind, Written::forFolder},
    {"new_game_id", &InstallJournal::newGameId, Written::never},
    {"new_game_sha256", &InstallJournal::newGameSha256},
    {"new_launcher_id", &InstallJournal::newLauncherId, Written::never},
    {"new_launcher_sha256", &InstallJournal::newLauncherSha256},
    {"old_game_id", &InstallJournal::oldGameId, Written::never},
    {"old_game_sha256", &InstallJournal::oldGameSha256},
    {"old_launcher_id", &InstallJournal::oldLauncherId, Written::never},
    {"old_launcher_sha256", &InstallJournal::oldLauncherSha256},
    {"staged", &InstallJournal::staged, Written::forFolder},
    {"status", &InstallJournal::status},
    {"target", &InstallJournal::target},
    {"version", &InstallJournal::version},
};

Error refused(std::string_view why) { return Error("install journal: " + std::string(why)); }

void appendMember(std::string& out, std::string_view key, std::string_view value) {
    // Before the first member, out holds only "{", so no comma goes in front of that member.
    out += out.size() == 1 ? "" : ",";
    json::appendQuoted(out, key);
    out += ':';
    json::appendQuoted(out, value);
}

// The comma is always written, which works because this is only called after "ack" and "created"
// have been written.
void appendMoves(std::string& out, const std::vector<FolderMove>& moves) {
    out += ',';
    json::appendQuoted(out, kFilesKey);
    out += ":[";
    for (std::size_t i = 0; i < moves.size(); ++i) {
        if (i > 0) out += ',';
        // Each move is a single string made of its kind character, a colon and the path, for
        // example "r:data/a.pak".
        json::appendQuoted(out, std::string(1, static_cast<char>(moves[i].kind)) + kMoveSeparator + moves[i].path);
    }
    out += ']';
}

Error decodeMoves(json::Reader& reader, std::vector<FolderMove>& moves) {
    if (Error e = reader.beginArray()) return e;
    for (;;) {
        Result<bool> more = reader.nextElement();
        if (!more) return more.error();
        if (!*more) return {};
        Result<std::string> text = reader.readString();
        if (!text) return text.error();
        // At least three bytes are required, so the path after "r:" is never empty; for example,
        // "x:a" and "r" are both refused.
        const char kind = text->empty() ? '\0' : (*text)[0];
        if (text->size() < 3 || (*text)[1] != kMoveSeparator ||
            (kind != 'r' && kind != 'a' && kind != 'd')) {
            return Error("invalid file move \"" + *text + "\"");
        }
        moves.push_back({static_cast<FolderMoveKind>(kind), text->substr(2)});
    }
}

// A path relative to the game folder that stays inside it, whatever the system makes of it.
bool staysInside(std::string_view path) {
    // Backslashes and colons are refused outright, so "/" is the only separator and no drive
    // prefix can appear.
    if (path.empty() || path.find_first_of("\\:") != std::string_view::npos) return false;
    std::size_t begin = 0;
    for (;;) {
        const std::size_t end = path.find('/', begin);
        const std::string_view element = path.substr(begin, end == std::string_view::npos ? path.npos : end - begin);
        // Empty elements (from a leading, trailing or doubled "/"), "." and "..", and names ending
        // in a dot or a blank are refused; for example, "data/./a" and "data/a." both fail.
        if (element.empty() || element == "." || element == ".." || element.back() == '.' || element.back() == ' ') {
            return false;
        }
        if (end == std::string_view::npos) return true;
        begin = end + 1;
    }
}

Error validateFolder(const InstallJournal& journal) {
    if (journal.kind != kFolderJobKind || !validStagedFolder(journal.staged, journal.target)) {
        return refused("invalid staged folder");
    }
    for (const FolderMove& move : journal.moves) {
        if (!staysInside(move.path)) return refused("invalid file path");
    }
    return {};
}

}  // namespace

std::string_view progressName(InstallProgress progress) {
    for (const ProgressName& entry : kProgressNames) {
        if (entry.progress == progress) return entry.name;
    }
    return {};
}

std::optional<InstallProgress> progressNamed(std::string_view name) {
    for (const ProgressName& entry : kProgressNames) {
        if (entry.name == name) return entry.progress;
    }
    return std::nullopt;
}

std::string encodeJournal(const InstallJournal& journal) {
    std::string out = "{";
    const bool folder = !journal.kind.empty();
    for (const TextKey& key : kTextKeys) {
        // Moves are an array rather than text, so they are inserted during the walk instead of
        // being stored in the table.
        if (key.name == "job_folder" && folder) appendMoves(out, journal.moves);
        // In a folder journal, progress goes before "staged". Otherwise staged is not written, so
        // progress goes before "status", the next key after "old_launcher_sha256".
        if (key.name == (folder ? "staged" : "status")) appendMember(out, kProgressKey, progressName(journal.progress));
        if (key.written == Written::always || (key.written == Written::forFolder && folder)) {
            appendMember(out, key.name, journal.*(key.field));
        }
    }
    out += '}';
    return out;
}

Result<InstallJournal> decodeJournal(std::string_view bytes) {
    json::Reader reader(bytes);
    InstallJournal journal;
    bool progressSeen = false;
    bool targetSeen = false;
    // Every reader error is rebuilt by refused, so its text gains the "install journal: " prefix
    // and its kind and system code are dropped.
    if (Error e = reader.beginObject()) return refused(e.text());
    std::string name;
    for (;;) {
        Result<bool> more = reader.nextMember(name);
        if (!more) return refused(more.error().text());
        if (!*more) break;
        const TextKey* key = nullptr;
        for (const TextKey& candidate : kTextKeys) {
            if (candidate.name == name) key = &candidate;
        }
        if (name == kFilesKey) {
            // A repeated "files" member replaces the earlier list instead of adding to it; a
            // repeated text key likewise keeps its last value.
            journal.moves.clear();
            if (Error e = decodeMoves(reader, journal.moves)) return refused(e.text());
            continue;
        }
        // Unknown keys are skipped whatever the type of their value, so a journal with extra
        // members still decodes.
        if (key == nullptr && name != kProgressKey) {
            if (Error e = reader.skipValue()) return refused(e.text());
            continue;
        }
        Result<std::string> value = reader.readString();
        if (!value) return refused(value.error().text());
        if (key != nullptr) {
            journal.*(key->field) = std::move(*value);
            targetSeen = targetSeen || key->field == &InstallJournal::target;
            continue;
        }
        std::optional<InstallProgress> progress = progressNamed(*value);
        if (!progress) return refused("unknown progress \"" + *value + "\"");
        journal.progress = *progress;
        progressSeen = true;
    }
    if (Error e = reader.finish()) return refused(e.text());
    if (!progressSeen) return refused("no progress");
    if (!targetSeen || journal.target.empty()) return refused("no target");
    return journal;
}

Error validateJournal(const InstallJournal& journal) {
    const bool validTarget =
        winpath::isAbsolute(journal.target) && winpath::lastElement(journal.target) == kGameExecutableName;
    if (!validTarget) return refused("invalid target");
    if (!validUpdateFiles(journal.ack, journal.status, winpath::folderPart(journal.ack))) {
        return refused("invalid receipt or status file");
    }
    // An empty job folder is allowed; only a non-empty one must be absolute.
    if (!journal.jobFolder.empty() && !winpath::isAbsolute(journal.jobFolder)) return refused("invalid job folder");
    if (journal.version.empty()) return refused("no version");
    for (const std::string* hash : {&journal.newGameSha256, &journal.oldGameSha256, &journal.newLauncherSha256,
                                    &journal.oldLauncherSha256}) {
        // Each hash is optional: an empty one passes, and any other must satisfy validHash.
        if (!hash->empty() && !validHash(*hash)) return refused("invalid SHA-256");
    }
    // Any one folder field being present sends the journal to the folder checks, so a journal with
    // staged or moves but no kind is refused there.
    if (!journal.kind.empty() || !journal.staged.empty() || !journal.moves.empty()) return validateFolder(journal);
    return {};
}

}  // namespace tov
