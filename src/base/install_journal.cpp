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

constexpr ProgressName kProgressNames[] = {
    {InstallProgress::unpacking, "unpacking"},
    {InstallProgress::swappingGame, "swapping-game"},
    {InstallProgress::swappingLauncher, "swapping-launcher"},
    {InstallProgress::confirming, "confirming"},
    {InstallProgress::confirmed, "confirmed"},
};

constexpr std::string_view kProgressKey = "progress";

struct TextKey {
    std::string_view name;
    std::string InstallJournal::*field;
    bool written = true;  // false: read from journals of earlier launchers only
};

// In ascending byte order, with "progress" between "old_launcher_sha256" and "status".
constexpr TextKey kTextKeys[] = {
    {"ack", &InstallJournal::ack},
    {"created", &InstallJournal::created},
    {"job_folder", &InstallJournal::jobFolder},
    {"new_game_id", &InstallJournal::newGameId, false},
    {"new_game_sha256", &InstallJournal::newGameSha256},
    {"new_launcher_id", &InstallJournal::newLauncherId, false},
    {"new_launcher_sha256", &InstallJournal::newLauncherSha256},
    {"old_game_id", &InstallJournal::oldGameId, false},
    {"old_game_sha256", &InstallJournal::oldGameSha256},
    {"old_launcher_id", &InstallJournal::oldLauncherId, false},
    {"old_launcher_sha256", &InstallJournal::oldLauncherSha256},
    {"status", &InstallJournal::status},
    {"target", &InstallJournal::target},
    {"version", &InstallJournal::version},
};

Error refused(std::string_view why) { return Error("install journal: " + std::string(why)); }

void appendMember(std::string& out, std::string_view key, std::string_view value) {
    out += out.size() == 1 ? "" : ",";
    json::appendQuoted(out, key);
    out += ':';
    json::appendQuoted(out, value);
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
    for (const TextKey& key : kTextKeys) {
        if (key.name == "status") appendMember(out, kProgressKey, progressName(journal.progress));
        if (key.written) appendMember(out, key.name, journal.*(key.field));
    }
    out += '}';
    return out;
}

Result<InstallJournal> decodeJournal(std::string_view bytes) {
    json::Reader reader(bytes);
    InstallJournal journal;
    bool progressSeen = false;
    bool targetSeen = false;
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
    if (!journal.jobFolder.empty() && !winpath::isAbsolute(journal.jobFolder)) return refused("invalid job folder");
    if (journal.version.empty()) return refused("no version");
    for (const std::string* hash : {&journal.newGameSha256, &journal.oldGameSha256, &journal.newLauncherSha256,
                                    &journal.oldLauncherSha256}) {
        if (!hash->empty() && !validHash(*hash)) return refused("invalid SHA-256");
    }
    return {};
}

}  // namespace tov
