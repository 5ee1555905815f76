/*
 * Checks decodeJob, which parses an installation job from JSON text into a job record. Member
 * names match under simple case folding, and unknown members of any shape and depth are skipped.
 * Null and absent members leave fields as they were, and the first member of a wrong type is
 * reported while the rest still decode. A syntax error carries a byte offset and leaves the record
 * as it was. Strings are unescaped, with lone surrogates and invalid UTF-8 replaced, and nesting
 * is capped at 10000 levels.
 */
#include "base/job.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

namespace tov {
namespace {

// A macro rather than a constant, so adjacent string literals can splice it into expected text at
// compile time.
#define FFFD "\xEF\xBF\xBD"

// A record as a test expects it; unnamed fields stay empty.
job record(std::int64_t pid, std::string archive = "", std::string version = "", std::string ack = "") {
    job r;
    r.PID = pid;
    r.Archive = std::move(archive);
    r.Version = std::move(version);
    r.Ack = std::move(ack);
    return r;
}

// Every member that kFullJob names, set to the values written there. Cases change one field of it
// rather than listing them all.
job fullRecord() {
    job r;
    r.PID = 4242;
    r.Archive = R"(C:\Users\Игрок\AppData\Local\Tovellark\update\release.zip)";
    r.SHA256 = std::string(64, 'a');
    r.ExecutableSHA256 = std::string(64, 'b');
    r.Target = R"(C:\Games\Tovellark\Tovellark.exe)";
    r.Version = "1.4.2";
    r.Ack = R"(C:\Users\Игрок\AppData\Local\Tovellark\update\ack-1.txt)";
    r.Status = R"(C:\Users\Игрок\AppData\Local\Tovellark\update\status-1.json)";
    return r;
}

// Spread over lines with spaces between tokens, so whitespace between members is exercised along
// with Cyrillic paths.
const std::string kFullJob =
    R"({"pid": 4242,
 "archive": "C:\\Users\\Игрок\\AppData\\Local\\Tovellark\\update\\release.zip",
 "sha256": "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
 "executable_sha256": "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb",
 "target": "C:\\Games\\Tovellark\\Tovellark.exe",
 "version": "1.4.2",
 "ack": "C:\\Users\\Игрок\\AppData\\Local\\Tovellark\\update\\ack-1.txt",
 "status": "C:\\Users\\Игрок\\AppData\\Local\\Tovellark\\update\\status-1.json"})";

// The record the decode must leave, starting from a default job, and the exact error text. A
// decode can fill fields and still report an error.
struct DecodeCase {
    std::string name;
    std::string input;
    job expected;
    std::string error;  // empty: the decode succeeds
};

// Replaces each name written as quote, name, quote, colon with its capitals. The quote and colon
// keep the search from touching values such as the digests.
std::string upperCaseKeys() {
    std::string text = kFullJob;
    for (const char* key : {"pid", "archive", "executable_sha256", "sha256", "target", "version", "ack", "status"}) {
        std::string quoted = std::string("\"") + key + "\":";
        std::string upper = quoted;
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        // The search restarts just past each replacement; capitals never match the lower-case
        // pattern again.
        for (std::size_t at = text.find(quoted); at != std::string::npos; at = text.find(quoted, at + 1)) {
            text.replace(at, quoted.size(), upper);
        }
    }
    return text;
}

// Balanced brackets depth levels deep; for example, nested(2) is [[]].
std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

