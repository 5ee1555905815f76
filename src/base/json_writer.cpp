#include "base/json_writer.h"

#include <cstddef>

#include "base/utf8.h"

namespace tov::json {
namespace {

void appendUnicodeEscape(std::string& out, char32_t c) {
    static constexpr char kHexDigits[] = "0123456789abcdef";
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kHexDigits[(c >> shift) & 0xF]);
}

}  // namespace

void appendQuoted(std::string& out, std::string_view text) {
    out.push_back('"');
    std::size_t position = 0;
    while (position < text.size()) {
        const char32_t c = utf8::decodeNext(text, position);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\f': out += "\\f"; break;
            case '\r': out += "\\r"; break;
            // Escaped so that the text can sit inside HTML or a script without ending it.
            case '<':
            case '>':
            case '&':
            // Line and paragraph separators end a line in JavaScript source.
            case 0x2028:
            case 0x2029: appendUnicodeEscape(out, c); break;
            default:
                if (c < 0x20) {
                    appendUnicodeEscape(out, c);
                } else {
                    utf8::append(out, c);
                }
        }
    }
    out.push_back('"');
}

std::string quoted(std::string_view text) {
    std::string out;
    appendQuoted(out, text);
    return out;
}

}  // namespace tov::json
