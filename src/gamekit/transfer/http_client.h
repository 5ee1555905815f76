#pragma once
// HTTP and HTTPS GET through WinHTTP, the system's HTTP stack: its proxy settings, its certificate
// checks (left exactly as WinHTTP does them by default; nothing here turns one off) and redirects
// that never go from https down to http. Windows only. No compression is asked for, so the bytes
// received are the file's bytes.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/result.h"

namespace tov::gamekit {

// True for a failure of the transport that another attempt may mend (ErrorKind::network or
// timedOut): the server could not be reached, or the connection broke, was reset or stalled. False
// for answers (HTTP statuses), names that do not resolve, refused certificates and URLs, and errors
// that are not the network's.
bool isTransientNetworkError(const Error& error);

// One GET request, its response's head, and its body read piece by piece.
class HttpGet {
public:
    // Sends the request with the extra header lines `headers` ("Name: value\r\n" each) and reads
    // the response's head. A failure names the URL and what went wrong. No step of the request
    // (resolve, connect, send, each receive) waits longer than `stepLimit`.
    static Result<HttpGet> start(const std::string& url, std::string_view headers = {},
                                 std::chrono::milliseconds stepLimit = kNoStepLimit);

    static constexpr std::chrono::milliseconds kNoStepLimit = std::chrono::milliseconds::max();

    HttpGet(HttpGet&&) noexcept;
    HttpGet& operator=(HttpGet&&) noexcept;
    ~HttpGet();

    unsigned status() const { return status_; }
    // "404 Not Found" and the like, for messages.
    std::string statusLine() const;
    // A response header, when the server sent it.
    std::optional<std::string> header(std::string_view name) const;
    // The body's length from Content-Length, when the server gave one.
    std::optional<std::uint64_t> contentLength() const;
    // The URL that answered, after any redirects; the requested one when there were none; empty
    // when a redirect led to a location that cannot be resolved.
    std::string finalUrl() const;

    // Up to `size` bytes of the body; 0 at its end.
    Result<std::size_t> read(void* buffer, std::size_t size);
    // The same, but no more than has arrived: waits only until some of the body is there.
    Result<std::size_t> readArrived(void* buffer, std::size_t size);

    struct Handles;

private:
    HttpGet(std::unique_ptr<Handles> handles, std::string url);

    std::unique_ptr<Handles> handles_;
    std::string url_;
    unsigned status_ = 0;
};

// A small file's answer: its whole body, or that it has not changed, or that the server asks the
// client to wait.
struct SmallAnswer {
    unsigned status = 0;   // 200, 304 (to a conditional request), or 429 or 503 with a Retry-After
    std::string body;      // of a 200
    std::string finalUrl;  // the URL that answered, after redirects
    std::optional<std::string> etag, lastModified;  // the validators of a 200, when the server sent them
    std::optional<std::string> retryAfter;          // of a 429 or 503: a wait that parseRetryAfter reads
    std::optional<std::string> date;                // of a 429 or 503: the server's clock, to count that wait from
};

// The answer of `url` to a GET with the extra header lines `headers` (a conditional request's): a
// 200 whose body is at most `maxBytes` long, a 304, or a 429 or 503 with a Retry-After this kit
// can read; any other answer is an error that names the status ("HTTP 404 Not Found").
Result<SmallAnswer> fetchSmallAnswer(const std::string& url, std::size_t maxBytes, std::string_view headers = {},
                                     std::chrono::milliseconds stepLimit = HttpGet::kNoStepLimit);

// The status code of an error that came from the server's answer (ErrorKind::httpStatus), else 0.
unsigned httpStatusOf(const Error& error);

}  // namespace tov::gamekit
