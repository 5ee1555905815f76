#include "app/startup_confirmation.h"

#include <cstddef>
#include <utility>
#include <string>

#include "app/crash_point.h"
#include "app/executable_swap.h"
#include "base/install_error_texts.h"
#include "win/file_ops.h"
#include "win/process.h"
#include "win/waitable_timer.h"

namespace tov {
namespace {

// Tells the game that the arguments after it are the launcher's, not options of its own.
constexpr std::string_view kEndOfOptions = "--";

constexpr std::string_view kRestoreFailedInfix = "); restore failed (";
constexpr std::string_view kRestoreFailedSuffix = ")";

// What ends a wait in awaitReceipt, in the order in which simultaneous events are taken.
enum Event : std::size_t { kProcessEnded, kTick, kStartTimeout };

// Kills the new game and waits until it is gone, so that its executable can be moved back; the
// cause of the failure is passed through.
Error endedGame(const ProcessCommand& game, Error cause) {
    game.kill();
    (void)game.wait();
    return cause;
}


// Waits for the receipt. Success when it was accepted; otherwise the new game has ended (on its
// own, or killed at the start timeout) and the error is the cause.
Error awaitReceipt(const ProcessCommand& game, const job& record, const WaitableTimer& startTimeout,
                   const WaitableTimer& tick, const ConfirmedHook& confirmed) {
    for (;;) {
        Result<std::size_t> event = waitForFirst({game.processHandle(), tick.handle(), startTimeout.handle()});
        if (!event) return endedGame(game, event.error());
        switch (*event) {
            case kTick:
                crashPoint("awaiting-receipt");
                if (receiptConfirms(record.Ack, record.Version)) {
                    if (!confirmed || confirmed()) (void)removePath(record.Ack);
                    return {};
                }
                break;  // missing, unreadable or not yet right: read it again at the next tick
            case kProcessEnded:
                if (Error exit = game.wait()) return exit;
                return Error(std::string(kExitedBeforeConfirming));
            case kStartTimeout:
            default:
                return endedGame(game, Error(std::string(kNotConfirmed)));
        }
    }
}

// Puts the previous game executable back and starts it, after the new one failed with `cause`.
Error restorePreviousGame(const std::string& target, const Error& cause, const RestoreHook& restorePrevious) {
    if (Error restoreError = restorePrevious ? restorePrevious() : restore(target)) {
        return Error(std::string(kStartupFailedPrefix) + cause.text() + std::string(kRestoreFailedInfix) +
                     restoreError.text() + std::string(kRestoreFailedSuffix));
    }
    // The player gets the old game back as the launcher would start it; whether it starts or not,
    // the cause is what the caller must hear about.
    (void)startProcess(target);
    return Error::wrapping(std::string(kRestoredPrefix) + cause.text(), cause);
}

}  // namespace

bool receiptConfirms(const std::string& ack, const std::string& version) {
    // One byte more than the version is enough to see that a receipt is longer.
    Result<std::string> receipt = readFileHead(ack, version.size());
    return receipt && *receipt == version;
}

Error startAndConfirm(std::chrono::nanoseconds startTimeout, job record, const ConfirmedHook& confirmed) {
    return startAndConfirmPolling(startTimeout, kReceiptPollPeriod, std::move(record), confirmed);
}

Error startAndConfirmRestoring(std::chrono::nanoseconds startTimeout, job record, const ConfirmedHook& confirmed,
                               const RestoreHook& restorePrevious) {
    return startAndConfirmPolling(startTimeout, kReceiptPollPeriod, std::move(record), confirmed, restorePrevious);
}

Error startAndConfirmPolling(std::chrono::nanoseconds startTimeout, std::chrono::nanoseconds pollPeriod,
                             job record, const ConfirmedHook& confirmed) {
    return startAndConfirmPolling(startTimeout, pollPeriod, std::move(record), confirmed, RestoreHook());
}

Error startAndConfirmPolling(std::chrono::nanoseconds startTimeout, std::chrono::nanoseconds pollPeriod,
                             job record, const ConfirmedHook& confirmed, const RestoreHook& restorePrevious) {
    // A receipt left from an earlier attempt must not confirm this one.
    (void)removePath(record.Ack);

    Result<ProcessCommand> game =
        startProcess(record.Target, {std::string(kEndOfOptions), std::string(kUpdateAckSwitch), record.Ack});
    if (!game) return restorePreviousGame(record.Target, game.error(), restorePrevious);

    // Both are counted from just after the start. They stop only when this returns, after any
    // restore: the tick first, then the timer.
    Result<WaitableTimer> timer = WaitableTimer::oneShot(startTimeout);
    Result<WaitableTimer> tick = timer ? WaitableTimer::periodic(pollPeriod) : Result<WaitableTimer>(timer.error());
    // Without them nothing can be confirmed.
    if (!tick) return restorePreviousGame(record.Target, endedGame(*game, tick.error()), restorePrevious);

    Error cause = awaitReceipt(*game, record, *timer, *tick, confirmed);
    if (!cause) return {};
    return restorePreviousGame(record.Target, cause, restorePrevious);
}

}  // namespace tov
