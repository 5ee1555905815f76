/*
 * Answers where a place of the previous executable sits in the new one, and converts a region map
 * to and from its compact bytes. newRvaOf and newNameOffsetOf binary-search the sorted region
 * lists for the nearest region starting at or before the value asked about. encodeRegionMap and
 * decodeRegionMap write and read the same sequence through putNumber and NumberReader: the image
 * base, the section count and each section's shift, then both region lists through putRegions and
 * readRegions. Decoding bounds every count and range, so no later lookup or allocation runs past
 * 32-bit RVAs or the size of the input.
 */
#include "gamekit/delta/region_map.h"

#include <algorithm>

namespace tov::gamekit {
namespace {

constexpr std::uint64_t kMaxRva = UINT32_MAX;
// Caps the section count a decoded map may claim, which limits how far sectionShifts can grow from
// the delta's bytes.
constexpr std::size_t kMaxSections = 96;
// Each region takes at least three bytes of the map.
constexpr std::size_t kSmallestRegion = 3;

// Writes seven bits per byte, low bits first, with the high bit set while more bytes follow.
// Example: 300 (0x12C) becomes 0xAC, 0x02.
void putNumber(std::string& out, std::uint64_t value) {
    while (value >= 0x80) {
        out += char(0x80 | (value & 0x7f));
        value >>= 7;
    }
    out += char(value);
}

// Folds signed values so that small magnitudes stay small: 0→0, −1→1, 1→2, −2→3. unzigzag inverts
// the mapping.
std::uint64_t zigzag(std::int64_t value) { return (std::uint64_t(value) << 1) ^ std::uint64_t(value >> 63); }
std::int64_t unzigzag(std::uint64_t value) { return std::int64_t(value >> 1) ^ -std::int64_t(value & 1); }

Error refused(const std::string& why) { return Error("region map refused: " + why); }

class NumberReader {
public:
    explicit NumberReader(std::string_view bytes) : bytes_(bytes) {}
    bool number(std::uint64_t& value) {
        value = 0;
        // A number takes at most ten bytes. At shift 63 only one bit fits, so a larger group there
        // is refused as overflow, and so is a tenth byte that still says more follow.
        for (unsigned shift = 0; shift < 64; shift += 7) {
            if (at_ >= bytes_.size()) return false;
            const std::uint8_t byte = std::uint8_t(bytes_[at_++]);
            const std::uint64_t bits = byte & 0x7f;
            if (shift == 63 && bits > 1) return false;
            value |= bits << shift;
            if ((byte & 0x80) == 0) return true;
        }
        return false;
    }
    std::size_t remaining() const { return bytes_.size() - at_; }

private:
    std::string_view bytes_;
    std::size_t at_ = 0;
};

// Regions must be sorted and must not overlap, so that each gap from the previous end is
// non-negative. Example: {0x1000, 0x200, +16} then {0x1400, 0x100, +16} encode as 0x1000, 0x200,
// 32, then 0x200, 0x100, 0.
void putRegions(std::string& out, const std::vector<MovedRegion>& regions) {
    putNumber(out, regions.size());
    std::uint64_t end = 0;
    std::int64_t shift = 0;
    for (const MovedRegion& region : regions) {
        putNumber(out, region.oldRva - end);
        putNumber(out, region.length);
        putNumber(out, zigzag(region.shift - shift));
        end = std::uint64_t(region.oldRva) + region.length;
        shift = region.shift;
    }
}

Error readRegions(NumberReader& reader, std::vector<MovedRegion>& regions) {
    std::uint64_t count = 0;
    if (!reader.number(count)) return refused("it is cut short");
    // Each region needs at least one byte for each of its three numbers. A count larger than the
    // remaining bytes allow is refused before reserve allocates for it.
    if (count > reader.remaining() / kSmallestRegion) return refused("it lists more regions than it holds");
    regions.reserve(std::size_t(count));
    std::uint64_t end = 0;
    std::int64_t shift = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
        std::uint64_t gap = 0, length = 0, change = 0;
        if (!reader.number(gap) || !reader.number(length) || !reader.number(change)) return refused("it is cut short");
        // Gap and length are each below 2^32 and end is at most 2^32, so the sum cannot overflow.
        // Keeping it at or below 2^32 holds the region inside 32-bit RVAs, and a non-negative gap
        // keeps regions sorted and apart.
        if (gap > kMaxRva || length == 0 || length > kMaxRva || end + gap + length > kMaxRva + 1) {
            return refused("region " + std::to_string(i) + " lies outside the image's 4 GiB");
        }
        // The shift is cumulative: each coded change is relative to the previous region's shift.
        // Adding in unsigned arithmetic wraps rather than overflowing a signed value.
        shift = std::int64_t(std::uint64_t(shift) + std::uint64_t(unzigzag(change)));
        regions.push_back(MovedRegion{.oldRva = std::uint32_t(end + gap), .length = std::uint32_t(length), .shift = shift});
        end += gap + length;
    }
    return {};
}

}  // namespace

