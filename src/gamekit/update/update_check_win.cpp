#include "gamekit/transfer/bounded_call.h"
#include "gamekit/transfer/http_client.h"
#include "gamekit/transfer/retry_after.h"
#include "gamekit/trust/channel_state.h"
#include "gamekit/trust/utc_time.h"
#include "gamekit/platform/kit_file.h"
#include "gamekit/update/check_schedule.h"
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

// What the two requests brought: the channel's files, the validators that came with them, or a
// server's request to wait.
struct ChannelAnswers {
    std::optional<FetchedChannel> fetched;  // none when the server asked to wait
    unsigned manifestStatus = 0, keysStatus = 0;  // 0: the keys document could not be fetched
    std::optional<Validator> manifestValidator, keysValidator;
    std::optional<std::string> retryAfter, serverDate;
};

// The body of a 200, or the kept bytes that a 304 to a conditional request stands for.
std::string bodyOf(SmallAnswer& answer, const ConditionalRequest& request) {
    return answer.status == kNotModified ? request.keptBody : std::move(answer.body);
}

Result<ChannelAnswers> fetchChannel(const std::string& manifestUrl, const ConditionalRequest& manifestRequest,
                                    const std::optional<Validator>& keysValidator,
                                    const std::optional<std::string>& keptKeys, Deadline deadline) {
    ChannelAnswers answers;
    Result<SmallAnswer> manifest =
        fetchSmallAnswer(manifestUrl, kMaxSignedFileBytes, manifestRequest.headers, timeLeft(deadline));
    if (!manifest) return manifest.error();
    if (manifest->retryAfter) {
        answers.retryAfter = manifest->retryAfter;
        answers.serverDate = manifest->date;
        return answers;
    }
    if (manifest->finalUrl.empty()) {
        return Error("download " + manifestUrl + ": the server redirected to a location that cannot be resolved");
    }
    Result<std::string> keysUrl = keysDocumentUrlOf(manifest->finalUrl);
    if (!keysUrl) return keysUrl.error();
    answers.manifestStatus = manifest->status;
    answers.manifestValidator = validatorOf(manifestUrl, manifest->body, manifest->etag, manifest->lastModified);
    std::string manifestBody = bodyOf(*manifest, manifestRequest);

    const ConditionalRequest keysRequest = conditionalRequest(keysValidator, *keysUrl, keptKeys);
    Result<SmallAnswer> keys = fetchSmallAnswer(*keysUrl, kMaxSignedFileBytes, keysRequest.headers, timeLeft(deadline));
    if (keys && keys->retryAfter) {
        answers.retryAfter = keys->retryAfter;
        answers.serverDate = keys->date;
        return answers;
    }
    if (keys) {
        answers.keysStatus = keys->status;
        answers.keysValidator = validatorOf(*keysUrl, keys->body, keys->etag, keys->lastModified);
    }
    Result<std::string> keysBody = keys ? bodyOf(*keys, keysRequest) : Result<std::string>(keys.error());
    answers.fetched.emplace(FetchedChannel{*keysUrl, std::move(keysBody), std::move(manifestBody),
                                            std::move(manifest->finalUrl)});
    return answers;
}

// A check that failed on the way to the server (unreachable, reset, out of time) or on the
// server's side (5xx, or a 429 or 503 without a wait the kit can read) puts the next one off.
bool isFailedRequest(const Error& error) {
    const unsigned status = httpStatusOf(error);
    return status >= 500 || status == 429 || (status == 0 && error.systemCode() != 0);
}

void backOff(const std::string& updateFolder, CheckSchedule schedule, SystemTime now) {
    if (schedule.failures < UINT32_MAX) ++schedule.failures;
    schedule.notBefore = now + backoffAfterFailures(schedule.failures, spreadingDraw(now));
    // Best effort: a schedule that cannot be written only paces the requests less.
    (void)writeCheckSchedule(updateFolder, schedule);
}

