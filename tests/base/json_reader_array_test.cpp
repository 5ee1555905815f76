// Arrays read element by element: what the channel's signed files need (a list of signatures, a
// list of keys), with the same strict syntax as the rest of the reader.

#include "base/json_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tov::json {
namespace {

// The strings of an array of strings and objects {"k": "..."}; an error's text otherwise.
std::string readList(std::string_view text) {
    Reader reader(text);
    if (Error e = reader.beginArray()) return "error: " + e.text();
    std::string out;
    for (;;) {
        Result<bool> more = reader.nextElement();
        if (!more) return "error: " + more.error().text();
        if (!*more) break;
        Result<Kind> kind = reader.peekKind();
        if (!kind) return "error: " + kind.error().text();
        if (*kind == Kind::Object) {
            if (Error e = reader.beginObject()) return "error: " + e.text();
            std::string name;
            for (;;) {
                Result<bool> member = reader.nextMember(name);
                if (!member) return "error: " + member.error().text();
                if (!*member) break;
                Result<std::string> value = reader.readString();
                if (!value) return "error: " + value.error().text();
                out += "{" + name + "=" + *value + "}";
            }
        } else {
            Result<std::string> value = reader.readString();
            if (!value) return "error: " + value.error().text();
            out += "[" + *value + "]";
        }
    }
    if (Error e = reader.finish()) return "error: " + e.text();
    return out;
}

TEST(JsonReaderArrays, ReadsElementsInOrderAndRefusesBrokenArrays) {
    struct Case {
        std::string text, read;
    };
    const Case cases[] = {
        {"[]", ""},
        {" [ \"a\" , \"b\" ] ", "[a][b]"},
        {"[{\"k\":\"1\"},{},{\"k\":\"2\",\"l\":\"3\"}]", "{k=1}{k=2}{l=3}"},
        {"[\"a\",]", "error: unexpected character ']' at offset 5"},
        {"[,\"a\"]", "error: unexpected character ',' at offset 1"},
        {"[\"a\" \"b\"]", "error: unexpected character '\"' at offset 5"},
        {"[\"a\"", "error: unexpected end of input at offset 4"},
        {"[\"a\"]]", "error: unexpected character ']' at offset 5"},
        {"{}", "error: unexpected character '{' at offset 0"},
    };
    for (const Case& c : cases) EXPECT_EQ(readList(c.text), c.read) << c.text;
}

}  // namespace
}  // namespace tov::json
