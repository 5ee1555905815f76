#include <condition_variable>
#include <memory>
#include <mutex>

#include "gamekit/file_digest.h"
#include "gamekit/transfer/http_client.h"
#include "gamekit/platform/kit_file.h"
#include "gamekit/transfer/piece_writer.h"
#include "gamekit/release_download.h"
#include "gamekit/transfer/release_url.h"
#include "gamekit/transfer/resume_headers.h"
#include "gamekit/trust/sha256.h"
#include "gamekit/update_files.h"

namespace tov::gamekit {
namespace {

// The archive streams through one buffer of this size, whatever its length.
constexpr std::size_t kBufferBytes = 1 << 20;
// A validator is a short header value; anything longer in its file is not ours.
constexpr std::size_t kMaxValidatorBytes = 1024;

constexpr unsigned kHttpOk = 200;
constexpr unsigned kHttpPartialContent = 206;
constexpr unsigned kHttpRangeNotSatisfiable = 416;
constexpr unsigned kHttpRequestTimeout = 408;
constexpr unsigned kHttpTooManyRequests = 429;
constexpr unsigned kHttpFirstServerError = 500;

// A validator goes into a request header as it is: printable ASCII only, so that no line end
// or other control character read from its file (which the game's folder lets anyone write) can
// add a header of its own.
bool isHeaderSafe(const std::string& value) {
    for (const char c : value) {
        if (c < 0x20 || c > 0x7e) return false;
    }
    return true;
}

bool isTransientStatus(unsigned status) {
    return status == kHttpRequestTimeout || status == kHttpTooManyRequests || status >= kHttpFirstServerError;
}

// The ".part" file being written, the hash of what it holds, and the validator of its bytes.
class PartialDownload {
public:
    PartialDownload(std::string part, std::uint64_t expectedSize)
        : part_(std::move(part)), validatorPath_(part_ + std::string(kValidatorSuffix)), expectedSize_(expectedSize) {}

    // Takes up what an earlier call left: the bytes of the ".part" file (hashed once more) and their
    // validator. Without a validator the bytes are kept too; the final hash check catches a mix.
    // Nothing is created here: a download refused at its first answer leaves no file behind.
    Error resume() {
        Result<KitFile> earlier = KitFile::open(part_, KitFile::Mode::Read);
        if (!earlier) return isNotExist(earlier.error()) ? Error() : earlier.error();
        auto buffer = std::make_unique<char[]>(kBufferBytes);
        for (;;) {
            Result<std::size_t> got = earlier->read(buffer.get(), kBufferBytes);
            if (!got) return got.error();
            if (*got == 0) break;
            hash_.update(buffer.get(), *got);
            have_ += *got;
        }
        earlier->close();
        if (have_ == 0 || have_ > expectedSize_) return startOver();
        Result<std::string> validator = readWholeFile(validatorPath_, kMaxValidatorBytes);
        if (validator && isHeaderSafe(*validator)) validator_ = *validator;
        Result<KitFile> file = KitFile::open(part_, KitFile::Mode::Append);
        if (!file) return file.error();
        file_ = std::move(*file);
        return {};
    }

    // Opens the ".part" file for the first bytes of a download when nothing opened it yet.
    Error ensureOpen() { return file_ ? Error() : startOver(); }

    // Empties the file: the server sends the whole archive again.
    Error startOver() {
        file_.reset();
        Result<KitFile> file = KitFile::open(part_, KitFile::Mode::CreateTruncate);
        if (!file) return file.error();
        file_ = std::move(*file);
        hash_ = Sha256();
        have_ = 0;
        validator_.clear();
        return removeFileIfPresent(validatorPath_);
    }

    Error append(const char* data, std::size_t size) {
        if (Error e = file_->write(data, size)) return e;
        hash_.update(data, size);
        have_ += size;
        return {};
    }

    Error keepValidator(std::string validator) {
        if (!isHeaderSafe(validator)) validator.clear();
        if (validator == validator_) return {};
        validator_ = validator;
        if (validator.empty()) return removeFileIfPresent(validatorPath_);
        return writeFileReplacing(validatorPath_, validator);
    }

    // Gives up the download: nothing of it is left (best effort: the error that led here is the
    // one worth reporting).
    void discard() {
        file_.reset();
        removeFile(part_);
        removeFile(validatorPath_);
    }

    // Checks the hash of the whole file and moves it to `target`. On a mismatch the file is
    // discarded, the state is that of a download not yet begun, and the result is false.
    Result<bool> complete(const std::string& target, const std::string& expectedSha256) {
        const Sha256Digest digest = hash_.finish();
        if (hash_.failure()) return hash_.failure();
        if (file_) {
            if (Error e = file_->flush()) return e;
            if (Error e = file_->close()) return e;
            file_.reset();
        }
        mismatchedSha256_ = digestText(digest);
        if (mismatchedSha256_ != expectedSha256) {
            discard();
            hash_ = Sha256();
            have_ = 0;
            validator_.clear();
            return false;
        }
        mismatchedSha256_.clear();
        if (Error e = renameReplacing(part_, target)) return e;
        if (Error e = removeFileIfPresent(validatorPath_)) return e;
        return true;
    }

