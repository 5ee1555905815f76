/*
 * Reads JSON text without building a tree. A caller peeks the kind of the next value and then
 * calls the matching read. It walks objects with beginObject and nextMember and arrays with
 * beginArray and nextElement, then calls finish, which refuses anything but whitespace after the
 * value. The reader keeps one position in the text, a depth_ count of the containers the caller
 * has opened, and flags that mark the next member or element as the first. skipValue passes over
 * any value without recursion, counting its own open containers against the same nesting limit,
 * and every error names the byte offset where reading stopped.
 */
#include "base/json_reader.h"

#include <cstdio>

#include "base/hex_digit.h"
#include "base/utf8.h"

namespace tov::json {
namespace {

bool isWhitespace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The four hexadecimal digits at `at`, or -1 when there are not four.
long fourHexDigits(std::string_view text, std::size_t at) {
    if (text.size() - at < 4) return -1;
    long value = 0;
    for (std::size_t i = at; i < at + 4; ++i) {
        const int digit = hexDigitValue(text[i]);
        if (digit < 0) return -1;
        value = value * 16 + digit;
    }
    return value;
}

// UTF-16 halves: only a high half followed by a low half forms a code point above U+FFFF.
bool isHighSurrogate(long c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isLowSurrogate(long c) { return c >= 0xDC00 && c <= 0xDFFF; }

std::string offsetText(std::size_t offset) { return " at offset " + std::to_string(offset); }

}  // namespace

std::string_view kindName(Kind kind) {
    switch (kind) {
        case Kind::Null: return "null";
        case Kind::Boolean: return "boolean";
        case Kind::Number: return "number";
        case Kind::String: return "string";
        case Kind::Array: return "array";
        case Kind::Object: return "object";
    }
    // Reached only for a value outside the enumerators, since the switch covers all six.
    return "value";
}

void Reader::skipWhitespace() {
    while (position_ < text_.size() && isWhitespace(text_[position_])) ++position_;
}

Error Reader::unexpected() const {
    // The offset is where reading stopped, so for input cut short it equals the input's length.
    if (position_ >= text_.size()) return Error("unexpected end of input" + offsetText(position_));
    const auto byte = static_cast<unsigned char>(text_[position_]);
    // Printable ASCII is quoted as itself; any other byte, control or non-ASCII, is shown in hex,
    // such as 0xc3.
    if (byte >= 0x20 && byte < 0x7F) {
        return Error(std::string("unexpected character '") + static_cast<char>(byte) + "'" + offsetText(position_));
    }
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%02x", byte);
    return Error(std::string("unexpected byte ") + hex + offsetText(position_));
}

Error Reader::expect(char c) {
    if (position_ >= text_.size() || text_[position_] != c) return unexpected();
    ++position_;
    return {};
}

// Decides from the first byte alone and consumes only whitespace: "tru" is called Boolean here and
// fails only when it is read.
Result<Kind> Reader::peekKind() {
    skipWhitespace();
    if (position_ >= text_.size()) return unexpected();
    switch (text_[position_]) {
        case '{': return Kind::Object;
        case '[': return Kind::Array;
        case '"': return Kind::String;
        case 't':
        case 'f': return Kind::Boolean;
        case 'n': return Kind::Null;
        default:
            if (text_[position_] == '-' || isDigit(text_[position_])) return Kind::Number;
            return unexpected();
    }
}

Error Reader::scanLiteral(std::string_view literal) {
    for (char c : literal) {
        if (Error e = expect(c)) return e;
    }
    return {};
}

Error Reader::readNull() {
    skipWhitespace();
    return scanLiteral("null");
}

// Follows the JSON number grammar: an optional minus, either a lone 0 or a run of digits, then an
// optional fraction and an optional exponent, each needing at least one digit. "-0.5e+3" is taken
// whole, while "-", "1." and "1e" stop with an error at the byte where a digit was due.
Result<std::string_view> Reader::scanNumber() {
    const std::size_t start = position_;
    auto digitsFollow = [this] { return position_ < text_.size() && isDigit(text_[position_]); };
    if (position_ < text_.size() && text_[position_] == '-') ++position_;
    if (position_ < text_.size() && text_[position_] == '0') {
        ++position_;  // a leading zero stands alone; "01" fails at the '1' after the value
    } else {
        if (!digitsFollow()) return unexpected();
        while (digitsFollow()) ++position_;
    }
    if (position_ < text_.size() && text_[position_] == '.') {
        ++position_;
        if (!digitsFollow()) return unexpected();
        while (digitsFollow()) ++position_;
    }
    if (position_ < text_.size() && (text_[position_] == 'e' || text_[position_] == 'E')) {
        ++position_;
        if (position_ < text_.size() && (text_[position_] == '+' || text_[position_] == '-')) ++position_;
        if (!digitsFollow()) return unexpected();
        while (digitsFollow()) ++position_;
    }
    // The literal is returned as written; converting it is left to the caller, as decodeProcessId
    // does.
    return text_.substr(start, position_ - start);
}

Result<std::string_view> Reader::readNumber() {
    skipWhitespace();
    return scanNumber();
}

Error Reader::scanEscape(std::string* decoded) {
    // position_ is at the byte after the backslash.
    if (position_ >= text_.size()) return unexpected();
    const char kind = text_[position_];
    char simple = 0;
    switch (kind) {
        case '"': simple = '"'; break;
        case '\\': simple = '\\'; break;
        case '/': simple = '/'; break;
        case 'b': simple = '\b'; break;
        case 'f': simple = '\f'; break;
        case 'n': simple = '\n'; break;
        case 'r': simple = '\r'; break;
        case 't': simple = '\t'; break;
        case 'u': break;
        // position_ - 1 is the backslash, so the error points at the start of the escape.
        default: return Error("invalid escape in a string" + offsetText(position_ - 1));
    }
    ++position_;
    if (simple != 0) {
        if (decoded) decoded->push_back(simple);
        return {};
    }
    const long unit = fourHexDigits(text_, position_);
    // position_ stands after the 'u', so position_ - 2 is again the backslash.
    if (unit < 0) return Error("invalid \\u escape in a string" + offsetText(position_ - 2));
    position_ += 4;
    char32_t c = static_cast<char32_t>(unit);
    if (isHighSurrogate(unit)) {
        // Only a directly following escaped low surrogate completes the pair; otherwise the lone
        // half becomes U+FFFD and whatever follows is read on its own.
        const bool escapeFollows = text_.size() - position_ >= 2 && text_[position_] == '\\' &&
                                   text_[position_ + 1] == 'u';
        const long low = escapeFollows ? fourHexDigits(text_, position_ + 2) : -1;
        if (isLowSurrogate(low)) {
            c = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (static_cast<char32_t>(low) - 0xDC00);
            position_ += 6;
        } else {
            c = utf8::kReplacementCharacter;
        }
    } else if (isLowSurrogate(unit)) {
        c = utf8::kReplacementCharacter;
    }
    // A null `decoded` checks the escape without building any text, as skipValue does through
    // scanString.
    if (decoded) utf8::append(*decoded, c);
    return {};
}

// Starts at the opening quote and ends after the closing one. Raw bytes below 0x20 must be escaped
// and are refused, ASCII is copied as it is, and bytes from 0x80 up are decoded by
// utf8::decodeNext.
Error Reader::scanString(std::string* decoded) {
    if (Error e = expect('"')) return e;
    for (;;) {
        if (position_ >= text_.size()) return unexpected();
        const auto byte = static_cast<unsigned char>(text_[position_]);
        if (byte == '"') {
            ++position_;
            return {};
        }
        if (byte < 0x20) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "0x%02x", byte);
            return Error(std::string("control character ") + hex + " in a string" + offsetText(position_));
        }
        if (byte == '\\') {
            ++position_;
            if (Error e = scanEscape(decoded)) return e;
        } else if (byte < 0x80) {
            if (decoded) decoded->push_back(static_cast<char>(byte));
            ++position_;
        } else {
            // An invalid sequence never swallows '"' or '\\': both are ASCII, never continuations.
            const char32_t c = utf8::decodeNext(text_, position_);
            if (decoded) utf8::append(*decoded, c);
        }
    }
}

