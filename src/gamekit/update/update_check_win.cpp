// checkForUpdate: the schedule says whether to ask at all, the two requests fetch the channel's
// files, decideOnChannel judges and keeps them (portable, manifest_decision.h), and the schedule
// is kept for the next check.

#include <variant>

#include "gamekit/transfer/bounded_call.h"
#include "gamekit/transfer/http_client.h"
#include "gamekit/transfer/retry_after.h"
#include "gamekit/trust/utc_time.h"
#include "gamekit/platform/kit_file.h"
#include "gamekit/log/kit_log_line.h"
#include "gamekit/update/check_schedule.h"
#include "gamekit/update/check_settings.h"
#include "gamekit/update/kept_channel.h"
#include "gamekit/update/kept_validators.h"
#include "gamekit/update/manifest_decision.h"

namespace tov::gamekit {
namespace {

// A manifest or keys document is a few kilobytes; far larger answers are not the channel's.
constexpr std::size_t kMaxSignedFileBytes = 64 * 1024;
constexpr unsigned kNotModified = 304;

std::chrono::milliseconds timeLeft(Deadline deadline) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
}

// A server's request to wait (429 or 503 with Retry-After), instead of the channel's files.
struct ServerAskedToWait {
    std::string retryAfter;
    std::optional<std::string> serverDate;  // the answer's Date, which a date-form wait is counted from
};

// What the two requests brought.
using ChannelAnswers = std::variant<FetchedChannel, ServerAskedToWait>;

// What the requests ask with: the validators and bytes kept from the last accepted check.
struct ConditionalRequests {
    ConditionalRequest manifest;
    std::optional<Validator> keysValidator;
    std::optional<std::string> keptKeys;
};

ConditionalRequests conditionalRequestsOf(const UpdateCheck& check) {
    // A kept state that cannot be read only makes the requests plain ones; the decision reports it.
    const Result<KeptChannel> kept = loadKeptChannel(check.updateFolder);
    if (!kept) return {};
    return {conditionalRequest(kept->validators.manifest, check.manifestUrl, kept->manifest), kept->validators.keys,
            kept->keysDocument};
}

// The body of a 200, or the kept bytes that a 304 to a conditional request stands for.
std::string bodyOf(SmallAnswer& answer, const ConditionalRequest& request) {
    return answer.status == kNotModified ? request.keptBody : std::move(answer.body);
}

Result<ChannelAnswers> fetchChannel(const std::string& manifestUrl, const ConditionalRequests& requests,
                                    Deadline deadline) {
    Result<SmallAnswer> manifest =
        fetchSmallAnswer(manifestUrl, kMaxSignedFileBytes, requests.manifest.headers, timeLeft(deadline));
    if (!manifest) return manifest.error();
    if (manifest->retryAfter) return ChannelAnswers(ServerAskedToWait{*manifest->retryAfter, manifest->date});
    if (manifest->finalUrl.empty()) {
        return Error("download " + manifestUrl + ": the server redirected to a location that cannot be resolved");
    }
    Result<std::string> keysUrl = keysDocumentUrlOf(manifest->finalUrl);
    if (!keysUrl) return keysUrl.error();
    FetchedChannel fetched{*keysUrl, std::string(), "", manifest->finalUrl};
    fetched.manifestStatus = manifest->status;
    fetched.manifestValidator = validatorOf(manifestUrl, manifest->body, manifest->etag, manifest->lastModified);
    fetched.manifest = bodyOf(*manifest, requests.manifest);

    const ConditionalRequest keysRequest = conditionalRequest(requests.keysValidator, *keysUrl, requests.keptKeys);
    Result<SmallAnswer> keys = fetchSmallAnswer(*keysUrl, kMaxSignedFileBytes, keysRequest.headers, timeLeft(deadline));
    if (keys && keys->retryAfter) return ChannelAnswers(ServerAskedToWait{*keys->retryAfter, keys->date});
    if (keys) {
        fetched.keysStatus = keys->status;
        fetched.keysValidator = validatorOf(*keysUrl, keys->body, keys->etag, keys->lastModified);
        fetched.keysDocument = bodyOf(*keys, keysRequest);
    } else {
        fetched.keysDocument = keys.error();
    }
    return ChannelAnswers(std::move(fetched));
}

// A check that failed on the way to the server (unreachable, reset, out of time) or on the
// server's side (5xx, or a 429 or 503 without a wait the kit can read) puts the next one off.
bool isFailedRequest(const Error& error) {
    if (error.kind() == ErrorKind::timedOut) return true;
    const unsigned status = httpStatusOf(error);
    return status >= 500 || status == 429 || (status == 0 && error.systemCode() != 0);
}

std::string timeText(SystemTime at) {
    return utcTimeText(std::chrono::duration_cast<std::chrono::seconds>(at.time_since_epoch()).count());
}

void backOff(const std::string& updateFolder, CheckSchedule schedule, SystemTime now, const Error& why) {
    if (schedule.failures < UINT32_MAX) ++schedule.failures;
    schedule.notBefore = now + backoffAfterFailures(schedule.failures, spreadingDraw(now));
    logKitDecision("update check failed (" + why.text() + "): failure " + std::to_string(schedule.failures) +
                   " in a row, the next check backs off until " + timeText(schedule.notBefore));
    // Best effort: a schedule that cannot be written only paces the requests less.
    (void)writeCheckSchedule(updateFolder, schedule);
}

// The server's wait is kept (read once already by the request); it is not a failure of the check.
UpdateCheckResult waitAsTold(const UpdateCheck& check, const ServerAskedToWait& told, const CheckSchedule& schedule,
                             SystemTime now) {
    // A server's wait is not a failure of the check; it is kept between the first back-off step and a day.
    const std::chrono::seconds wait = waitAskedFor(told.retryAfter, told.serverDate, now);
    const CheckSchedule next{now + wait, schedule.failures};
    logKitDecision("the server asked to wait: no update check before " + timeText(next.notBefore));
    (void)writeCheckSchedule(check.updateFolder, next);
    return UpdateCheckResult{std::nullopt, true, next.notBefore};
}

}  // namespace