std::vector<DecodeCase> decodeCases() {
    // The prefix shared by every pid error. Cases append the JSON kind and, for numbers, the
    // literal as written.
    const std::string pidWanted = "cannot decode \"pid\": expected an integer, got ";
    job pidless = fullRecord();
    pidless.PID = 0;
    // A pid given as a string is refused, so the full record decodes with the pid left at its
    // default 0.
    job stringPid = fullRecord();
    stringPid.PID = 0;
    // The cases also show these rules. The last value of a repeated member wins, while null or a
    // later wrong kind keeps the earlier one. A wrong kind is reported even when a good value
    // follows. The pid must be an integer literal in the signed 64-bit range, with no fraction or
    // exponent. An error cuts a long number to 40 characters, for example 1. plus 38 fives, and
    // then adds ...
    return {
        {"all members in lower case", kFullJob, fullRecord(), ""},
        {"all member names in capitals", upperCaseKeys(), fullRecord(), ""},
        {"mixed case names", R"({"Pid":1,"Archive":"a","Executable_SHA256":"e","VeRsIoN":"v"})",
         [] { job r = record(1, "a", "v"); r.ExecutableSHA256 = "e"; return r; }(), ""},
        // The Kelvin sign folds to "k", so "ACK" written with it still names "ack".
        {"name matched under simple case folding", "{\"AC\xE2\x84\xAA\":\"r\"}", record(0, "", "", "r"), ""},
        {"underscores and hyphens are not ignored",
         R"({"executableSha256":"x","executable-sha256":"y","Pid ":3})", record(0), ""},
        {"stage is never decoded", R"({"stage":"C:\\x","pid":2})", record(2), ""},
        {"unknown members of any shape are skipped",
         R"({"extra":{"a":[1,{"b":null},[[]],{}],"c":"d\u0041","e":-1.5e-3,"f":true},"list":[false,null,"x"],"pid":5})",
         record(5), ""},
        {"unknown member nested 5000 deep", "{\"x\":" + nested(5000) + ",\"pid\":6}", record(6), ""},
        {"repeated member: the last wins", R"({"version":"1","version":"2"})", record(0, "", "2"), ""},
        {"names differing in case are the same member", R"({"pid":1,"PID":2})", record(2), ""},
        {"a later null keeps the earlier value", R"({"version":"1","version":null})", record(0, "", "1"), ""},
        {"a later wrong kind keeps the earlier value", R"({"version":"1","VERSION":5})", record(0, "", "1"),
         "cannot decode \"version\": expected a string, got number"},
        {"a later good value still reports the wrong kind", R"({"pid":"7","pid":7})", record(7), pidWanted + "string"},
        {"the first wrong kind is reported and the rest decoded", R"({"archive":[1],"pid":{},"version":"v"})",
         record(0, "", "v"), "cannot decode \"archive\": expected a string, got array"},
        {"string members refuse booleans", R"({"status":true})", record(0), "cannot decode \"status\": expected a string, got boolean"},
        {"pid as a string of digits", std::string(kFullJob).replace(kFullJob.find("4242"), 4, "\"4242\""),
         stringPid, pidWanted + "string"},
        {"pid 1.0", R"({"pid":1.0})", record(0), pidWanted + "number 1.0"},
        {"pid 1e3", R"({"pid":1e3})", record(0), pidWanted + "number 1e3"},
        {"pid 0E0", R"({"pid":0E0})", record(0), pidWanted + "number 0E0"},
        {"pid -1", R"({"pid":-1})", record(-1), ""},
        {"pid -0", R"({"pid":-0})", record(0), ""},
        {"pid at the top of the range", R"({"pid":9223372036854775807})", record(INT64_MAX), ""},
        {"pid at the bottom of the range", R"({"pid":-9223372036854775808})", record(INT64_MIN), ""},
        {"pid above the range", R"({"pid":9223372036854775808})", record(0),
         pidWanted + "number 9223372036854775808 out of the 64-bit range"},
        {"pid below the range", R"({"pid":-9223372036854775809})", record(0),
         pidWanted + "number -9223372036854775809 out of the 64-bit range"},
        {"pid as a boolean", R"({"pid":false})", record(0), pidWanted + "boolean"},
        {"pid as an array", R"({"pid":[1]})", record(0), pidWanted + "array"},
        {"pid as an object", R"({"pid":{"pid":1}})", record(0), pidWanted + "object"},
        {"a long number is cut short in the error", "{\"pid\":1." + std::string(100, '5') + "}", record(0),
         pidWanted + "number 1." + std::string(38, '5') + "..."},
        {"a file of only null", " null\r\n", record(0), ""},
        {"an empty object", "{}", record(0), ""},
        {"a top-level array", "[{\"pid\":1}]", record(0), "invalid installation job: expected an object, got array"},
        {"a top-level string", "\"pid\"", record(0), "invalid installation job: expected an object, got string"},
        {"a top-level number", "12", record(0), "invalid installation job: expected an object, got number"},
        // Strings: escapes, surrogates and invalid UTF-8.
        {"all standard escapes", R"({"version":"\"\\\/\b\f\n\r\t\u0041\u00e9\u2026"})",
         record(0, "", "\"\\/\b\f\n\r\tA\xC3\xA9\xE2\x80\xA6"), ""},
        {"an escaped surrogate pair", R"({"version":"\ud83d\uDE00"})", record(0, "", "\xF0\x9F\x98\x80"), ""},
        {"escaped lone surrogates", R"({"version":"\ud800x\udc00\ud800\ud800\udc00\ud83d"})",
         record(0, "", FFFD "x" FFFD FFFD "\xF0\x90\x80\x80" FFFD), ""},
        {"a high surrogate before a simple escape", R"({"version":"\ud800\n"})", record(0, "", FFFD "\n"), ""},
        {"invalid UTF-8 inside strings", "{\"version\":\"1\xFF" "2\xE2\x82" "3\xED\xA0\x80\"}",
         record(0, "", "1" FFFD "2" FFFD "3" FFFD FFFD FFFD), ""},
        {"invalid UTF-8 in an unknown member's name", "{\"\xC0\":1,\"pid\":1}", record(1), ""},
        {"an escaped NUL", R"({"version":"a\u0000b"})", record(0, "", std::string("a\0b", 3)), ""},
    };
}

