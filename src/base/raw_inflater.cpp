#include "base/raw_inflater.h"

#include <zlib.h>

#include <algorithm>
#include <climits>

#include "base/zip_errors.h"

namespace tov {
namespace {

// Negative window bits select raw Deflate with the largest (32 KiB) window.
constexpr int kRawDeflateWindowBits = -15;
constexpr char kInflaterOutOfMemory[] = "zip: out of memory for deflate decoding";

}  // namespace

RawInflater::RawInflater() : stream_(std::make_unique<z_stream_s>()) {}

RawInflater::~RawInflater() {
    if (initialized_) inflateEnd(stream_.get());
}

Result<std::unique_ptr<RawInflater>> RawInflater::create() {
    std::unique_ptr<RawInflater> inflater(new RawInflater());
    if (inflateInit2(inflater->stream_.get(), kRawDeflateWindowBits) != Z_OK) {
        return Error(kInflaterOutOfMemory);
    }
    inflater->initialized_ = true;
    return inflater;
}

void RawInflater::setInput(const char* data, std::size_t length) {
    // Callers feed at most one input buffer at a time, far below 4 GiB.
    stream_->next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    stream_->avail_in = static_cast<uInt>(std::min<std::size_t>(length, UINT_MAX));
}

bool RawInflater::inputEmpty() const { return stream_->avail_in == 0; }

Result<RawInflater::Step> RawInflater::inflate(char* out, std::size_t capacity) {
    const uInt room = static_cast<uInt>(std::min<std::size_t>(capacity, UINT_MAX));
    stream_->next_out = reinterpret_cast<Bytef*>(out);
    stream_->avail_out = room;
    const int status = ::inflate(stream_.get(), Z_NO_FLUSH);
    Step step;
    step.produced = room - stream_->avail_out;
    switch (status) {
        case Z_STREAM_END:
            step.streamEnded = true;
            return step;
        case Z_OK:
        case Z_BUF_ERROR:  // no progress was possible: more input is needed
            return step;
        case Z_MEM_ERROR:
            return Error(kInflaterOutOfMemory);
        default:  // Z_DATA_ERROR, and Z_NEED_DICT, which raw Deflate cannot ask for
            return Error(kZipCorruptDeflate);
    }
}

}  // namespace tov