Result<UpdateCheckResult> checkForUpdate(const UpdateCheck& check, std::stop_token cancel,
                                         std::chrono::milliseconds timeLimit) {
    if (Error unusable = checkSettingsOf(check)) return unusable;
    // The schedule: a check put off asks nothing.
    const SystemTime now = std::chrono::system_clock::now();
    const CheckSchedule schedule = readCheckSchedule(check.updateFolder, now);
    if (!check.playerAsked && now < schedule.notBefore) {
        logKitDecision("update check put off until " + timeText(schedule.notBefore) +
                       (schedule.failures > 0 ? ": failed checks back off" : ": the server asked to wait"));
        return UpdateCheckResult{std::nullopt, true, schedule.notBefore};
    }

    // The fetch. The requests run where the game may stop waiting for them; deciding, which writes
    // to the update folder, happens here only after both arrived in time. The keys document lies
    // beside the manifest that answered, after redirects; nothing past these two files is fetched.
    const Deadline deadline = std::chrono::steady_clock::now() + timeLimit;
    const Error timedOut = Error("update check of " + check.manifestUrl + " did not finish within " +
                                 std::to_string(timeLimit.count()) + " ms")
                               .withKind(ErrorKind::timedOut);
    Result<ChannelAnswers> answers = callWithin<ChannelAnswers>(
        [manifestUrl = check.manifestUrl, requests = conditionalRequestsOf(check), deadline] {
            return fetchChannel(manifestUrl, requests, deadline);
        },
        cancel, deadline, Error(std::string(kCheckCancelled)).withKind(ErrorKind::cancelled), timedOut);
    if (!answers) {
        if (isFailedRequest(answers.error())) backOff(check.updateFolder, schedule, now, answers.error());
        return answers.error();
    }
    if (const auto* told = std::get_if<ServerAskedToWait>(&*answers)) return waitAsTold(check, *told, schedule, now);

    // The decision, which keeps what it accepted.
    DecisionNotes notes;
    Result<std::optional<Release>> decided = decideOnChannel(check, std::get<FetchedChannel>(*answers), utcNow(), &notes);
    if (!decided) {
        if (notes.keysDocumentMissing && isFailedRequest(decided.error())) {
            backOff(check.updateFolder, schedule, now, decided.error());
        }
        return decided.error();
    }
    (void)removeFileIfPresent(joinPath(check.updateFolder, kCheckScheduleFileName));
    return UpdateCheckResult{std::move(decided).value(), false, nextRegularCheck(now, spreadingDraw(now))};
}

}  // namespace tov::gamekit
