#pragma once
// The files of a game folder that are the game's own doing (saves, settings, logs, caches) and so
// no part of its release: a list of glob patterns, matched against paths relative to the folder.
//
// `*` matches any run of characters within one element, `?` one character, `**` any run across
// elements. A pattern without '/' is matched against each element's name (`*.log` leaves out every
// log file, `Saved` every file in each folder named Saved); a pattern with '/' against the path
// from the folder's root (`Config/*.ini`). A folder that matches leaves out all it holds. Letters
// match without regard to ASCII case, as the game's file system does.

#include <string>
#include <string_view>
#include <vector>

namespace tov::packer {

class FolderExclusions {
public:
    explicit FolderExclusions(std::vector<std::string> patterns) : patterns_(std::move(patterns)) {}

    // True when `path` ('/'-separated, relative) or a folder it lies in matches a pattern.
    bool excludes(std::string_view path) const;

private:
    std::vector<std::string> patterns_;
};

// The glob match of one pattern against one text, as described above.
bool globMatches(std::string_view pattern, std::string_view text);

}  // namespace tov::packer
