/*
 * Reads a bounded head of the job file and decodes it, refusing a file larger than the limit.
 */
#include "app/install_job_file.h"

#include "base/result.h"
#include "win/file_ops.h"

namespace tov {

Error readInstallJob(const std::string& path, job& record) {
    Result<std::string> content = readFileHead(path, kMaxJobFileSize);
    if (!content) return content.error();
    if (content->size() > kMaxJobFileSize) return Error(std::string(kOversizedJob));
    return decodeJob(*content, record);
}

}  // namespace tov
