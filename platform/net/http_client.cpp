// HttpClient over QtNetwork. Redirects are followed here rather than by Qt so that a
// credential never reaches another origin; time-outs and size caps are ours too, so
// that each ends in an error that says which limit was hit.
#include "platform/net/http.h"

#include "platform/net/line_splitter.h"
#include "platform/store/private_files.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <charconv>
#include <cstdint>

namespace talvo::platform {

namespace {

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
    return true;
}

QUrl parseUrl(const std::string& text) { return QUrl(QString::fromStdString(text), QUrl::StrictMode); }

bool isWebScheme(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

int effectivePort(const QUrl& url) {
    return url.port(url.scheme().toLower() == QLatin1String("https") ? 443 : 80);
}

bool sameOrigin(const QUrl& a, const QUrl& b) {
    return a.scheme().toLower() == b.scheme().toLower() && a.host().toLower() == b.host().toLower() &&
           effectivePort(a) == effectivePort(b);
}

// RFC 9110 token characters: a header name is one token.
bool isTokenChar(unsigned char c) {
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

// Field text may hold tabs and any byte from space up, but no other control character:
// a CR or LF would end the header and start one of the sender's choosing.
bool isFieldValue(std::string_view value) {
    for (const char ch : value) {
        const auto c = static_cast<unsigned char>(ch);
        if ((c < 0x20 && c != '\t') || c == 0x7f) return false;
    }
    return true;
}

// Why the headers cannot be sent, or nothing. Neither a bad name nor any value is
// quoted: either may carry a credential.
std::optional<std::string> headerProblem(const HttpHeaders& headers) {
    for (const auto& [name, value] : headers) {
        if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return isTokenChar(static_cast<unsigned char>(c)); }))
            return "A request header name is not a valid HTTP token.";
        if (!isFieldValue(value)) return "The request header " + name + " holds a control character.";
    }
    return std::nullopt;
}

// The transport failures; Qt also reports 4xx and 5xx answers as errors, but those are
// answers the caller wants to read.
bool isTransportError(QNetworkReply::NetworkError e) {
    if (e == QNetworkReply::NoError) return false;
    const int code = static_cast<int>(e);
    return code < 200 || e == QNetworkReply::ProtocolUnknownError || e == QNetworkReply::ProtocolFailure;
}

// A jar that writes its lasting cookies to a private file after every change.
class PersistentJar final : public QNetworkCookieJar {
public:
    explicit PersistentJar(std::optional<std::filesystem::path> file) : file_(std::move(file)) { load(); }

    bool setCookiesFromUrl(const QList<QNetworkCookie>& list, const QUrl& url) override {
        const bool changed = QNetworkCookieJar::setCookiesFromUrl(list, url);
        if (changed) save();
        return changed;
    }
    bool deleteCookie(const QNetworkCookie& cookie) override {
        const bool changed = QNetworkCookieJar::deleteCookie(cookie);
        if (changed) save();
        return changed;
    }
    QList<QNetworkCookie> everything() const { return allCookies(); }
    void replaceAll(const QList<QNetworkCookie>& list) {
        setAllCookies(list);
        save();
    }

private:
    void load() {
        if (!file_) return;
        const auto bytes = readPrivateFile(file_->parent_path(), file_->filename().string());
        if (!bytes) return;
        QList<QNetworkCookie> loaded;
        const QDateTime now = QDateTime::currentDateTimeUtc();
        for (const QByteArray& line : QByteArray::fromStdString(*bytes).split('\n')) {
            if (line.trimmed().isEmpty()) continue;
            for (const QNetworkCookie& c : QNetworkCookie::parseCookies(line))
                if (!c.isSessionCookie() && c.expirationDate() > now && !c.domain().isEmpty()) loaded.append(c);
        }
        setAllCookies(loaded);
    }
    void save() {
        if (!file_) return;
        QByteArray out;
        const QDateTime now = QDateTime::currentDateTimeUtc();
        for (const QNetworkCookie& c : allCookies()) {
            // Session cookies end with the process, as in a browser.
            if (c.isSessionCookie() || c.expirationDate() <= now) continue;
            out += c.toRawForm(QNetworkCookie::Full);
            out += '\n';
        }
        writePrivateFile(file_->parent_path(), file_->filename().string(), out.toStdString());
    }

    std::optional<std::filesystem::path> file_;
};

