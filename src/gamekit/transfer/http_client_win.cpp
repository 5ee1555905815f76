/*
 * Runs HTTP GET requests through WinHTTP and turns WinHTTP's failures into kit errors.
 * HttpGet::start parses the URL and opens session, connection and request handles with capped
 * timeouts. It registers a callback that follows each redirect in the shared Handles object, then
 * sends the request and reads the status code. The returned HttpGet reads headers, the status line
 * and the body from that one request handle. fetchSmallAnswer builds on it to load a bounded body
 * into memory. Every failure keeps WinHTTP's code and an ErrorKind, which isTransientNetworkError
 * uses to tell a retryable failure from a final one.
 */
#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <vector>

#include "gamekit/transfer/http_client.h"
#include "gamekit/transfer/release_url.h"
#include "gamekit/transfer/retry_after.h"
#include "win/unique_handle.h"
#include "win/utf16.h"

namespace tov::gamekit {
namespace {

// Lets UniqueHandle close HINTERNET handles; nullptr is the empty state, so a failed WinHttpOpen,
// WinHttpConnect or WinHttpOpenRequest yields a handle that tests false.
struct InternetTraits {
    using pointer = HINTERNET;
    static pointer empty() { return nullptr; }
    static void close(pointer h) { WinHttpCloseHandle(h); }
};
using UniqueInternet = UniqueHandle<InternetTraits>;

constexpr wchar_t kUserAgent[] = L"TovellarkGameKit/1";
// Generous for a player's line, short enough that a stalled connection is noticed and retried.
constexpr int kResolveTimeoutMs = 15000;
constexpr int kConnectTimeoutMs = 15000;
// start caps each of these four limits at its stepLimit.
constexpr int kSendTimeoutMs = 30000;
constexpr int kReceiveTimeoutMs = 30000;
// winhttp.h names no constant for it.
constexpr unsigned kTooManyRequests = 429;

// Pairs a WinHTTP code with the text that winHttpError puts in place of the failing call's name.
struct WinHttpFailure {
    DWORD code;
    const char* text;
};
// WinHTTP's own messages live in winhttp.dll and are missing on some systems: the common ones here.
constexpr WinHttpFailure kFailures[] = {
    {ERROR_WINHTTP_TIMEOUT, "the server did not answer in time"},
    {ERROR_WINHTTP_NAME_NOT_RESOLVED, "the server's name could not be resolved"},
    {ERROR_WINHTTP_CANNOT_CONNECT, "cannot connect to the server"},
    {ERROR_WINHTTP_CONNECTION_ERROR, "the connection to the server was broken"},
    {ERROR_WINHTTP_INVALID_SERVER_RESPONSE, "the server's answer is not valid HTTP"},
    {ERROR_WINHTTP_SECURE_FAILURE, "the server's certificate or its secure connection is not trusted"},
    // Where the system reports a refused certificate during the TLS handshake (Wine does).
    {ERROR_WINHTTP_SECURE_CHANNEL_ERROR,
     "no secure connection: the server's certificate is not trusted, or its TLS is not one the system accepts"},
    {ERROR_WINHTTP_SECURE_INVALID_CA, "the server's certificate is not issued by a trusted authority"},
    {ERROR_WINHTTP_SECURE_CERT_CN_INVALID, "the server's certificate is for another name"},
    {ERROR_WINHTTP_SECURE_CERT_DATE_INVALID, "the server's certificate has expired or is not yet valid"},
    {ERROR_WINHTTP_SECURE_CERT_REVOKED, "the server's certificate has been revoked"},
    {ERROR_WINHTTP_REDIRECT_FAILED, "the server redirected to a place that is refused (such as from https to http)"},
    {ERROR_WINHTTP_UNRECOGNIZED_SCHEME, "the URL's scheme is not http or https"},
    {ERROR_WINHTTP_INVALID_URL, "the URL is not valid"},
};
// Pairs a WinHTTP code with the ErrorKind that kindOfWinHttpFailure gives it.
struct FinalFailure {
    DWORD code;
    ErrorKind kind;
};
// Failures of a request that another attempt cannot mend: a name that does not resolve, a
// certificate or secure channel that is refused, a URL or redirect that is refused. Every other
// failure on the way (connect, send, receive, a reset or a stall, whichever code WinHTTP or the
// socket layer below it gives) is a dropped connection, ErrorKind::network, or a stall,
// ErrorKind::timedOut: the kinds that another attempt may mend.
constexpr FinalFailure kFinal[] = {
    {ERROR_WINHTTP_NAME_NOT_RESOLVED, ErrorKind::other},
    {ERROR_WINHTTP_SECURE_FAILURE, ErrorKind::untrusted},
    {ERROR_WINHTTP_SECURE_CHANNEL_ERROR, ErrorKind::untrusted},
    {ERROR_WINHTTP_SECURE_INVALID_CA, ErrorKind::untrusted},
    {ERROR_WINHTTP_SECURE_CERT_CN_INVALID, ErrorKind::untrusted},
    {ERROR_WINHTTP_SECURE_CERT_DATE_INVALID, ErrorKind::untrusted},
    {ERROR_WINHTTP_SECURE_CERT_REVOKED, ErrorKind::untrusted},
    {ERROR_WINHTTP_SECURE_CERT_REV_FAILED, ErrorKind::untrusted},
    {ERROR_WINHTTP_SECURE_CERT_WRONG_USAGE, ErrorKind::untrusted},
    {ERROR_WINHTTP_SECURE_INVALID_CERT, ErrorKind::untrusted},
    {ERROR_WINHTTP_CLIENT_AUTH_CERT_NEEDED, ErrorKind::untrusted},
    {ERROR_WINHTTP_REDIRECT_FAILED, ErrorKind::untrusted},
    {ERROR_WINHTTP_UNRECOGNIZED_SCHEME, ErrorKind::invalidInput},
    {ERROR_WINHTTP_INVALID_URL, ErrorKind::invalidInput},
    {ERROR_WINHTTP_LOGIN_FAILURE, ErrorKind::other},
};

// Searches kFinal in order. A code not listed becomes timedOut if it is ERROR_WINHTTP_TIMEOUT and
// network otherwise, so ERROR_WINHTTP_CANNOT_CONNECT counts as network and is retried, while
// ERROR_WINHTTP_NAME_NOT_RESOLVED is other and is not.
ErrorKind kindOfWinHttpFailure(DWORD code) {
    for (const FinalFailure& final : kFinal) {
        if (final.code == code) return final.kind;
    }
    return code == ERROR_WINHTTP_TIMEOUT ? ErrorKind::timedOut : ErrorKind::network;
}

// The error keeps WinHTTP's code as its system code, for messages and for code that still asks for it.
Error winHttpError(const std::string& url, const char* call, DWORD code) {
    // A listed code gives a readable text such as "download U: cannot connect to the server
    // (WinHTTP error N)".
    for (const WinHttpFailure& failure : kFailures) {
        if (failure.code == code) {
            return Error("download " + url + ": " + failure.text + " (WinHTTP error " + std::to_string(code) + ")", code)
                .withKind(kindOfWinHttpFailure(code));
        }
    }
    // An unlisted code names the WinHTTP call that failed instead.
    return Error("download " + url + ": " + call + " failed with error " + std::to_string(code), code)
        .withKind(kindOfWinHttpFailure(code));
}

// Asks twice. The first call has no buffer and learns the size in bytes; any outcome other than
// ERROR_INSUFFICIENT_BUFFER with a nonzero size means no text and gives an empty string. The
// buffer gets one spare wchar_t for the terminator, and the second call's size, in bytes without
// the terminator, sets the length: 12 bytes gives 6 characters.
std::wstring queryText(HINTERNET request, DWORD query, const wchar_t* name = WINHTTP_HEADER_NAME_BY_INDEX) {
    DWORD size = 0;
    WinHttpQueryHeaders(request, query, name, WINHTTP_NO_OUTPUT_BUFFER, &size, WINHTTP_NO_HEADER_INDEX);
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return {};
    std::vector<wchar_t> buffer(size / sizeof(wchar_t) + 1);
    if (!WinHttpQueryHeaders(request, query, name, buffer.data(), &size, WINHTTP_NO_HEADER_INDEX)) return {};
    return std::wstring(buffer.data(), size / sizeof(wchar_t));
}

}  // namespace

// The callback receives this object's address as its context, so it lives on the heap and keeps
// its address when an HttpGet moves. Members are destroyed in reverse order: request, then
// connection, then session.
struct HttpGet::Handles {
    UniqueInternet session;
    UniqueInternet connection;
    UniqueInternet request;
    // The URL that the request stands at, followed through each redirect. (Wine does not answer
    // WINHTTP_OPTION_URL; the redirect notification works on both systems.)
    std::string currentUrl;
};

namespace {

// The player's own proxy settings, PAC file included, where the system can apply them (Windows 8.1
// and later); an older system refuses the access type, and gets the proxy set for WinHTTP.
UniqueInternet openSession() {
    // If WinHttpOpen refuses the automatic-proxy access type, the session is opened a second time
    // with the default proxy.
    UniqueInternet session(WinHttpOpen(kUserAgent, WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                                       WINHTTP_NO_PROXY_BYPASS, 0));
    if (session) return session;
    return UniqueInternet(WinHttpOpen(kUserAgent, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                                      WINHTTP_NO_PROXY_BYPASS, 0));
}

// WinHTTP calls this only for redirects, the one flag start registers. information is the new
// location as a wide string; it is resolved against the current URL, so a relative location works.
void CALLBACK followRedirect(HINTERNET, DWORD_PTR context, DWORD status, LPVOID information, DWORD) {
    if (status != WINHTTP_CALLBACK_STATUS_REDIRECT || context == 0 || information == nullptr) return;
    auto* handles = reinterpret_cast<HttpGet::Handles*>(context);
    Result<std::string> next = resolveUrl(handles->currentUrl, toUtf8(static_cast<const wchar_t*>(information)));
    // A location that this kit would not resolve leaves no URL to resolve against.
    handles->currentUrl = next ? *next : std::string();
}

}  // namespace

// Only network and timedOut count as transient. Refused names, certificates or URLs, HTTP statuses
// and every other kind do not.
bool isTransientNetworkError(const Error& error) {
    return error.kind() == ErrorKind::network || error.kind() == ErrorKind::timedOut;
}

// The defaulted moves only move the Handles pointer, so the callback's context stays valid.
HttpGet::HttpGet(std::unique_ptr<Handles> handles, std::string url) : handles_(std::move(handles)), url_(std::move(url)) {}
HttpGet::HttpGet(HttpGet&&) noexcept = default;
HttpGet& HttpGet::operator=(HttpGet&&) noexcept = default;
HttpGet::~HttpGet() = default;

Result<HttpGet> HttpGet::start(const std::string& url, std::string_view headers, std::chrono::milliseconds stepLimit) {
    const std::wstring wideUrl = toUtf16(url);
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    // A length of -1 with a null pointer makes WinHttpCrackUrl return pointers into wideUrl, so
    // host and path are copied out while wideUrl lives.
    parts.dwSchemeLength = DWORD(-1);
    parts.dwHostNameLength = DWORD(-1);
    parts.dwUrlPathLength = DWORD(-1);
    parts.dwExtraInfoLength = DWORD(-1);
    if (!WinHttpCrackUrl(wideUrl.c_str(), 0, 0, &parts)) return winHttpError(url, "WinHttpCrackUrl", GetLastError());
    // Other schemes are reported as ERROR_WINHTTP_UNRECOGNIZED_SCHEME, which maps to invalidInput
    // and is therefore final.
    if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS) {
        return winHttpError(url, "WinHttpCrackUrl", ERROR_WINHTTP_UNRECOGNIZED_SCHEME);
    }
    const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
    std::wstring pathAndQuery(parts.lpszUrlPath, parts.dwUrlPathLength);
    pathAndQuery.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    if (pathAndQuery.empty()) pathAndQuery = L"/";

