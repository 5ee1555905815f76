#pragma once
// The headers of a resumed download: the range a 206 answer holds, and the validator that the
// next request's If-Range sends back, kept beside the ".part" file.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tov::gamekit {

// The validator of a ".part" file lies beside it under its name with this appended.
inline constexpr std::string_view kValidatorSuffix = ".validator";

// The parts of a "Content-Range: bytes FIRST-LAST/TOTAL" header; nothing for any other form.
struct ContentRange {
    std::uint64_t first = 0, last = 0, total = 0;
};
std::optional<ContentRange> parseContentRange(std::string_view text);

// The validator to resume with (If-Range): a strong ETag, else Last-Modified; empty for none.
std::string resumeValidator(const std::optional<std::string>& etag, const std::optional<std::string>& lastModified);

}  // namespace tov::gamekit