std::optional<std::uint32_t> RegionMap::newNameOffsetOf(std::uint32_t offset) const {
    // upper_bound yields the first region starting after offset, so the one before it is the
    // nearest region starting at or before offset. Its shift applies even past its end. Example:
    // region {100, 20, +8} moves offset 150 to 158 and leaves 50 as it is.
    const auto after = std::upper_bound(nameRegions.begin(), nameRegions.end(), offset,
                                        [](std::uint32_t value, const MovedRegion& r) { return value < r.oldRva; });
    if (after == nameRegions.begin()) return offset;
    const std::int64_t moved = std::int64_t(offset) + (after - 1)->shift;
    if (moved < 0 || moved > std::int64_t(kMaxRva)) return std::nullopt;
    return std::uint32_t(moved);
}

std::optional<std::uint32_t> RegionMap::newRvaOf(const PeImage& old, std::uint32_t rva) const {
    const auto after = std::upper_bound(regions.begin(), regions.end(), rva,
                                        [](std::uint32_t value, const MovedRegion& r) { return value < r.oldRva; });
    std::optional<std::int64_t> shift;
    const MovedRegion* before = after == regions.begin() ? nullptr : &*(after - 1);
    // before starts at or below rva, so the unsigned difference is the distance into it.
    if (before != nullptr && rva - before->oldRva < before->length) {
        shift = before->shift;
    } else {
        const std::optional<std::size_t> section = old.sectionOf(rva);
        if (!section) return std::nullopt;
        // A preceding region that starts at or after the section's start lies in the same section,
        // since it also starts at or before rva. Example: .text at 0x1000 with region {0x1200,
        // 0x100, +0x40}: 0x1250 and 0x1400 both move by 0x40, while 0x1100 takes the section's
        // shift.
        if (before != nullptr && before->oldRva >= old.sections[*section].rva) {
            shift = before->shift;
        } else if (*section < sectionShifts.size()) {
            shift = sectionShifts[*section];
        }
    }
    // Holding the shift within ±(2^32−1) keeps the addition below from overflowing, and the result
    // must still fit in 32 bits.
    if (!shift || *shift > std::int64_t(kMaxRva) || *shift < -std::int64_t(kMaxRva)) return std::nullopt;
    const std::int64_t moved = std::int64_t(rva) + *shift;
    if (moved < 0 || moved > std::int64_t(kMaxRva)) return std::nullopt;
    return std::uint32_t(moved);
}

std::string encodeRegionMap(const RegionMap& map) {
    std::string out;
    putNumber(out, map.newImageBase);
    putNumber(out, map.sectionShifts.size());
    // An absent section is coded as 0 and a present one as its zigzag code plus one, so a shift of
    // 0 is coded as 1 and a shift of −1 as 2.
    for (const std::optional<std::int64_t>& shift : map.sectionShifts) putNumber(out, shift ? zigzag(*shift) + 1 : 0);
    putRegions(out, map.regions);
    putRegions(out, map.nameRegions);
    return out;
}

Result<RegionMap> decodeRegionMap(std::string_view bytes) {
    const std::string cut = "it is cut short";
    NumberReader reader(bytes);
    RegionMap map;
    std::uint64_t sections = 0;
    if (!reader.number(map.newImageBase) || !reader.number(sections)) return refused(cut);
    if (sections > kMaxSections) return refused("it lists " + std::to_string(sections) + " sections");
    for (std::uint64_t i = 0; i < sections; ++i) {
        std::uint64_t coded = 0;
        if (!reader.number(coded)) return refused(cut);
        map.sectionShifts.push_back(coded == 0 ? std::nullopt : std::optional<std::int64_t>(unzigzag(coded - 1)));
    }
    if (Error e = readRegions(reader, map.regions)) return e;
    if (Error e = readRegions(reader, map.nameRegions)) return e;
    // Bytes left after the map are refused, so the map must fill exactly the slice it was given.
    if (reader.remaining() != 0) return refused(std::to_string(reader.remaining()) + " bytes follow it");
    return map;
}

}  // namespace tov::gamekit