    auto handles = std::make_unique<Handles>();
    handles->session = openSession();
    if (!handles->session) return winHttpError(url, "WinHttpOpen", GetLastError());
    // With stepLimit 5000 ms, all four timeouts become 5000. With 20000 ms, resolve and connect
    // keep 15000 and send and receive become 20000. A zero or negative limit is raised to 1 ms.
    const auto limited = [stepLimit](int timeoutMs) {
        return stepLimit.count() < timeoutMs ? int(std::max<std::int64_t>(stepLimit.count(), 1)) : timeoutMs;
    };
    WinHttpSetTimeouts(handles->session.get(), limited(kResolveTimeoutMs), limited(kConnectTimeoutMs),
                       limited(kSendTimeoutMs), limited(kReceiveTimeoutMs));
    // WinHTTP's default already; said here so that no later change can loosen it.
    DWORD redirectPolicy = WINHTTP_OPTION_REDIRECT_POLICY_DISALLOW_HTTPS_TO_HTTP;
    WinHttpSetOption(handles->session.get(), WINHTTP_OPTION_REDIRECT_POLICY, &redirectPolicy, sizeof redirectPolicy);
    // nPort is the URL's port, or the scheme's default when the URL names none.
    handles->connection.reset(WinHttpConnect(handles->session.get(), host.c_str(), parts.nPort, 0));
    if (!handles->connection) return winHttpError(url, "WinHttpConnect", GetLastError());
    handles->request.reset(WinHttpOpenRequest(handles->connection.get(), L"GET", pathAndQuery.c_str(), nullptr,
                                              WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                              parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0));
    if (!handles->request) return winHttpError(url, "WinHttpOpenRequest", GetLastError());
    // Set before the callback is registered and the request is sent, so the first redirect
    // resolves against the requested URL.
    handles->currentUrl = url;
    const DWORD_PTR context = reinterpret_cast<DWORD_PTR>(handles.get());
    if (!WinHttpSetOption(handles->request.get(), WINHTTP_OPTION_CONTEXT_VALUE, const_cast<DWORD_PTR*>(&context),
                          sizeof context) ||
        WinHttpSetStatusCallback(handles->request.get(), followRedirect, WINHTTP_CALLBACK_FLAG_REDIRECT, 0) ==
            WINHTTP_INVALID_STATUS_CALLBACK) {
        return winHttpError(url, "WinHttpSetStatusCallback", GetLastError());
    }
    const std::wstring wideHeaders = toUtf16(headers);
    // The header length counts wchar_t. Each header line must end in CRLF, as Downloader's Range
    // and If-Range lines do.
    if (!WinHttpSendRequest(handles->request.get(), wideHeaders.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : wideHeaders.c_str(),
                            DWORD(wideHeaders.size()), WINHTTP_NO_REQUEST_DATA, 0, 0, 0)) {
        return winHttpError(url, "WinHttpSendRequest", GetLastError());
    }
    // Redirects are followed inside this call, so afterwards the status belongs to the last
    // response and followRedirect has already moved currentUrl.
    if (!WinHttpReceiveResponse(handles->request.get(), nullptr)) {
        return winHttpError(url, "WinHttpReceiveResponse", GetLastError());
    }
    DWORD status = 0;
    DWORD size = sizeof status;
    // WINHTTP_QUERY_FLAG_NUMBER writes the status as a DWORD rather than as text.
    if (!WinHttpQueryHeaders(handles->request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX)) {
        return winHttpError(url, "WinHttpQueryHeaders", GetLastError());
    }
    // Handles passes to HttpGet only after every step has succeeded; an earlier return closes
    // whatever was opened.
    HttpGet get(std::move(handles), url);
    get.status_ = status;
    return get;
}

