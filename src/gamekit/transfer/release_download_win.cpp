#include <condition_variable>
#include <memory>
#include <mutex>

#include "gamekit/log/kit_log_line.h"
#include "gamekit/delta/release_delta_apply.h"
#include "gamekit/file_digest.h"
#include "gamekit/platform/own_executable.h"
#include "gamekit/transfer/http_client.h"
#include "gamekit/platform/kit_file.h"
#include "gamekit/transfer/piece_writer.h"
#include "gamekit/release_download.h"
#include "gamekit/transfer/release_url.h"
#include "gamekit/transfer/resume_headers.h"
#include "gamekit/trust/sha256.h"
#include "gamekit/update/download_record.h"
#include "gamekit/update/install_job.h"
#include "gamekit/update/kept_validators.h"
#include "gamekit/update_files.h"

namespace tov::gamekit {
namespace {

// The archive streams through one buffer of this size, whatever its length.
constexpr std::size_t kBufferBytes = 1 << 20;
// A buffer goes to the disk when full; progress is reported in finer steps than that, after this
// many bytes or this long, whichever comes first, so that a bar moves on a slow line too.
constexpr std::uint64_t kProgressStepBytes = 64 * 1024;
// Half the 100 ms a bar may stand still: a read returns when bytes arrive, so the report comes with
// the first read after this.
constexpr std::chrono::milliseconds kProgressStepTime{50};
// A validator is a short header value; anything longer in its file is not ours (and
// isSendableValidator refuses it too).
constexpr std::size_t kMaxValidatorBytes = 1024;

constexpr unsigned kHttpOk = 200;
constexpr unsigned kHttpPartialContent = 206;
constexpr unsigned kHttpRangeNotSatisfiable = 416;
constexpr unsigned kHttpRequestTimeout = 408;
constexpr unsigned kHttpTooManyRequests = 429;
constexpr unsigned kHttpFirstServerError = 500;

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
        // A validator goes into a request header as it is, under the same rule as the channel's: no
        // line end or other control character read from its file (which the game's folder lets
        // anyone write) can add a header of its own.
        if (validator && isSendableValidator(*validator)) validator_ = *validator;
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
        if (!isSendableValidator(validator)) validator.clear();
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

Error cancelledError() { return Error(std::string(kDownloadCancelled)).withKind(ErrorKind::cancelled); }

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
    if (!isDownloadFileName(name)) return Error("release's archive file name can be another file's short name: " + name);
    return {};
}

// One file of a release on the server, as the signed manifest gives it: the archive or a delta.
struct FileToFetch {
    std::string_view noun;  // "archive" or "delta", for the texts of errors
    std::string url;
    std::uint64_t size = 0;
    std::string sha256;
};

class Downloader {
public:
    Downloader(const FileToFetch& file, const std::string& target, const DownloadProgress& progress,
               const std::stop_token& cancel)
        : file_(file), target_(target), progress_(progress), cancel_(cancel),
          partial_(partPathOf(target), file.size) {}

    // A full disk, found before the first byte or on the way, ends the download with nothing of it
    // left: a part that cannot be finished would only keep the disk full.
    Result<DownloadedRelease> run(const RetryPolicy& retry) {
        Result<DownloadedRelease> done = runAttempts(retry);
        if (done || done.error().kind() != ErrorKind::diskFull) return done;
        partial_.discard();
        return sayingDiskFull(done.error());
    }

