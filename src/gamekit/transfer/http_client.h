#pragma once
// HTTP and HTTPS GET through WinHTTP, the system's HTTP stack: its proxy settings, its certificate
// checks (left exactly as WinHTTP does them by default; nothing here turns one off) and redirects
// that never go from https down to http. Windows only. No compression is asked for, so the bytes
// received are the file's bytes.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/result.h"

namespace tov::gamekit {

// WinHTTP's codes of failures worth another attempt: the server could not be reached or the
// connection broke or stalled.
bool isTransientNetworkError(const Error& error);

// One GET request, its response's head, and its body read piece by piece.
class HttpGet {
public:
    // Sends the request with the extra header lines `headers` ("Name: value\r\n" each) and reads
    // the response's head. A failure names the URL and what went wrong.
    static Result<HttpGet> start(const std::string& url, std::string_view headers = {});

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

    // Up to `size` bytes of the body; 0 at its end.
    Result<std::size_t> read(void* buffer, std::size_t size);

private:
    struct Handles;
    HttpGet(std::unique_ptr<Handles> handles, std::string url);

    std::unique_ptr<Handles> handles_;
    std::string url_;
    unsigned status_ = 0;
};

// The whole body of `url` when the server answers 200 and it is at most `maxBytes` long; any other
// answer is an error that names the status ("HTTP 404 Not Found").
Result<std::string> fetchSmallFile(const std::string& url, std::size_t maxBytes);

// The status code of an error from fetchSmallFile that came from the server's answer, else 0.
unsigned httpStatusOf(const Error& error);

}  // namespace tov::gamekit
