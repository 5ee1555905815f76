// The portable command-line split and quoting, checked against the system's CommandLineToArgvW.

#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "base/cmdline.h"
#include "win/utf16.h"

namespace tov {
namespace {

// Splits a line the way the system does. The line goes through UTF-16 and each argument comes back
// as UTF-8, so the result can be compared with splitCommandLine's strings. A null result from
// CommandLineToArgvW gives an empty vector.
std::vector<std::string> systemSplit(const std::string& line) {
    int count = 0;
    LPWSTR* argv = CommandLineToArgvW(toUtf16(line).c_str(), &count);
    std::vector<std::string> arguments;
    if (argv == nullptr) return arguments;
    for (int i = 0; i < count; ++i) arguments.push_back(toUtf8(argv[i]));
    // CommandLineToArgvW returns one block that LocalFree releases, so it is freed only after
    // every argument has been copied out.
    LocalFree(argv);
    return arguments;
}

// Joins between 0 and maxPieces pieces, each drawn with replacement. With maxPieces 14 the count
// is random() % 15, so about one line in fifteen comes out empty. A piece listed twice, like the
// quote and backslash in the split test, is drawn twice as often.
std::string randomText(std::mt19937& random, const std::vector<std::string>& pieces, std::size_t maxPieces) {
    std::string text;
    const std::size_t count = random() % (maxPieces + 1);
    for (std::size_t i = 0; i < count; ++i) text += pieces[random() % pieces.size()];
    return text;
}

TEST(SplitCommandLineOnWindows, AgreesWithCommandLineToArgvW) {
    const std::string lines[] = {
        "exe",
        "exe a b",
        "exe  a\t\tb \t ",
        "exe \"a b\" c",
        "exe a\"b c\"d",
        "exe \"unclosed arg",
        "exe \"",
        "exe \"\" \"\" x",
        "exe a\\b c\\\\d e\\\\\\f g\\\\\\\\ ",
        "exe a\\\"b a\\\\\"b c\" a\\\\\\\"b",
        "exe \"a\\\\\" b \"a\\\\\\\" b\"",
        "exe a\"\"b a\"\"\"b a\"\"\"\" b\" c",
        "exe \"a\"\"b c\" \"a\"\" b \"a\"\"\" b\" c",
        "exe \"\"\"\" \"\"\"\"\"\" x",
        "exe \"a \\\"\" b",
        "\"C:\\My Games\\x.exe\" a",
        "\"exe\"arg\" one\" two",
        "exe\"file\"path arg",
        "\"spaced exe\\\"a b",
        "\\\"exe \"a b\"",
        "\"unclosed exe",
        "\"\"",
        " a b",
        "\t\"a\"",
        "игра.exe \"Привет мир\" …",
    };
    // EXPECT rather than ASSERT, so one disagreement reports its line and the remaining lines are
    // still checked.
    for (const std::string& line : lines) {
        EXPECT_EQ(splitCommandLine(line), systemSplit(line)) << "line: [" << line << "]";
    }
}

TEST(SplitCommandLineOnWindows, AgreesWithCommandLineToArgvWOnGeneratedLines) {
    // A fixed seed gives the same lines on every run, so a failing line comes back when the test
    // is run again.
    std::mt19937 random(20240501);
    const std::vector<std::string> pieces = {"a", "b", " ", "\t", "\"", "\"", "\\", "\\", "я"};
    int compared = 0;
    // Only lines actually compared are counted, so skipped empty lines never cut the run below
    // 4000 comparisons.
    while (compared < 4000) {
        const std::string line = randomText(random, pieces, 14);
        // The system puts the program's own path in place of an empty line.
        if (line.empty()) continue;
        ASSERT_EQ(splitCommandLine(line), systemSplit(line)) << "line: [" << line << "]";
        ++compared;
    }
}

TEST(BuildCommandLineOnWindows, CommandLineToArgvWGivesTheArgumentsBack) {
    std::mt19937 random(7);
    const std::vector<std::string> pieces = {"a", " ", "\t", "\"", "\\", "\\\\", "--", "ё"};
    for (int round = 0; round < 3000; ++round) {
        // Odd rounds use a program path with spaces, which buildCommandLine has to quote for the
        // system to read it back as one argument.
        std::vector<std::string> args{round % 2 ? "C:\\Program Files\\Tovellark\\Tovellark.exe" : "C:\\G\\x.exe"};
        const std::size_t count = random() % 5;
        for (std::size_t i = 0; i < count; ++i) args.push_back(randomText(random, pieces, 6));
        // Round trip: the system's split of the built line must give back exactly the arguments,
        // including empty ones and ones ending in backslashes or holding quotes.
        const std::string line = buildCommandLine(args);
        ASSERT_EQ(systemSplit(line), args) << "line: [" << line << "]";
    }
}

}  // namespace
}  // namespace tov
