#pragma once
// The error value that every operation returns: empty means success.
//
//   if (Error e = renameFile(from, to)) return e;
//
// A system error keeps the Windows error code it came from (for the "does not exist" test);
// a wrapping error keeps its cause reachable through cause().

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

namespace tov {

// What sort of failure an error is, for code that must decide by it (retry, fall back, what to
// tell the player) without reading its text. The text stays the one-line account for people.
enum class ErrorKind : std::uint8_t {
    other,          // none of the kinds below
    cancelled,      // the caller asked to stop
    timedOut,       // the time limit that the caller gave has passed
    network,        // the server could not be reached, or the connection failed on the way
    httpStatus,     // the server answered with a status the operation cannot use (httpStatus())
    untrusted,      // a signature, key, sequence, expiry or name that the trust rules refuse
    corrupt,        // bytes that are damaged or do not match their size or SHA-256
    diskFull,       // not enough disk space
    fileSystem,     // any other failure of a file or folder operation
    invalidInput,   // an argument or setting of the caller that cannot be used as given
    launcherMissing,  // the launcher that must install is not beside the game: the game folder is not whole
};

class Error {
public:
    // Success.
    Error() = default;
    // A failure with its one-line text and, when it came from the system, the Windows error code.
    explicit Error(std::string text, std::uint32_t systemCode = 0)
        : failed_(true), text_(std::move(text)), systemCode_(systemCode) {}

    // A failure whose text is `text` and which wraps `cause`, so callers can still find the cause.
    // It takes the cause's kind and HTTP status unless withKind gives others.
    static Error wrapping(std::string text, Error cause);

    // The same error with this kind (and, for ErrorKind::httpStatus, the server's status code).
    Error withKind(ErrorKind kind, std::uint32_t httpStatus = 0) &&;

    bool failed() const { return failed_; }
    explicit operator bool() const { return failed_; }

    const std::string& text() const { return text_; }
    std::uint32_t systemCode() const { return systemCode_; }
    ErrorKind kind() const { return kind_; }
    // The HTTP status the server answered, for ErrorKind::httpStatus; else 0.
    std::uint32_t httpStatus() const { return httpStatus_; }
    // The wrapped error, or null when this error wraps nothing.
    const Error* cause() const { return cause_.get(); }

    // True when this error or any error it wraps has exactly this text.
    bool hasInChain(const std::string& text) const;

private:
    // The flag, the kind and the HTTP status share one word, so an error is no larger and no
    // slower to make than it was before it had a kind (the launcher counts its bytes).
    bool failed_ = false;
    ErrorKind kind_ = ErrorKind::other;
    std::uint16_t httpStatus_ = 0;
    std::string text_;
    std::uint32_t systemCode_ = 0;
    std::shared_ptr<const Error> cause_;
};

// Windows error codes that mean "the file or path does not exist".
inline constexpr std::uint32_t kErrorFileNotFound = 2;
inline constexpr std::uint32_t kErrorPathNotFound = 3;
inline constexpr std::uint32_t kErrorBadNetPath = 53;

// True for an error whose system code is file not found, path not found or network path not found.
bool isNotExist(const Error& error);

}  // namespace tov
