#pragma once
// Writing JSON strings in the compact form that the game reads: safe to embed in HTML, and never
// holding invalid UTF-8.

#include <string>
#include <string_view>

namespace tov::json {

// Appends `text` as a quoted JSON string: '"' and '\' get a backslash; backspace, tab, line feed,
// form feed and carriage return are \b \t \n \f \r; other characters below U+0020, '<', '>', '&',
// U+2028 and U+2029 are \u escapes with lower-case hex digits; U+007F and everything else is
// written raw; each invalid UTF-8 sequence is written as U+FFFD.
void appendQuoted(std::string& out, std::string_view text);

// `text` as a quoted JSON string, as appendQuoted writes it.
std::string quoted(std::string_view text);

}  // namespace tov::json
