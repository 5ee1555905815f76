/*
 * Fetches a stored chunk or patch over HTTP into a string, capped at a byte limit. Each request
 * goes through fetchOnce, which treats a non-200 answer, a body longer than the limit or a body
 * shorter than its Content-Length as errors. fetchWithRetries repeats only transient network
 * errors, doubling the pause each time.
 */
#include "gamekit/folder/http_chunk_source.h"

#include <chrono>
#include <optional>
#include <thread>

#include "gamekit/folder/stored_chunk.h"
#include "gamekit/transfer/http_client.h"

namespace tov::gamekit {
namespace {

// A chunk is small: a connection that stalls this long is lost, and the chunk is asked for again.
constexpr std::chrono::milliseconds kStepLimit(30'000);
// Four attempts with pauses of 500, 1000 and 2000 ms between them.
constexpr int kAttempts = 4;
constexpr std::chrono::milliseconds kFirstPause(500);

Error fetchOnce(const std::string& url, std::size_t limit, std::string& out) {
    Result<HttpGet> get = HttpGet::start(url, {}, kStepLimit);
    if (!get) return get.error();
    if (get->status() != 200) {
        return Error("download " + url + ": the server answered HTTP " + get->statusLine())
            .withKind(ErrorKind::httpStatus, get->status());
    }
    const std::optional<std::uint64_t> length = get->contentLength();
    // Cleared so that a retry never appends to an earlier attempt's partial body.
    out.clear();
    char buffer[1 << 16];
    for (;;) {
        Result<std::size_t> got = get->read(buffer, sizeof buffer);
        if (!got) return got.error();
        if (*got == 0) {
            // A body cut short is a connection lost on the way, which another attempt mends.
            if (length && *length != out.size()) return Error("download " + url + ": the connection ended early").withKind(ErrorKind::network);
            return {};
        }
        // Checked before appending, so out never holds more than limit bytes.
        if (out.size() + *got > limit) {
            return Error("download " + url + ": larger than its chunk can be compressed to").withKind(ErrorKind::corrupt);
        }
        out.append(buffer, *got);
    }
}

}  // namespace

Error HttpChunkSource::fetch(const FolderChunk& chunk, std::size_t limit, std::string& out) {
    return fetchWithRetries(storeUrl_ + storedChunkName(chunk.sha256), limit, out);
}

Error HttpChunkSource::fetchPatch(const FolderPatch& patch, std::size_t limit, std::string& out) {
    return fetchWithRetries(storeUrl_ + storedPatchName(patch), limit, out);
}

Error HttpChunkSource::fetchWithRetries(const std::string& url, std::size_t limit, std::string& out) {
    std::chrono::milliseconds pause = kFirstPause;
    for (int attempt = 1;; ++attempt) {
        Error e = fetchOnce(url, limit, out);
        // Stops on success, on the last attempt or on any error that a retry would not change.
        if (!e || attempt == kAttempts || !isTransientNetworkError(e)) return e;
        std::this_thread::sleep_for(pause);
        pause *= 2;
    }
}

}  // namespace tov::gamekit
