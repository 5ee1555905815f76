#pragma once
// The install job file as the launcher reads it: one JSON object, the keys in the order of the
// launcher's job record, "status" left out when there is none.

#include <cstdint>
#include <string>

namespace tov::gamekit {

struct InstallJobFields {
    std::int64_t pid = 0;
    std::string archive;
    std::string sha256;
    std::string executableSha256;
    std::string target;
    std::string version;
    std::string ack;
    std::string status;
    // A folder job ("kind": "folder"): the staged folder and its index's SHA-256 replace the
    // archive and its hashes.
    std::string kind{};
    std::string staged{};
    std::string indexSha256{};
};

// The job's JSON text: compact, UTF-8 as given, no byte-order mark and no line end.
std::string installJobText(const InstallJobFields& job);

}  // namespace tov::gamekit
