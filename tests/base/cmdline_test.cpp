/*
 * Checks the command-line splitter against the Windows rules case by case, how single arguments
 * get quoted, and that building a line from an argument list and splitting it again gives back the
 * same list. The round trip is tested with fixed lists and with 5000 generated ones.
 * splitCommandLine reads the first argument under its own program-name rule, so every round-trip
 * list starts with a program path.
 */
#include "base/cmdline.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace tov {
namespace {

using Args = std::vector<std::string>;

// One line to split, and the whole argument list it must give, program name included.
struct SplitCase {
    std::string line;
    Args expected;
};

TEST(SplitCommandLine, FollowsTheWindowsRules) {
    const SplitCase cases[] = {
        // Separators: blanks and tabs only, runs of them, none at the ends.
        {"exe", {"exe"}},
        {"exe a b", {"exe", "a", "b"}},
        {"exe  a\t\tb \t ", {"exe", "a", "b"}},
        {"exe a\rb\nc", {"exe", "a\rb\nc"}},
        // Quoted parts, also in the middle of an argument, and unclosed at the end.
        {"exe \"a b\" c", {"exe", "a b", "c"}},
        {"exe a\"b c\"d", {"exe", "ab cd"}},
        {"exe \"a\tb\"", {"exe", "a\tb"}},
        {"exe \"unclosed arg", {"exe", "unclosed arg"}},
        {"exe \"", {"exe", ""}},
        // Empty arguments.
        {"exe \"\"", {"exe", ""}},
        {"exe \"\" \"\" x", {"exe", "", "", "x"}},
        // Backslashes: literal unless a quote follows them.
        {"exe a\\b c\\\\d e\\\\\\f g\\\\\\\\ ", {"exe", "a\\b", "c\\\\d", "e\\\\\\f", "g\\\\\\\\"}},
        {"exe a\\\"b", {"exe", "a\"b"}},
        {"exe a\\\\\"b c\"", {"exe", "a\\b c"}},
        {"exe a\\\\\\\"b", {"exe", "a\\\"b"}},
        {"exe \\\\\\\\\"a b\"", {"exe", "\\\\a b"}},
        {"exe \"a\\\\\" b", {"exe", "a\\", "b"}},
        {"exe \"a\\\\\\\" b\"", {"exe", "a\\\" b"}},
        {"exe \"C:\\My Dir\\\\\"", {"exe", "C:\\My Dir\\"}},
        // Runs of quotes outside a quoted part: 3n give n quotes, 3n+1 also open a part.
        {"exe a\"\"b c", {"exe", "ab", "c"}},
        {"exe a\"\"\"b c", {"exe", "a\"b", "c"}},
        {"exe a\"\"\"\" b\" c", {"exe", "a\" b", "c"}},
        {"exe a\"\"\"\"\"\"b c", {"exe", "a\"\"b", "c"}},
        {"exe \"\"\"\"", {"exe", "\""}},
        // Inside a quoted part the opening quote counts too: a doubled quote is a literal quote
        // and closes the part.
        {"exe \"a\"\"b c\"", {"exe", "a\"b", "c"}},
        {"exe \"a\"\" b", {"exe", "a\"", "b"}},
        {"exe \"a\"\"\" b\" c", {"exe", "a\" b", "c"}},
        // An escaped quote followed by a closing one.
        {"exe \"a \\\"\" b", {"exe", "a \"", "b"}},
        // The program name has its own rule.
        {"\"C:\\My Games\\x.exe\" a", {"C:\\My Games\\x.exe", "a"}},
        {"\"C:\\My Games\\x.exe\"", {"C:\\My Games\\x.exe"}},
        {"\"exe\"arg\" one\" two", {"exe", "arg one", "two"}},
        {"exe\"file\"path arg", {"exe\"file\"path", "arg"}},
        {"\"spaced exe\\\"a b", {"spaced exe\\", "a", "b"}},
        {"\\\"exe \"a b\"", {"\\\"exe", "a b"}},
        {"C:\\dir\\ a", {"C:\\dir\\", "a"}},
        {"\"unclosed exe", {"unclosed exe"}},
        {"\"\"", {""}},
        {" a b", {"", "a", "b"}},
        {"", {""}},
        // Text beyond ASCII passes through untouched.
        {"игра.exe \"Привет мир\" …", {"игра.exe", "Привет мир", "…"}},
    };
    // The line is printed between brackets so that leading or trailing blanks and tabs show in a
    // failure.
    for (const SplitCase& c : cases) {
        EXPECT_EQ(splitCommandLine(c.line), c.expected) << "line: [" << c.line << "]";
    }
}

TEST(QuoteArgument, QuotesOnlyWhatNeedsIt) {
    const std::pair<std::string, std::string> cases[] = {
        {"", "\"\""},
        {"plain", "plain"},
        {"--update-ack", "--update-ack"},
        {"a b", "\"a b\""},
        {"a\tb", "\"a\tb\""},
        {"a\"b", "a\\\"b"},
        {"\"", "\\\""},
        {"a\\\"b", "a\\\\\\\"b"},
        {"C:\\dir\\", "C:\\dir\\"},
        {"C:\\my dir\\", "\"C:\\my dir\\\\\""},
        {"a b\\\\", "\"a b\\\\\\\\\""},
        {"a\\b", "a\\b"},
        {"say \"hi\\\" now", "\"say \\\"hi\\\\\\\" now\""},
    };
    for (const auto& [argument, quoted] : cases) {
        EXPECT_EQ(quoteArgument(argument), quoted) << "argument: [" << argument << "]";
    }
}

// Elements are quoted one by one and joined by single blanks. An empty element becomes "" so that
// it keeps its place, and an empty list gives an empty line.
TEST(BuildCommandLine, JoinsQuotedElementsWithSingleBlanks) {
    EXPECT_EQ(buildCommandLine({"C:\\My Games\\Tovellark.exe", "--", "", "x \"y\""}),
              "\"C:\\My Games\\Tovellark.exe\" -- \"\" \"x \\\"y\\\"\"");
    EXPECT_EQ(buildCommandLine({"C:\\G\\Tovellark.exe"}), "C:\\G\\Tovellark.exe");
    EXPECT_EQ(buildCommandLine({}), "");
}

// The list with an empty program name checks that "" in first place is read back as an empty
// program name, as in the split case with the line "".
TEST(BuildCommandLine, SplitGivesTheArgumentsBack) {
    const Args cases[] = {
        {"C:\\G\\Tovellark.exe"},
        {"C:\\My Games\\Tovellark.exe", "--", "--update-ack", "C:\\My Games\\ack-1.txt"},
        {"C:\\G\\x.exe", "", "", ""},
        {"C:\\G\\x.exe", "a\\", "b c\\", "\\\\", "\\\\ \\\\", "\""},
        {"C:\\G\\x.exe", "\"\"", "\"\"\"", " \" ", "\t", "x\\\"y"},
        {"C:\\G\\x.exe", "Привет мир", "a\rb\nc"},
        {"", "a"},
    };
    for (const Args& args : cases) {
        EXPECT_EQ(splitCommandLine(buildCommandLine(args)), args) << buildCommandLine(args);
    }
}

TEST(BuildCommandLine, SplitGivesGeneratedArgumentsBack) {
    // A fixed seed makes every run generate the same lists, so a failure can be reproduced.
    std::mt19937 random(12345);
    // The alphabet is weighted towards quotes and backslashes, whose runs the quoting rules treat
    // specially. Blanks and tabs force quoting, and the letters keep some arguments plain.
    const std::string alphabet = "ab \t\"\\\\\"\\";
    auto randomText = [&](std::size_t maxLength) {
        // Lengths run from 0 to maxLength, so empty arguments are generated too.
        std::string text(random() % (maxLength + 1), ' ');
        for (char& c : text) c = alphabet[random() % alphabet.size()];
        return text;
    };
    for (int round = 0; round < 5000; ++round) {
        // The program path holds a blank, so buildCommandLine quotes it and the program-name rule
        // has to read it back.
        Args args{"C:\\Some Folder\\Tovellark.exe"};
        const std::size_t count = random() % 5;
        for (std::size_t i = 0; i < count; ++i) args.push_back(randomText(8));
        // ASSERT stops the test at the first mismatch instead of reporting every later round.
        ASSERT_EQ(splitCommandLine(buildCommandLine(args)), args) << buildCommandLine(args);
    }
}

}  // namespace
}  // namespace tov