Result<std::string> Reader::readString() {
    skipWhitespace();
    std::string decoded;
    if (Error e = scanString(&decoded)) return e;
    return decoded;
}

// Serves both kept and skipped names, and a null `name` only validates. It consumes the colon, so
// the caller is left at the member's value.
Error Reader::scanMemberName(std::string* name) {
    skipWhitespace();
    if (position_ >= text_.size() || text_[position_] != '"') return unexpected();
    if (Error e = scanString(name)) return e;
    skipWhitespace();
    return expect(':');
}

// Skips one whole value iteratively, so deeply nested input cannot exhaust the stack. The nesting
// limit counts the containers open in `closers` on top of those the caller opened with beginObject
// or beginArray.
Error Reader::skipValue() {
    // The closing bracket of each array and object entered here, innermost last.
    std::string closers;
    for (;;) {
        // A value is expected here.
        skipWhitespace();
        if (position_ >= text_.size()) return unexpected();
        const char first = text_[position_];
        if (first == '{' || first == '[') {
            // With a limit of N and the caller at depth d, at most N - d brackets may be open here
            // at once.
            if (depth_ + closers.size() >= kMaxNestingDepth) {
                return Error("nesting deeper than " + std::to_string(kMaxNestingDepth) + " levels" +
                             offsetText(position_));
            }
            ++position_;
            closers.push_back(first == '{' ? '}' : ']');
            skipWhitespace();
            // An empty container closes at once. Otherwise an object's first member name is read,
            // and the loop comes back for the value.
            if (position_ < text_.size() && text_[position_] == closers.back()) {
                ++position_;
                closers.pop_back();
            } else {
                if (first == '{') {
                    if (Error e = scanMemberName(nullptr)) return e;
                }
                continue;
            }
        } else if (first == '"') {
            if (Error e = scanString(nullptr)) return e;
        } else if (first == '-' || isDigit(first)) {
            if (Result<std::string_view> number = scanNumber(); !number) return number.error();
        } else if (first == 't') {
            if (Error e = scanLiteral("true")) return e;
        } else if (first == 'f') {
            if (Error e = scanLiteral("false")) return e;
        } else if (first == 'n') {
            if (Error e = scanLiteral("null")) return e;
        } else {
            return unexpected();
        }
        // A value has ended: close what it ended, then expect the next element or member.
        for (;;) {
            if (closers.empty()) return {};
            skipWhitespace();
            if (position_ >= text_.size()) return unexpected();
            if (text_[position_] == closers.back()) {
                ++position_;
                closers.pop_back();
                continue;
            }
            // Anything but a comma or the closer is an error, and in "[1,]" the ']' fails where
            // the outer loop expects a value.
            if (Error e = expect(',')) return e;
            if (closers.back() == '}') {
                if (Error e = scanMemberName(nullptr)) return e;
            }
            break;
        }
    }
}