    // Bytes of the body that came over the network, in all attempts.
    std::uint64_t received() const { return received_; }

private:
    Result<DownloadedRelease> runAttempts(const RetryPolicy& retry) {
        if (Error e = partial_.resume()) return e;
        if (partial_.have() < file_.size) {
            if (Error e = checkDiskSpace(folderOf(target_), file_.size - partial_.have())) return e;
        }
        const std::uint64_t resumedFrom = partial_.have();
        report(partial_.have());
        if (partial_.have() == file_.size) {
            // An earlier call received every byte and ended before the check: check it now
            // rather than ask the server for the rest of a file that has no rest.
            Result<bool> done = partial_.complete(target_, file_.sha256);
            if (!done) return done.error();
            if (*done) return DownloadedRelease{target_, 0, resumedFrom, DownloadRoute::FullArchive, {}, file_.sha256};
            report(0);  // not this archive after all: fetched anew below
        }
        Error lastFailure;
        std::chrono::milliseconds pause = retry.firstPause;
        for (int attempt = 0; attempt < retry.attempts; ++attempt) {
            if (attempt > 0) {
                logKitDecision("download of " + file_.url + " failed (" + lastFailure.text() + "): attempt " +
                               std::to_string(attempt + 1) + " of " + std::to_string(retry.attempts) + " in " +
                               std::to_string(pause.count()) + " ms");
                pauseUnlessCancelled(pause, cancel_);
                pause *= 2;
            }
            if (cancel_.stop_requested()) return cancelledError();
            if (Error e = attemptOnce()) {
                if (e.kind() == ErrorKind::cancelled || !retryable_) return e;
                lastFailure = e;
                continue;
            }
            Result<bool> done = partial_.complete(target_, file_.sha256);
            if (!done) return done.error();
            if (!*done) {
                return Error("downloaded " + std::string(file_.noun) + " " + file_.url + " has SHA-256 " +
                             partial_.mismatchedSha256() + ", the manifest says " + file_.sha256 +
                             "; the download was deleted")
                    .withKind(ErrorKind::corrupt);
            }
            return DownloadedRelease{target_, received_, resumedFrom, DownloadRoute::FullArchive, {}, file_.sha256};
        }
        return Error::wrapping(lastFailure.text() + " (gave up after " + std::to_string(retry.attempts) +
                                   " attempts; the part downloaded so far is kept)",
                               lastFailure);
    }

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
        Result<HttpGet> get = HttpGet::start(file_.url, headers);
        if (!get) {
            retryable_ = isTransientNetworkError(get.error());
            return get.error();
        }
        if (Error e = acceptResponse(*get)) return e;
        return stream(*get);
    }

    // Checks the response's head against the manifest and the part on disk.
    Error acceptResponse(HttpGet& get) {
        const std::string& url = file_.url;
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
                if (!range || range->first != 0 || range->last + 1 != file_.size ||
                    range->total != file_.size) {
                    return fatal(Error("download " + url +
                                       ": the server answered a request for the whole " + std::string(file_.noun) + " with a part of it (" +
                                       rangeText.value_or("no Content-Range") + ")"));
                }
                if (Error e = partial_.ensureOpen()) return fatal(e);
            } else if (!range || range->first != partial_.have() || range->total != file_.size) {
                // Not the rest of this file (the file on the server changed): fetch it whole.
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
            if (length && *length != file_.size) {
                partial_.discard();
                return fatal(Error("download " + url + ": the server's " + std::string(file_.noun) + " has " + std::to_string(*length) +
                                   " bytes, the manifest says " + std::to_string(file_.size) +
                                   "; the download was deleted")
                               .withKind(ErrorKind::corrupt));
            }
        } else {
            Error e = Error("download " + url + ": the server answered HTTP " + get.statusLine())
                          .withKind(ErrorKind::httpStatus, status);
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
        // On disk, handed to the writer or in the buffer being filled; partial_ is the writer's
        // until it is drained. A read returns what has arrived, so that a cancel is seen between
        // pieces of the line, however slow; the buffer still goes to the disk whole.
        std::uint64_t have = partial_.have();
        std::uint64_t reported = have;
        auto reportedAt = std::chrono::steady_clock::now();
        Error stopped;
        bool tooLong = false;
        char* buffer = writer.nextBuffer();
        std::size_t filled = 0;
        for (;;) {
            if (cancel_.stop_requested()) {
                stopped = cancelledError();
                break;
            }
            Result<std::size_t> got = get.readArrived(buffer + filled, kBufferBytes - filled);
            if (!got) {
                retryable_ = isTransientNetworkError(got.error());
                stopped = got.error();
                break;
            }
            if (*got == 0) break;
            received_ += *got;
            if (have + *got > file_.size) {
                tooLong = true;
                break;
            }
            filled += *got;
            have += *got;
            if (filled == kBufferBytes) {
                writer.submit(filled);
                buffer = writer.nextBuffer();
                filled = 0;
            }
            const auto now = std::chrono::steady_clock::now();
            if (have - reported >= kProgressStepBytes || now - reportedAt >= kProgressStepTime || have == file_.size) {
                report(have);
                reported = have;
                reportedAt = now;
            }
        }
        // What came before a stop is kept for the next attempt, as whole buffers are.
        if (filled > 0 && !tooLong) writer.submit(filled);
        if (Error e = writer.drain()) return fatal(e);
        // The last report tells what is on disk, where the next attempt goes on.
        if (!tooLong && have != reported) report(have);
        if (tooLong) {
            partial_.discard();
            return fatal(Error("download " + file_.url + ": the server sent more than the manifest's " +
                               std::to_string(file_.size) + " bytes; the download was deleted")
                             .withKind(ErrorKind::corrupt));
        }
        if (stopped) return stopped;
        if (have == file_.size) return {};
        // The connection ended early: the next attempt continues from here.
        return Error("download " + file_.url + ": the connection ended after " + std::to_string(have) +
                     " of " + std::to_string(file_.size) + " bytes");
    }

