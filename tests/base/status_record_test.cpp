/*
 * Checks that the phase message constants hold exactly the expected UTF-8 bytes, and that
 * encodeStatus turns a phase, a message and a job record into byte-exact JSON. The expected texts
 * are spelled out as byte escapes, so an edit to the header's literals shows up here rather than
 * passing silently. The encoding cases cover member order, the optional stage member, JSON escapes
 * for quotes, control characters, HTML characters and line separators, and U+FFFD in place of
 * invalid UTF-8. Every comparison is on whole strings, so any change in spacing, order or escape
 * style fails.
 */
#include "base/status_record.h"

#include <gtest/gtest.h>

#include <string>

namespace tov {
namespace {

// The player's texts as bytes, written independently of the header's literals.
#define PREPARING                                                                                       \
    "\xD0\x9F\xD1\x80\xD0\xBE\xD0\xB2\xD0\xB5\xD1\x80\xD1\x8F\xD0\xB5\xD0\xBC \xD0\xB8 \xD1\x80\xD0\xB0" \
    "\xD1\x81\xD0\xBF\xD0\xB0\xD0\xBA\xD0\xBE\xD0\xB2\xD1\x8B\xD0\xB2\xD0\xB0\xD0\xB5\xD0\xBC \xD0\xBE" \
    "\xD0\xB1\xD0\xBD\xD0\xBE\xD0\xB2\xD0\xBB\xD0\xB5\xD0\xBD\xD0\xB8\xD0\xB5\xE2\x80\xA6"

// Each constant is compared with its byte spelling, and then its length is checked on its own.
TEST(StatusRecord, PhaseTextsAreExactBytes) {
    struct Text {
        std::string_view constant;
        std::string bytes;
    };
    const Text texts[] = {
        {kMessagePreparing, PREPARING},
        {kMessageReady,
         "\xD0\x9E\xD0\xB1\xD0\xBD\xD0\xBE\xD0\xB2\xD0\xBB\xD0\xB5\xD0\xBD\xD0\xB8\xD0\xB5 \xD0\xBF\xD1\x80"
         "\xD0\xBE\xD0\xB2\xD0\xB5\xD1\x80\xD0\xB5\xD0\xBD\xD0\xBE. \xD0\x9F\xD0\xB5\xD1\x80\xD0\xB5\xD0\xB7"
         "\xD0\xB0\xD0\xBF\xD1\x83\xD1\x81\xD0\xBA\xD0\xB0\xD0\xB5\xD0\xBC \xD0\xB8\xD0\xB3\xD1\x80\xD1\x83"
         "\xE2\x80\xA6"},
        {kMessageInstalling,
         "\xD0\x97\xD0\xB0\xD0\xBC\xD0\xB5\xD0\xBD\xD1\x8F\xD0\xB5\xD0\xBC \xD1\x84\xD0\xB0\xD0\xB9\xD0\xBB"
         "\xD1\x8B \xD0\xB8\xD0\xB3\xD1\x80\xD1\x8B\xE2\x80\xA6"},
        {kMessageStarting,
         "\xD0\x97\xD0\xB0\xD0\xBF\xD1\x83\xD1\x81\xD0\xBA\xD0\xB0\xD0\xB5\xD0\xBC \xD0\xBD\xD0\xBE\xD0\xB2"
         "\xD1\x83\xD1\x8E \xD0\xB2\xD0\xB5\xD1\x80\xD1\x81\xD0\xB8\xD1\x8E\xE2\x80\xA6"},
        {kMessageComplete,
         "\xD0\x9E\xD0\xB1\xD0\xBD\xD0\xBE\xD0\xB2\xD0\xBB\xD0\xB5\xD0\xBD\xD0\xB8\xD0\xB5 \xD1\x83\xD1\x81"
         "\xD1\x82\xD0\xB0\xD0\xBD\xD0\xBE\xD0\xB2\xD0\xBB\xD0\xB5\xD0\xBD\xD0\xBE"},
    };
    for (const Text& t : texts) EXPECT_EQ(std::string(t.constant), t.bytes);
    // Lengths are counted in bytes, not characters: each two-byte or three-byte sequence adds more
    // than one to the size.
    EXPECT_EQ(kMessagePreparing.size(), 72u);
    EXPECT_EQ(kMessageReady.size(), 79u);
    EXPECT_EQ(kMessageInstalling.size(), 39u);
    EXPECT_EQ(kMessageStarting.size(), 45u);
    EXPECT_EQ(kMessageComplete.size(), 43u);
}

// Builds a record for the encoding cases; a default empty stage leaves the "stage" member out of
// the output, as the first two cases show. Status is set to a non-empty path that appears in no
// expected string, so any case fails if encodeStatus starts writing it.
job recordWith(std::string version, std::string stage = "") {
    job r;
    r.Version = std::move(version);
    r.stage = std::move(stage);
    r.Status = R"(C:\U\status-1.json)";  // never written into the report
    return r;
}

TEST(StatusRecord, EncodesExactBytes) {
    struct Case {
        std::string name;
        std::string phase, message;
        job record;
        std::string bytes;
    };
    // Members come in alphabetical key order: message, phase, then stage when it is non-empty,
    // then version. The control-character message is built with an explicit length of 10, because
    // it holds a NUL that a plain literal would cut off.
    const Case cases[] = {
        {"first preparing: three members", "preparing", std::string(kMessagePreparing), recordWith("1.4.2"),
         "{\"message\":\"" PREPARING "\",\"phase\":\"preparing\",\"version\":\"1.4.2\"}"},
        {"second preparing: the stage joins in", "preparing", std::string(kMessagePreparing),
         recordWith("1.4.2", R"(C:\Games\Tovellark\.tovellark-update-status-1.json-3141592653)"),
         "{\"message\":\"" PREPARING "\",\"phase\":\"preparing\",\"stage\":"
         R"("C:\\Games\\Tovellark\\.tovellark-update-status-1.json-3141592653","version":"1.4.2"})"},
        {"an error text with a Windows path and a line feed", "error",
         "rename C:\\G\\Tovellark.exe C:\\G\\Tovellark.exe.previous: Access is denied.\nretry", recordWith("2.0"),
         R"({"message":"rename C:\\G\\Tovellark.exe C:\\G\\Tovellark.exe.previous: Access is denied.\nretry",)"
         R"("phase":"error","version":"2.0"})"},
        {"HTML characters become escapes", "ready", "a<b>c&d", recordWith("<1&2>"),
         R"({"message":"a\u003cb\u003ec\u0026d","phase":"ready","version":"\u003c1\u00262\u003e"})"},
        {"line and paragraph separators become escapes", "installing", "x\xE2\x80\xA8y\xE2\x80\xA9z", recordWith("1"),
         R"({"message":"x\u2028y\u2029z","phase":"installing","version":"1"})"},
        {"control characters", "starting", std::string("\b\t\n\f\r\x01\x1f\0|\x7f", 10), recordWith("1"),
         "{\"message\":\"\\b\\t\\n\\f\\r\\u0001\\u001f\\u0000|\x7f\",\"phase\":\"starting\",\"version\":\"1\"}"},
        {"quotes, backslashes and slashes", "complete", R"(say "hi" \ /)", recordWith("1"),
         R"({"message":"say \"hi\" \\ /","phase":"complete","version":"1"})"},
        {"invalid UTF-8 becomes U+FFFD", "error", "bad \xFF byte, cut \xE2\x82", recordWith("1\xC0"),
         "{\"message\":\"bad \xEF\xBF\xBD byte, cut \xEF\xBF\xBD\",\"phase\":\"error\",\"version\":\"1\xEF\xBF\xBD\"}"},
        {"other characters are raw UTF-8", "ready", "\xD0\xAF \xE2\x80\xA6 \xF0\x9F\x98\x80", recordWith("\xC3\xA9"),
         "{\"message\":\"\xD0\xAF \xE2\x80\xA6 \xF0\x9F\x98\x80\",\"phase\":\"ready\",\"version\":\"\xC3\xA9\"}"},
    };
    // The case name is streamed into the failure message, so a mismatch tells which row broke.
    for (const Case& c : cases) {
        EXPECT_EQ(encodeStatus(c.phase, c.message, c.record), c.bytes) << c.name;
    }
}

}  // namespace
}  // namespace tov