HttpCookie toCookie(const QNetworkCookie& c) {
    HttpCookie out;
    out.name = c.name().toStdString();
    out.value = c.value().toStdString();
    out.domain = c.domain().toStdString();
    out.path = c.path().toStdString();
    out.secure = c.isSecure();
    out.httpOnly = c.isHttpOnly();
    out.session = c.isSessionCookie();
    return out;
}

class JarFacade final : public CookieJar {
public:
    explicit JarFacade(PersistentJar* jar) : jar_(jar) {}
    std::vector<HttpCookie> cookiesFor(const std::string& url) const override {
        std::vector<HttpCookie> out;
        for (const QNetworkCookie& c : jar_->cookiesForUrl(QUrl(QString::fromStdString(url)))) out.push_back(toCookie(c));
        return out;
    }
    std::vector<HttpCookie> allCookies() const override {
        std::vector<HttpCookie> out;
        for (const QNetworkCookie& c : jar_->everything()) out.push_back(toCookie(c));
        return out;
    }
    void deleteCookiesForHost(const std::string& hostText) override {
        const QString host = QString::fromStdString(hostText).toLower();
        QList<QNetworkCookie> kept;
        for (const QNetworkCookie& c : jar_->everything()) {
            QString domain = c.domain().toLower();
            if (domain.startsWith('.')) domain.remove(0, 1);
            const bool matches = domain == host || domain.endsWith('.' + host);
            if (!matches) kept.append(c);
        }
        jar_->replaceAll(kept);
    }
    void deleteAll() override { jar_->replaceAll({}); }

private:
    PersistentJar* jar_;
};

}  // namespace

std::optional<std::string> findHeader(const HttpHeaders& headers, std::string_view name) {
    for (const auto& [key, value] : headers)
        if (equalsIgnoringCase(key, name)) return value;
    return std::nullopt;
}

void removeHeader(HttpHeaders& headers, std::string_view name) {
    headers.erase(std::remove_if(headers.begin(), headers.end(),
                                 [&](const auto& h) { return equalsIgnoringCase(h.first, name); }),
                  headers.end());
}

void setHeader(HttpHeaders& headers, std::string_view name, std::string value) {
    removeHeader(headers, name);
    headers.emplace_back(std::string(name), std::move(value));
}

bool isCredentialHeader(std::string_view name) {
    if (equalsIgnoringCase(name, "authorization") || equalsIgnoringCase(name, "cookie") ||
        equalsIgnoringCase(name, "proxy-authorization"))
        return true;
    return name.size() >= 8 && equalsIgnoringCase(name.substr(0, 8), "x-talvo-");
}

bool sameOrigin(const std::string& a, const std::string& b) {
    const QUrl ua(QString::fromStdString(a)), ub(QString::fromStdString(b));
    if (!ua.isValid() || !ub.isValid() || ua.host().isEmpty() || ub.host().isEmpty()) return false;
    return sameOrigin(ua, ub);
}

bool isTrustedDownloadURL(const std::string& url, const std::string& serviceBaseURL) {
    const QUrl u(QString::fromStdString(url), QUrl::StrictMode);
    if (!u.isValid() || u.host().isEmpty()) return false;
    return u.scheme().toLower() == QLatin1String("https") || sameOrigin(url, serviceBaseURL);
}

struct HttpClient::Impl {
    explicit Impl(HttpClientOptions o) : options(std::move(o)) {
        jar = new PersistentJar(options.cookieFile);
        nam.setCookieJar(jar);  // the manager owns the jar
        nam.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
        facade = std::make_unique<JarFacade>(jar);
    }
    HttpClientOptions options;
    QNetworkAccessManager nam;
    PersistentJar* jar = nullptr;
    std::unique_ptr<JarFacade> facade;
};

namespace {

enum class Mode { stream, lines, whole };

// Transfers begun and not yet finished or cancelled, on the main thread.
std::size_t openTransfers = 0;

class Transfer : public std::enable_shared_from_this<Transfer> {
public:
    Transfer(HttpClient::Impl& client, HttpRequest request, Mode mode)
        : client_(&client), request_(std::move(request)), mode_(mode),
          splitter_(client.options.limits.maxLineBytes) {}

    ~Transfer() {
        markDone();
        dropReply();
        if (ctx_) ctx_.release()->deleteLater();
    }

    HttpStreamCallbacks stream;
    HttpLineCallbacks lines;
    std::function<void(HttpResponse, std::optional<HttpError>)> whole;

