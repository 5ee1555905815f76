#include "release_packer/folder_exclude.h"

namespace tov::packer {
namespace {

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

}  // namespace

bool globMatches(std::string_view pattern, std::string_view text) {
    // matches[j]: the pattern read so far matches the text's first j characters. One row per
    // pattern character: time in proportion to the pattern's length times the text's.
    std::vector<bool> matches(text.size() + 1, false), next(text.size() + 1);
    matches[0] = true;
    for (std::size_t p = 0; p < pattern.size(); ++p) {
        const bool crossing = pattern[p] == '*' && p + 1 < pattern.size() && pattern[p + 1] == '*';
        if (pattern[p] == '*') {
            // A star takes any run of characters (not '/' unless doubled) after a matched prefix.
            next[0] = matches[0];
            for (std::size_t j = 1; j <= text.size(); ++j) {
                next[j] = matches[j] || (next[j - 1] && (crossing || text[j - 1] != '/'));
            }
            if (crossing) ++p;
        } else {
            next[0] = false;
            for (std::size_t j = 1; j <= text.size(); ++j) {
                const bool same = pattern[p] == '?' ? text[j - 1] != '/' : lowerAscii(pattern[p]) == lowerAscii(text[j - 1]);
                next[j] = matches[j - 1] && same;
            }
        }
        matches.swap(next);
    }
    return matches[text.size()];
}

bool FolderExclusions::excludes(std::string_view path) const {
    for (const std::string& pattern : patterns_) {
        const bool wholePath = pattern.find('/') != std::string::npos;
        for (std::size_t end = 0; end != std::string_view::npos;) {
            end = path.find('/', end == 0 ? 0 : end + 1);
            const std::string_view prefix = path.substr(0, end);
            const std::size_t slash = prefix.rfind('/');
            const std::string_view element = slash == std::string_view::npos ? prefix : prefix.substr(slash + 1);
            if (globMatches(pattern, wholePath ? prefix : element)) return true;
        }
    }
    return false;
}

}  // namespace tov::packer
