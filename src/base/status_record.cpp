#include "base/status_record.h"

#include "base/json_writer.h"

namespace tov {

std::string encodeStatus(std::string_view phase, std::string_view message, const job& record) {
    // Members in ascending byte order of their keys, as the game's reader has always seen them.
    std::string out = "{\"message\":";
    json::appendQuoted(out, message);
    out += ",\"phase\":";
    json::appendQuoted(out, phase);
    if (!record.stage.empty()) {
        out += ",\"stage\":";
        json::appendQuoted(out, record.stage);
    }
    out += ",\"version\":";
    json::appendQuoted(out, record.Version);
    out += '}';
    return out;
}

}  // namespace tov
