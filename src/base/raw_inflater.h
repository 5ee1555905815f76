#pragma once
// Decodes a raw Deflate stream (no zlib or gzip wrapper) with zlib, a piece at a time.

#include <cstddef>
#include <memory>

#include "base/result.h"

struct z_stream_s;

namespace tov {

class RawInflater {
public:
    // Fails only when zlib cannot allocate its state.
    static Result<std::unique_ptr<RawInflater>> create();
    ~RawInflater();
    RawInflater(const RawInflater&) = delete;
    RawInflater& operator=(const RawInflater&) = delete;

    // Hands over the next compressed bytes; they must stay in place until inputEmpty().
    void setInput(const char* data, std::size_t length);
    bool inputEmpty() const;

    struct Step {
        std::size_t produced = 0;
        bool streamEnded = false;
    };
    // Decodes into `out`. Produces nothing when it needs more input; fails with kZipCorruptDeflate
    // on data that is not Deflate.
    Result<Step> inflate(char* out, std::size_t capacity);

private:
    RawInflater();

    // zlib keeps a pointer back to its stream, so the stream never moves.
    std::unique_ptr<z_stream_s> stream_;
    bool initialized_ = false;
};

}  // namespace tov
