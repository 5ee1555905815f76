/*
 * Writes the job as one JSON object by appending to a string: pid first, then the folder or
 * archive members as kind chooses, then the members both share.
 */
#include "gamekit/update/install_job_text.h"

#include "base/json_writer.h"

namespace tov::gamekit {

std::string installJobText(const InstallJobFields& job) {
    // The pid is written as a bare number.
    std::string text = "{\"pid\":" + std::to_string(job.pid);
    // Each member begins with a comma, which is valid because pid always comes first; values are
    // quoted and escaped by appendQuoted.
    const auto member = [&text](std::string_view key, std::string_view value) {
        text += ",\"";
        text += key;
        text += "\":";
        json::appendQuoted(text, value);
    };
    // What is installed: a staged folder, or today's archive; the rest is the same for both.
    if (!job.kind.empty()) {
        member("kind", job.kind);
        member("staged", job.staged);
        member("index_sha256", job.indexSha256);
    } else {
        member("archive", job.archive);
        member("sha256", job.sha256);
        member("executable_sha256", job.executableSha256);
    }
    member("target", job.target);
    member("version", job.version);
    member("ack", job.ack);
    // An empty status is left out, while other empty fields are written as "".
    if (!job.status.empty()) member("status", job.status);
    text += '}';
    return text;
}

}  // namespace tov::gamekit
