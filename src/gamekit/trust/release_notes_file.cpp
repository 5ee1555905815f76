/*
 * Reads, checks and writes the release notes file: a JSON object whose "releases" array holds, for
 * each release, a version and an object of texts keyed by language tag. It also reads the
 * manifest's "notes" member, which binds that file by URL, size and SHA-256. parseNotesFile
 * collects each release with readRelease, which folds tags to lower case, then runs
 * checkNotesOfRelease on each and refuses a version listed twice. encodeNotesFile writes the same
 * shape back. chooseNotesText picks one text for a wanted language, with a fallback.
 */
#include "gamekit/trust/release_notes_file.h"

#include <optional>
#include <set>

#include "base/json_writer.h"
#include "base/sha256_text.h"
#include "base/utf8.h"
#include "gamekit/transfer/release_url.h"
#include "gamekit/trust/json_members.h"
#include "gamekit/trust/release_version.h"

namespace tov::gamekit {
namespace {

// The limits that isLanguageTag applies to a whole tag and to each subtag between hyphens.
constexpr std::size_t kMaxTagLength = 35;
constexpr std::size_t kMaxSubtagLength = 8;

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

// The primary language of a folded tag: "pt" of "pt-br".
std::string_view primaryOf(std::string_view tag) { return tag.substr(0, tag.find('-')); }

Error notesError(const std::string& text) { return Error("release notes " + text); }

// Fills a NotesOfRelease from one array element. The version is read only as text here, and
// checkNotesOfRelease checks its form later.
Result<NotesOfRelease> readRelease(json::Reader& reader) {
    Result<json::Kind> kind = reader.peekKind();
    if (kind && *kind != json::Kind::Object) return notesError("list a release that is not an object");
    NotesOfRelease release;
    bool hasVersion = false, hasNotes = false;
    Error e = json_members::readObject(reader, [&](const std::string& name) -> Result<bool> {
        if (name == "version") {
            Result<std::string> version = json_members::readText(reader, name);
            if (!version) return version.error();
            release.version = std::move(version).value();
            hasVersion = true;
            return true;
        }
        if (name != "notes") return false;
        hasNotes = true;
        // Every member of "notes" is taken as a language, and its value must be text.
        Error inner = json_members::readObject(reader, [&](const std::string& language) -> Result<bool> {
            Result<std::string> text = json_members::readText(reader, language);
            if (!text) return text.error();
            // Keys are stored folded, so "en-US" and "en-us" in one release are refused as the
            // same language given twice. It also means the folded-form test in checkNotesOfRelease
            // only matters for values that readRelease did not make.
            if (!release.texts.emplace(foldedLanguageTag(language), std::move(text).value()).second) {
                return Error("give the language " + language + " twice");
            }
            return true;
        });
        if (inner) return Error::wrapping("\"notes\" " + inner.text(), inner);
        return true;
    });
    // The message names the version only if "version" was read before the member that failed.
    if (e) return Error::wrapping("release notes' release " + release.version + " " + e.text(), e);
    if (!hasVersion) return notesError("list a release without \"version\"");
    if (!hasNotes) return notesError("list the release " + release.version + " without \"notes\"");
    return release;
}

}  // namespace

// Splits the tag at each '-'. The first subtag must be 2 to 8 letters, each later one 1 to 8
// letters or digits, and the whole tag at most 35 characters. So "zh-Hant-TW" passes, while
// "x-pig", "en--us" and "en-" fail.
bool isLanguageTag(std::string_view tag) {
    if (tag.empty() || tag.size() > kMaxTagLength) return false;
    std::size_t start = 0;
    for (bool primary = true;; primary = false) {
        // For the last subtag, find returns npos, and the min turns that into the tag's size.
        const std::size_t end = std::min(tag.find('-', start), tag.size());
        const std::string_view subtag = tag.substr(start, end - start);
        if (subtag.empty() || subtag.size() > kMaxSubtagLength) return false;
        if (primary && subtag.size() < 2) return false;
        for (const char c : subtag) {
            if (!isAsciiLetter(c) && (primary || !isAsciiDigit(c))) return false;
        }
        if (end == tag.size()) return true;
        start = end + 1;
    }
}

// Only 'A' to 'Z' are folded; other bytes are kept as they are.
std::string foldedLanguageTag(std::string_view tag) {
    std::string folded(tag);
    for (char& c : folded) c = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    return folded;
}

// The checks run in a fixed order: version form, at least one language, then for each text its
// tag, UTF-8, a NUL, and finally the byte total across all of the release's languages.
Error checkNotesOfRelease(const NotesOfRelease& notes) {
    if (Result<ReleaseVersion> version = ReleaseVersion::parse(notes.version); !version) {
        return Error::wrapping("release notes' " + version.error().text(), version.error());
    }
    if (notes.texts.empty()) return notesError("of " + notes.version + " give no language");
    std::size_t total = 0;
    for (const auto& [language, text] : notes.texts) {
        // A tag must be valid and already folded, so "en-US" is refused here even though
        // isLanguageTag accepts it.
        if (!isLanguageTag(language) || foldedLanguageTag(language) != language) {
            return notesError("of " + notes.version + " name a language that is no language tag: " +
                              utf8::replaceInvalid(language));
        }
        // A text counts as valid UTF-8 when replaceInvalid returns it unchanged.
        if (utf8::replaceInvalid(text) != text) {
            return notesError("of " + notes.version + " in " + language + " are not valid UTF-8");
        }
        if (text.find('\0') != std::string::npos) {
            return notesError("of " + notes.version + " in " + language + " hold a NUL character");
        }
        total += text.size();
    }
    if (total > kMaxNotesBytesPerRelease) {
        return notesError("of " + notes.version + " have " + std::to_string(total) + " bytes; at most " +
                          std::to_string(kMaxNotesBytesPerRelease) + " are kept for one release");
    }
    return {};
}

// Other top-level members are passed over. The callback returns true only at the array's end, so
// every release is read before any content check runs, and a JSON failure is reported before any
// fault in the content.
Result<std::vector<NotesOfRelease>> parseNotesFile(std::string_view bytes) {
    json::Reader reader(bytes);
    std::vector<NotesOfRelease> releases;
    bool hasReleases = false;
    Error e = json_members::readWholeObject(reader, [&](const std::string& name) -> Result<bool> {
        if (name != "releases") return false;
        hasReleases = true;
        Result<json::Kind> kind = reader.peekKind();
        if (kind && *kind != json::Kind::Array) return Error("\"releases\" is not an array");
        if (Error begin = reader.beginArray()) return Error::wrapping("is not JSON: " + begin.text(), begin);
        for (;;) {
            Result<bool> more = reader.nextElement();
            if (!more) return Error::wrapping("is not JSON: " + more.error().text(), more.error());
            if (!*more) return true;
            Result<NotesOfRelease> release = readRelease(reader);
            if (!release) return release.error();
            releases.push_back(std::move(release).value());
        }
    });
    // Errors that already start with "release notes" (from readRelease or notesError) are returned
    // as they are. Others get a prefix, so "\"releases\" is not an array" becomes "release notes
    // file \"releases\" is not an array".
    if (e) return e.text().starts_with("release notes") ? e : Error::wrapping("release notes file " + e.text(), e);
    if (!hasReleases) return notesError("file has no \"releases\"");
    std::set<std::string> versions;
    for (const NotesOfRelease& release : releases) {
        if (Error invalid = checkNotesOfRelease(release)) return invalid;
        // Versions are compared as written, after checkNotesOfRelease has passed for that release.
        if (!versions.insert(release.version).second) return notesError("list the release " + release.version + " twice");
    }
    return releases;
}

// Writes one release per line, with its texts in the order the texts container iterates them;
// every string goes through appendQuoted.
std::string encodeNotesFile(const std::vector<NotesOfRelease>& releases) {
    std::string json = "{\"releases\": [";
    for (std::size_t i = 0; i < releases.size(); ++i) {
        json += i == 0 ? "\n  {\"version\": " : ",\n  {\"version\": ";
        json::appendQuoted(json, releases[i].version);
        json += ", \"notes\": {";
        bool first = true;
        for (const auto& [language, text] : releases[i].texts) {
            if (!first) json += ", ";
            first = false;
            json::appendQuoted(json, language);
            json += ": ";
            json::appendQuoted(json, text);
        }
        json += "}}";
    }
    // An empty list gives `{"releases": []}` and a line end; otherwise the closing bracket goes on
    // its own line.
    json += releases.empty() ? "]}\n" : "\n]}\n";
    return json;
}

// Collects "url" and "sha256" as text and "size" as a number, passing over any other member. It
// then checks presence, a size from 1 to kMaxNotesFileBytes and the digest's form, and resolves
// the URL last against the manifest's URL.
Result<NotesFileBinding> readNotesFileBinding(json::Reader& reader, std::string_view manifestUrl) {
    std::optional<std::string> url, sha256;
    std::optional<std::uint64_t> size;
    Error e = json_members::readObject(reader, [&](const std::string& name) -> Result<bool> {
        if (name == "url" || name == "sha256") {
            Result<std::string> text = json_members::readText(reader, name);
            if (!text) return text.error();
            (name == "url" ? url : sha256) = std::move(text).value();
            return true;
        }
        if (name != "size") return false;
        Result<std::uint64_t> value = json_members::readUnsigned(reader, name);
        if (!value) return value.error();
        size = *value;
        return true;
    });
    if (e) return Error::wrapping("manifest's \"notes\" " + e.text(), e);
    if (!url) return Error("manifest's \"notes\" has no \"url\"");
    if (!size) return Error("manifest's \"notes\" has no \"size\"");
    if (*size == 0 || *size > kMaxNotesFileBytes) {
        return Error("manifest's \"notes\" \"size\" is out of range: " + std::to_string(*size));
    }
    if (!sha256) return Error("manifest's \"notes\" has no \"sha256\"");
    std::optional<std::string> lower = lowerSha256Text(*sha256);
    if (!lower) return Error("manifest's \"notes\" \"sha256\" is not 64 hexadecimal digits: " + *sha256);
    Result<std::string> resolved = resolveUrl(manifestUrl, *url);
    if (!resolved) return Error::wrapping("manifest's notes URL refused: " + resolved.error().text(), resolved.error());
    return NotesFileBinding{*resolved, *size, *lower};
}

// Tries the wanted language, then the fallback, both folded. For each it looks first for the exact
// tag, then for the first tag with the same primary subtag, so wanting "pt-PT" where only "pt-br"
// exists gives "pt-br". With no match at all it takes the first text in the container, so notes
// must hold at least one text, as checkNotesOfRelease requires. `chosen` receives the tag that was
// used, and the returned reference points into `notes`.
const std::string& chooseNotesText(const NotesOfRelease& notes, std::string_view language, std::string_view fallback,
                                   std::string& chosen) {
    for (const std::string& wanted : {foldedLanguageTag(language), foldedLanguageTag(fallback)}) {
        // An empty language or fallback is skipped, so an empty fallback goes straight to the
        // first text.
        if (wanted.empty()) continue;
        if (auto exact = notes.texts.find(wanted); exact != notes.texts.end()) {
            chosen = exact->first;
            return exact->second;
        }
        for (const auto& [tag, text] : notes.texts) {
            if (primaryOf(tag) == primaryOf(wanted)) {
                chosen = tag;
                return text;
            }
        }
    }
    chosen = notes.texts.begin()->first;
    return notes.texts.begin()->second;
}

}  // namespace tov::gamekit
