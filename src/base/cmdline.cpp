/*
 * Splits command lines the way CommandLineToArgvW does and builds them back. splitCommandLine
 * handles the program name on its own, then walks the rest one character at a time, keeping a
 * count of pending backslashes and a quote count. quoteArgument escapes one argument so that the
 * split returns it unchanged, and buildCommandLine joins the quoted arguments with blanks.
 */
#include "base/cmdline.h"

namespace tov {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::size_t skipBlanks(std::string_view line, std::size_t pos) {
    while (pos < line.size() && isBlank(line[pos])) ++pos;
    return pos;
}

}  // namespace

std::vector<std::string> splitCommandLine(std::string_view line) {
    std::vector<std::string> arguments;

    // The program name: backslashes and doubled quotes mean nothing here.
    std::size_t pos = 0;
    // A quoted program name with no closing quote runs to the end of the line.
    if (!line.empty() && line[0] == '"') {
        const std::size_t close = line.find('"', 1);
        const std::size_t end = close == std::string_view::npos ? line.size() : close;
        arguments.emplace_back(line.substr(1, end - 1));
        pos = close == std::string_view::npos ? line.size() : close + 1;
    } else {
        while (pos < line.size() && !isBlank(line[pos])) ++pos;
        arguments.emplace_back(line.substr(0, pos));
    }

    pos = skipBlanks(line, pos);
    if (pos == line.size()) return arguments;

    std::string current;
    // Quotes seen in the current run, modulo the rule below: 1 means inside a quoted part.
    int quotes = 0;
    // Backslashes are held back until the next character shows whether they come before a quote.
    std::size_t backslashes = 0;
    while (pos < line.size()) {
        const char c = line[pos];
        if (isBlank(c) && quotes == 0) {
            current.append(backslashes, '\\');
            backslashes = 0;
            arguments.push_back(std::move(current));
            current.clear();
            pos = skipBlanks(line, pos);
            // Trailing blanks end the line without adding an empty argument; for example, "prog x
            // " gives "prog" and "x".
            if (pos == line.size()) return arguments;
        } else if (c == '\\') {
            ++backslashes;
            ++pos;
        } else if (c == '"') {
            current.append(backslashes / 2, '\\');
            if (backslashes % 2 == 0) {
                ++quotes;
            } else {
                current.push_back('"');
            }
            backslashes = 0;
            ++pos;
            // A run of quotes counts together with the quote that opened the current quoted
            // part: every third one is a literal quote, and a count of two closes the part.
            while (pos < line.size() && line[pos] == '"') {
                if (++quotes == 3) {
                    current.push_back('"');
                    quotes = 0;
                }
                ++pos;
            }
            // For example, `""` ends the run with quotes at 2, which is reset to 0 and gives an
            // empty argument; `"""` reaches 3 inside the run and gives one literal quote.
            if (quotes == 2) quotes = 0;
        } else {
            current.append(backslashes, '\\');
            backslashes = 0;
            current.push_back(c);
            ++pos;
        }
    }
    // Backslashes still pending at the end of the line are literal, and the last argument is
    // pushed even when it is empty.
    current.append(backslashes, '\\');
    arguments.push_back(std::move(current));
    return arguments;
}

std::string quoteArgument(std::string_view argument) {
    if (argument.empty()) return "\"\"";
    // Only blanks and tabs force enclosing quotes; a quote alone is escaped without enclosing the
    // argument.
    const bool enclose = argument.find_first_of(" \t") != std::string_view::npos;
    if (!enclose && argument.find('"') == std::string_view::npos) return std::string(argument);

    std::string quoted;
    quoted.reserve(argument.size() + 8);
    if (enclose) quoted.push_back('"');
    std::size_t backslashes = 0;
    for (const char c : argument) {
        if (c == '\\') {
            ++backslashes;
        } else {
            // For example, a\" becomes a\\\": the one backslash before the quote is doubled, and
            // one more escapes the quote.
            if (c == '"') quoted.append(backslashes + 1, '\\');
            backslashes = 0;
        }
        quoted.push_back(c);
    }
    // Trailing backslashes are doubled only when a closing quote follows them, so that they do not
    // escape it.
    if (enclose) {
        quoted.append(backslashes, '\\');
        quoted.push_back('"');
    }
    return quoted;
}

std::string buildCommandLine(const std::vector<std::string>& arguments) {
    std::string line;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (i > 0) line.push_back(' ');
        line += quoteArgument(arguments[i]);
    }
    return line;
}

}  // namespace tov
