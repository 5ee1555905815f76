#include "gamekit/install_error.h"

#include "gamekit/platform/kit_file.h"

namespace tov::gamekit {
namespace {

// Far above any error text the launcher writes.
constexpr std::size_t kMaxInstallErrorBytes = 1 << 20;

}  // namespace

Result<std::string> readInstallError(const std::string& path) {
    Result<std::string> bytes = readWholeFile(path, kMaxInstallErrorBytes);
    if (!bytes) {
        if (isNotExist(bytes.error())) return std::string();
        return bytes.error();
    }
    return std::move(bytes).value();
}

}  // namespace tov::gamekit
