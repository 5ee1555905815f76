/*
 * Lets a game started after an update confirm that it came up. The launcher's arguments name a
 * receipt file, and the running version is written into it. Any other start writes nothing.
 */
#include "gamekit/startup_receipt.h"

#include "base/winpath.h"
#include "gamekit/platform/kit_file.h"
#include "gamekit/platform/process_arguments.h"

namespace tov::gamekit {
namespace {

constexpr std::string_view kReceiptPrefix = "ack-";

}  // namespace

std::optional<std::string> updateReceiptPath(const std::vector<std::string>& arguments) {
    // Exactly four arguments with the end-of-options marker and the acknowledgement switch in
    // places one and two. Extra or missing arguments mean an ordinary start, and element zero is
    // never looked at.
    if (arguments.size() != 4 || arguments[1] != kEndOfOptions || arguments[2] != kUpdateAckSwitch) {
        return std::nullopt;
    }
    return arguments[3];
}

Error writeStartupReceipt(const std::string& receiptPath, std::string_view version) {
    if (version.empty()) return Error("version is empty");
    if (!winpath::isAbsolute(receiptPath)) return Error("receipt path is not absolute: " + receiptPath);
    // The name must begin with "ack-", so a path that names any other file is refused before
    // anything is written.
    if (!winpath::lastElement(receiptPath).starts_with(kReceiptPrefix)) {
        return Error("receipt file name does not begin with " + std::string(kReceiptPrefix) + ": " + receiptPath);
    }
    return writeFileReplacing(receiptPath, version);
}

Result<bool> confirmUpdateStartup(const std::vector<std::string>& arguments, std::string_view version) {
    const std::optional<std::string> receipt = updateReceiptPath(arguments);
    // false means no receipt was asked for; an error comes only when one was asked for and could
    // not be written.
    if (!receipt) return false;
    if (Error e = writeStartupReceipt(*receipt, version)) return e;
    return true;
}

Result<bool> confirmUpdateStartup(std::string_view version) {
    return confirmUpdateStartup(processArguments(), version);
}

}  // namespace tov::gamekit
