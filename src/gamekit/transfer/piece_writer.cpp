/*
 * Double-buffers a download's pieces: the caller fills a buffer from nextBuffer and hands it over
 * with submit, a worker thread passes the oldest piece to the sink, and drain waits for the worker
 * to catch up. submitted_ and done_ only grow, so their difference is the number of pieces held (0
 * to 2), and count % 2 picks a piece's buffer.
 */
#include "gamekit/transfer/piece_writer.h"

namespace tov::gamekit {

PieceWriter::PieceWriter(std::size_t bufferBytes, Sink sink)
    : bufferBytes_(bufferBytes), sink_(std::move(sink)),
      buffers_{std::make_unique<char[]>(bufferBytes), std::make_unique<char[]>(bufferBytes)},
      worker_([this](std::stop_token stop) { run(stop); }) {}

PieceWriter::~PieceWriter() {
    worker_.request_stop();
    worker_.join();
}

char* PieceWriter::nextBuffer() {
    std::unique_lock lock(mutex_);
    // Waits while both buffers are held, for example with submitted 3 and done 1. Index submitted_
    // % 2 is then never the buffer the worker is reading.
    changed_.wait(lock, [this] { return submitted_ - done_ < kBuffers; });
    return buffers_[submitted_ % kBuffers].get();
}

void PieceWriter::submit(std::size_t size) {
    {
        std::lock_guard lock(mutex_);
        sizes_[submitted_ % kBuffers] = size < bufferBytes_ ? size : bufferBytes_;
        ++submitted_;
    }
    changed_.notify_all();
}

Error PieceWriter::drain() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return done_ == submitted_; });
    return failure_;
}

void PieceWriter::run(std::stop_token stop) {
    for (;;) {
        std::size_t index;
        bool failed;
        {
            std::unique_lock lock(mutex_);
            // The wait returns false only on a stop request when no piece is waiting; a piece
            // already waiting is still taken.
            if (!changed_.wait(lock, stop, [this] { return done_ < submitted_; })) return;
            index = done_ % kBuffers;
            failed = bool(failure_);
        }
        // The sink works outside the lock: the caller fills the other buffer meanwhile.
        Error e = failed ? Error() : sink_(std::string_view(buffers_[index].get(), sizes_[index]));
        {
            std::lock_guard lock(mutex_);
            if (e && !failure_) failure_ = std::move(e);
            ++done_;
        }
        changed_.notify_all();
    }
}

}  // namespace tov::gamekit