// After an accepted check: what came with a 200 is kept, so that the next check may be answered
// with 304. A keys document's validators are kept only while its bytes are the kept keys document.
void keepValidators(const UpdateCheck& check, const ChannelAnswers& answers) {
    const KeptValidators before = readKeptValidators(check.updateFolder);
    KeptValidators next = before;
    if (answers.manifestStatus != kNotModified) {
        if (readKeptManifest(check.updateFolder) != answers.fetched->manifest &&
            keepManifest(check.updateFolder, answers.fetched->manifest)) {
            return;
        }
        next.manifest = answers.manifestValidator;
    }
    if (answers.keysStatus != kNotModified && answers.keysStatus != 0) {
        Result<std::optional<std::string>> kept = readKeptKeys(check.updateFolder);
        const bool keptIsFetched = kept && *kept && answers.fetched->keysDocument && **kept == *answers.fetched->keysDocument;
        next.keys = keptIsFetched ? answers.keysValidator : std::nullopt;
    }
    if (next != before) (void)writeKeptValidators(check.updateFolder, next);
}

}  // namespace

Result<UpdateCheckResult> checkForUpdate(const UpdateCheck& check, std::stop_token cancel,
                                         std::chrono::milliseconds timeLimit) {
    if (Result<std::string> keysUrl = keysDocumentUrlOf(check.manifestUrl); !keysUrl) {
        return Error::wrapping("manifest URL refused: " + keysUrl.error().text(), keysUrl.error());
    }
    const SystemTime now = std::chrono::system_clock::now();
    const CheckSchedule schedule = readCheckSchedule(check.updateFolder, now);
    if (!check.playerAsked && now < schedule.notBefore) return UpdateCheckResult{std::nullopt, true, schedule.notBefore};

    const KeptValidators validators = readKeptValidators(check.updateFolder);
    const ConditionalRequest manifestRequest =
        conditionalRequest(validators.manifest, check.manifestUrl, readKeptManifest(check.updateFolder));
    Result<std::optional<std::string>> keptKeys = readKeptKeys(check.updateFolder);
    const std::optional<std::string> keysBody = keptKeys ? *keptKeys : std::nullopt;

    const Deadline deadline = std::chrono::steady_clock::now() + timeLimit;
    const Error timedOut("update check of " + check.manifestUrl + " did not finish within " +
                         std::to_string(timeLimit.count()) + " ms");
    // The requests run where the game may stop waiting for them; deciding, which writes to the
    // update folder, happens here only after both arrived in time. The keys document lies beside
    // the manifest that answered, after redirects; nothing past these two files is fetched here.
    Result<ChannelAnswers> answers = callWithin<ChannelAnswers>(
        [manifestUrl = check.manifestUrl, manifestRequest, keysValidator = validators.keys, keysBody, deadline] {
            return fetchChannel(manifestUrl, manifestRequest, keysValidator, keysBody, deadline);
        },
        cancel, deadline, Error(std::string(kCheckCancelled)), timedOut);
    if (!answers) {
        if (answers.error().text() == timedOut.text() || isFailedRequest(answers.error())) {
            backOff(check.updateFolder, schedule, now);
        }
        return answers.error();
    }
    if (answers->retryAfter) {
        // Read once already by the request; a server's wait is not a failure of the check.
        const std::chrono::seconds wait = waitAskedFor(*answers->retryAfter, answers->serverDate, now);
        const CheckSchedule told{now + wait, schedule.failures};
        (void)writeCheckSchedule(check.updateFolder, told);
        return UpdateCheckResult{std::nullopt, true, told.notBefore};
    }

    Result<std::optional<Release>> decided = decideOnChannel(check, *answers->fetched, utcNow());
    if (!decided) {
        const Result<std::string>& keys = answers->fetched->keysDocument;
        if (!keys && decided.error().text() == keys.error().text() && isFailedRequest(keys.error())) {
            backOff(check.updateFolder, schedule, now);
        }
        return decided.error();
    }
    keepValidators(check, *answers);
    (void)removeFileIfPresent(joinPath(check.updateFolder, kCheckScheduleFileName));
    return UpdateCheckResult{std::move(decided).value(), false, nextRegularCheck(now, spreadingDraw(now))};
}

}  // namespace tov::gamekit
