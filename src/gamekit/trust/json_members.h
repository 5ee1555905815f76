#pragma once
// Reading the members of the signed files' JSON objects: one pass over an object, each member name
// at most once (a signed text has one meaning only), values of the expected kind.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/json_reader.h"
#include "base/result.h"

namespace tov::gamekit::json_members {

// Walks the object that `reader` stands before: `onMember` reads the value of each member it
// knows and returns true, or returns false to have the value passed over. A member given twice is
// refused. Failures of the JSON itself read "is not JSON: …", so that the
// caller puts the file's name in front.
Error readObject(json::Reader& reader, const std::function<Result<bool>(const std::string& name)>& onMember);

// readObject for a whole text: nothing but blanks may follow the object.
Error readWholeObject(json::Reader& reader, const std::function<Result<bool>(const std::string& name)>& onMember);

// `name` in quotes, for the texts of errors.
std::string quotedName(std::string_view name);

// A string value.
Result<std::string> readText(json::Reader& reader, std::string_view name);

// A key id: 64 lower-case hexadecimal digits (signed_envelope.h).
Result<std::string> readKeyId(json::Reader& reader, std::string_view name);

// A whole number from 0 to 2^64 - 1, written in decimal digits only.
Result<std::uint64_t> readUnsigned(json::Reader& reader, std::string_view name);

}  // namespace tov::gamekit::json_members
