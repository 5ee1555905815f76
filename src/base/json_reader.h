#pragma once
// A strict JSON reader (RFC 8259) that walks one text value by value, checking the syntax as it
// goes: no byte-order mark, no comments, no trailing commas, no text after the value. Invalid
// UTF-8 is accepted inside strings only, where each invalid sequence is read as U+FFFD; escaped
// lone surrogates are read as U+FFFD as well.
//
// It never recurses: nested values are skipped with a stack of their own, limited to
// kMaxNestingDepth open arrays and objects. Error texts name the offset of the offending byte.

#include <cstddef>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/result.h"

namespace tov::json {

enum class Kind { Null, Boolean, Number, String, Array, Object };

// "null", "boolean", "number", "string", "array" or "object".
std::string_view kindName(Kind kind);

// Deeper nesting is refused, so a hostile text can neither exhaust memory nor take long to skip.
inline constexpr std::size_t kMaxNestingDepth = 10000;

class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    // Skips whitespace and tells the kind of the value that starts there, judged by its first byte.
    Result<Kind> peekKind();

    Error readNull();
    // The decoded text of the string value that comes next, in UTF-8.
    Result<std::string> readString();
    // The literal of the number that comes next, exactly as written (checked against the grammar).
    Result<std::string_view> readNumber();
    // Skips the value that comes next, whatever it holds.
    Error skipValue();

    // Enters the object that comes next. Its members are then read one at a time with nextMember
    // and their values with the calls above; an object inside is read whole with skipValue.
    Error beginObject();
    // Moves to the next member of the object that beginObject entered and gives its name; false,
    // after consuming the closing brace, when there is none.
    Result<bool> nextMember(std::string& name);

    // Enters the array that comes next. nextElement then tells whether another element follows,
    // to be read with the calls above; false, after consuming the closing bracket, when none does.
    Error beginArray();
    Result<bool> nextElement();

    // Checks that nothing but whitespace follows the value that was read.
    Error finish();

private:
    void skipWhitespace();
    Error expect(char c);
    // Reads a string; `decoded` receives its text unless it is null (when only skipping).
    Error scanString(std::string* decoded);
    Error scanEscape(std::string* decoded);
    Result<std::string_view> scanNumber();
    Error scanLiteral(std::string_view literal);
    Error scanMemberName(std::string* name);
    Error unexpected() const;

    std::string_view text_;
    std::size_t position_ = 0;
    std::size_t depth_ = 0;
    bool atObjectStart_ = false;
    bool atArrayStart_ = false;
};

}  // namespace tov::json
