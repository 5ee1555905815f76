#pragma once
// Starting the freshly installed game and waiting for it to confirm that it came up: it writes
// the new version into the start-up receipt named on its command line. When it does not, the
// previous game executable is put back and the previous game started again.

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/job.h"

namespace tov {

// The switch before the receipt path on the new game's command line (after "--").
inline constexpr std::string_view kUpdateAckSwitch = "--update-ack";
// How often the receipt is read.
inline constexpr std::chrono::nanoseconds kReceiptPollPeriod = std::chrono::milliseconds(200);

inline constexpr std::string_view kNotConfirmed = "new game did not confirm startup";
inline constexpr std::string_view kExitedBeforeConfirming = "new game exited before confirming startup";

// Called once the receipt has been accepted and before it is deleted, so that whoever must
// remember the confirmation can do so before its evidence is gone. False keeps the receipt: the
// confirmation could not be remembered, and the receipt is then its only proof.
using ConfirmedHook = std::function<bool()>;

// Puts the previous game back after a failed start-up; the error of what could not be put back.
using RestoreHook = std::function<Error()>;

// True when the receipt at `ack` holds exactly `version`, byte for byte.
bool receiptConfirms(const std::string& ack, const std::string& version);

// Starts record.Target with "--", "--update-ack" and record.Ack, and succeeds once the receipt
// holds exactly record.Version (the receipt is then deleted). Otherwise the new game is no longer
// running when this returns, and the error says why: "previous game restored: <cause>", wrapping
// the cause, after the backup copy was moved back and the previous game started; or
// "startup failed (<cause>); restore failed (<why>)" when there was nothing to move back.
Error startAndConfirm(std::chrono::nanoseconds startTimeout, job record, const ConfirmedHook& confirmed = {});

// startAndConfirm with another period between two reads of the receipt.
Error startAndConfirmPolling(std::chrono::nanoseconds startTimeout, std::chrono::nanoseconds pollPeriod,
                             job record, const ConfirmedHook& confirmed = {});

Error startAndConfirmPolling(std::chrono::nanoseconds startTimeout, std::chrono::nanoseconds pollPeriod,
                             job record, const ConfirmedHook& confirmed, const RestoreHook& restorePrevious);

// startAndConfirm where `restorePrevious` puts the previous game back (a folder release's files),
// in place of the game executable's backup copy.
Error startAndConfirmRestoring(std::chrono::nanoseconds startTimeout, job record, const ConfirmedHook& confirmed,
                               const RestoreHook& restorePrevious);

}  // namespace tov
