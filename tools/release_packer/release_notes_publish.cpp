/*
 * Builds the release notes file that a new manifest binds. It parses --notes options, reads and
 * checks the new release's Markdown per language, and merges it with the notes carried from the
 * channel's current manifest. earlierNotes accepts that manifest when its signature matches the
 * given key or one listed in the keys document beside it, or when the studio's record holds its
 * release. It keeps the bound notes file only if both its size and its SHA-256 match.
 * publishReleaseNotes then sorts newest first, trims, writes the file beside the archive and
 * returns its encoded name, size and digest.
 */
#include "release_packer/release_notes_publish.h"

#include <algorithm>
#include <cstdio>

#include "base/winpath.h"
#include "gamekit/platform/kit_file.h"
#include "gamekit/transfer/release_url.h"
#include "gamekit/trust/envelope_check.h"
#include "gamekit/trust/keys_document.h"
#include "gamekit/trust/release_manifest.h"
#include "gamekit/trust/release_version.h"
#include "gamekit/trust/sha256.h"
#include "gamekit/trust/signed_envelope.h"
#include "gamekit/update_check.h"
#include "gamekit/trust/manifest_binding.h"
#include "release_packer/manifest_signing.h"
#include "release_packer/release_record.h"

namespace tov::packer {
namespace {

// Caps the reads of the manifest and the keys document; a larger manifest yields no earlier notes,
// and a larger keys document leaves only the packer's own key.
constexpr std::size_t kMaxSignedFileBytes = 64 * 1024;
constexpr std::string_view kNotesSuffix = ".notes.json";
constexpr std::string_view kArchiveSuffix = ".zip";
// Only to resolve the previous manifest's relative URLs to names in its folder.
constexpr std::string_view kLocalBase = "https://origin.invalid/latest.json";

// Warnings go to standard error and never stop the packing.
void warn(const std::string& text) { std::fprintf(stderr, "release_packer: warning: %s\n", text.c_str()); }

// The keys that may have signed the channel's current manifest: the one given and those that the
// keys document beside the manifest lists.
std::vector<gamekit::P256PublicKey> releaseKeysBeside(const std::string& manifestPath, const gamekit::P256PublicKey& own) {
    // The given key comes first and stays even when the keys document is absent or cannot be
    // parsed.
    std::vector<gamekit::P256PublicKey> keys{own};
    Result<std::string> bytes = gamekit::readWholeFile(
        gamekit::joinPath(gamekit::folderOf(manifestPath), gamekit::kKeysDocumentName), kMaxSignedFileBytes);
    // Each step runs only when the one before succeeded; any failure leaves `document` holding the
    // error, and only the own key is returned.
    Result<gamekit::SignedEnvelope> envelope = bytes ? gamekit::parseSignedEnvelope(*bytes) : bytes.error();
    Result<gamekit::KeysDocument> document =
        envelope ? gamekit::parseKeysDocument(envelope->payload) : Result<gamekit::KeysDocument>(envelope.error());
    if (document) keys.insert(keys.end(), document->keys.begin(), document->keys.end());
    return keys;
}

// True when the studio's record of releases (an empty path: none) holds the release of `payload`,
// which the packer wrote: a manifest signed by a key rotated out since is still the studio's own.
bool recordedByTheStudio(const std::string& releasesRecord, std::string_view payload) {
    // Without a record, a manifest signed by an unknown key cannot be accepted this way.
    if (releasesRecord.empty()) return false;
    Result<gamekit::ManifestBinding> binding = gamekit::parseManifestBinding(payload);
    if (!binding) return false;
    // The payload must begin exactly with "{\n" and the binding lines re-encoded from what was
    // parsed, as manifestJson writes them. The rest after that prefix is passed to checkReleased,
    // and an empty Error from it counts as held.
    const std::string head = "{\n" + gamekit::manifestBindingLines(*binding);
    if (!payload.starts_with(head)) return false;
    return !checkReleased(releasesRecord, payload, payload.substr(head.size()));
}

// The notes that the channel's current manifest binds, or none (with a warning when there was a
// manifest whose notes cannot be carried).
std::vector<gamekit::NotesOfRelease> earlierNotes(const std::string& manifestPath, const std::string& signingKeyPem,
                                                  const std::string& releasesRecord) {
    Result<std::string> bytes = gamekit::readWholeFile(manifestPath, kMaxSignedFileBytes);
    if (!bytes) return {};
    Result<gamekit::SignedEnvelope> envelope = gamekit::parseSignedEnvelope(*bytes);
    if (!envelope) return {};
    const std::vector<gamekit::P256PublicKey> keys = releaseKeysBeside(manifestPath, *publicKeyOf(signingKeyPem));
    Error untrusted = gamekit::checkEnvelopeSignatures(*envelope, {keys, "key", "the packer knows"});
    // A failed signature check is forgiven only when the studio's record holds this release.
    if (untrusted && !recordedByTheStudio(releasesRecord, envelope->payload)) {
        warn("the notes of earlier releases are not carried from " + manifestPath + ": " + untrusted.text() +
             (releasesRecord.empty() ? "" : ", and the record of releases does not hold its release"));
        return {};
    }
    // The local base only turns relative URLs into names; the notes file is then looked up in the
    // manifest's own folder.
    Result<gamekit::Release> release = gamekit::parseReleaseManifest(envelope->payload, kLocalBase);
    if (!release || release->notesUrl.empty()) return {};
    Result<std::string> name = gamekit::downloadFileName(release->notesUrl);
    const std::string path = name ? gamekit::joinPath(gamekit::folderOf(manifestPath), *name) : std::string();
    // A failure to derive the name flows into `file`, so the single warning below covers both
    // cases.
    Result<std::string> file = name ? gamekit::readWholeFile(path, gamekit::kMaxNotesFileBytes) : name.error();
    // The size and the digest must both equal what the manifest binds; otherwise the file beside
    // it is not the one that was signed.
    if (!file || file->size() != release->notesSize || gamekit::sha256Text(*file) != release->notesSha256) {
        warn("the notes of earlier releases are not carried: " + (file ? path + " is not the file " + manifestPath +
                                                                              " binds"
                                                                        : file.error().text()));
        return {};
    }
    Result<std::vector<gamekit::NotesOfRelease>> notes = gamekit::parseNotesFile(*file);
    if (!notes) {
        warn("the notes of earlier releases are not carried: " + path + ": " + notes.error().text());
        return {};
    }
    return std::move(notes).value();
}

// For example, "tovellark-2.1.0.zip" gives "tovellark-2.1.0.notes.json". A name that is exactly
// ".zip" is kept whole and gives ".zip.notes.json", and a name without ".zip" just gets the suffix
// appended.
std::string notesFileNameBeside(const std::string& archivePath) {
    std::string name = winpath::lastElement(archivePath);
    if (name.size() > kArchiveSuffix.size() && name.ends_with(kArchiveSuffix)) name.resize(name.size() - kArchiveSuffix.size());
    return name + std::string(kNotesSuffix);
}

}  // namespace

// Splits at the first '=', so the path may itself hold one: "pt-BR=a=b.md" gives the language
// pt-BR and the path a=b.md. An empty path is refused.
Result<NotesSource> parseNotesSource(const std::string& text) {
    const std::size_t equals = text.find('=');
    if (equals == std::string::npos || equals + 1 == text.size()) {
        return Error("--notes takes <language>=<file>, such as ru=notes-ru.md: " + text);
    }
    NotesSource source{text.substr(0, equals), text.substr(equals + 1)};
    if (!gamekit::isLanguageTag(source.language)) {
        return Error("--notes " + text + ": " + source.language + " is not a language tag (such as en, ru, pt-BR)");
    }
    return source;
}

Result<std::optional<gamekit::NotesOfRelease>> readNewReleaseNotes(const std::string& version,
                                                                   const std::vector<NotesSource>& sources) {
    // No --notes is not an error; publishReleaseNotes may still carry earlier notes.
    if (sources.empty()) return std::optional<gamekit::NotesOfRelease>();
    gamekit::NotesOfRelease notes{version, {}};
    for (const NotesSource& source : sources) {
        // One byte more than a release may hold, so that a longer file is refused as such.
        Result<std::string> text = gamekit::readWholeFile(source.path, gamekit::kMaxNotesBytesPerRelease + 1);
        if (!text) return Error::wrapping("--notes " + source.language + ": " + text.error().text(), text.error());
        // The key is the folded tag, so two tags that fold alike count as the same language given
        // twice.
        if (!notes.texts.emplace(gamekit::foldedLanguageTag(source.language), std::move(text).value()).second) {
            return Error("--notes gives the language " + source.language + " twice");
        }
    }
    // The read limit above bounds each file alone; this check over the whole release decides
    // whether the languages together fit.
    if (Error e = gamekit::checkNotesOfRelease(notes)) return e;
    return std::optional(std::move(notes));
}

Result<std::optional<PublishedNotes>> publishReleaseNotes(const std::string& archivePath,
                                                          const std::string& manifestPath,
                                                          const std::string& signingKeyPem,
                                                          const std::string& releasesRecord,
                                                          const std::optional<gamekit::NotesOfRelease>& newNotes) {
    std::vector<gamekit::NotesOfRelease> releases;
    // The new notes go first, so the loop below can drop an earlier entry with the same version.
    if (newNotes) releases.push_back(*newNotes);
    for (gamekit::NotesOfRelease& earlier : earlierNotes(manifestPath, signingKeyPem, releasesRecord)) {
        // Packing a version again replaces its notes.
        if (!newNotes || earlier.version != newNotes->version) releases.push_back(std::move(earlier));
    }
    // With no notes at all, no file is written.
    if (releases.empty()) return std::optional<PublishedNotes>();
    // Compares b < a, so the order is newest first: 2.1.0, 1.0.0, 2.0.0 becomes 2.1.0, 2.0.0,
    // 1.0.0.
    std::stable_sort(releases.begin(), releases.end(), [](const auto& a, const auto& b) {
        return *gamekit::ReleaseVersion::parse(b.version) < *gamekit::ReleaseVersion::parse(a.version);
    });
    // The oldest releases beyond the limit are dropped.
    if (releases.size() > gamekit::kReleasesWithNotesKept) releases.resize(gamekit::kReleasesWithNotesKept);

    const std::string fileName = notesFileNameBeside(archivePath);
    const std::string text = gamekit::encodeNotesFile(releases);
    if (Error e = gamekit::writeFileReplacing(gamekit::joinPath(gamekit::folderOf(archivePath), fileName), text)) return e;
    // The returned size and digest are those of the exact text written, which the manifest then
    // binds.
    return std::optional(PublishedNotes{gamekit::percentEncodeSegment(fileName), text.size(), gamekit::sha256Text(text)});
}

}  // namespace tov::packer
