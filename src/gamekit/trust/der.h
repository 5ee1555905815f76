#pragma once
// The few pieces of ASN.1 DER that ECDSA keys and signatures are written in: a strict reader of
// tag-length-value elements (definite, minimal lengths only) and the matching writer. It knows no
// cryptography; it only moves bytes in and out of the standard containers.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tov::gamekit::der {

inline constexpr std::uint8_t kInteger = 0x02;
inline constexpr std::uint8_t kBitString = 0x03;
inline constexpr std::uint8_t kOctetString = 0x04;
inline constexpr std::uint8_t kObjectIdentifier = 0x06;
inline constexpr std::uint8_t kSequence = 0x30;
// Context-specific, constructed: [0] and [1] of SEC 1's ECPrivateKey.
inline constexpr std::uint8_t kExplicit0 = 0xa0;
inline constexpr std::uint8_t kExplicit1 = 0xa1;

// Reads the elements of one level in order.
class Reader {
public:
    explicit Reader(std::string_view bytes) : rest_(bytes) {}

    // The content of the next element when its tag is `tag`; nothing (and nothing consumed) when
    // the tag differs, and nothing with the reader spoiled when the element is malformed.
    std::optional<std::string_view> read(std::uint8_t tag);
    // True when the next element has this tag.
    bool nextIs(std::uint8_t tag) const { return ok_ && !rest_.empty() && std::uint8_t(rest_[0]) == tag; }
    // True when everything was read and nothing was malformed.
    bool finished() const { return ok_ && rest_.empty(); }
    bool ok() const { return ok_; }
    // Bytes not yet read.
    std::size_t remaining() const { return rest_.size(); }

private:
    std::string_view rest_;
    bool ok_ = true;
};

// The unsigned big-endian value of an INTEGER's content, left-padded with zeros to `width` bytes;
// nothing when it is negative, not minimally encoded or does not fit.
std::optional<std::string> unsignedInteger(std::string_view content, std::size_t width);

// One element: tag, minimal length, content.
std::string element(std::uint8_t tag, std::string_view content);

// An INTEGER holding the unsigned big-endian `value`, minimally encoded.
std::string unsignedIntegerElement(std::string_view value);

}  // namespace tov::gamekit::der
