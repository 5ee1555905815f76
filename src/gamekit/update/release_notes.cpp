// Which release notes a player is shown: portable, so that it is tested natively; the fetch is in
// release_notes_win.cpp.

#include "gamekit/release_notes.h"

#include <algorithm>

#include "gamekit/trust/release_notes_file.h"
#include "gamekit/trust/release_version.h"
#include "gamekit/trust/sha256.h"

namespace tov::gamekit {

Result<std::vector<ReleaseNote>> releaseNotesFrom(const Release& release, std::string_view notesFile,
                                                  const ReleaseNotesWanted& wanted) {
    // With no notes URL, `notesFile` is not looked at and the result is an empty list.
    if (release.notesUrl.empty()) return std::vector<ReleaseNote>();
    const std::string name = "release notes " + release.notesUrl;
    // The size is checked before the hash, and both failures are of kind corrupt. The parse
    // failure below is of kind untrusted instead, because the bytes matched the manifest.
    if (notesFile.size() != release.notesSize) {
        return Error(name + " have " + std::to_string(notesFile.size()) + " bytes where the manifest says " +
                     std::to_string(release.notesSize))
            .withKind(ErrorKind::corrupt);
    }
    if (sha256Text(notesFile) != release.notesSha256) {
        return Error(name + " are not the ones the manifest names: SHA-256 mismatch").withKind(ErrorKind::corrupt);
    }
    Result<std::vector<NotesOfRelease>> releases = parseNotesFile(notesFile);
    if (!releases) return Error::wrapping(name + ": " + releases.error().text(), releases.error()).withKind(ErrorKind::untrusted);

    Result<ReleaseVersion> current = ReleaseVersion::parse(wanted.currentVersion);
    if (!current) {
        return Error::wrapping("the running game's " + current.error().text(), current.error()).withKind(ErrorKind::invalidInput);
    }
    const ReleaseVersion offered = *ReleaseVersion::parse(release.version);
    std::vector<std::pair<ReleaseVersion, const NotesOfRelease*>> shown;
    for (const NotesOfRelease& notes : *releases) {
        const ReleaseVersion version = *ReleaseVersion::parse(notes.version);
        // A downgrade shows what the player goes to; an update everything the player has not had.
        const bool wantedHere = release.downgrade ? version == offered : *current < version && version <= offered;
        if (wantedHere) shown.emplace_back(version, &notes);
    }
    // Newest first. The stable sort keeps the file's order among entries of equal versions.
    std::stable_sort(shown.begin(), shown.end(), [](const auto& a, const auto& b) { return b.first < a.first; });
    std::vector<ReleaseNote> result;
    for (const auto& [version, notes] : shown) {
        ReleaseNote note{notes->version, "", ""};
        // chooseNotesText also sets note.language through its last argument, telling which
        // language was taken.
        note.text = chooseNotesText(*notes, wanted.language, wanted.fallbackLanguage, note.language);
        result.push_back(std::move(note));
    }
    return result;
}

}  // namespace tov::gamekit