    // The SHA-256 of the file that complete() refused.
    const std::string& mismatchedSha256() const { return mismatchedSha256_; }

    std::uint64_t have() const { return have_; }
    bool open() const { return file_.has_value(); }
    const std::string& validator() const { return validator_; }

private:
    std::string part_;
    std::string validatorPath_;
    std::uint64_t expectedSize_;
    std::optional<KitFile> file_;
    Sha256 hash_;
    std::uint64_t have_ = 0;
    std::string validator_;
    std::string mismatchedSha256_;
};

// Waits `pause`, or less when cancelled.
void pauseUnlessCancelled(std::chrono::milliseconds pause, const std::stop_token& cancel) {
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    wake.wait_for(lock, cancel, pause, [] { return false; });
}

// The file name must be one a manifest could give: a plain name that stays in the folder.
Error checkFileName(const std::string& name) {
    Result<std::string> roundTrip = downloadFileName("https://host/" + percentEncodeSegment(name));
    if (!roundTrip || *roundTrip != name) return Error("release's archive file name is not a plain file name: " + name);
    if (isUpdateFileName(name)) return Error("release's archive has the name of a file the update keeps: " + name);
    return {};
}

class Downloader {
public:
    Downloader(const Release& release, const std::string& target, const DownloadProgress& progress,
               const std::stop_token& cancel)
        : release_(release), target_(target), progress_(progress), cancel_(cancel),
          partial_(partPathOf(target), release.archiveSize) {}

    Result<DownloadedRelease> run(const RetryPolicy& retry) {
        if (Error e = partial_.resume()) return e;
        const std::uint64_t resumedFrom = partial_.have();
        report(partial_.have());
        if (partial_.have() == release_.archiveSize) {
            // An earlier call received every byte and ended before the check: check it now
            // rather than ask the server for the rest of a file that has no rest.
            Result<bool> done = partial_.complete(target_, release_.sha256);
            if (!done) return done.error();
            if (*done) return DownloadedRelease{target_, 0, resumedFrom};
            report(0);  // not this archive after all: fetched anew below
        }
        Error lastFailure;
        std::chrono::milliseconds pause = retry.firstPause;
        for (int attempt = 0; attempt < retry.attempts; ++attempt) {
            if (attempt > 0) {
                pauseUnlessCancelled(pause, cancel_);
                pause *= 2;
            }
            if (cancel_.stop_requested()) return Error(std::string(kDownloadCancelled));
            if (Error e = attemptOnce()) {
                if (e.text() == kDownloadCancelled || !retryable_) return e;
                lastFailure = e;
                continue;
            }
            Result<bool> done = partial_.complete(target_, release_.sha256);
            if (!done) return done.error();
            if (!*done) {
                return Error("downloaded archive " + release_.archiveUrl + " has SHA-256 " +
                             partial_.mismatchedSha256() + ", the manifest says " + release_.sha256 +
                             "; the download was deleted");
            }
            return DownloadedRelease{target_, received_, resumedFrom};
        }
        return Error::wrapping(lastFailure.text() + " (gave up after " + std::to_string(retry.attempts) +
                                   " attempts; the part downloaded so far is kept)",
                               lastFailure);
    }

private:
    // One request; success when the whole archive is on disk. After a failure another attempt
    // follows unless the failure was marked fatal.
    Error attemptOnce() {
        retryable_ = true;
        askedFrom_ = partial_.have();
        std::string headers;
        if (askedFrom_ > 0) {
            headers = "Range: bytes=" + std::to_string(partial_.have()) + "-\r\n";
            if (!partial_.validator().empty()) headers += "If-Range: " + partial_.validator() + "\r\n";
        }
        Result<HttpGet> get = HttpGet::start(release_.archiveUrl, headers);
        if (!get) {
            retryable_ = isTransientNetworkError(get.error());
            return get.error();
        }
        if (Error e = acceptResponse(*get)) return e;
        return stream(*get);
    }