    void begin() {
        ++openTransfers;
        counted_ = true;
        ctx_ = std::make_unique<QObject>();
        idle_ = new QTimer(ctx_.get());
        idle_->setSingleShot(true);
        total_ = new QTimer(ctx_.get());
        total_->setSingleShot(true);
        std::weak_ptr<Transfer> weak = weak_from_this();
        QObject::connect(idle_, &QTimer::timeout, ctx_.get(), [weak] {
            if (auto self = weak.lock()) self->fail(HttpErrorKind::timedOut, "The request timed out (no data).");
        });
        QObject::connect(total_, &QTimer::timeout, ctx_.get(), [weak] {
            if (auto self = weak.lock()) self->fail(HttpErrorKind::timedOut, "The request timed out.");
        });
        if (request_.totalTimeout.count() > 0) total_->start(static_cast<int>(std::min<long long>(request_.totalTimeout.count(), INT32_MAX)));
        send();
    }

    void cancel() {
        if (done_) return;
        markDone();
        stopTimers();
        dropReply();
        stream = {};
        lines = {};
        whole = {};
    }

    bool finished() const { return done_; }

private:
    // Fails the transfer on the next turn of the run loop, never from inside start().
    void failLater(HttpErrorKind kind, std::string message) {
        std::weak_ptr<Transfer> weak = weak_from_this();
        QTimer::singleShot(0, ctx_.get(), [weak, kind, message = std::move(message)] {
            if (auto self = weak.lock()) self->fail(kind, message);
        });
    }

    void send() {
        const QUrl url = parseUrl(request_.url);
        if (!url.isValid() || !isWebScheme(url) || url.host().isEmpty())
            return failLater(HttpErrorKind::invalidRequest, "Invalid URL for a request.");
        HttpHeaders headers = client_->options.defaultHeaders;
        for (const auto& [name, value] : request_.headers) setHeader(headers, name, value);
        if (auto problem = headerProblem(headers)) return failLater(HttpErrorKind::invalidRequest, std::move(*problem));
        if (!currentUrl_.isEmpty() && !sameOrigin(currentUrl_, url)) crossedOrigin_ = true;
        currentUrl_ = url;

        QNetworkRequest q(url);
        q.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        // Qt writes the length from the body itself; a caller's figure could only disagree.
        removeHeader(headers, "Content-Length");
        for (const auto& [name, value] : headers) {
            if (crossedOrigin_ && isCredentialHeader(name)) continue;
            q.setRawHeader(QByteArray::fromStdString(name), QByteArray::fromStdString(value));
        }
        const QByteArray verb = QByteArray::fromStdString(request_.method);
        // Methods that normally carry a body announce an empty one ("Content-Length: 0"),
        // so that no server waits for one.
        const bool bodyMethod = request_.method == "POST" || request_.method == "PUT" || request_.method == "PATCH";
        reply_ = request_.body.empty() && !bodyMethod
                     ? client_->nam.sendCustomRequest(q, verb)
                     : client_->nam.sendCustomRequest(q, verb, QByteArray::fromStdString(request_.body));
        std::weak_ptr<Transfer> weak = weak_from_this();
        QObject::connect(reply_, &QNetworkReply::metaDataChanged, ctx_.get(), [weak] {
            if (auto self = weak.lock()) self->onMetaData();
        });
        QObject::connect(reply_, &QNetworkReply::readyRead, ctx_.get(), [weak] {
            if (auto self = weak.lock()) self->onReadyRead();
        });
        QObject::connect(reply_, &QNetworkReply::finished, ctx_.get(), [weak] {
            if (auto self = weak.lock()) self->onFinished();
        });
        QObject::connect(reply_, &QNetworkReply::uploadProgress, ctx_.get(), [weak](qint64, qint64) {
            if (auto self = weak.lock()) self->bumpIdle();
        });
        bumpIdle();
    }

    void markDone() {
        done_ = true;
        if (counted_) --openTransfers;
        counted_ = false;
    }

    void bumpIdle() {
        if (done_ || request_.idleTimeout.count() <= 0) return;
        idle_->start(static_cast<int>(std::min<long long>(request_.idleTimeout.count(), INT32_MAX)));
    }

    void stopTimers() {
        if (idle_) idle_->stop();
        if (total_) total_->stop();
    }

    void dropReply() {
        if (!reply_) return;
        QNetworkReply* r = reply_.data();
        reply_.clear();
        if (ctx_) QObject::disconnect(r, nullptr, ctx_.get(), nullptr);
        if (r->isRunning()) r->abort();
        r->deleteLater();
    }

    int status() const { return reply_ ? reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() : 0; }

