/*
 * Case-insensitive comparison by Unicode simple folding. simpleFold maps one code point through a
 * table of pairs. equalFold walks two UTF-8 texts in step, decoding one code point from each, and
 * compares them first as they are and then folded.
 */
#include "base/casefold.h"

#include <algorithm>

#include "base/casefold_table.h"
#include "base/utf8.h"

namespace tov {

char32_t simpleFold(char32_t c) {
    // ASCII first: by far the most frequent case, and no table search needed.
    if (c < 0x80) return (c >= U'A' && c <= U'Z') ? c + (U'a' - U'A') : c;
    const casefold::CaseFoldPair* begin = casefold::kSimpleFoldings;
    const casefold::CaseFoldPair* end = begin + casefold::kSimpleFoldingCount;
    // The binary search needs kSimpleFoldings sorted ascending by `from`; a miss leaves the
    // character unchanged.
    const casefold::CaseFoldPair* found = std::lower_bound(
        begin, end, c, [](const casefold::CaseFoldPair& pair, char32_t value) { return pair.from < value; });
    return (found != end && found->from == c) ? found->to : c;
}

bool equalFold(std::string_view a, std::string_view b) {
    std::size_t inA = 0;
    std::size_t inB = 0;
    while (inA < a.size() && inB < b.size()) {
        const char32_t x = utf8::decodeNext(a, inA);
        const char32_t y = utf8::decodeNext(b, inB);
        if (x != y && simpleFold(x) != simpleFold(y)) return false;
    }
    return inA == a.size() && inB == b.size();
}

}  // namespace tov