Error Reader::beginObject() {
    skipWhitespace();
    // Checked before the brace is consumed, so the error's offset points at the brace that would
    // exceed the limit.
    if (depth_ >= kMaxNestingDepth) {
        return Error("nesting deeper than " + std::to_string(kMaxNestingDepth) + " levels" + offsetText(position_));
    }
    if (Error e = expect('{')) return e;
    ++depth_;
    atObjectStart_ = true;
    return {};
}

Result<bool> Reader::nextMember(std::string& name) {
    skipWhitespace();
    // The flag spares the first member a comma; it is cleared on every call, so each later member
    // needs one.
    const bool first = atObjectStart_;
    atObjectStart_ = false;
    if (position_ < text_.size() && text_[position_] == '}') {
        // A brace after a comma is not seen here: "{\"a\":1,}" fails in scanMemberName.
        ++position_;
        // Closing the object here keeps depth_ matched to the beginObject that raised it.
        --depth_;
        return false;
    }
    if (!first) {
        if (Error e = expect(',')) return e;
    }
    name.clear();
    if (Error e = scanMemberName(&name)) return e;
    return true;
}

Error Reader::beginArray() {
    skipWhitespace();
    if (depth_ >= kMaxNestingDepth) {
        return Error("nesting deeper than " + std::to_string(kMaxNestingDepth) + " levels" + offsetText(position_));
    }
    if (Error e = expect('[')) return e;
    ++depth_;
    atArrayStart_ = true;
    return {};
}

Result<bool> Reader::nextElement() {
    skipWhitespace();
    const bool first = atArrayStart_;
    atArrayStart_ = false;
    if (position_ < text_.size() && text_[position_] == ']') {
        // "[1,]" is not seen here: the element after the comma fails to read.
        ++position_;
        --depth_;
        return false;
    }
    // Unlike nextMember, this leaves the element to the caller's read, which starts after the
    // comma consumed here.
    if (!first) {
        if (Error e = expect(',')) return e;
    }
    return true;
}

// Trailing whitespace is allowed, but any other byte after the value, such as a second object, is
// refused.
Error Reader::finish() {
    skipWhitespace();
    if (position_ != text_.size()) return unexpected();
    return {};
}

}  // namespace tov::json
