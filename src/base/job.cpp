/*
 * Turns the bytes of an install job into a `job` record and judges whether that record may be
 * acted on. decodeJob walks the object's members with json::Reader, finds each member's field in
 * kJobKeys, and lets decodeMember store it; syntax errors end the decode, while values of the
 * wrong kind are only noted. validateJob then checks the decoded record without touching files,
 * and the job's Kind chooses between the two-executable rules and the folder rules. Both sets of
 * rules share the small path tests here, and validUpdateFiles and validStagedFolder are also
 * offered to other callers.
 */
#include "base/job.h"

#include <charconv>

#include "base/casefold.h"
#include "base/json_reader.h"
#include "base/sha256_text.h"
#include "base/winpath.h"

namespace tov {
namespace {

// Put before every syntax error that decodeJob returns, but not before the wrong-kind errors it
// reports.
constexpr std::string_view kSyntaxErrorPrefix = "invalid installation job: ";
constexpr std::string_view kReceiptPrefix = "ack-";
constexpr std::string_view kStatusFilePrefix = "status-";
// Longer number literals are cut short in error texts.
constexpr std::size_t kQuotedNumberLength = 40;

// A JSON key of the job and its field; "pid" alone has no string field.
struct JobKey {
    std::string_view name;
    std::string job::*text;
    bool folderOnly = false;  // a wrong kind counts only in a job with a "kind"
};

// Each entry pairs a key with a pointer to its string member, so decodeMember can store any string
// member through one line. The order matters only for findKey's case-folded pass, where the first
// match in the table wins.
const JobKey kJobKeys[] = {
    {"pid", nullptr},
    {"archive", &job::Archive},
    {"sha256", &job::SHA256},
    {"executable_sha256", &job::ExecutableSHA256},
    {"target", &job::Target},
    {"version", &job::Version},
    {"ack", &job::Ack},
    {"status", &job::Status},
    {"kind", &job::Kind},
    {"staged", &job::Staged, true},
    {"index_sha256", &job::IndexSHA256, true},
};

// An exact match is tried over the whole table before any folded one. So "Target" still lands on
// "target", while a key spelled exactly is never taken by another key under folding. Returns null
// for an unknown name, which the caller skips.
const JobKey* findKey(std::string_view name) {
    for (const JobKey& key : kJobKeys) {
        if (key.name == name) return &key;
    }
    for (const JobKey& key : kJobKeys) {
        if (equalFold(key.name, name)) return &key;
    }
    return nullptr;
}

Error syntaxError(const Error& cause) { return Error(std::string(kSyntaxErrorPrefix) + cause.text()); }

Error wrongKind(std::string_view key, std::string_view expected, std::string_view got) {
    return Error("cannot decode \"" + std::string(key) + "\": expected " + std::string(expected) + ", got " +
                 std::string(got));
}

// Keeps error texts bounded: a 50-digit literal shows its first 40 digits followed by "...".
std::string quotedNumber(std::string_view literal) {
    if (literal.size() <= kQuotedNumberLength) return "number " + std::string(literal);
    return "number " + std::string(literal.substr(0, kQuotedNumberLength)) + "...";
}

// Reads the value of "pid"; a value of the wrong kind is skipped and noted in `wrong`.
Error decodeProcessId(json::Reader& reader, json::Kind kind, const JobKey& key, job& decoded, Error& wrong) {
    if (kind != json::Kind::Number) {
        wrong = wrongKind(key.name, "an integer", json::kindName(kind));
        return reader.skipValue();
    }
    Result<std::string_view> literal = reader.readNumber();
    if (!literal) return literal.error();
    // A fraction or exponent means the value is not an integer even when it is whole, so "1.0" and
    // "1e3" are both reported. The number is already consumed, so decoding goes on at the next
    // member.
    if (literal->find_first_of(".eE") != std::string_view::npos) {
        wrong = wrongKind(key.name, "an integer", quotedNumber(*literal));
        return {};
    }
    std::int64_t value = 0;
    // from_chars accepts the leading '-' that the reader allows, so a negative pid decodes here
    // and is refused only by the positive-pid test in validation. A literal such as
    // 9223372036854775808 fails as out of range and leaves PID unchanged.
    const auto [end, status] = std::from_chars(literal->data(), literal->data() + literal->size(), value);
    if (status != std::errc() || end != literal->data() + literal->size()) {
        wrong = wrongKind(key.name, "an integer", quotedNumber(*literal) + " out of the 64-bit range");
        return {};
    }
    decoded.PID = value;
    return {};
}

// Reads the value of one member into `decoded`. Only syntax errors are returned; the first value
// of the wrong kind goes into `firstWrongKind`.
Error decodeMember(json::Reader& reader, std::string_view name, job& decoded, Error& firstWrongKind,
                   Error& firstFolderWrongKind) {
    const JobKey* key = findKey(name);
    if (key == nullptr) return reader.skipValue();
    Result<json::Kind> kind = reader.peekKind();
    if (!kind) return kind.error();
    // null is consumed without touching the field, so a job file may blank a member and keep what
    // the record held before.
    if (*kind == json::Kind::Null) return reader.readNull();
    Error wrong;
    if (key->text == nullptr) {
        if (Error e = decodeProcessId(reader, *kind, *key, decoded, wrong)) return e;
    } else if (*kind == json::Kind::String) {
        Result<std::string> text = reader.readString();
        if (!text) return text.error();
        decoded.*(key->text) = std::move(*text);
    } else {
        wrong = wrongKind(key->name, "a string", json::kindName(*kind));
        if (Error e = reader.skipValue()) return e;
    }
    // Wrong kinds in "staged" and "index_sha256" are kept apart, because decodeJob reports them
    // only once it knows the job has a "kind". Only the first of each is kept, while a later good
    // occurrence of a member still overwrites the field.
    Error& first = key->folderOnly ? firstFolderWrongKind : firstWrongKind;
    if (wrong && !first) first = wrong;
    return {};
}

// substr clamps to the text's length, so a text shorter than the prefix simply compares unequal.
bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// The two-executable job's paths: a positive pid, a target whose last element is
// kGameExecutableName, and absolute archive, target and receipt paths. The status file is checked
// later, together with the receipt.
bool validUpdatePaths(const job& record) {
    return record.PID > 0 && winpath::lastElement(record.Target) == kGameExecutableName &&
           winpath::isAbsolute(record.Target) && winpath::isAbsolute(record.Archive) &&
           winpath::isAbsolute(record.Ack);
}

bool validIntegrityMetadata(const job& record) {
    return validHash(record.SHA256) && validHash(record.ExecutableSHA256) && !record.Version.empty();
}

// Does not itself test that `ack` is absolute; validUpdatePaths, validFolderPaths and
// validUpdateFiles each add that test.
bool validStartupReceipt(std::string_view ack, std::string_view updateFolder) {
    return winpath::folderPart(ack) == updateFolder && startsWith(winpath::lastElement(ack), kReceiptPrefix);
}

// An empty status means no status file and passes. Otherwise the receipt's folder-and-prefix rule
// applies, plus an absolute path.
bool validPreparationReceipt(std::string_view status, std::string_view updateFolder) {
    if (status.empty()) return true;
    return winpath::isAbsolute(status) && winpath::folderPart(status) == updateFolder &&
           startsWith(winpath::lastElement(status), kStatusFilePrefix);
}

}  // namespace

bool validStagedFolder(std::string_view staged, std::string_view target) {
    const std::string name = winpath::lastElement(staged);
    // Both separators are folded to backslashes before comparing, so
    // "C:/Games/.tovellark-staged-1" is judged by its backslashed form. A name equal to the prefix
    // alone fails the length test. The last test asks that the path equal the target's folder
    // joined with the name.
    std::string backslashed(staged);
    for (char& c : backslashed) c = c == '/' ? '\\' : c;
    // Written as it is meant: no "." or ".." element that a link could make lead elsewhere.
    return winpath::isAbsolute(staged) && backslashed == winpath::clean(backslashed) &&
           name.size() > kStagedFolderPrefix.size() && startsWith(name, kStagedFolderPrefix) &&
           name.find(':') == std::string::npos && backslashed == winpath::join(winpath::folderPart(target), name);
}

namespace {

bool validFolderPaths(const job& record) {
    return record.PID > 0 && winpath::lastElement(record.Target) == kGameExecutableName &&
           winpath::isAbsolute(record.Target) && validStagedFolder(record.Staged, record.Target) && winpath::isAbsolute(record.Ack);
}

Error validateFolderJob(const job& record) {
    if (!validFolderPaths(record)) return Error(std::string(kInvalidUpdatePaths));
    if (!validHash(record.IndexSHA256) || record.Version.empty()) return Error(std::string(kInvalidReleaseIntegrity));
    // A folder job has no archive, so the update folder is taken from the receipt itself. The
    // receipt test therefore rests on its name's prefix, and the status file must lie beside the
    // receipt.
    const std::string updateFolder = winpath::folderPart(record.Ack);
    if (!validStartupReceipt(record.Ack, updateFolder)) return Error(std::string(kInvalidStartupReceipt));
    if (!validPreparationReceipt(record.Status, updateFolder)) return Error(std::string(kInvalidPreparationReceipt));
    return {};
}

}  // namespace

Error decodeJob(std::string_view bytes, job& record) {
    json::Reader reader(bytes);
    // Filled on a copy, so that a syntax error found late leaves `record` untouched.
    job decoded = record;
    Error firstWrongKind;
    Error firstFolderWrongKind;

    // A top-level null decodes as an empty job and leaves `record` as it was. Any other non-object
    // is first skipped to its end, so a syntax error inside it is reported ahead of the complaint
    // about its kind.
    Result<json::Kind> top = reader.peekKind();
    if (!top) return syntaxError(top.error());
    if (*top != json::Kind::Object) {
        if (Error e = reader.skipValue()) return syntaxError(e);
        if (Error e = reader.finish()) return syntaxError(e);
        if (*top == json::Kind::Null) return {};
        return syntaxError(Error("expected an object, got " + std::string(json::kindName(*top))));
    }
    if (Error e = reader.beginObject()) return syntaxError(e);
    std::string name;
    for (;;) {
        Result<bool> more = reader.nextMember(name);
        if (!more) return syntaxError(more.error());
        if (!*more) break;
        if (Error e = decodeMember(reader, name, decoded, firstWrongKind, firstFolderWrongKind)) return syntaxError(e);
    }
    if (Error e = reader.finish()) return syntaxError(e);
    // `record` takes the decoded fields even when a wrong kind is then reported. A two-executable
    // job returns only its own first wrong kind, so {"staged": 5} without "kind" decodes without
    // error. A folder job reports a general wrong kind ahead of a folder-only one.
    const bool hasKind = !decoded.Kind.empty();
    record = std::move(decoded);
    if (firstWrongKind || !hasKind) return firstWrongKind;
    return firstFolderWrongKind;
}

bool validHash(std::string_view text) { return isLowerSha256Text(text); }

// The kind decides the rules before anything else, so an unknown kind is refused even when every
// path in the record would pass.
Error validateJob(const job& record) {
    if (record.Kind == kFolderJobKind) return validateFolderJob(record);
    if (!record.Kind.empty()) return Error(std::string(kUnknownJobKind));
    if (!validUpdatePaths(record)) return Error(std::string(kInvalidUpdatePaths));
    if (!validIntegrityMetadata(record)) return Error(std::string(kInvalidReleaseIntegrity));
    const std::string updateFolder = winpath::folderPart(record.Archive);
    if (!validStartupReceipt(record.Ack, updateFolder)) return Error(std::string(kInvalidStartupReceipt));
    if (!validPreparationReceipt(record.Status, updateFolder)) return Error(std::string(kInvalidPreparationReceipt));
    return {};
}

bool validUpdateFiles(std::string_view ack, std::string_view status, std::string_view updateFolder) {
    return winpath::isAbsolute(ack) && validStartupReceipt(ack, updateFolder) &&
           validPreparationReceipt(status, updateFolder);
}

}  // namespace tov