// Status 404 with reason "Not Found" gives "404 Not Found"; an empty reason leaves only the
// number.
std::string HttpGet::statusLine() const {
    const std::string reason = toUtf8(queryText(handles_->request.get(), WINHTTP_QUERY_STATUS_TEXT));
    return std::to_string(status_) + (reason.empty() ? "" : " " + reason);
}

// The size probe separates an absent header, which gives nullopt, from a present one, whose text
// queryText then reads.
std::optional<std::string> HttpGet::header(std::string_view name) const {
    const std::wstring wideName = toUtf16(name);
    DWORD size = 0;
    WinHttpQueryHeaders(handles_->request.get(), WINHTTP_QUERY_CUSTOM, wideName.c_str(), WINHTTP_NO_OUTPUT_BUFFER,
                        &size, WINHTTP_NO_HEADER_INDEX);
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return std::nullopt;
    return toUtf8(queryText(handles_->request.get(), WINHTTP_QUERY_CUSTOM, wideName.c_str()));
}

// Accepts decimal digits only: "1024" gives 1024, while "", "12a", "-1" or a leading space give
// nullopt. The overflow test runs before the multiply, so value * 10 + 9 can never wrap.
std::optional<std::uint64_t> HttpGet::contentLength() const {
    const std::optional<std::string> text = header("Content-Length");
    if (!text || text->empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : *text) {
        if (c < '0' || c > '9' || value > (UINT64_MAX - 9) / 10) return std::nullopt;
        value = value * 10 + std::uint64_t(c - '0');
    }
    return value;
}

