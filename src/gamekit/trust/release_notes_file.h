#pragma once
// The release notes file: the words a studio gives the players for each release, per language, as
// the packer publishes them beside the archive and the signed manifest binds them ("notes": URL,
// size and SHA-256). It carries the notes of the channel's last releases, newest first, so that a
// player who skipped versions reads everything since their own:
//
//   {"releases": [{"version": "2.2.0", "notes": {"en": "…", "ru": "…"}}, {"version": "2.1.0", …}]}
//
// Each text is Markdown in UTF-8, at most kMaxNotesBytesPerRelease for all of one release's
// languages together. Language tags are matched without regard to case and written in lower case.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_reader.h"
#include "base/result.h"

namespace tov::gamekit {

inline constexpr std::size_t kMaxNotesBytesPerRelease = 64 * 1024;
// How many releases the file keeps: a player further behind reads the last ones.
inline constexpr std::size_t kReleasesWithNotesKept = 10;
// Every kept release at its limit, each byte written as a six-character escape, and the names.
inline constexpr std::uint64_t kMaxNotesFileBytes = 6 * kMaxNotesBytesPerRelease * kReleasesWithNotesKept + 64 * 1024;

struct NotesOfRelease {
    std::string version;
    std::map<std::string, std::string> texts;  // language tag, lower case -> Markdown

    bool operator==(const NotesOfRelease&) const = default;
};

// The manifest's "notes" member: where the file lies and what it must be.
struct NotesFileBinding {
    std::string url;  // resolved against the manifest's URL
    std::uint64_t size = 0;
    std::string sha256;  // lower case
};

// A language tag as BCP 47 writes one: a primary language of 2 to 8 letters, then subtags of 1 to
// 8 letters or digits after hyphens ("en", "pt-BR", "zh-Hant-TW"), 35 characters at most.
bool isLanguageTag(std::string_view tag);

// `tag` in lower case, the form the file keeps and compares.
std::string foldedLanguageTag(std::string_view tag);

// One release's notes as the rules want them: a version of dotted numbers, at least one
// language, every tag a language tag written in lower case, every text valid UTF-8 without NUL,
// and all texts together within kMaxNotesBytesPerRelease. The error names what is wrong.
Error checkNotesOfRelease(const NotesOfRelease& notes);

// Reads a notes file; every release is checked as above, a version given twice is refused.
// Members this kit does not know are passed over.
Result<std::vector<NotesOfRelease>> parseNotesFile(std::string_view bytes);

// The file as the packer writes it: releases in the order given, languages in tag order.
std::string encodeNotesFile(const std::vector<NotesOfRelease>& releases);

// The manifest's "notes" member at `reader`, its URL resolved against `manifestUrl`.
Result<NotesFileBinding> readNotesFileBinding(json::Reader& reader, std::string_view manifestUrl);

// The text to show of one release's notes for a player who reads `language`: that language, else
// one of the same primary language ("pt" for "pt-br" and the reverse), else `fallback` the same
// way, else the first language in tag order. Sets `chosen` to the tag of the text given.
const std::string& chooseNotesText(const NotesOfRelease& notes, std::string_view language, std::string_view fallback,
                                   std::string& chosen);

}  // namespace tov::gamekit
