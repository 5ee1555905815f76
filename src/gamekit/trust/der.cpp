/*
 * Reads and writes DER tag-length-value elements under strict rules. Reader::read takes one
 * element at a time from the front of its view and spoils the reader on any malformed length.
 * unsignedInteger and unsignedIntegerElement convert between fixed-width big-endian values and
 * minimal INTEGER contents. element writes the short form below 128 and one or two length bytes
 * above it, which matches the reader's two-byte cap.
 */
#include "gamekit/trust/der.h"

namespace tov::gamekit::der {
namespace {

constexpr std::uint8_t kLongLengthFlag = 0x80;
// Lengths up to 64 KiB are plenty for keys and signatures.
constexpr std::size_t kMaxLengthBytes = 2;

}  // namespace

// A tag mismatch returns before ok_ is touched, so the caller can try another tag. Every later
// failure sets ok_ false, which keeps nextIs and finished false from then on.
std::optional<std::string_view> Reader::read(std::uint8_t tag) {
    if (!nextIs(tag)) return std::nullopt;
    std::size_t at = 1;
    if (at >= rest_.size()) {
        ok_ = false;
        return std::nullopt;
    }
    std::size_t length = std::uint8_t(rest_[at++]);
    // In the long form the low bits count the length bytes that follow. Zero (indefinite length),
    // more than two, too few left, or a leading zero byte (not minimal) are refused. For example,
    // 82 01 00 gives 256.
    if (length & kLongLengthFlag) {
        const std::size_t lengthBytes = length & ~std::size_t(kLongLengthFlag);
        if (lengthBytes == 0 || lengthBytes > kMaxLengthBytes || rest_.size() - at < lengthBytes ||
            rest_[at] == 0) {
            ok_ = false;
            return std::nullopt;
        }
        length = 0;
        for (std::size_t i = 0; i < lengthBytes; ++i) length = (length << 8) | std::uint8_t(rest_[at++]);
        // DER writes a length below 128 in the short form.
        if (length < kLongLengthFlag) {
            ok_ = false;
            return std::nullopt;
        }
    }
    // This is written as a subtraction so it cannot overflow: at has already been checked not to
    // pass rest_.size() in both forms.
    if (rest_.size() - at < length) {
        ok_ = false;
        return std::nullopt;
    }
    const std::string_view content = rest_.substr(at, length);
    rest_.remove_prefix(at + length);
    return content;
}

// A set high bit in the first byte means negative, and empty content is refused. A leading zero is
// allowed only before a byte with its high bit set, so 00 7f is refused while 00 80 reads as 80.
// That value is left-padded to `width` bytes.
std::optional<std::string> unsignedInteger(std::string_view content, std::size_t width) {
    if (content.empty() || (std::uint8_t(content[0]) & 0x80)) return std::nullopt;
    if (content.size() > 1 && content[0] == 0 && !(std::uint8_t(content[1]) & 0x80)) return std::nullopt;
    // The sign byte is removed before measuring, so a 32-byte value with its high bit set (33
    // content bytes) still fits width 32.
    if (content[0] == 0) content.remove_prefix(1);
    if (content.size() > width) return std::nullopt;
    return std::string(width - content.size(), '\0') + std::string(content);
}

// For example, 200 content bytes get the length bytes 81 c8, and 300 get 82 01 2c.
std::string element(std::uint8_t tag, std::string_view content) {
    std::string out(1, char(tag));
    const std::size_t length = content.size();
    if (length < kLongLengthFlag) {
        out += char(length);
    } else if (length <= 0xff) {
        out += char(kLongLengthFlag | 1);
        out += char(length);
    } else {
        out += char(kLongLengthFlag | 2);
        out += char(length >> 8);
        out += char(length & 0xff);
    }
    return out + std::string(content);
}

// Leading zeros are dropped down to one byte, and an empty value becomes a single zero. A zero
// goes back in front when the high bit is set, so 00 00 90 becomes 00 90.
std::string unsignedIntegerElement(std::string_view value) {
    while (value.size() > 1 && value[0] == 0) value.remove_prefix(1);
    std::string content(value.empty() ? std::string_view("\0", 1) : value);
    if (std::uint8_t(content[0]) & 0x80) content.insert(content.begin(), '\0');
    return element(kInteger, content);
}

}  // namespace tov::gamekit::der