// Empty after a redirect whose location could not be resolved.
std::string HttpGet::finalUrl() const { return handles_->currentUrl; }

// WinHttpReadData takes a DWORD, so larger requests are cut to MAXDWORD. A result of 0 means the
// body has ended.
Result<std::size_t> HttpGet::read(void* buffer, std::size_t size) {
    DWORD got = 0;
    const DWORD ask = size > MAXDWORD ? MAXDWORD : DWORD(size);
    if (!WinHttpReadData(handles_->request.get(), buffer, ask, &got)) {
        return winHttpError(url_, "WinHttpReadData", GetLastError());
    }
    return std::size_t(got);
}

// WinHttpQueryDataAvailable waits until some bytes have arrived or the body has ended. Reading no
// more than those bytes keeps the read from waiting to fill the whole buffer, so
// Downloader::stream can check for a cancel between pieces.
Result<std::size_t> HttpGet::readArrived(void* buffer, std::size_t size) {
    DWORD available = 0;
    if (!WinHttpQueryDataAvailable(handles_->request.get(), &available)) {
        return winHttpError(url_, "WinHttpQueryDataAvailable", GetLastError());
    }
    if (available == 0) return std::size_t(0);  // the body's end
    return read(buffer, std::min<std::size_t>(size, available));
}