    Error fatal(Error e) {
        retryable_ = false;
        return e;
    }

    void report(std::uint64_t have) {
        if (progress_) progress_(have, file_.size);
    }

    const FileToFetch& file_;
    const std::string& target_;
    const DownloadProgress& progress_;
    const std::stop_token& cancel_;
    PartialDownload partial_;
    std::uint64_t received_ = 0;
    // Where the current request's Range began; 0 when it asked for the whole archive.
    std::uint64_t askedFrom_ = 0;
    bool retryable_ = true;
};

// A release rebuilt from a delta, or the reason why not (the text the result carries).
struct DeltaOutcome {
    std::optional<DownloadedRelease> rebuilt;
    std::string whyNot;
    std::uint64_t bytesReceived = 0;  // of the delta, in this call
    std::uint64_t progressDone = 0;   // the last progress reported: where the archive's goes on
};

DeltaOutcome deltaNotUsed(std::string why) {
    DeltaOutcome outcome;
    outcome.whyNot = std::move(why);
    return outcome;
}

// The delta whose previous executables are the game's own and the launcher beside it.
Result<const ReleaseDelta*> deltaForGameFolder(const Release& release, const std::string& gameExecutable) {
    if (release.deltas.empty()) return Error(std::string(kNoDeltaListed));
    Result<FileDigest> game = fileDigest(gameExecutable);
    if (!game) return Error::wrapping(std::string(kGameFilesUnreadable) + ": " + game.error().text(), game.error());
    Result<FileDigest> launcher = fileDigest(launcherBeside(gameExecutable));
    if (!launcher) return Error::wrapping(std::string(kGameFilesUnreadable) + ": " + launcher.error().text(), launcher.error());
    for (const ReleaseDelta& delta : release.deltas) {
        if (delta.previousExecutableSha256 == game->sha256 && delta.previousLauncherSha256 == launcher->sha256) return &delta;
    }
    return Error(std::string(kNoDeltaForGameFolder));
}

