#pragma once
// Hands the pieces of a download to a thread of its own, which passes each to `sink` (hash and
// write it) while the caller already receives the next one; two buffers take turns, so memory
// stays fixed whatever the download's size. Pieces reach the sink whole and in order; after the
// sink's first failure the rest are dropped and that failure is reported.

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>

#include "base/error.h"

namespace tov::gamekit {

class PieceWriter {
public:
    using Sink = std::function<Error(std::string_view piece)>;

    PieceWriter(std::size_t bufferBytes, Sink sink);
    // Drops what was not passed on yet and waits for the piece being passed on.
    ~PieceWriter();
    PieceWriter(const PieceWriter&) = delete;
    PieceWriter& operator=(const PieceWriter&) = delete;

    // The buffer to receive the next piece into (bufferBytes long); waits while both are in use.
    char* nextBuffer();
    // Hands over the first `size` bytes of the buffer that nextBuffer gave.
    void submit(std::size_t size);
    // Waits until every piece handed over has reached the sink; the sink's first failure, if any.
    Error drain();

private:
    static constexpr std::size_t kBuffers = 2;
    void run(std::stop_token stop);

    std::size_t bufferBytes_;
    Sink sink_;
    std::unique_ptr<char[]> buffers_[kBuffers];
    std::size_t sizes_[kBuffers] = {};
    std::size_t submitted_ = 0;  // pieces handed over
    std::size_t done_ = 0;       // pieces the sink has had (or dropped after a failure)
    Error failure_;
    std::mutex mutex_;
    std::condition_variable_any changed_;
    std::jthread worker_;  // last: it starts once everything above is ready
};

}  // namespace tov::gamekit
