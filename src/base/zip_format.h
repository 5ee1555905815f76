#pragma once
// The record layout of the ZIP format as far as this reader needs it: signatures, fixed lengths,
// and little-endian field loads.

#include <cstddef>
#include <cstdint>

namespace tov::zipformat {

inline constexpr std::uint32_t kLocalHeaderSignature = 0x04034b50;
inline constexpr std::uint32_t kCentralHeaderSignature = 0x02014b50;
inline constexpr std::uint32_t kEndSignature = 0x06054b50;
inline constexpr std::uint32_t kZip64EndSignature = 0x06064b50;
inline constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
inline constexpr std::uint32_t kDataDescriptorSignature = 0x08074b50;

inline constexpr std::size_t kLocalHeaderLength = 30;
inline constexpr std::size_t kCentralHeaderLength = 46;
inline constexpr std::size_t kEndLength = 22;
inline constexpr std::size_t kMaxCommentLength = 0xFFFF;
inline constexpr std::size_t kZip64EndLength = 56;
inline constexpr std::size_t kZip64LocatorLength = 20;

inline constexpr std::uint16_t kZip64ExtraId = 0x0001;
// A 32-bit field holding this value means "the real value is in the ZIP64 record or extra field".
inline constexpr std::uint32_t kZip64Marker32 = 0xFFFFFFFF;
inline constexpr std::uint16_t kZip64Marker16 = 0xFFFF;

// Reads consecutive little-endian fields from a block whose length the caller has checked.
class FieldReader {
public:
    explicit FieldReader(const char* data) : p_(reinterpret_cast<const unsigned char*>(data)) {}

    std::uint16_t u16() { return static_cast<std::uint16_t>(take(2)); }
    std::uint32_t u32() { return static_cast<std::uint32_t>(take(4)); }
    std::uint64_t u64() { return take(8); }
    void skip(std::size_t count) { p_ += count; }

private:
    std::uint64_t take(int bytes) {
        std::uint64_t value = 0;
        for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | p_[i];
        p_ += bytes;
        return value;
    }

    const unsigned char* p_;
};

}  // namespace tov::zipformat
