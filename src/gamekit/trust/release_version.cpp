/*
 * Parses a version text into its list of numbers and orders two parsed versions. parse splits the
 * text at each dot and accepts each piece only as 1 to 18 decimal digits. It then drops trailing
 * zeros, so the plain vector comparison in operator<=> gives the version order.
 */
#include "gamekit/trust/release_version.h"

#include <string>

namespace tov::gamekit {
namespace {

// Enough for any real scheme, small enough that every number fits 64 bits.
constexpr std::size_t kMaxDigitsPerNumber = 18;
constexpr std::size_t kMaxNumbers = 16;

}  // namespace

Result<ReleaseVersion> ReleaseVersion::parse(std::string_view text) {
    const Error refused("version \"" + std::string(text) +
                        "\" is not dotted decimal numbers (such as 2.0 or 2.10.1) of at most " +
                        std::to_string(kMaxNumbers) + " numbers of " + std::to_string(kMaxDigitsPerNumber) +
                        " digits");
    ReleaseVersion version;
    std::size_t start = 0;
    for (;;) {
        const std::size_t dot = text.find('.', start);
        const std::string_view number = text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        // An empty piece refuses "", ".2", "2." and "2..1". The count is checked before the push,
        // so a seventeenth number is refused.
        if (number.empty() || number.size() > kMaxDigitsPerNumber || version.numbers_.size() == kMaxNumbers) {
            return refused;
        }
        std::uint64_t value = 0;
        for (const char c : number) {
            if (c < '0' || c > '9') return refused;
            // At most 18 digits keeps value below 10^18, so it cannot overflow 64 bits.
            value = value * 10 + std::uint64_t(c - '0');
        }
        version.numbers_.push_back(value);
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    while (!version.numbers_.empty() && version.numbers_.back() == 0) version.numbers_.pop_back();
    // Trailing zeros were trimmed just above, so "2.0.0" and "2" both hold {2}, and "0.0" holds no
    // numbers at all.
    return version;
}

std::strong_ordering ReleaseVersion::operator<=>(const ReleaseVersion& other) const {
    // Trailing zeros are gone, so the lexicographic order of the numbers is the version order.
    return numbers_ <=> other.numbers_;
}

}  // namespace tov::gamekit