    // Checks the response's head against the manifest and the part on disk.
    Error acceptResponse(HttpGet& get) {
        const std::string& url = release_.archiveUrl;
        const unsigned status = get.status();
        if (status == kHttpRangeNotSatisfiable) {
            // The part is as long as the file or longer: it is not a start of this archive.
            if (Error e = partial_.startOver()) return fatal(e);
            return Error("download " + url + ": the server refused to continue the download; starting over");
        }
        if (status == kHttpPartialContent) {
            const std::optional<std::string> rangeText = get.header("Content-Range");
            const std::optional<ContentRange> range = rangeText ? parseContentRange(*rangeText) : std::nullopt;
            if (askedFrom_ == 0) {
                // Nothing was asked for but the whole archive: a part of it is that answer only
                // when it is the whole archive, from its first byte.
                if (!range || range->first != 0 || range->last + 1 != release_.archiveSize ||
                    range->total != release_.archiveSize) {
                    return fatal(Error("download " + url +
                                       ": the server answered a request for the whole archive with a part of it (" +
                                       rangeText.value_or("no Content-Range") + ")"));
                }
                if (Error e = partial_.ensureOpen()) return fatal(e);
            } else if (!range || range->first != partial_.have() || range->total != release_.archiveSize) {
                // Not the rest of this archive (the file on the server changed): fetch it whole.
                if (Error e = partial_.startOver()) return fatal(e);
                return Error("download " + url + ": the server's partial answer does not continue the download (" +
                             rangeText.value_or("no Content-Range") + "); starting over");
            }
        } else if (status == kHttpOk) {
            // The server ignored the range, or the file changed since the part was fetched (or
            // nothing was fetched yet).
            if (partial_.have() > 0 || !partial_.open()) {
                if (Error e = partial_.startOver()) return fatal(e);
            }
            const std::optional<std::uint64_t> length = get.contentLength();
            if (length && *length != release_.archiveSize) {
                partial_.discard();
                return fatal(Error("download " + url + ": the server's archive has " + std::to_string(*length) +
                                   " bytes, the manifest says " + std::to_string(release_.archiveSize) +
                                   "; the download was deleted"));
            }
        } else {
            const Error e("download " + url + ": the server answered HTTP " + get.statusLine());
            return isTransientStatus(status) ? e : fatal(e);
        }
        if (Error e = partial_.keepValidator(resumeValidator(get.header("ETag"), get.header("Last-Modified")))) {
            return fatal(e);
        }
        report(partial_.have());
        return {};
    }

    // Receives the body; the piece writer hashes and writes each piece while the next arrives.
    Error stream(HttpGet& get) {
        PieceWriter writer(kBufferBytes, [this](std::string_view piece) {
            return partial_.append(piece.data(), piece.size());
        });
        // On disk or handed to the writer; partial_ is the writer's until it is drained.
        std::uint64_t have = partial_.have();
        Error stopped;
        bool tooLong = false;
        for (;;) {
            if (cancel_.stop_requested()) {
                stopped = Error(std::string(kDownloadCancelled));
                break;
            }
            char* buffer = writer.nextBuffer();
            Result<std::size_t> got = get.read(buffer, kBufferBytes);
            if (!got) {
                retryable_ = isTransientNetworkError(got.error());
                stopped = got.error();
                break;
            }
            if (*got == 0) break;
            received_ += *got;
            if (have + *got > release_.archiveSize) {
                tooLong = true;
                break;
            }
            writer.submit(*got);
            have += *got;
            report(have);
        }
        if (Error e = writer.drain()) return fatal(e);
        if (tooLong) {
            partial_.discard();
            return fatal(Error("download " + release_.archiveUrl + ": the server sent more than the manifest's " +
                               std::to_string(release_.archiveSize) + " bytes; the download was deleted"));
        }
        if (stopped) return stopped;
        if (have == release_.archiveSize) return {};
        // The connection ended early: the next attempt continues from here.
        return Error("download " + release_.archiveUrl + ": the connection ended after " + std::to_string(have) +
                     " of " + std::to_string(release_.archiveSize) + " bytes");
    }

    Error fatal(Error e) {
        retryable_ = false;
        return e;
    }

    void report(std::uint64_t have) {
        if (progress_) progress_(have, release_.archiveSize);
    }

    const Release& release_;
    const std::string& target_;
    const DownloadProgress& progress_;
    const std::stop_token& cancel_;
    PartialDownload partial_;
    std::uint64_t received_ = 0;
    // Where the current request's Range began; 0 when it asked for the whole archive.
    std::uint64_t askedFrom_ = 0;
    bool retryable_ = true;
};

}  // namespace

Result<DownloadedRelease> downloadRelease(const Release& release, const std::string& folder,
                                          const DownloadProgress& progress, std::stop_token cancel,
                                          const RetryPolicy& retry) {
    if (Error e = checkFileName(release.archiveFileName)) return e;
    const std::string target = joinPath(folder, release.archiveFileName);
    // Already here from an earlier call that ended before the game asked for the install.
    if (Result<FileDigest> existing = fileDigest(target);
        existing && existing->size == release.archiveSize && existing->sha256 == release.sha256) {
        if (progress) progress(release.archiveSize, release.archiveSize);
        return DownloadedRelease{target, 0, release.archiveSize};
    }
    Downloader downloader(release, target, progress, cancel);
    return downloader.run(retry);
}

}  // namespace tov::gamekit
