#pragma once
// Comparison under Unicode simple case folding: one character maps to one character, with no
// normalisation and no locale. "STRASSE" and "straße" differ (ß folds to ß alone), the Kelvin sign
// equals "k", and "İ" (U+0130) equals only itself.

#include <string_view>

namespace tov {

// The simple case folding of `c`, or `c` itself when it has none.
char32_t simpleFold(char32_t c);

// True when the UTF-8 texts have the same number of characters and each pair is equal or folds to
// the same character. An invalid sequence counts as U+FFFD.
bool equalFold(std::string_view a, std::string_view b);

}  // namespace tov