Result<SmallAnswer> fetchSmallAnswer(const std::string& url, std::size_t maxBytes, std::string_view headers,
                                     std::chrono::milliseconds stepLimit) {
    Result<HttpGet> get = HttpGet::start(url, headers, stepLimit);
    if (!get) return get.error();
    SmallAnswer answer{get->status(), {}, get->finalUrl(), {}, {}, {}, {}};
    // A 304 is an answer only to a request that sent headers, such as conditional ones; without
    // headers it falls through to the error below.
    if (answer.status == HTTP_STATUS_NOT_MODIFIED && !headers.empty()) return answer;
    // For 429 and 503, Retry-After and Date are kept. The answer returns early only if Retry-After
    // parses; otherwise it becomes an httpStatus error.
    if (answer.status == kTooManyRequests || answer.status == HTTP_STATUS_SERVICE_UNAVAIL) {
        answer.retryAfter = get->header("Retry-After");
        answer.date = get->header("Date");
        if (answer.retryAfter && parseRetryAfter(*answer.retryAfter, std::chrono::system_clock::now())) return answer;
    }
    // The error carries the status, which httpStatusOf reads back.
    if (get->status() != HTTP_STATUS_OK) {
        return Error("download " + url + ": the server answered HTTP " + get->statusLine())
            .withKind(ErrorKind::httpStatus, get->status());
    }
    answer.etag = get->header("ETag");
    answer.lastModified = get->header("Last-Modified");
    const std::optional<std::uint64_t> length = get->contentLength();
    std::string body;
    char buffer[16384];
    for (;;) {
        Result<std::size_t> got = get->read(buffer, sizeof buffer);
        if (!got) return got.error();
        if (*got == 0) {
            // A body whose length differs from Content-Length is reported as a broken connection
            // (network, retryable): with Content-Length 500, ending after 300 bytes fails.
            if (length && *length != body.size()) return winHttpError(url, "WinHttpReadData", ERROR_WINHTTP_CONNECTION_ERROR);
            answer.body = std::move(body);
            return answer;
        }
        // Checked before appending: with 16000 bytes held, a full 16384-byte read and maxBytes
        // 20000 fail. This error has no retryable kind.
        if (body.size() + *got > maxBytes) {
            return Error("download " + url + ": larger than " + std::to_string(maxBytes) + " bytes");
        }
        body.append(buffer, *got);
    }
}

// Any error of another kind gives 0.
unsigned httpStatusOf(const Error& error) { return error.kind() == ErrorKind::httpStatus ? error.httpStatus() : 0; }

}  // namespace tov::gamekit