    void onMetaData() {
        if (done_ || headSent_) return;
        bumpIdle();
        const int code = status();
        if (code == 0) return;
        if (code >= 300 && code < 400 && code != 304 && reply_->hasRawHeader("Location")) {
            redirecting_ = true;
            return;
        }
        sendHead();
    }

    void sendHead() {
        headSent_ = true;
        head_.status = status();
        head_.url = reply_->url().toString(QUrl::FullyEncoded).toStdString();
        head_.headers.clear();
        for (const auto& pair : reply_->rawHeaderPairs())
            head_.headers.emplace_back(pair.first.toStdString(), pair.second.toStdString());
        if (mode_ == Mode::whole) {
            bool ok = false;
            const qlonglong length = reply_->header(QNetworkRequest::ContentLengthHeader).toLongLong(&ok);
            if (ok && length > 0 && static_cast<unsigned long long>(length) > client_->options.limits.maxBodyBytes) {
                tooLargeBody();
                return;
            }
        }
        auto& onHead = mode_ == Mode::lines ? lines.onHead : stream.onHead;
        if (mode_ != Mode::whole && onHead) {
            auto callback = onHead;  // the callback may cancel and so clear its own slot
            callback(head_);
        }
    }

    void tooLargeBody() {
        fail(HttpErrorKind::tooLarge,
             "The answer is larger than " + std::to_string(client_->options.limits.maxBodyBytes) + " bytes.");
    }

    void onReadyRead() {
        if (done_) return;
        bumpIdle();
        const QByteArray data = reply_->readAll();
        if (redirecting_) return;
        if (!headSent_) {
            if (status() == 0) return;
            sendHead();
            if (done_) return;
        }
        consume(data);
    }

    void consume(const QByteArray& data) {
        if (data.isEmpty()) return;
        received_ += static_cast<std::uint64_t>(data.size());
        const std::string_view chunk(data.constData(), static_cast<std::size_t>(data.size()));
        switch (mode_) {
        case Mode::whole:
            if (body_.size() + chunk.size() > client_->options.limits.maxBodyBytes) return tooLargeBody();
            body_.append(chunk);
            break;
        case Mode::stream:
            if (stream.onData) {
                auto callback = stream.onData;
                callback(chunk);
            }
            break;
        case Mode::lines: {
            auto callback = lines.onLine;
            splitter_.feed(chunk, [&](std::string_view line) {
                if (callback) callback(line);
                return !done_;
            });
            if (splitter_.overflowed() && !done_)
                fail(HttpErrorKind::tooLarge,
                     "A line of the answer is longer than " + std::to_string(splitter_.maxLineBytes()) + " bytes.");
            break;
        }
        }
    }

    void onFinished() {
        if (done_) return;
        stopTimers();
        if (redirecting_) return follow();
        const QNetworkReply::NetworkError error = reply_->error();
        if (isTransportError(error)) {
            const std::string text = reply_->errorString().toStdString();
            return fail(HttpErrorKind::transport, text.empty() ? "The connection failed." : text);
        }
        if (status() == 0) return fail(HttpErrorKind::transport, "No HTTP response.");
        if (!headSent_) {
            sendHead();
            if (done_) return;
        }
        consume(reply_->readAll());
        if (done_) return;
        // A connection closed before the length the answer announced is a failure, though
        // the transport may end such a reply as if the close marked the end of the body.
        if (cutShort())
            return fail(HttpErrorKind::transport, "The connection closed before the whole answer arrived.");
        if (mode_ == Mode::lines) {
            auto callback = lines.onLine;
            splitter_.finish([&](std::string_view line) {
                if (callback && !done_) callback(line);
            });
            if (done_) return;
        }
        complete(std::nullopt);
    }

    // Fewer body bytes than the Content-Length said. Only a body sent as it is can be
    // measured: a coded one reaches us decoded, so its length says nothing of what came.
    bool cutShort() const {
        if (request_.method == "HEAD" || head_.status == 204 || head_.status == 304) return false;
        const auto coding = head_.header("Content-Encoding");
        if (coding && !equalsIgnoringCase(*coding, "identity")) return false;
        const auto length = head_.header("Content-Length");
        if (!length || length->empty()) return false;
        std::uint64_t announced = 0;
        const char* end = length->data() + length->size();
        const auto [at, error] = std::from_chars(length->data(), end, announced);
        if (error != std::errc() || at != end) return false;
        return received_ < announced;
    }

