#pragma once
// The release notes as the packer publishes them: the studio's Markdown files per language
// (--notes ru=notes-ru.md) for the release being packed, joined with the notes that the channel's
// current manifest binds, so that the file beside the new archive holds the channel's last
// releases (gamekit/trust/release_notes_file.h) and the new manifest binds it by size and SHA-256.

#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "gamekit/trust/release_notes_file.h"

namespace tov::packer {

// One --notes option: a language tag and the Markdown file of that language.
struct NotesSource {
    std::string language;
    std::string path;
};

// "<language>=<path>", the language checked as a language tag.
Result<NotesSource> parseNotesSource(const std::string& text);

// The new release's notes read from their files and checked (UTF-8, the size of all languages
// together, each language once), before anything is written; none when no --notes was given.
Result<std::optional<gamekit::NotesOfRelease>> readNewReleaseNotes(const std::string& version,
                                                                   const std::vector<NotesSource>& sources);

// What the manifest writes under "notes".
struct PublishedNotes {
    std::string fileName;  // beside the archive, percent-encoded as a URL relative to the manifest
    std::uint64_t size = 0;
    std::string sha256;
};

// Writes the notes file beside `archivePath`: the new release's notes (if any) and those of the
// earlier releases that the manifest at `manifestPath` binds, newest first, kReleasesWithNotesKept
// at most. Earlier notes are carried only from the studio's own manifest (signed by
// `signingKeyPem`'s key or a key that keys.json beside it lists, or one whose release the studio's
// record `releasesRecord` holds, so that a key rotation keeps them), and only when their file is
// the one that manifest bound; else they are left out with a warning on standard error. None when
// there are no notes at all.
Result<std::optional<PublishedNotes>> publishReleaseNotes(const std::string& archivePath,
                                                          const std::string& manifestPath,
                                                          const std::string& signingKeyPem,
                                                          const std::string& releasesRecord,
                                                          const std::optional<gamekit::NotesOfRelease>& newNotes);

}  // namespace tov::packer
