/*
 * Writes delta files that rebuild a new release's two executables from a previous release's
 * archive. writeReleaseDeltas checks every source and reads the new executables once. Then
 * writeDelta reads each previous archive and, for each changed executable, lets choosePatch pick
 * between a plain and a rewritten Zstandard patch. It writes a header followed by the patches to a
 * part file that is renamed into place. A delta not smaller than the archive is returned
 * unwritten, and deltaListMember lists only written deltas in the manifest while the line
 * functions describe either case.
 */
#include "release_packer/release_delta.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>
#include <cstring>
#include <memory>

#include "base/json_writer.h"
#include "base/release_names.h"
#include "base/utf8.h"
#include "base/winpath.h"
#include "base/zip_reader.h"
#include "gamekit/delta/delta_container.h"
#include "gamekit/file_digest.h"
#include "gamekit/platform/kit_file.h"
#include "gamekit/transfer/release_url.h"
#include "gamekit/trust/release_version.h"
#include "gamekit/trust/sha256.h"
#include "release_packer/kit_file_source.h"
#include "release_packer/peak_memory.h"
#include "release_packer/rewritten_patch.h"
#include "release_packer/zstd_patch.h"

namespace tov::packer {
namespace {

using gamekit::DeltaEntry;
using gamekit::DeltaKind;
using gamekit::KitFile;

// Index 0 is the game and 1 the launcher; every two-element array below follows this order.
constexpr std::array<std::string_view, 2> kExecutables = {kGameExecutableName, kLauncherExecutableName};
constexpr std::size_t kReadPiece = 1 << 20;

gamekit::Sha256Digest digestOf(std::string_view bytes) {
    gamekit::Sha256 hash;
    hash.update(bytes);
    return hash.finish();
}

// Refuses a file above kMaxExecutableSize before allocating, then reads it in pieces of
// kReadPiece. A read that returns zero before the size is reached is an error rather than an
// endless loop.
Result<std::string> readFile(const std::string& path) {
    Result<KitFile> file = KitFile::open(path, KitFile::Mode::Read);
    if (!file) return file.error();
    Result<std::uint64_t> size = file->size();
    if (!size) return size.error();
    if (*size > kMaxExecutableSize) return Error(path + " is larger than the launcher installs");
    std::string bytes(std::size_t(*size), '\0');
    std::size_t at = 0;
    while (at < bytes.size()) {
        Result<std::size_t> got = file->read(bytes.data() + at, std::min(kReadPiece, bytes.size() - at));
        if (!got) return got.error();
        if (*got == 0) return Error("read " + path + ": the file became shorter while it was read");
        at += *got;
    }
    return bytes;
}

// The two executables of a release archive that this packer wrote, whole.
Result<std::array<std::string, 2>> readReleaseArchive(const std::string& path) {
    Result<KitFile> file = KitFile::open(path, KitFile::Mode::Read);
    if (!file) return file.error();
    Result<KitFileSource> source = KitFileSource::over(*file);
    if (!source) return source.error();
    Result<ZipArchive> archive = ZipArchive::open(*source);
    if (!archive) return Error::wrapping(path + ": " + archive.error().text(), archive.error());
    std::array<std::string, 2> executables;
    std::array<bool, 2> found{};
    // Every entry is scanned, so a second entry with either name is caught even after both have
    // been found.
    for (std::size_t i = 0; i < archive->entries().size(); ++i) {
        const ZipEntry& entry = archive->entries()[i];
        for (std::size_t which = 0; which < kExecutables.size(); ++which) {
            if (entry.name != kExecutables[which]) continue;
            if (found[which]) return Error(path + ": holds " + entry.name + " twice");
            if (entry.uncompressedSize > kMaxExecutableSize) return Error(path + ": " + entry.name + " is too large");
            Result<ZipEntryReader> reader = archive->openEntry(i);
            if (!reader) return Error::wrapping(path + ": " + entry.name + ": " + reader.error().text(), reader.error());
            std::string& bytes = executables[which];
            bytes.resize(std::size_t(entry.uncompressedSize));
            std::size_t at = 0;
            for (;;) {
                char* into = bytes.data() + at;
                std::array<char, 1> spare;  // a read past the declared size must still be seen
                const std::size_t room = bytes.size() - at;
                Result<std::size_t> got = room > 0 ? reader->read(into, std::min(room, kReadPiece)) : reader->read(spare.data(), 1);
                if (!got) return Error::wrapping(path + ": " + entry.name + ": " + got.error().text(), got.error());
                if (*got == 0) break;
                at += *got;
            }
            // An entry that ends before its declared uncompressed size is refused.
            if (at != bytes.size()) return Error(path + ": " + entry.name + " is shorter than its entry says");
            found[which] = true;
        }
    }
    for (std::size_t which = 0; which < kExecutables.size(); ++which) {
        if (!found[which]) return Error(path + ": not a release archive: it holds no " + std::string(kExecutables[which]));
    }
    return executables;
}

struct ChosenPatch {
    DeltaKind kind = DeltaKind::ZstdPatch;
    std::string patch;
    // Left empty when no prediction was made and the plain patch was taken without comparison.
    std::string report;  // for an executable: both patches' sizes and the rewrite's figures
};

// Example: 1234567 gives "1,234,567". A comma goes before each digit whose count of digits from it
// to the end is a multiple of three.
std::string withSeparators(std::uint64_t value) {
    // Built forwards rather than by inserting commas, which GCC 12 warns of falsely (-Wrestrict).
    const std::string digits = std::to_string(value);
    std::string grouped;
    for (std::size_t at = 0; at < digits.size(); ++at) {
        if (at > 0 && (digits.size() - at) % 3 == 0) grouped += ',';
        grouped += digits[at];
    }
    return grouped;
}

// Up to this size both patches of an executable are made whole and the smaller is kept. Above it,
// where a patch takes minutes, the two are compared on the executables' code and data only (up to
// the end of the rewrite's span; the rest, a game's data, is patched the same way against either)
// and only the one kept is made whole.
constexpr std::size_t kWholeComparisonLimit = std::size_t(64) << 20;

// The plain Zstandard patch, or for an executable the rewritten one when it is smaller.
Result<ChosenPatch> choosePatch(std::string_view previous, std::string_view next) {
    Result<std::optional<Prediction>> prediction = predictPrevious(previous, next);
    if (!prediction) return prediction.error();
    // With no prediction there is nothing to compare, so only the plain patch is made.
    if (!*prediction) {
        Result<std::string> plain = makeZstdPatch(previous, next);
        if (!plain) return plain.error();
        return ChosenPatch{.kind = DeltaKind::ZstdPatch, .patch = std::move(plain).value(), .report = std::string()};
    }
    const Prediction& p = **prediction;
    std::string_view plainBase = previous, rewrittenBase = p.predicted, target = next;
    // Example: a 100 MiB executable is over the 64 MiB limit. Both patches are first made on the
    // parts up to the spans' ends, and only the winner is remade whole below.
    const bool whole = std::max(previous.size(), next.size()) <= kWholeComparisonLimit;
    if (!whole) {
        plainBase = previous.substr(0, std::size_t(p.outcome.span.end));
        rewrittenBase = std::string_view(p.predicted).substr(0, std::size_t(p.outcome.span.end));
        target = next.substr(0, std::size_t(p.nextSpan.end));
    }
    Result<std::string> plain = makeZstdPatch(plainBase, target);
    if (!plain) return plain.error();
    Result<std::string> rewritten = makeZstdPatch(rewrittenBase, target);
    if (!rewritten) return rewritten.error();
    // The rewritten patch ships with p.head in front of it, so the head counts towards its size; a
    // tie keeps the plain patch.
    const std::uint64_t plainSize = plain->size(), rewrittenSize = p.head.size() + rewritten->size();
    const bool smaller = rewrittenSize < plainSize;
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.2f", p.seconds);
    ChosenPatch chosen;
    chosen.report = std::string(whole ? "" : "on the executable's part: ") + "rewritten patch " +
                    withSeparators(rewrittenSize) + " bytes (" + withSeparators(p.outcome.changedFields) +
                    " references rewritten, map of " + withSeparators(p.regions) + " regions in " +
                    withSeparators(p.mapSize) + " bytes, " + seconds + " s), plain patch " + withSeparators(plainSize) +
                    " bytes: " + (smaller ? "rewritten" : "plain") + " kept";
    if (!whole) {
        // The winner is rebuilt against the whole files; the partial patch of the loser is no
        // longer used.
        Result<std::string> full = makeZstdPatch(smaller ? std::string_view(p.predicted) : previous, next);
        if (!full) return full.error();
        (smaller ? rewritten : plain) = std::move(full).value();
    }
    chosen.kind = smaller ? DeltaKind::RewrittenZstdPatch : DeltaKind::ZstdPatch;
    chosen.patch = smaller ? p.head + *rewritten : std::move(plain).value();
    // Shifting by 20 turns bytes into whole MiB, rounded down.
    chosen.report += "; packer's peak memory so far " + withSeparators(peakMemoryBytes() >> 20) + " MiB";
    return chosen;
}

// Both executables' sizes and digests always go into the header, but a patch is made only for one
// whose digest changed, so patches may hold fewer items than entries. The file is the header
// followed by the patches in entry order. Its size and digest are computed before anything is
// written, so a delta too large to keep costs no disk write.
Result<ReleaseDelta> writeDelta(const NewRelease& release, const std::array<std::string, 2>& next,
                                const DeltaSource& source) {
    Result<std::array<std::string, 2>> previous = readReleaseArchive(source.archive);
    if (!previous) return previous.error();

    std::vector<DeltaEntry> entries;
    std::vector<std::string> patches;
    std::vector<std::string> rewriteReports;
    for (std::size_t i = 0; i < kExecutables.size(); ++i) {
        DeltaEntry entry{.name = std::string(kExecutables[i])};
        entry.oldSize = (*previous)[i].size();
        entry.oldSha256 = digestOf((*previous)[i]);
        entry.newSize = next[i].size();
        entry.newSha256 = digestOf(next[i]);
        if (entry.oldSha256 != entry.newSha256) {
            Result<ChosenPatch> chosen = choosePatch((*previous)[i], next[i]);
            if (!chosen) return Error::wrapping(entry.name + " from " + source.archive + ": " + chosen.error().text(), chosen.error());
            entry.kind = chosen->kind;
            entry.patchSize = chosen->patch.size();
            if (!chosen->report.empty()) rewriteReports.push_back(entry.name + ": " + chosen->report);
            patches.push_back(std::move(chosen->patch));
        }
        entries.push_back(entry);
    }

    // The file is named after the new archive and written beside it; its URL is that bare name,
    // percent-encoded.
    const std::string name = deltaFileName(winpath::lastElement(release.archivePath), source.version, release.version);
    ReleaseDelta delta{
        .fromVersion = source.version,
        .previousGameSha256 = gamekit::digestText(entries[0].oldSha256),
        .previousLauncherSha256 = gamekit::digestText(entries[1].oldSha256),
        .path = gamekit::joinPath(gamekit::folderOf(release.archivePath), name),
        .url = gamekit::percentEncodeSegment(utf8::replaceInvalid(name)),
        .size = 0,
        .sha256 = std::string(),
        .rewriteReports = std::move(rewriteReports),
    };
    std::string header = gamekit::encodeDeltaHeader(entries);
    delta.size = header.size();
    gamekit::Sha256 hash;
    hash.update(header);
    for (const std::string& patch : patches) {
        delta.size += patch.size();
        hash.update(patch);
    }
    delta.sha256 = gamekit::digestText(hash.finish());
    // Not smaller than the whole archive: no file is written, and the delta is still returned so
    // the summary line can give its size.
    if (delta.size >= release.archiveSize) {
        gamekit::removeFile(delta.path);  // an older, larger one must not stay listed by mistake
        return delta;
    }

    // Written under a part name first and renamed over the final name only once complete, so a
    // failure never leaves a partial file under the delta's name.
    const std::string part = gamekit::partPathOf(delta.path);
    Error e;
    {
        Result<KitFile> out = KitFile::open(part, KitFile::Mode::CreateTruncate);
        // The first error stops every later step; the block closes the file before the rename.
        e = out ? out->write(header) : out.error();
        for (const std::string& patch : patches) {
            if (!e) e = out->write(patch);
        }
        if (!e) e = out->flush();
        if (!e) e = out->close();
    }
    if (!e) e = gamekit::renameReplacing(part, delta.path);
    if (e) {
        gamekit::removeFile(part);
        return e;
    }
    delta.written = true;
    return delta;
}

}  // namespace

// Splits at the first '=', so the archive path may itself contain '='; an empty archive is
// refused, and the version must parse as a ReleaseVersion. Example: "1.4.2=old/release.zip" gives
// version 1.4.2 and archive old/release.zip.
Result<DeltaSource> parseDeltaSource(const std::string& text) {
    const std::size_t equals = text.find('=');
    if (equals == std::string::npos || equals + 1 == text.size()) {
        return Error("--delta-from takes VERSION=ARCHIVE (the previous release's version and archive): " + text);
    }
    DeltaSource source{.version = text.substr(0, equals), .archive = text.substr(equals + 1)};
    if (Result<gamekit::ReleaseVersion> version = gamekit::ReleaseVersion::parse(source.version); !version) {
        return Error("--delta-from " + text + ": " + version.error().text());
    }
    return source;
}

// Drops a ".zip" ending in any letter case, then a trailing new version, or adds a dash when there
// is none, and appends from, "-to-", to and the delta suffix. Example: "game-1.5.zip" from 1.4 to
// 1.5 gives "game-1.4-to-1.5" followed by the suffix.
std::string deltaFileName(const std::string& archiveFileName, const std::string& from, const std::string& to) {
    std::string stem = archiveFileName;
    static constexpr std::string_view kZip = ".zip";
    std::string ending = stem.size() > kZip.size() ? stem.substr(stem.size() - kZip.size()) : std::string();
    for (char& c : ending) c = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    if (ending == kZip) {
        stem.resize(stem.size() - kZip.size());
    }
    if (stem.size() > to.size() && stem.compare(stem.size() - to.size(), to.size(), to) == 0) {
        stem.resize(stem.size() - to.size());
    } else {
        stem += '-';
    }
    return stem + from + "-to-" + to + std::string(gamekit::kDeltaFileSuffix);
}

// Text to splice into the manifest after an existing member: it starts with a comma and closes
// only its array. It is empty when no delta was written, so the manifest then has no "deltas"
// member.
std::string deltaListMember(const std::vector<ReleaseDelta>& deltas) {
    std::string member;
    for (const ReleaseDelta& delta : deltas) {
        if (!delta.written) continue;
        member += member.empty() ? ",\n  \"deltas\": [\n    {" : ",\n    {";
        member += "\"from\": ";
        json::appendQuoted(member, delta.fromVersion);
        member += ", \"from_executable_sha256\": ";
        json::appendQuoted(member, delta.previousGameSha256);
        member += ", \"from_launcher_sha256\": ";
        json::appendQuoted(member, delta.previousLauncherSha256);
        member += ", \"url\": ";
        json::appendQuoted(member, delta.url);
        member += ", \"size\": " + std::to_string(delta.size) + ", \"sha256\": ";
        json::appendQuoted(member, delta.sha256);
        member += "}";
    }
    if (!member.empty()) member += "\n  ]";
    return member;
}

// One line per rewrite report first, then the summary line.
std::string deltaLine(const ReleaseDelta& delta) {
    std::string rewrites;
    for (const std::string& report : delta.rewriteReports) rewrites += "delta from=" + delta.fromVersion + " " + report + "\n";
    return rewrites + deltaSummaryLine(delta);
}

std::string deltaSummaryLine(const ReleaseDelta& delta) {
    if (!delta.written) {
        return "delta from=" + delta.fromVersion + " not written: " + std::to_string(delta.size) +
               " bytes would not be smaller than the archive\n";
    }
    return "delta from=" + delta.fromVersion + " url=" + delta.url + " size=" + std::to_string(delta.size) +
           " sha256=" + delta.sha256 + " previous_game_sha256=" + delta.previousGameSha256 +
           " previous_launcher_sha256=" + delta.previousLauncherSha256 + "\n";
}

// With no sources, nothing is checked or read. When Zstandard patches cannot be made, the error
// returned is the one makeZstdPatch gives.
Result<std::vector<ReleaseDelta>> writeReleaseDeltas(const NewRelease& release, const std::vector<DeltaSource>& sources) {
    std::vector<ReleaseDelta> deltas;
    if (sources.empty()) return deltas;
    if (!canMakeZstdPatches()) return makeZstdPatch({}, {}).error();
    if (Result<gamekit::ReleaseVersion> version = gamekit::ReleaseVersion::parse(release.version); !version) {
        return Error("--delta-from needs --version to be dotted numbers: " + version.error().text());
    }
    std::array<std::string, 2> next;
    for (std::size_t i = 0; i < next.size(); ++i) {
        Result<std::string> bytes = readFile(i == 0 ? release.gameExecutable : release.launcherExecutable);
        if (!bytes) return bytes.error();
        next[i] = std::move(bytes).value();
    }
    // Every source is checked before any delta is written.
    for (std::size_t i = 0; i < sources.size(); ++i) {
        // Each source is compared with the earlier ones only, so each duplicate pair is found
        // once.
        for (std::size_t j = 0; j < i; ++j) {
            if (sources[j].version == sources[i].version) {
                return Error("--delta-from gives version " + sources[i].version + " twice");
            }
        }
        if (sources[i].version == release.version) {
            return Error("--delta-from " + sources[i].version + " is the new release's own version");
        }
    }
    // Written one by one; a failure returns at once, and deltas already written stay on disk.
    for (const DeltaSource& source : sources) {
        Result<ReleaseDelta> delta = writeDelta(release, next, source);
        if (!delta) return delta.error();
        deltas.push_back(std::move(delta).value());
    }
    return deltas;
}

}  // namespace tov::packer