    void follow() {
        const QUrl from = reply_->url();
        const int code = status();
        const QUrl target = from.resolved(QUrl::fromEncoded(reply_->rawHeader("Location")));
        dropReply();
        redirecting_ = false;
        received_ = 0;
        if (++redirects_ > client_->options.limits.maxRedirects)
            return fail(HttpErrorKind::tooManyRedirects, "Too many redirects.");
        if (!target.isValid() || !isWebScheme(target) || target.host().isEmpty())
            return fail(HttpErrorKind::invalidRequest, "The server redirected to an unsupported address.");
        const bool toGet = (code == 303 && request_.method != "HEAD") ||
                           ((code == 301 || code == 302) && request_.method == "POST");
        if (toGet) {
            request_.method = "GET";
            request_.body.clear();
            removeHeader(request_.headers, "Content-Type");
        } else if (!request_.body.empty() && request_.method != "GET" && !sameOrigin(from, target)) {
            // A 307 or 308 would send the body (a password, a token) to whoever the
            // first server names.
            return fail(HttpErrorKind::invalidRequest,
                        "The server redirected a request with a body to another origin; it was not sent there.");
        }
        request_.url = target.toString(QUrl::FullyEncoded).toStdString();
        send();
    }

    void fail(HttpErrorKind kind, const std::string& message) {
        if (done_) return;
        complete(HttpError(kind, message));
    }

    void complete(std::optional<HttpError> error) {
        markDone();
        stopTimers();
        dropReply();
        auto s = std::move(stream);
        auto l = std::move(lines);
        auto w = std::move(whole);
        stream = {};
        lines = {};
        whole = {};
        if (mode_ == Mode::whole) {
            if (w) w(HttpResponse{std::move(head_), std::move(body_)}, std::move(error));
        } else if (mode_ == Mode::lines) {
            if (l.onFinished) l.onFinished(std::move(error));
        } else if (s.onFinished) {
            s.onFinished(std::move(error));
        }
    }

    HttpClient::Impl* client_;
    HttpRequest request_;
    Mode mode_;
    LineSplitter splitter_;
    std::unique_ptr<QObject> ctx_;
    QTimer* idle_ = nullptr;
    QTimer* total_ = nullptr;
    // Guarded: the manager deletes its replies when the client goes away first.
    QPointer<QNetworkReply> reply_;
    QUrl currentUrl_;
    HttpResponseHead head_;
    std::string body_;
    int redirects_ = 0;
    std::uint64_t received_ = 0;  // body bytes of the current answer
    bool headSent_ = false;
    bool redirecting_ = false;
    bool crossedOrigin_ = false;
    bool done_ = false;
    bool counted_ = false;
};

class TransferHandle final : public HttpTransfer {
public:
    explicit TransferHandle(std::shared_ptr<Transfer> t) : transfer_(std::move(t)) {}
    ~TransferHandle() override { transfer_->cancel(); }
    void cancel() override { transfer_->cancel(); }
    bool isFinished() const override { return transfer_->finished(); }

private:
    std::shared_ptr<Transfer> transfer_;
};

}  // namespace

std::size_t openHttpTransfers() { return openTransfers; }

HttpClient::HttpClient(HttpClientOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}
HttpClient::~HttpClient() = default;

const HttpLimits& HttpClient::limits() const { return impl_->options.limits; }
CookieJar& HttpClient::cookies() { return *impl_->facade; }

std::unique_ptr<HttpTransfer> HttpClient::start(HttpRequest request, HttpStreamCallbacks callbacks) {
    auto t = std::make_shared<Transfer>(*impl_, std::move(request), Mode::stream);
    t->stream = std::move(callbacks);
    t->begin();
    return std::make_unique<TransferHandle>(std::move(t));
}

std::unique_ptr<HttpTransfer> HttpClient::startLines(HttpRequest request, HttpLineCallbacks callbacks) {
    auto t = std::make_shared<Transfer>(*impl_, std::move(request), Mode::lines);
    t->lines = std::move(callbacks);
    t->begin();
    return std::make_unique<TransferHandle>(std::move(t));
}

std::unique_ptr<HttpTransfer> HttpClient::fetch(HttpRequest request,
                                                std::function<void(HttpResponse, std::optional<HttpError>)> done) {
    auto t = std::make_shared<Transfer>(*impl_, std::move(request), Mode::whole);
    t->whole = std::move(done);
    t->begin();
    return std::make_unique<TransferHandle>(std::move(t));
}

}  // namespace talvo::platform