// Each decode starts from a default job, so an expected record only needs the fields the input
// sets.
TEST(DecodeJob, DecodesMembersByTheRules) {
    for (const DecodeCase& c : decodeCases()) {
        SCOPED_TRACE(c.name);
        job decoded;
        Error e = decodeJob(c.input, decoded);
        EXPECT_EQ(e.text(), c.error);
        // failed() must agree with whether an error text is expected.
        EXPECT_EQ(e.failed(), !c.error.empty());
        EXPECT_EQ(decoded, c.expected);
    }
}

// An input that must fail to parse, and the message that follows the invalid installation job
// prefix.
struct SyntaxCase {
    std::string name;
    std::string input;
    std::string error;
};

// Offsets count bytes from zero: in {"pid":1,} the closing brace is byte 9. The enclosing object
// counts as a nesting level. With 20000 brackets after {"x": (5 bytes), the failing bracket sits
// at 5 + 9999 = 10004, the 10001st level overall.
const SyntaxCase kSyntaxCases[] = {
    {"empty input", "", "unexpected end of input at offset 0"},
    {"only whitespace", " \n\t", "unexpected end of input at offset 3"},
    {"a byte-order mark", "\xEF\xBB\xBF{\"pid\":1}", "unexpected byte 0xef at offset 0"},
    {"a trailing comma in the object", "{\"pid\":1,}", "unexpected character '}' at offset 9"},
    {"a trailing comma in a skipped array", "{\"x\":[1,],\"pid\":1}", "unexpected character ']' at offset 8"},
    {"a trailing comma in a skipped object", "{\"x\":{\"a\":1,},\"pid\":1}", "unexpected character '}' at offset 12"},
    {"a comma alone", "{,}", "unexpected character ',' at offset 1"},
    {"text after the object", "{\"pid\":1} x", "unexpected character 'x' at offset 10"},
    {"a second object", "{\"pid\":1}{}", "unexpected character '{' at offset 9"},
    {"text after null", "null,", "unexpected character ',' at offset 4"},
    {"text after a top-level array", "[1] 2", "unexpected character '2' at offset 4"},
    {"a missing closing brace", "{\"pid\":1", "unexpected end of input at offset 8"},
    {"a missing quote", "{\"version\":\"1.0}", "unexpected end of input at offset 16"},
    {"a missing colon", "{\"pid\" 1}", "unexpected character '1' at offset 7"},
    {"a missing comma", "{\"pid\":1 \"ack\":\"x\"}", "unexpected character '\"' at offset 9"},
    {"an unquoted name", "{pid:1}", "unexpected character 'p' at offset 1"},
    {"single quotes", "{'pid':1}", "unexpected character ''' at offset 1"},
    {"a comment", "{\"pid\":1}//", "unexpected character '/' at offset 9"},
    {"a leading zero", "{\"pid\":01}", "unexpected character '1' at offset 8"},
    {"a plus sign", "{\"pid\":+1}", "unexpected character '+' at offset 7"},
    {"a bare fraction", "{\"pid\":.5}", "unexpected character '.' at offset 7"},
    {"a fraction without digits", "{\"pid\":1.}", "unexpected character '}' at offset 9"},
    {"an exponent without digits", "{\"pid\":1e+}", "unexpected character '}' at offset 10"},
    {"a lone minus", "{\"pid\":-}", "unexpected character '}' at offset 8"},
    {"NaN", "{\"pid\":NaN}", "unexpected character 'N' at offset 7"},
    {"a misspelt literal", "{\"x\":nul}", "unexpected character '}' at offset 8"},
    {"True in capitals", "{\"x\":True}", "unexpected character 'T' at offset 5"},
    {"a raw line feed in a string", "{\"version\":\"a\nb\"}", "control character 0x0a in a string at offset 13"},
    {"a raw tab in a skipped name", "{\"a\tb\":1}", "control character 0x09 in a string at offset 3"},
    {"an unknown escape", "{\"version\":\"\\x41\"}", "invalid escape in a string at offset 12"},
    {"a short \\u escape", "{\"version\":\"\\u12G4\"}", "invalid \\u escape in a string at offset 12"},
    {"a \\u escape cut off", "{\"version\":\"\\u12", "invalid \\u escape in a string at offset 12"},
    {"a bad escape after a high surrogate", "{\"version\":\"\\ud800\\uZZZZ\"}", "invalid \\u escape in a string at offset 18"},
    {"invalid UTF-8 outside strings", "{\xFF\"pid\":1}", "unexpected byte 0xff at offset 1"},
    {"a NUL byte after the object", std::string("{}\0", 3), "unexpected byte 0x00 at offset 2"},
    {"100000 opening brackets", std::string(100000, '['), "nesting deeper than 10000 levels at offset 10000"},
    {"deep nesting in a member", "{\"x\":" + std::string(20000, '[') + std::string(20000, ']') + "}",
     "nesting deeper than 10000 levels at offset 10004"},
    {"deep objects in a member", "{\"x\":" + [] { std::string s; for (int i = 0; i < 20000; ++i) s += "{\"a\":"; return s; }(),
     "nesting deeper than 10000 levels at offset 50000"},
    {"a syntax error after a wrong kind", "{\"pid\":\"1\",\"archive\":\"a\" x}", "unexpected character 'x' at offset 25"},
};

// The record stays as it was even when a valid member comes before the error, as in the last case,
// so no field is stored before the whole text parses.
TEST(DecodeJob, SyntaxErrorsLeaveTheRecordUntouched) {
    job before = fullRecord();
    // stage is set so that the comparison would catch any change the decoder makes to it.
    before.stage = "kept";
    for (const SyntaxCase& c : kSyntaxCases) {
        SCOPED_TRACE(c.name);
        job decoded = before;
        EXPECT_EQ(decodeJob(c.input, decoded).text(), "invalid installation job: " + c.error);
        EXPECT_EQ(decoded, before);
    }
}

TEST(DecodeJob, DecodesOverWhatTheRecordHolds) {
    // Null and absent members leave the fields as they were; the decoder never touches `stage`.
    job decoded = fullRecord();
    decoded.stage = "C:\\Games\\.tovellark-update-1";
    // The stage member in the input is ignored, null keeps the version, and only the pid changes.
    ASSERT_FALSE(decodeJob(R"({"version":null,"pid":7,"stage":"x"})", decoded));
    job expected = fullRecord();
    expected.PID = 7;
    expected.stage = "C:\\Games\\.tovellark-update-1";
    EXPECT_EQ(decoded, expected);
}

}  // namespace
}  // namespace tov