// Fetches the delta (resumed and checked as the archive is), applies it to the game folder and
// checks both rebuilt executables against the signed manifest. A cancel is the one failure that
// is returned as an error: the caller stops rather than fetch the archive.
Result<DeltaOutcome> tryDelta(const Release& release, const std::string& folder, const std::string& gameExecutable,
                              const DownloadProgress& progress, const std::stop_token& cancel, const RetryPolicy& retry) {
    Result<const ReleaseDelta*> chosen = deltaForGameFolder(release, gameExecutable);
    if (!chosen) return deltaNotUsed(chosen.error().text());
    const ReleaseDelta& delta = **chosen;
    const std::string rebuiltName = delta.fileName + std::string(kRebuiltArchiveSuffix);
    if (Error e = checkFileName(delta.fileName); e || checkFileName(rebuiltName) || rebuiltName == release.archiveFileName) {
        return deltaNotUsed(std::string(kDeltaFailed) + ": its file name is not one the download can use: " + delta.fileName);
    }
    (void)recordDownloadedFile(folder, release.version, delta.fileName);  // best effort: only frees space later
    (void)recordDownloadedFile(folder, release.version, rebuiltName);
    const std::string deltaPath = joinPath(folder, delta.fileName);
    const FileToFetch file{.noun = "delta", .url = delta.url, .size = delta.size, .sha256 = delta.sha256};
    DeltaOutcome outcome;
    const DownloadProgress tracked = [&progress, &outcome](std::uint64_t done, std::uint64_t total) {
        outcome.progressDone = done;
        if (progress) progress(done, total);
    };
    std::uint64_t resumedFrom = 0;
    if (Result<FileDigest> existing = fileDigest(deltaPath);
        existing && existing->size == delta.size && existing->sha256 == delta.sha256) {
        resumedFrom = delta.size;  // whole from an earlier call
        tracked(delta.size, delta.size);
    } else {
        Downloader downloader(file, deltaPath, tracked, cancel);
        Result<DownloadedRelease> fetched = downloader.run(retry);
        outcome.bytesReceived = downloader.received();
        if (!fetched) {
            if (fetched.error().kind() == ErrorKind::cancelled) return fetched.error();
            outcome.whyNot = std::string(kDeltaFailed) + ": " + fetched.error().text();
            return outcome;
        }
        resumedFrom = fetched->resumedFrom;
    }
    // Only now, its size and SHA-256 those of the signed manifest, is the delta opened.
    const std::string gameFolder = folderOf(gameExecutable);
    Result<RebuiltArchive> rebuilt = applyReleaseDelta(
        deltaPath, gameFolder,
        {.game = {release.executableSize, release.executableSha256}, .launcher = {release.launcherSize, release.launcherSha256}},
        joinPath(folder, rebuiltName));
    removeFile(deltaPath);  // used, or refused for good: a second try would find the same bytes
    if (!rebuilt) {
        outcome.whyNot = std::string(kDeltaFailed) + ": " + sayingDiskFull(rebuilt.error()).text();
        return outcome;
    }
    outcome.rebuilt = DownloadedRelease{
        .path = rebuilt->path,
        .bytesReceived = outcome.bytesReceived,
        .resumedFrom = resumedFrom,
        .route = DownloadRoute::Delta,
        .routeReason = std::string(kDeltaFrom) + " " + delta.fromVersion,
        .archiveSha256 = rebuilt->sha256,
    };
    return outcome;
}

}  // namespace

Result<DownloadedRelease> downloadRelease(const Release& release, const std::string& folder,
                                          const DownloadProgress& progress, std::stop_token cancel,
                                          const RetryPolicy& retry) {
    Result<std::string> game = ownImagePath();
    if (!game) return game.error();
    return downloadRelease(release, folder, progress, cancel, retry, *game);
}

Result<DownloadedRelease> downloadRelease(const Release& release, const std::string& folder,
                                          const DownloadProgress& progress, std::stop_token cancel,
                                          const RetryPolicy& retry, const std::string& gameExecutable) {
    if (Error e = checkFileName(release.archiveFileName)) return e;
    // The installed release's downloads and older ones have no use any more; this one's stay.
    removeDownloadsOfInstalledRelease(folder, release.version);
    const std::string target = joinPath(folder, release.archiveFileName);
    // Already here from an earlier call that ended before the game asked for the install.
    if (Result<FileDigest> existing = fileDigest(target);
        existing && existing->size == release.archiveSize && existing->sha256 == release.sha256) {
        if (progress) progress(release.archiveSize, release.archiveSize);
        return DownloadedRelease{target, 0, release.archiveSize, DownloadRoute::FullArchive,
                                 std::string(kArchiveAlreadyDownloaded), release.sha256};
    }
    Result<DeltaOutcome> delta = tryDelta(release, folder, gameExecutable, progress, cancel, retry);
    if (!delta) return delta.error();
    if (delta->rebuilt) return *delta->rebuilt;
    logKitDecision("downloading the archive of " + release.version + ", not a delta: " + delta->whyNot);

    // The archive after all: its progress goes on from where the delta's ended, so it never runs back.
    const std::uint64_t before = delta->progressDone;
    const DownloadProgress onward = [&progress, before](std::uint64_t done, std::uint64_t total) {
        if (progress) progress(before + done, before + total);
    };
    const FileToFetch file{.noun = "archive", .url = release.archiveUrl, .size = release.archiveSize, .sha256 = release.sha256};
    (void)recordDownloadedFile(folder, release.version, release.archiveFileName);
    Downloader downloader(file, target, onward, cancel);
    Result<DownloadedRelease> fetched = downloader.run(retry);
    if (!fetched) return fetched.error();
    fetched->bytesReceived += delta->bytesReceived;
    fetched->routeReason = delta->whyNot;
    fetched->archiveSha256 = release.sha256;
    return fetched;
}

}  // namespace tov::gamekit
