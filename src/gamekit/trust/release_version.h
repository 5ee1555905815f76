#pragma once
// The order of releases on the channel: a version is dotted decimal numbers ("2", "2.0", "10.4.1"),
// compared number by number from the left, a missing number counting as zero. So 2.9 < 2.10,
// 2.0 == 2 == 2.0.0, and 2.0 < 2.0.1. Nothing else is a version here: no letters, no suffixes such
// as "-beta", no blanks; such a text is refused rather than guessed at.

#include <compare>
#include <cstdint>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace tov::gamekit {

class ReleaseVersion {
public:
    // The version written in `text`, or an error that names it.
    static Result<ReleaseVersion> parse(std::string_view text);

    std::strong_ordering operator<=>(const ReleaseVersion& other) const;
    bool operator==(const ReleaseVersion& other) const { return (*this <=> other) == 0; }

private:
    std::vector<std::uint64_t> numbers_;  // without trailing zeros, so equal versions compare equal
};

}  // namespace tov::gamekit
