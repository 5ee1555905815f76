#pragma once
// The game's side of confirming an update. After an install the launcher starts the new game with
// the arguments "--", "--update-ack" and a receipt path, and waits up to 120 s for the receipt to
// hold exactly the new version. Once the game has come up (its window shows, its data loaded):
//
//   Result<bool> confirmed = confirmUpdateStartup(kOwnVersion);
//
// The game must go on running afterwards: the launcher reads the receipt every 200 ms, and a game
// that ends before that read counts as failed and is rolled back.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/result.h"

namespace tov::gamekit {

inline constexpr std::string_view kEndOfOptions = "--";
inline constexpr std::string_view kUpdateAckSwitch = "--update-ack";

// The receipt path when `arguments` (element 0 the program, as in argv) are exactly the program,
// "--", "--update-ack" and a path; otherwise none.
std::optional<std::string> updateReceiptPath(const std::vector<std::string>& arguments);

// Writes exactly the bytes of `version` (no line end, no byte-order mark) to `receiptPath`, through
// a ".part" file so the launcher never reads a half-written receipt. The path must be absolute and
// its file name must begin with "ack-", as in every receipt path the launcher hands out.
Error writeStartupReceipt(const std::string& receiptPath, std::string_view version);

// Writes the receipt when `arguments` ask for one. True when a receipt was written, false when the
// game was started some other way.
Result<bool> confirmUpdateStartup(const std::vector<std::string>& arguments, std::string_view version);

// The same for this process's own command line.
Result<bool> confirmUpdateStartup(std::string_view version);

}  // namespace tov::gamekit
