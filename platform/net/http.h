#pragma once
// The HTTP layer: the stand-in for the phone's URL session. One HttpClient owns one
// connection pool and cookie jar and lives on the main thread; transfers report back on
// the main thread. A socket is read only as fast as the transfer's reader takes: a reader
// that cannot keep up pauses the transfer rather than queueing without end. Text is
// std::string throughout; Qt and curl stay inside the implementation.
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace talvo::platform {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// Header names compare without regard to letter case.
std::optional<std::string> findHeader(const HttpHeaders& headers, std::string_view name);
// Replaces every header of that name with one of the given value.
void setHeader(HttpHeaders& headers, std::string_view name, std::string value);
void removeHeader(HttpHeaders& headers, std::string_view name);

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    HttpHeaders headers;
    std::string body;
    // Longest wait without any data moving, and the longest the whole transfer may take.
    std::chrono::milliseconds idleTimeout{60'000};
    std::chrono::milliseconds totalTimeout{1'800'000};
};

struct HttpResponseHead {
    int status = 0;
    std::string url;  // the final URL after redirects
    HttpHeaders headers;
    std::optional<std::string> header(std::string_view name) const { return findHeader(headers, name); }
};

struct HttpResponse {
    HttpResponseHead head;
    std::string body;
};

enum class HttpErrorKind {
    cancelled,         // the caller cancelled the transfer
    timedOut,          // the idle or the total time-out passed
    tooLarge,          // a body or a stream line passed its size cap
    tooManyRedirects,
    invalidRequest,    // an unparsable URL, a scheme other than http/https
    transport,         // connection refused or dropped, TLS, DNS, a malformed answer
};

// What a transport failure was, in the terms a user is told: the message is the transport
// library's own English text, which only an English screen may show.
enum class TransportFailure {
    other,
    cannotConnect,     // refused, or no way to the host
    hostNotFound,      // the name does not resolve
    connectionLost,    // closed or dropped before the whole answer came
    secureConnection,  // the TLS handshake or the certificate
    timedOut,          // every error of the timedOut kind
};

class HttpError : public std::runtime_error {
public:
    HttpError(HttpErrorKind kind, const std::string& message, TransportFailure failure = TransportFailure::other)
        : std::runtime_error(message), kind_(kind), failure_(kind == HttpErrorKind::timedOut ? TransportFailure::timedOut : failure) {}
    HttpErrorKind kind() const { return kind_; }
    TransportFailure failure() const { return failure_; }

private:
    HttpErrorKind kind_;
    TransportFailure failure_;
};

struct HttpLimits {
    std::size_t maxBodyBytes = 64u << 20;  // whole bodies read into memory
    std::size_t maxLineBytes = 4u << 20;   // one line of a streamed body
    int maxRedirects = 10;
};

// A cookie as the jar keeps it.
struct HttpCookie {
    std::string name;
    std::string value;
    std::string domain;
    std::string path;
    bool secure = false;
    bool httpOnly = false;
    bool session = true;  // no expiry: kept in memory only
};

class CookieJar {
public:
    virtual ~CookieJar() = default;
    // The cookies that a request to url would carry.
    virtual std::vector<HttpCookie> cookiesFor(const std::string& url) const = 0;
    virtual std::vector<HttpCookie> allCookies() const = 0;
    // Removes every cookie whose domain is host or ends in "." + host.
    virtual void deleteCookiesForHost(const std::string& host) = 0;
    virtual void deleteAll() = 0;
};

// A running transfer. Dropping the handle or calling cancel() aborts it and closes its
// connection; after cancel() no callback runs any more.
class HttpTransfer {
public:
    virtual ~HttpTransfer() = default;
    virtual void cancel() = 0;
    virtual bool isFinished() const = 0;
    // Holds the body back until resume(): nothing more of it is handed out once the piece
    // (or the lines of the piece) being handed out is through, the socket is no longer
    // read, and the idle time-out waits. The end of the body still comes once every byte
    // before it has been taken.
    virtual void pause() = 0;
    virtual void resume() = 0;
};

struct HttpStreamCallbacks {
    // The answer's status and headers, as soon as they arrive (after redirects).
    std::function<void(const HttpResponseHead&)> onHead;
    // Body bytes as they arrive.
    std::function<void(std::string_view)> onData;
    // Once: nullopt when the body ended normally, else what went wrong.
    std::function<void(std::optional<HttpError>)> onFinished;
};

struct HttpLineCallbacks {
    std::function<void(const HttpResponseHead&)> onHead;
    // One line of the body, without its line break.
    std::function<void(std::string_view)> onLine;
    std::function<void(std::optional<HttpError>)> onFinished;
};

struct HttpClientOptions {
    // Headers sent with every request unless the request sets its own.
    HttpHeaders defaultHeaders{};
    HttpLimits limits{};
    // Where the cookie jar persists its cookies (written 0600 in a 0700 folder); none
    // keeps cookies in memory only.
    std::optional<std::filesystem::path> cookieFile{};
    // Certificates (PEM) trusted besides the system's: a test server's own.
    std::vector<std::string> trustedCertificates{};
};

class HttpClient {
public:
    explicit HttpClient(HttpClientOptions options = {});
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    const HttpLimits& limits() const;
    CookieJar& cookies();

    // Streams the body as it arrives. Callbacks run on the main thread, never from
    // inside this call.
    [[nodiscard]] std::unique_ptr<HttpTransfer> start(HttpRequest request, HttpStreamCallbacks callbacks);
    // Streams the body as lines (LF, CR or CRLF), each at most limits().maxLineBytes.
    [[nodiscard]] std::unique_ptr<HttpTransfer> startLines(HttpRequest request, HttpLineCallbacks callbacks);
    // Reads the whole body, at most limits().maxBodyBytes.
    [[nodiscard]] std::unique_ptr<HttpTransfer> fetch(
        HttpRequest request, std::function<void(HttpResponse, std::optional<HttpError>)> done);

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// Transfers of every client that have begun and not yet finished or been cancelled. Tests
// that move a manual clock wait for this to reach zero, so that time never passes while an
// answer is still on its way.
std::size_t openHttpTransfers();

// Whether two URLs share scheme, host and port (the default port of the scheme filled in).
bool sameOrigin(const std::string& a, const std::string& b);
// Whether an address the service handed out may be opened for a download: https with a
// host, or the service's own origin (which is plain http only on a development machine).
bool isTrustedDownloadURL(const std::string& url, const std::string& serviceBaseURL);
// The request headers that carry a credential and never go to another origin.
bool isCredentialHeader(std::string_view name);

}  // namespace talvo::platform
