// fetchReleaseNotes: the notes file is fetched as the channel's signed files are, within the
// time the game allows, then judged by releaseNotesFrom.

#include "gamekit/release_notes.h"

#include <algorithm>

#include "gamekit/transfer/bounded_call.h"
#include "gamekit/transfer/http_client.h"
#include "gamekit/trust/release_notes_file.h"

namespace tov::gamekit {

namespace {

constexpr std::string_view kNotesCancelled = "release notes request cancelled";

}  // namespace

Result<std::vector<ReleaseNote>> fetchReleaseNotes(const Release& release, const ReleaseNotesWanted& wanted,
                                                   std::stop_token cancel, std::chrono::milliseconds timeLimit) {
    if (release.notesUrl.empty()) return std::vector<ReleaseNote>();
    const Deadline deadline = std::chrono::steady_clock::now() + timeLimit;
    const Error timedOut = Error("release notes " + release.notesUrl + " did not arrive within " +
                                 std::to_string(timeLimit.count()) + " ms")
                               .withKind(ErrorKind::timedOut);
    // Up to the largest notes file any packer writes, so that a file of another size than the
    // manifest's is judged as such (corrupt) by releaseNotesFrom.
    Result<std::string> bytes = callWithin<std::string>(
        [url = release.notesUrl, deadline]() -> Result<std::string> {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            Result<SmallAnswer> answer =
                fetchSmallAnswer(url, std::size_t(kMaxNotesFileBytes) + 1, {}, std::max(left, std::chrono::milliseconds(1)));
            if (!answer) return answer.error();
            if (answer->status != 200) return Error("release notes " + url + ": HTTP " + std::to_string(answer->status));
            return std::move(answer->body);
        },
        cancel, deadline, Error(std::string(kNotesCancelled)).withKind(ErrorKind::cancelled), timedOut);
    if (!bytes) return bytes.error();
    return releaseNotesFrom(release, *bytes, wanted);
}

}  // namespace tov::gamekit
