#include "gamekit/transfer/resume_headers.h"

namespace tov::gamekit {
namespace {

std::optional<std::uint64_t> number(std::string_view text) {
    if (text.empty() || text.size() > 18) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + std::uint64_t(c - '0');
    }
    return value;
}

}  // namespace

std::optional<ContentRange> parseContentRange(std::string_view text) {
    static constexpr std::string_view kUnit = "bytes ";
    if (text.substr(0, kUnit.size()) != kUnit) return std::nullopt;
    text.remove_prefix(kUnit.size());
    const std::size_t dash = text.find('-');
    const std::size_t slash = text.find('/');
    if (dash == std::string_view::npos || slash == std::string_view::npos || slash < dash) return std::nullopt;
    const auto first = number(text.substr(0, dash));
    const auto last = number(text.substr(dash + 1, slash - dash - 1));
    const auto total = number(text.substr(slash + 1));
    if (!first || !last || !total || *first > *last || *last >= *total) return std::nullopt;
    return ContentRange{*first, *last, *total};
}

std::string resumeValidator(const std::optional<std::string>& etag, const std::optional<std::string>& lastModified) {
    // If-Range takes only a strong ETag; a weak one ("W/...") could match changed bytes. A date
    // stands in only where the server gave no ETag at all: beside a weak one it is no stronger.
    if (etag && !etag->empty()) return (*etag)[0] == '"' ? *etag : std::string();
    if (lastModified && !lastModified->empty()) return *lastModified;
    return {};
}

}  // namespace tov::gamekit
