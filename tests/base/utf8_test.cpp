/*
 * Tests the UTF-8 helpers: cleaning a byte string, decoding one code point at a time, encoding a
 * code point, and converting to and from UTF-16. Every kind of invalid input, whether bad bytes,
 * surrogates, out-of-range values or unpaired UTF-16 halves, is expected to turn into U+FFFD
 * rather than into an error.
 */
#include "base/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace tov::utf8 {
namespace {

// The three-byte UTF-8 form of U+FFFD, joined to neighbouring literals by string concatenation.
#define FFFD "\xEF\xBF\xBD"

// A truncated sequence whose bytes so far are valid becomes a single replacement. For example, E2
// 82 followed by 'x' gives one U+FFFD and then 'x'. A byte that no valid sequence could continue
// with is replaced on its own, so E0 80 AF gives three, because E0 only accepts A0..BF next. A
// byte that starts a new sequence, such as the second C3 in C3 C3 A9, ends the broken one and is
// decoded afresh.
TEST(Utf8, InvalidSequencesBecomeOneReplacementPerMaximalSubpart) {
    struct Case {
        std::string input, expected;
    };
    const Case cases[] = {
        {"", ""},
        {"plain ASCII \x7F", "plain ASCII \x7F"},
        {"\xD0\x9F\xD1\x80\xE2\x80\xA6\xF0\x9F\x98\x80", "\xD0\x9F\xD1\x80\xE2\x80\xA6\xF0\x9F\x98\x80"},
        {"\x80", FFFD},                                   // lone continuation byte
        {"\xBF\x80", FFFD FFFD},                          // each stray continuation on its own
        {"\xC0\xAF", FFFD FFFD},                          // C0 and C1 never start a sequence
        {"\xC1\xBF", FFFD FFFD},
        {"\xE0\x80\xAF", FFFD FFFD FFFD},                 // overlong: E0 needs A0..BF next
        {"\xED\xA0\x80", FFFD FFFD FFFD},                 // encoded surrogate
        {"\xF4\x90\x80\x80", FFFD FFFD FFFD FFFD},        // above U+10FFFF
        {"\xF5\x80", FFFD FFFD},
        {"\xFF", FFFD},
        {"\xE2\x82x", FFFD "x"},                          // truncated three-byte sequence
        {"\xE2\x82", FFFD},                               // ... at the end of the text
        {"\xF0\x9F\x98x", FFFD "x"},                      // truncated four-byte sequence
        {"\xF0\x9F\x98\xE2\x80\xA6", FFFD "\xE2\x80\xA6"},
        {"a\xC3", "a" FFFD},
        {"\xC3\xC3\xA9", FFFD "\xC3\xA9"},
        {"\xEF\xBF\xBF", "\xEF\xBF\xBF"},                 // U+FFFF is a valid character
        {"\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},         // U+10FFFF
        {std::string("\0x", 2), std::string("\0x", 2)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(replaceInvalid(c.input), c.expected) << testing::PrintToString(c.input);
    }
}

// decodeNext moves position past every byte it consumes. The trailing truncated E2 82 yields one
// kReplacementCharacter and still advances to the end, which is what lets this while loop finish.
TEST(Utf8, DecodeNextGivesCodePointsAndAdvances) {
    const std::string text = "A\xD0\xAF\xE2\x80\xA6\xF0\x9F\x98\x80\xE2\x82";
    std::size_t position = 0;
    std::u32string decoded;
    while (position < text.size()) decoded.push_back(decodeNext(text, position));
    EXPECT_EQ(decoded, std::u32string({U'A', 0x042F, 0x2026, 0x1F600, kReplacementCharacter}));
    EXPECT_EQ(position, text.size());
}

// The byte count follows the value: 0x24 takes one byte, 0x7FF two, 0x800 and 0xFFFF three, and
// 0x10000 through 0x10FFFF four. The surrogates 0xD800 and 0xDFFF and the value 0x110000 each
// append one U+FFFD.
TEST(Utf8, AppendRefusesSurrogatesAndOutOfRangeValues) {
    std::string out;
    for (char32_t c : {char32_t(0x24), char32_t(0x7FF), char32_t(0x800), char32_t(0xFFFF),
                       char32_t(0x10000), char32_t(0x10FFFF), char32_t(0xD800), char32_t(0xDFFF),
                       char32_t(0x110000)}) {
        append(out, c);
    }
    EXPECT_EQ(out, "$\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF" FFFD FFFD FFFD);
}

// Each unpaired surrogate becomes one U+FFFD. In D83D D83D DE00, the first high surrogate has no
// low partner and is replaced, and the second pairs with DE00 to form U+1F600.
TEST(Utf8, Utf16ConversionPairsSurrogatesAndReplacesUnpairedOnes) {
    struct Case {
        std::u16string utf16;
        std::string utf8;
    };
    const Case cases[] = {
        {u"", ""},
        {u"C:\\Игры\\Tovellark.exe", "C:\\\xD0\x98\xD0\xB3\xD1\x80\xD1\x8B\\Tovellark.exe"},
        {u"\U0001F600", "\xF0\x9F\x98\x80"},
        {std::u16string{0xD800}, FFFD},
        {std::u16string{0xDC00, u'a'}, FFFD "a"},
        {std::u16string{0xD83D, 0xD83D, 0xDE00}, FFFD "\xF0\x9F\x98\x80"},
        {std::u16string{u'x', 0xDBFF}, "x" FFFD},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fromUtf16(c.utf16), c.utf8) << testing::PrintToString(c.utf8);
    }
    // Back to UTF-16: valid text round-trips, and invalid UTF-8 becomes U+FFFD there too.
    EXPECT_EQ(toUtf16(cases[1].utf8), cases[1].utf16);
    EXPECT_EQ(toUtf16("\xF0\x9F\x98\x80"), u"\U0001F600");
    // The truncated E2 82 becomes a single U+FFFD unit, not two.
    EXPECT_EQ(toUtf16("a\xE2\x82z"), u"a\uFFFDz");
}

}  // namespace
}  // namespace tov::utf8
