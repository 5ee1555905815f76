#include "app/status_file.h"

#include <string>

#include "base/status_record.h"
#include "win/file_ops.h"
#include "win/file_replace.h"

namespace tov {
namespace {

// The report is written here first; only a complete one is renamed into place.
constexpr std::string_view kPartSuffix = ".part";

}  // namespace

Error writeStatus(std::string_view phase, std::string_view message, const job& record) {
    if (record.Status.empty()) return {};
    const std::string partPath = record.Status + std::string(kPartSuffix);
    if (Error e = writeWholeFile(partPath, encodeStatus(phase, message, record))) return e;
    return renameReplaceUnderReaders(partPath, record.Status);
}

}  // namespace tov
