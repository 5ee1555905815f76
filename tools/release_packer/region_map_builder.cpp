/*
 * Builds a RegionMap that says how the sections and code regions of a PE executable moved between
 * two releases. Section shifts come from pairing sections by name. Regions come from rolling
 * hashes of fixed-size windows over the section bytes with their references masked: a hash seen
 * exactly once in each file becomes an anchor, and consecutive anchors with the same shift become
 * a region. A first map carries .pdata function starts across, which yields anchors in exception
 * and unwind data for a second pass. Symbol-table long names found once in both files give the
 * separate name regions.
 */
#include "release_packer/region_map_builder.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "gamekit/delta/pe_references.h"
#include "gamekit/delta/reference_rewrite.h"

namespace tov::packer {
namespace {

using gamekit::PeImage;
using gamekit::PeSection;

// Long enough that a window of code is seldom repeated, short enough for small functions.
constexpr std::size_t kWindow = 24;
// Multiplier of the polynomial rolling hash; all its arithmetic wraps modulo 2^64.
constexpr std::uint64_t kHashBase = 0x100000001b3ull;
// Above this many windows in a file, only those whose hash falls in a fixed share are compared
// (the same share in both files, chosen by content), so time and memory stay bounded.
constexpr std::uint64_t kDenseWindows = std::uint64_t(1) << 24;
// A run of fewer agreeing anchors is taken for chance.
constexpr std::size_t kMinAnchorsPerRegion = 2;

// One hashed window: its mixed hash and the RVA of its first byte. Ordering by hash, then RVA,
// puts equal hashes side by side, so anchorsOf can see their runs.
struct Window {
    std::uint64_t hash;
    std::uint32_t rva;
    bool operator<(const Window& other) const { return hash != other.hash ? hash < other.hash : rva < other.rva; }
};

// A span matched between the files: where it starts in each and how long it is. Window anchors
// keep kWindow; the other kinds set their own length.
struct Anchor {
    std::uint32_t oldRva;
    std::uint32_t newRva;
    std::uint32_t length = kWindow;
};

// The section bytes of `file` with every reference field set to zero.
std::string maskedSpan(std::string_view file, const PeImage& image, std::uint64_t& begin) {
    const gamekit::RewriteSpan span = gamekit::rewriteSpanOf(image, file.size());
    // Returned through the reference so callers can turn a section's file offset into an index
    // into the masked copy.
    begin = span.begin;
    std::string masked(file.substr(std::size_t(span.begin), std::size_t(span.end - span.begin)));
    gamekit::forEachReference(file, image, [&](const gamekit::PeReference& reference) {
        const std::uint64_t at = reference.fileOffset - span.begin;
        // A reference field that runs past the span is cut at its end instead of being written out
        // of range.
        for (std::uint32_t i = 0; i < reference.width() && at + i < masked.size(); ++i) masked[std::size_t(at + i)] = 0;
    });
    return masked;
}

// Spreads the high bits of the rolling hash into its low bits, which the modulo sampling in
// windowsOf tests.
std::uint64_t mixed(std::uint64_t hash) {
    hash ^= hash >> 33;
    hash *= 0xff51afd7ed558ccdull;
    return hash ^ (hash >> 33);
}

// The number of full windows over all sections. A section of n bytes has n - kWindow + 1 of them,
// and one shorter than kWindow has none. Example: 100 bytes give 77.
std::uint64_t windowCount(const PeImage& image) {
    std::uint64_t count = 0;
    for (const PeSection& s : image.sections) count += s.fileSize >= kWindow ? s.fileSize - kWindow + 1 : 0;
    return count;
}

// The hashes of every window of each section (or the sampled share of them), sorted.
std::vector<Window> windowsOf(std::string_view file, const PeImage& image, std::uint64_t keepOneIn) {
    std::uint64_t begin = 0;
    const std::string masked = maskedSpan(file, image, begin);
    // outgoing is kHashBase to the power kWindow. That is the weight the byte leaving the window
    // carries once the new byte has been multiplied in.
    std::uint64_t outgoing = 1;
    for (std::size_t i = 0; i < kWindow; ++i) outgoing *= kHashBase;
    std::vector<Window> windows;
    // The expected count after sampling, plus slack; only a capacity hint.
    windows.reserve(std::size_t(windowCount(image) / keepOneIn + 16));
    for (const PeSection& section : image.sections) {
        if (section.fileSize < kWindow) continue;
        // masked starts at file offset begin, so a section's bytes sit at its file offset minus
        // begin.
        const auto byte = [&](std::uint64_t at) { return std::uint8_t(masked[std::size_t(section.fileOffset - begin + at)]); };
        std::uint64_t hash = 0;
        for (std::uint64_t at = 0; at < section.fileSize; ++at) {
            // Each byte counts as its value + 1. Once the window is full, the byte that left it is
            // taken back out, so hash always covers the last kWindow bytes.
            hash = hash * kHashBase + byte(at) + 1;
            if (at >= kWindow) hash -= outgoing * (byte(at - kWindow) + 1);
            // Nothing is recorded until kWindow bytes are in. The first window ends at at =
            // kWindow - 1, so its RVA is section.rva itself.
            if (at + 1 < kWindow) continue;
            const std::uint64_t key = mixed(hash);
            // A window is kept only when its mixed hash is a multiple of keepOneIn. The choice
            // depends on content alone, so the same window is kept or dropped alike in both files.
            if (key % keepOneIn != 0) continue;
            windows.push_back(Window{key, std::uint32_t(section.rva + at + 1 - kWindow)});
        }
    }
    std::sort(windows.begin(), windows.end());
    return windows;
}

// The windows found exactly once in each file, by their place in the previous file.
std::vector<Anchor> anchorsOf(const std::vector<Window>& previous, const std::vector<Window>& next) {
    std::vector<Anchor> anchors;
    std::size_t i = 0, j = 0;
    const auto runEnd = [](const std::vector<Window>& w, std::size_t at) {
        std::size_t end = at + 1;
        while (end < w.size() && w[end].hash == w[at].hash) ++end;
        return end;
    };
    // A merge walk over two lists sorted by hash. A hash present on only one side is skipped as a
    // whole run. A shared hash becomes an anchor only when its run is one long on both sides,
    // since a repeated window cannot say which copy moved where.
    while (i < previous.size() && j < next.size()) {
        if (previous[i].hash < next[j].hash) {
            i = runEnd(previous, i);
        } else if (next[j].hash < previous[i].hash) {
            j = runEnd(next, j);
        } else {
            const std::size_t iEnd = runEnd(previous, i), jEnd = runEnd(next, j);
            if (iEnd == i + 1 && jEnd == j + 1) anchors.push_back(Anchor{previous[i].rva, next[j].rva});
            i = iEnd;
            j = jEnd;
        }
    }
    // Sorted by old RVA because regionsOf groups consecutive anchors into runs.
    std::sort(anchors.begin(), anchors.end(), [](const Anchor& a, const Anchor& b) { return a.oldRva < b.oldRva; });
    return anchors;
}

struct FunctionEntry {
    std::uint32_t entry, begin, unwind;  // the .pdata entry's RVA and the two it holds
};

// The .pdata entries of a file: where each function starts and where its unwind information is.
std::vector<FunctionEntry> functionsOf(std::string_view file, const PeImage& image) {
    std::vector<FunctionEntry> functions;
    // The table is read in whole 12-byte entries, a ragged tail dropped. The first word of each is
    // taken as the function start and the third as the unwind RVA. An empty or unmapped table
    // gives no functions.
    const std::uint32_t size = image.exceptions.size - image.exceptions.size % 12;
    const std::optional<std::uint64_t> table = size != 0 ? image.fileOffsetOf(image.exceptions.rva, size) : std::nullopt;
    if (!table) return functions;
    const auto word = [&](std::uint64_t at) {
        std::uint32_t value = 0;
        // A little-endian 32-bit read at file offset at.
        for (int i = 0; i < 4; ++i) value |= std::uint32_t(std::uint8_t(file[std::size_t(at + i)])) << (8 * i);
        return value;
    };
    for (std::uint32_t at = 0; at < size; at += 12) {
        functions.push_back({image.exceptions.rva + at, word(*table + at), word(*table + at + 8)});
    }
    // Sorted by function start so that unwindAnchors can binary-search it.
    std::sort(functions.begin(), functions.end(), [](const FunctionEntry& a, const FunctionEntry& b) { return a.begin < b.begin; });
    return functions;
}

// Unwind information is too alike from function to function for windows to be unique in it, and
// .pdata is all references, masked; but a function found in both files has its .pdata entry and
// its unwind information in both: anchors there too.
std::vector<Anchor> unwindAnchors(std::string_view previousFile, const PeImage& previous, std::string_view nextFile,
                                  const PeImage& next, const gamekit::RegionMap& code) {
    std::vector<Anchor> anchors;
    const std::vector<FunctionEntry> newFunctions = functionsOf(nextFile, next);
    for (const FunctionEntry& old : functionsOf(previousFile, previous)) {
        // An old function whose start the first map moves exactly onto a new function's start is
        // taken as the same function. Its 12-byte .pdata entry and the first 4 bytes of its unwind
        // data then become anchors.
        const std::optional<std::uint32_t> begin = code.newRvaOf(previous, old.begin);
        if (!begin) continue;
        const auto found = std::lower_bound(newFunctions.begin(), newFunctions.end(), *begin,
                                            [](const FunctionEntry& f, std::uint32_t rva) { return f.begin < rva; });
        if (found == newFunctions.end() || found->begin != *begin) continue;
        anchors.push_back(Anchor{old.entry, found->entry, 12});
        anchors.push_back(Anchor{old.unwind, found->unwind, 4});
    }
    return anchors;
}

// Groups anchors, which must be sorted by old RVA, into runs of equal shift; each run's region
// stretches to the end of its furthest anchor. Runs with fewer than kMinAnchorsPerRegion anchors
// are dropped. A kept run is merged into the previous region when it has the same shift; otherwise
// it is trimmed to start where that region ends, or dropped if nothing remains. Example: anchors
// 100→160 and 130→190, each 24 long, give one region at 100, 54 long, shift 60.
std::vector<gamekit::MovedRegion> regionsOf(const std::vector<Anchor>& anchors) {
    struct Run {
        gamekit::MovedRegion region;
        std::size_t anchors;
    };
    std::vector<Run> runs;
    for (const Anchor& anchor : anchors) {
        // Signed, since a region may move towards lower addresses.
        const std::int64_t shift = std::int64_t(anchor.newRva) - std::int64_t(anchor.oldRva);
        const std::uint64_t end = std::uint64_t(anchor.oldRva) + anchor.length;
        if (!runs.empty() && runs.back().region.shift == shift) {
            gamekit::MovedRegion& region = runs.back().region;
            region.length = std::uint32_t(std::max<std::uint64_t>(region.oldRva + std::uint64_t(region.length), end) - region.oldRva);
            ++runs.back().anchors;
            continue;
        }
        runs.push_back(Run{gamekit::MovedRegion{anchor.oldRva, anchor.length, shift}, 1});
    }
    std::vector<gamekit::MovedRegion> regions;
    for (const Run& run : runs) {
        if (run.anchors < kMinAnchorsPerRegion) continue;
        gamekit::MovedRegion region = run.region;
        std::uint64_t end = std::uint64_t(region.oldRva) + region.length;
        if (!regions.empty()) {
            gamekit::MovedRegion& last = regions.back();
            const std::uint64_t lastEnd = std::uint64_t(last.oldRva) + last.length;
            if (last.shift == region.shift) {  // a chance anchor between them was dropped
                last.length = std::uint32_t(std::max(lastEnd, end) - last.oldRva);
                continue;
            }
            region.oldRva = std::uint32_t(std::max<std::uint64_t>(region.oldRva, lastEnd));
            if (region.oldRva >= end) continue;
        }
        region.length = std::uint32_t(end - region.oldRva);
        regions.push_back(region);
    }
    return regions;
}

// The long names of the symbol table, each with its offset, those found more than once left out.
std::map<std::string_view, std::uint32_t> uniqueNamesOf(std::string_view file, const PeImage& image) {
    std::map<std::string_view, std::uint32_t> names;
    std::set<std::string_view> repeated;
    const std::string_view table =
        file.substr(std::size_t(image.symbolTable + std::uint64_t(image.symbolCount) * 18), image.stringTableSize);
    for (std::size_t at = 4; at < table.size();) {
        std::size_t end = table.find('\0', at);
        // A last name with no terminating null runs to the table's end.
        if (end == std::string_view::npos) end = table.size();
        const std::string_view name = table.substr(at, end - at);
        if (!names.emplace(name, std::uint32_t(at)).second) repeated.insert(name);
        at = end + 1;
    }
    // Erased only after the scan: erasing at once would let a third copy of a name enter the map
    // again as unique.
    for (const std::string_view name : repeated) names.erase(name);
    return names;
}

// Names found once in each file are anchors for the long names' regions.
std::vector<gamekit::MovedRegion> nameRegionsOf(std::string_view previousFile, const PeImage& previous,
                                                std::string_view nextFile, const PeImage& next) {
    if (previous.stringTableSize == 0 || next.stringTableSize == 0) return {};
    const std::map<std::string_view, std::uint32_t> newNames = uniqueNamesOf(nextFile, next);
    std::vector<Anchor> anchors;
    for (const auto& [name, offset] : uniqueNamesOf(previousFile, previous)) {
        const auto found = newNames.find(name);
        // The length covers the name and its null; string-table offsets stand in the RVA fields.
        if (found != newNames.end()) anchors.push_back(Anchor{offset, found->second, std::uint32_t(name.size() + 1)});
    }
    std::sort(anchors.begin(), anchors.end(), [](const Anchor& a, const Anchor& b) { return a.oldRva < b.oldRva; });
    return regionsOf(anchors);
}

}  // namespace

gamekit::RegionMap buildRegionMap(std::string_view previousFile, const PeImage& previous, std::string_view nextFile,
                                  const PeImage& next) {
    gamekit::RegionMap map;
    map.newImageBase = next.imageBase;
    // Each previous section takes the first unclaimed new section of its name, so two sections of
    // one name pair first with first. A section left unpaired records no shift.
    std::vector<bool> taken(next.sections.size());
    for (const PeSection& section : previous.sections) {
        std::optional<std::int64_t> shift;
        for (std::size_t j = 0; j < next.sections.size(); ++j) {
            if (taken[j] || next.sections[j].name != section.name) continue;
            taken[j] = true;
            shift = std::int64_t(next.sections[j].rva) - std::int64_t(section.rva);
            break;
        }
        map.sectionShifts.push_back(shift);
    }
    const std::uint64_t most = std::max(windowCount(previous), windowCount(next));
    // The sampling rate comes from the larger file, so both files use the same rate. Example:
    // 40,000,000 windows against 16,777,216 give keepOneIn 3.
    const std::uint64_t keepOneIn = most > kDenseWindows ? (most + kDenseWindows - 1) / kDenseWindows : 1;
    std::vector<Anchor> anchors = anchorsOf(windowsOf(previousFile, previous, keepOneIn), windowsOf(nextFile, next, keepOneIn));
    map.regions = regionsOf(anchors);
    // These anchors depend on the first map, so the regions are built twice. The second pass uses
    // both anchor sets, re-sorted by old RVA.
    const std::vector<Anchor> unwind = unwindAnchors(previousFile, previous, nextFile, next, map);
    if (!unwind.empty()) {
        anchors.insert(anchors.end(), unwind.begin(), unwind.end());
        std::sort(anchors.begin(), anchors.end(), [](const Anchor& a, const Anchor& b) { return a.oldRva < b.oldRva; });
        map.regions = regionsOf(anchors);
    }
    // Built from string-table anchors alone, separately from the code regions.
    map.nameRegions = nameRegionsOf(previousFile, previous, nextFile, next);
    return map;
}

}  // namespace tov::packer
