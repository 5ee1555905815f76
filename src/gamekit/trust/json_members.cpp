/*
 * Helpers that walk a signed file's JSON through json::Reader. readObject calls a callback for
 * each member and skips values the callback does not claim. The read functions check each value's
 * kind before taking it. Errors carry no file name: syntax failures read "is not JSON: …", and
 * kind failures name the member in quotes.
 */
#include "gamekit/trust/json_members.h"

#include <limits>
#include <set>

#include "gamekit/trust/signed_envelope.h"

namespace tov::gamekit::json_members {
namespace {

Error notJson(const Error& e) { return Error::wrapping("is not JSON: " + e.text(), e); }

Error wrongKind(std::string_view name, std::string_view kind) {
    std::string text = quotedName(name);
    text.append(" is not ").append(kind);
    return Error(text);
}

}  // namespace

std::string quotedName(std::string_view name) {
    std::string quoted(1, '"');
    quoted.append(name).push_back('"');
    return quoted;
}

Error readObject(json::Reader& reader, const std::function<Result<bool>(const std::string& name)>& onMember) {
    Result<json::Kind> kind = reader.peekKind();
    if (!kind) return notJson(kind.error());
    if (*kind != json::Kind::Object) return Error("is not a JSON object");
    if (Error e = reader.beginObject()) return notJson(e);
    // seen holds each name read so far, so a repeated name is refused even when the callback would
    // have skipped it.
    std::set<std::string> seen;
    for (std::string name;;) {
        Result<bool> more = reader.nextMember(name);
        if (!more) return notJson(more.error());
        if (!*more) break;
        if (!seen.insert(name).second) return Error("gives \"" + name + "\" twice");
        Result<bool> known = onMember(name);
        if (!known) return known.error();
        // A callback that returns false must leave the value unread, because skipValue then steps
        // over it.
        if (!*known) {
            if (Error e = reader.skipValue()) return notJson(e);
        }
    }
    return {};
}

Error readWholeObject(json::Reader& reader, const std::function<Result<bool>(const std::string& name)>& onMember) {
    if (Error e = readObject(reader, onMember)) return e;
    if (Error e = reader.finish()) return notJson(e);
    return {};
}

Result<std::string> readText(json::Reader& reader, std::string_view name) {
    Result<json::Kind> kind = reader.peekKind();
    // When peekKind itself fails, the kind check is passed over and readString reports the JSON
    // error.
    if (kind && *kind != json::Kind::String) return wrongKind(name, "a string");
    Result<std::string> value = reader.readString();
    if (!value) return notJson(value.error());
    return value;
}

Result<std::string> readKeyId(json::Reader& reader, std::string_view name) {
    Result<std::string> text = readText(reader, name);
    if (!text) return text.error();
    if (!isKeyId(*text)) return Error(quotedName(name) + " is not a key id (64 lower-case hexadecimal digits)");
    return text;
}

// Only the digits 0 to 9 are accepted, so signs, fractions and exponents are refused.
Result<std::uint64_t> readUnsigned(json::Reader& reader, std::string_view name) {
    Result<json::Kind> kind = reader.peekKind();
    if (kind && *kind != json::Kind::Number) return wrongKind(name, "a number");
    Result<std::string_view> literal = reader.readNumber();
    if (!literal) return notJson(literal.error());
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t value = 0;
    for (const char c : *literal) {
        const std::uint64_t digit = std::uint64_t(c - '0');
        // This test keeps value * 10 + digit within 64 bits. For 18446744073709551616 (2^64), at
        // the last digit value is 1844674407370955161, which exceeds (max - 6) / 10 =
        // 1844674407370955160, so it is refused. 18446744073709551615 passes.
        if (c < '0' || c > '9' || value > (kMax - digit) / 10) {
            return Error(quotedName(name) + " is not a whole number from 0 to 2^64-1: " + std::string(*literal));
        }
        value = value * 10 + digit;
    }
    return value;
}

}  // namespace tov::gamekit::json_members
