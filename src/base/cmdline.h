#pragma once
// The Windows command line: splitting it into arguments exactly as CommandLineToArgvW does, and
// quoting arguments so that the split gives them back unchanged.

#include <string>
#include <string_view>
#include <vector>

namespace tov {

// Splits a command line by the rules of CommandLineToArgvW. Element 0, the program name, has its
// own rule: when it begins with a quote it runs to the next quote, otherwise to the next blank or
// tab, and backslashes mean nothing in it. The arguments after it follow the usual rules: blanks
// and tabs separate them outside quotes; 2n backslashes before a quote give n backslashes and the
// quote opens or closes a quoted part; 2n+1 backslashes before a quote give n backslashes and a
// literal quote; other backslashes are literal; runs of quotes count in threes (see the .cpp).
// An empty line gives one empty element 0 (CommandLineToArgvW would put the program's path there,
// which only the system knows).
std::vector<std::string> splitCommandLine(std::string_view commandLine);

// One argument written so that splitCommandLine gives it back: an empty argument becomes "";
// one without blanks, tabs, quotes and backslashes stays as it is; one with a blank or a tab is
// enclosed in quotes; a quote is preceded by a backslash and the backslashes directly in front of
// it are doubled; in an enclosed argument the backslashes at its end are doubled too.
std::string quoteArgument(std::string_view argument);

// The arguments quoted one by one and joined by single blanks. Element 0 is quoted like every
// other, which suits any file path (a path holds no quotes and does not end in a backslash).
std::string buildCommandLine(const std::vector<std::string>& arguments);

}  // namespace tov
