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

class Error {
public:
    // Success.
    Error() = default;
    // A failure with its one-line text and, when it came from the system, the Windows error code.
    explicit Error(std::string text, std::uint32_t systemCode = 0)
        : failed_(true), text_(std::move(text)), systemCode_(systemCode) {}

    // A failure whose text is `text` and which wraps `cause`, so callers can still find the cause.
    static Error wrapping(std::string text, Error cause);

    bool failed() const { return failed_; }
    explicit operator bool() const { return failed_; }

    const std::string& text() const { return text_; }
    std::uint32_t systemCode() const { return systemCode_; }
    // The wrapped error, or null when this error wraps nothing.
    const Error* cause() const { return cause_.get(); }

    // True when this error or any error it wraps has exactly this text.
    bool hasInChain(const std::string& text) const;

private:
    bool failed_ = false;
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
