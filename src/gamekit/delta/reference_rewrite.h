#pragma once
// The prediction that a rewritten delta patches against: the previous executable with each of its
// references (gamekit/delta/pe_references.h) rewritten to what it would read had its place and its
// target moved as the region map says. After a code change nearly every call, jump and address in
// an executable changes; predicted, most of them already read as in the new file, and the patch
// pays only for what the prediction missed. The packer and the kit run this same code on the same
// bytes, so both make the same prediction; the delta carries the SHA-256 of the predicted bytes
// so that the kit finds out if they ever did not.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/result.h"
#include "gamekit/delta/pe_image.h"
#include "gamekit/delta/region_map.h"
#include "gamekit/trust/sha256.h"

namespace tov::gamekit {

// The version of the rewrite that a delta names. A rewrite that predicts any byte differently is
// a new version: a kit that knows only older ones refuses the delta and fetches the archive.
inline constexpr std::uint8_t kReferenceRewriteVersion = 1;

struct RewriteSpan {
    std::uint64_t begin = 0;
    std::uint64_t end = 0;  // the rewrite changes no byte outside [begin, end)
};

// The bytes that a rewrite of a file with this image may change: those of its sections.
RewriteSpan rewriteSpanOf(const PeImage& image, std::uint64_t fileSize);

struct RewriteOutcome {
    std::uint64_t changedFields = 0;
    RewriteSpan span;  // of the previous file
};

// Rewrites `file` in place as the map predicts, writing only the fields whose value changes (so a
// copy-on-write view of the file gains private pages only where references moved). Refused when
// the file is not a PE32+ image or the map is not one of its sections.
Result<RewriteOutcome> rewriteReferences(char* file, std::size_t size, const RegionMap& map);

// The SHA-256 of the predicted bytes that the rewrite may have changed, [span.begin, span.end).
Sha256Digest predictionDigest(std::string_view file, const RewriteSpan& span);

}  // namespace tov::gamekit
