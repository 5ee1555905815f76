#pragma once
// The release notes of an offered release, for the game to show before the player updates:
//
//   Result<std::vector<ReleaseNote>> notes = fetchReleaseNotes(*found->release, {
//       .currentVersion = kGameVersion, .language = playerLanguage, .fallbackLanguage = "en"});
//   if (notes) for (const ReleaseNote& note : *notes) drawNotes(note.version, note.text);
//
// The studio gives the notes per language when it packs a release (release_packer --notes
// ru=notes-ru.md); they lie beside the archive in a file that the signed manifest binds by its size
// and SHA-256, so a server cannot change a word. The file keeps the notes of the channel's last
// ten releases: a player who skipped versions reads each one since their own, newest first.

#include <chrono>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "gamekit/release.h"
#include "gamekit/update_check.h"

namespace tov::gamekit {

struct ReleaseNote {
    std::string version;   // the release these notes are of
    std::string language;  // the language tag of `text`, lower case ("ru", "pt-br")
    std::string text;      // Markdown, UTF-8
};

struct ReleaseNotesWanted {
    std::string currentVersion;    // the running game's version: notes of later releases are shown
    std::string language;          // the player's language tag ("ru", "pt-BR"); case does not matter
    std::string fallbackLanguage;  // the studio's language for notes not written in the player's
};

// The notes to show for `release` (an offered release of checkForUpdate): those of every release
// after wanted.currentVersion up to the offered one, newest first; for a downgrade
// (release.downgrade) the offered release's alone. Each in the player's language, else one of the
// same primary language ("pt" for "pt-br"), else the fallback language, else any the studio wrote.
// A release without notes gives none, as does a release whose notes the file does not hold.
// Refused with ErrorKind::corrupt when the file's bytes are not the ones the manifest bound (size,
// SHA-256), and ErrorKind::untrusted when the bound file breaks the notes' rules; either way the
// release itself may still be installed. Windows only: fetched with WinHTTP, cancelled and
// limited in time as checkForUpdate is.
Result<std::vector<ReleaseNote>> fetchReleaseNotes(const Release& release, const ReleaseNotesWanted& wanted,
                                                   std::stop_token cancel = {},
                                                   std::chrono::milliseconds timeLimit = kDefaultCheckTimeLimit);

// The same from the notes file's bytes, already fetched (portable).
Result<std::vector<ReleaseNote>> releaseNotesFrom(const Release& release, std::string_view notesFile,
                                                  const ReleaseNotesWanted& wanted);

}  // namespace tov::gamekit
