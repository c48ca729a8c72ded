// HttpClient over libcurl, driven from the Qt event loop by socket notifiers and a timer.
// Qt's own HTTP stack fills a reply without bound on its network thread (a request with
// a body ignores the read buffer size, and an aborted one keeps reading for seconds);
// curl pauses a transfer from its write callback, so a socket is read only as fast as
// the transfer's reader takes. Redirects are followed here rather than by curl so that a
// credential never reaches another origin; time-outs and size caps are ours too, so that
// each ends in an error that says which limit was hit.
#include "platform/net/http.h"
#include "platform/net/curl_library.h"

#include "platform/net/line_splitter.h"
#include "platform/store/private_files.h"

#include <QDateTime>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <QUrl>

#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cstdint>
#include <map>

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

bool isTrustedDownloadURL(const std::string& url, const std::string& serviceBaseURL) {
    const QUrl u(QString::fromStdString(url), QUrl::StrictMode);
    if (!u.isValid() || u.host().isEmpty()) return false;
    return u.scheme().toLower() == QLatin1String("https") || sameOrigin(url, serviceBaseURL);
}

namespace {

enum class Mode { stream, lines, whole };

// Transfers begun and not yet finished or cancelled, on the main thread.
std::size_t openTransfers = 0;

// What may wait between the socket and the reader: past this the transfer is paused in
// curl, which then leaves the socket unread until the reader has taken it.
constexpr std::size_t receiveWindow = 256u << 10;
// The most handed to a streaming reader at once, so that its pause takes effect soon.
constexpr std::size_t readerPiece = 16u << 10;
// A whole body grows in blocks rather than by doubling one string: doubling would hold the
// old and the new copy at once, half as much again as the cap.
constexpr std::size_t bodyBlock = 1u << 20;

// Only called once a request has opened the library (HttpClient::Impl::openCurl).
const CurlLibrary& curl() { return *curlLibrary(); }

int clampedMs(std::chrono::milliseconds ms) { return static_cast<int>(std::min<long long>(ms.count(), INT32_MAX)); }

// The status of an answer's first line ("HTTP/1.1 200 OK"), or 0.
int statusOfLine(std::string_view line) {
    const auto space = line.find(' ');
    if (space == std::string_view::npos || line.size() < space + 4) return 0;
    int status = 0;
    for (std::size_t i = space + 1; i < space + 4; ++i) {
        if (line[i] < '0' || line[i] > '9') return 0;
        status = status * 10 + (line[i] - '0');
    }
    return status;
}

std::string_view trimmedField(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
        text.remove_suffix(1);
    return text;
}

// A whole body, kept in blocks until it is complete.
class BodyBlocks {
public:
    std::size_t size() const { return size_; }
    void reserve(std::size_t bytes) {
        if (blocks_.empty()) blocks_.emplace_back().reserve(bytes);
    }
    void append(std::string_view bytes) {
        size_ += bytes.size();
        while (!bytes.empty()) {
            if (blocks_.empty() || blocks_.back().size() >= std::max(blocks_.back().capacity(), bodyBlock))
                blocks_.emplace_back().reserve(bodyBlock);
            std::string& last = blocks_.back();
            const std::size_t room = std::max(last.capacity(), bodyBlock) - last.size();
            const std::size_t n = std::min(room, bytes.size());
            last.append(bytes.substr(0, n));
            bytes.remove_prefix(n);
        }
    }
    // Joins the blocks, freeing each once copied.
    std::string take() {
        std::string out;
        if (blocks_.size() == 1) {
            out = std::move(blocks_.front());
            clear();
            return out;
        }
        out.reserve(size_);
        for (std::string& block : blocks_) {
            out += block;
            std::string().swap(block);
        }
        blocks_.clear();
        size_ = 0;
        return out;
    }
    void clear() {
        blocks_.clear();
        size_ = 0;
    }

private:
    std::vector<std::string> blocks_;
    std::size_t size_ = 0;
};

class Transfer;

}  // namespace

struct HttpClient::Impl {
    explicit Impl(HttpClientOptions o);
    ~Impl();

    // Hands the easy handle to the multi handle; the transfer lives while curl has it.
    void add(std::shared_ptr<Transfer> transfer, CURL* easy);
    void remove(CURL* easy);
    // Lets curl move the transfers on a socket (or the ones whose time has come), then lets
    // each transfer hand out what arrived, outside curl's callbacks.
    void act(curl_socket_t socket, int events);
    // Opens curl and makes the multi handle the first time a request is sent; false (and
    // why) when the library cannot be loaded.
    bool openCurl(std::string& why);

    HttpClientOptions options;
    std::unique_ptr<PersistentJar> jar;
    std::unique_ptr<JarFacade> facade;
    CURLM* multi = nullptr;
    std::unique_ptr<QObject> context;  // owns the notifiers and the timer
    QTimer* timer = nullptr;
    struct Watch {
        QSocketNotifier* read = nullptr;
        QSocketNotifier* write = nullptr;
    };
    std::map<curl_socket_t, Watch> watches;
    std::map<CURL*, std::shared_ptr<Transfer>> running;
    // Cleared when the client goes away, so that a reader's callback that destroys it ends
    // the hand-out loop.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);

private:
    void watch(curl_socket_t socket, int what);
    static int onSocket(CURL*, curl_socket_t socket, int what, void* self, void*);
    static int onTimer(CURLM*, long ms, void* self);
};

namespace {

class Transfer : public std::enable_shared_from_this<Transfer> {
public:
    Transfer(HttpClient::Impl& client, HttpRequest request, Mode mode)
        : client_(&client), request_(std::move(request)), mode_(mode),
          splitter_(client.options.limits.maxLineBytes) {}

    ~Transfer() {
        markDone();
        dropHandle();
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
        if (request_.totalTimeout.count() > 0) total_->start(clampedMs(request_.totalTimeout));
        send();
    }

    void cancel() {
        if (done_) return;
        markDone();
        stopTimers();
        dropHandle();
        stream = {};
        lines = {};
        whole = {};
        clearInbox();
        body_.clear();
    }

    bool finished() const { return done_; }

    void pause() {
        if (done_ || paused_) return;
        paused_ = true;
        // The wait is the reader's, not the server's.
        if (idle_) idle_->stop();
    }

    void resume() {
        if (done_ || !paused_) return;
        paused_ = false;
        bumpIdle();
        // Later, not from inside the reader's own call.
        std::weak_ptr<Transfer> weak = weak_from_this();
        QTimer::singleShot(0, ctx_.get(), [weak] {
            if (auto self = weak.lock()) self->deliver();
        });
    }

    // The client is going away: its connections close with it.
    void detach() {
        dropHandle();
        client_ = nullptr;
        if (!done_) failLater(HttpErrorKind::cancelled, "The transfer was cancelled.");
    }

    // ---- curl's side: these run inside curl and only record what came.

    static std::size_t headerCallback(char* data, std::size_t size, std::size_t count, void* self) {
        static_cast<Transfer*>(self)->headerLine(std::string_view(data, size * count));
        return size * count;
    }

    static std::size_t bodyCallback(char* data, std::size_t size, std::size_t count, void* self) {
        return static_cast<Transfer*>(self)->bodyBytes(data, size * count);
    }

    static int progressCallback(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t uploaded) {
        auto* t = static_cast<Transfer*>(self);
        if (uploaded != t->uploaded_) {
            t->uploaded_ = uploaded;
            t->bumpIdle();
        }
        return 0;
    }

    void curlDone(CURLcode result) {
        curlFinished_ = true;
        result_ = result;
    }

    // ---- the reader's side: hands out the head, the body and the end, in that order.

    void deliver() {
        if (delivering_ || !client_) return;
        delivering_ = true;
        auto self = shared_from_this();  // a callback may drop the last handle
        while (!done_) {
            if (headComplete_ && !headHandled_) {
                headHandled_ = true;
                handleHead();
                continue;
            }
            if (pending() > 0 && (!paused_ || mode_ == Mode::whole)) {
                handOut();
                continue;
            }
            if (curlPaused_ && pending() < receiveWindow && easy_) {
                curlPaused_ = false;
                curl().easyPause(easy_, CURLPAUSE_CONT);  // may hand over what curl held back
                continue;
            }
            if (curlFinished_ && pending() == 0) end();
            break;
        }
        delivering_ = false;
    }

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
        resetAnswer();

        // curl writes the length from the body itself; a caller's figure could only disagree.
        removeHeader(headers, "Content-Length");
        if (crossedOrigin_)
            headers.erase(std::remove_if(headers.begin(), headers.end(), [](const auto& h) { return isCredentialHeader(h.first); }),
                          headers.end());
        if (!findHeader(headers, "Cookie")) {
            std::string cookies;
            for (const QNetworkCookie& c : client_->jar->cookiesForUrl(url)) {
                if (!cookies.empty()) cookies += "; ";
                cookies += c.toRawForm(QNetworkCookie::NameAndValueOnly).toStdString();
            }
            if (!cookies.empty()) headers.emplace_back("Cookie", std::move(cookies));
        }
        // Methods that normally carry a body announce an empty one ("Content-Length: 0"),
        // so that no server waits for one.
        const std::string& method = request_.method;
        const bool bodyMethod = method == "POST" || method == "PUT" || method == "PATCH";
        const bool withBody = !request_.body.empty() || bodyMethod;
        // curl would name a body a form, and ask leave to send a large one.
        if (withBody && !findHeader(headers, "Content-Type")) headers.emplace_back("Content-Type", "");
        headers.emplace_back("Expect", "");

        std::string why;
        if (!client_->openCurl(why)) return failLater(HttpErrorKind::transport, "The network library could not be loaded: " + why);
        easy_ = curl().easyInit();
        if (!easy_) return failLater(HttpErrorKind::transport, "The connection failed.");
        const std::string target = url.toString(QUrl::FullyEncoded).toStdString();
        curl().easySetopt(easy_, CURLOPT_URL, target.c_str());
        curl().easySetopt(easy_, CURLOPT_PROTOCOLS_STR, "http,https");
        curl().easySetopt(easy_, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
        curl().easySetopt(easy_, CURLOPT_FOLLOWLOCATION, 0L);
        curl().easySetopt(easy_, CURLOPT_PROXY, "");  // as before: no proxy from the environment
        curl().easySetopt(easy_, CURLOPT_NOSIGNAL, 1L);
        curl().easySetopt(easy_, CURLOPT_ACCEPT_ENCODING, "");  // every coding curl decodes, brotli among them, as Qt took
        curl().easySetopt(easy_, CURLOPT_ERRORBUFFER, errorText_);
        curl().easySetopt(easy_, CURLOPT_PRIVATE, this);
        curl().easySetopt(easy_, CURLOPT_HEADERFUNCTION, &Transfer::headerCallback);
        curl().easySetopt(easy_, CURLOPT_HEADERDATA, this);
        curl().easySetopt(easy_, CURLOPT_WRITEFUNCTION, &Transfer::bodyCallback);
        curl().easySetopt(easy_, CURLOPT_WRITEDATA, this);
        curl().easySetopt(easy_, CURLOPT_XFERINFOFUNCTION, &Transfer::progressCallback);
        curl().easySetopt(easy_, CURLOPT_XFERINFODATA, this);
        curl().easySetopt(easy_, CURLOPT_NOPROGRESS, 0L);
        if (!client_->options.trustedCertificates.empty()) {
            curl().easySetopt(easy_, CURLOPT_SSL_CTX_FUNCTION, &Transfer::trustExtraCertificates);
            curl().easySetopt(easy_, CURLOPT_SSL_CTX_DATA, &client_->options.trustedCertificates);
        }
        if (method == "HEAD") {
            curl().easySetopt(easy_, CURLOPT_NOBODY, 1L);
        } else if (method == "POST") {
            curl().easySetopt(easy_, CURLOPT_POST, 1L);
        } else if (method != "GET" || withBody) {
            curl().easySetopt(easy_, CURLOPT_CUSTOMREQUEST, method.c_str());
        }
        if (withBody) {
            curl().easySetopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request_.body.size()));
            curl().easySetopt(easy_, CURLOPT_COPYPOSTFIELDS, request_.body.c_str());
        }
        curl().slistFreeAll(headerList_);
        headerList_ = nullptr;
        for (const auto& [name, value] : headers) {
            // "Name:" takes away a header curl would add of its own; "Name;" sends one empty.
            const bool curlsOwn = equalsIgnoringCase(name, "Content-Type") || equalsIgnoringCase(name, "Expect");
            const std::string line = !value.empty() ? name + ": " + value : curlsOwn ? name + ":" : name + ";";
            headerList_ = curl().slistAppend(headerList_, line.c_str());
        }
        curl().easySetopt(easy_, CURLOPT_HTTPHEADER, headerList_);
        client_->add(shared_from_this(), easy_);
        bumpIdle();
    }

    static CURLcode trustExtraCertificates(CURL*, void* context, void* pems) {
        X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(context));
        for (const std::string& pem : *static_cast<const std::vector<std::string>*>(pems)) {
            BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
            while (X509* certificate = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
                X509_STORE_add_cert(store, certificate);
                X509_free(certificate);
            }
            BIO_free(bio);
        }
        return CURLE_OK;
    }

    void resetAnswer() {
        status_ = 0;
        answerHeaders_.clear();
        headComplete_ = false;
        headHandled_ = false;
        curlFinished_ = false;
        curlPaused_ = false;
        result_ = CURLE_OK;
        errorText_[0] = '\0';
        clearInbox();
    }

    void headerLine(std::string_view line) {
        if (headComplete_) return;  // trailers of a chunked body
        if (line.starts_with("HTTP/")) {
            status_ = statusOfLine(line);
            answerHeaders_.clear();
            return;
        }
        const std::string_view field = trimmedField(line);
        if (field.empty()) {
            // An interim answer (100 Continue) is followed by the real one.
            if (status_ >= 100 && status_ < 200) return;
            headComplete_ = true;
            bumpIdle();
            return;
        }
        if ((line.front() == ' ' || line.front() == '\t') && !answerHeaders_.empty()) {
            answerHeaders_.back().second += ' ';
            answerHeaders_.back().second += field;  // a folded continuation line
            return;
        }
        const auto colon = field.find(':');
        if (colon == std::string_view::npos) return;
        answerHeaders_.emplace_back(std::string(trimmedField(field.substr(0, colon))),
                                    std::string(trimmedField(field.substr(colon + 1))));
    }

    std::size_t bodyBytes(const char* data, std::size_t size) {
        if (done_) return size;
        if (pending() >= receiveWindow) {
            curlPaused_ = true;
            return CURL_WRITEFUNC_PAUSE;  // curl keeps these bytes and gives them again
        }
        inbox_.erase(0, std::exchange(inboxAt_, 0));
        inbox_.append(data, size);
        bumpIdle();
        return size;
    }

    void markDone() {
        done_ = true;
        if (counted_) --openTransfers;
        counted_ = false;
    }

    void bumpIdle() {
        if (done_ || paused_ || request_.idleTimeout.count() <= 0 || !idle_) return;
        idle_->start(clampedMs(request_.idleTimeout));
    }

    void stopTimers() {
        if (idle_) idle_->stop();
        if (total_) total_->stop();
    }

    // Removing an unfinished transfer closes its connection.
    void dropHandle() {
        if (!easy_) return;
        CURL* easy = std::exchange(easy_, nullptr);
        if (client_) client_->remove(easy);
        curl().easyCleanup(easy);
        curl().slistFreeAll(headerList_);
        headerList_ = nullptr;
    }

    void handleHead() {
        storeCookies();
        const std::optional<std::string> location = findHeader(answerHeaders_, "Location");
        if (status_ >= 300 && status_ < 400 && status_ != 304 && location) return follow(*location);
        head_.status = status_;
        head_.url = currentUrl_.toString(QUrl::FullyEncoded).toStdString();
        head_.headers = answerHeaders_;
        if (mode_ == Mode::whole) {
            if (const auto length = announcedLength()) {
                if (*length > client_->options.limits.maxBodyBytes) return tooLargeBody();
                body_.reserve(static_cast<std::size_t>(*length));
            }
            return;
        }
        auto& onHead = mode_ == Mode::lines ? lines.onHead : stream.onHead;
        if (onHead) {
            auto callback = onHead;  // the callback may cancel and so clear its own slot
            callback(head_);
        }
    }

    // The Content-Length of the answer, when it has a readable one.
    std::optional<std::uint64_t> announcedLength() const {
        const auto length = findHeader(answerHeaders_, "Content-Length");
        if (!length || length->empty()) return std::nullopt;
        std::uint64_t value = 0;
        for (const char c : *length) {
            if (c < '0' || c > '9' || value > (UINT64_MAX - 9) / 10) return std::nullopt;
            value = value * 10 + static_cast<std::uint64_t>(c - '0');
        }
        return value;
    }

    void storeCookies() {
        QList<QNetworkCookie> cookies;
        for (const auto& [name, value] : answerHeaders_)
            if (equalsIgnoringCase(name, "Set-Cookie")) cookies += QNetworkCookie::parseCookies(QByteArray::fromStdString(value));
        if (!cookies.isEmpty() && client_) client_->jar->setCookiesFromUrl(cookies, currentUrl_);
    }

    void tooLargeBody() {
        fail(HttpErrorKind::tooLarge,
             "The answer is larger than " + std::to_string(client_->options.limits.maxBodyBytes) + " bytes.");
    }

    std::size_t pending() const { return inbox_.size() - inboxAt_; }

    void clearInbox() {
        inbox_.clear();
        inboxAt_ = 0;
    }

    void handOut() {
        if (mode_ == Mode::whole) {
            const std::string_view chunk = std::string_view(inbox_).substr(inboxAt_);
            if (body_.size() + chunk.size() > client_->options.limits.maxBodyBytes) return tooLargeBody();
            body_.append(chunk);
            clearInbox();
            return;
        }
        // A copy: the reader may cancel, which empties the inbox, while it reads the piece.
        const std::string chunk = inbox_.substr(inboxAt_, std::min(pending(), readerPiece));
        inboxAt_ += chunk.size();
        if (inboxAt_ == inbox_.size()) clearInbox();
        if (mode_ == Mode::stream) {
            if (stream.onData) {
                auto callback = stream.onData;
                callback(chunk);
            }
            return;
        }
        auto callback = lines.onLine;
        splitter_.feed(chunk, [&](std::string_view line) {
            if (callback) callback(line);
            return !done_;
        });
        if (splitter_.overflowed() && !done_)
            fail(HttpErrorKind::tooLarge,
                 "A line of the answer is longer than " + std::to_string(splitter_.maxLineBytes()) + " bytes.");
    }

    // curl has finished and every byte before the end has been taken.
    void end() {
        if (result_ != CURLE_OK) return fail(kindOf(result_), failureText(), failureOf(result_));
        if (!headHandled_) return fail(HttpErrorKind::transport, "No HTTP response.", TransportFailure::connectionLost);
        if (mode_ == Mode::lines) {
            auto callback = lines.onLine;
            splitter_.finish([&](std::string_view line) {
                if (callback && !done_) callback(line);
            });
            if (done_) return;
        }
        complete(std::nullopt);
    }

    static HttpErrorKind kindOf(CURLcode code) {
        switch (code) {
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_URL_MALFORMAT: return HttpErrorKind::invalidRequest;
        case CURLE_OPERATION_TIMEDOUT: return HttpErrorKind::timedOut;
        default: return HttpErrorKind::transport;
        }
    }

    static TransportFailure failureOf(CURLcode code) {
        switch (code) {
        case CURLE_COULDNT_CONNECT: return TransportFailure::cannotConnect;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY: return TransportFailure::hostNotFound;
        case CURLE_PARTIAL_FILE:
        case CURLE_GOT_NOTHING:
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR: return TransportFailure::connectionLost;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR: return TransportFailure::secureConnection;
        default: return TransportFailure::other;
        }
    }

    std::string failureText() const {
        // A body cut short of its announced length, or a chunked one that never ended.
        if (result_ == CURLE_PARTIAL_FILE) return "The connection closed before the whole answer arrived.";
        return errorText_[0] ? std::string(errorText_) : std::string(curl().easyStrerror(result_));
    }

    void follow(const std::string& location) {
        const QUrl from = currentUrl_;
        const QUrl target = from.resolved(QUrl::fromEncoded(QByteArray::fromStdString(location)));
        const int code = status_;
        dropHandle();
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

    void fail(HttpErrorKind kind, const std::string& message, TransportFailure failure = TransportFailure::other) {
        if (done_) return;
        complete(HttpError(kind, message, failure));
    }

    void complete(std::optional<HttpError> error) {
        markDone();
        stopTimers();
        dropHandle();
        clearInbox();
        auto s = std::move(stream);
        auto l = std::move(lines);
        auto w = std::move(whole);
        stream = {};
        lines = {};
        whole = {};
        if (mode_ == Mode::whole) {
            std::string body = error ? std::string() : body_.take();
            body_.clear();
            if (w) w(HttpResponse{std::move(head_), std::move(body)}, std::move(error));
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
    CURL* easy_ = nullptr;
    curl_slist* headerList_ = nullptr;
    char errorText_[CURL_ERROR_SIZE] = {};
    QUrl currentUrl_;
    // The answer of the current request, as curl reports it.
    int status_ = 0;
    HttpHeaders answerHeaders_;
    std::string inbox_;  // body bytes, handed out up to inboxAt_
    std::size_t inboxAt_ = 0;
    CURLcode result_ = CURLE_OK;
    curl_off_t uploaded_ = 0;
    HttpResponseHead head_;
    BodyBlocks body_;
    int redirects_ = 0;
    bool headComplete_ = false;
    bool headHandled_ = false;
    bool curlFinished_ = false;
    bool curlPaused_ = false;   // curl holds bytes back until told to go on
    bool paused_ = false;       // the reader asked to wait
    bool delivering_ = false;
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
    void pause() override { transfer_->pause(); }
    void resume() override { transfer_->resume(); }

private:
    std::shared_ptr<Transfer> transfer_;
};

}  // namespace

HttpClient::Impl::Impl(HttpClientOptions o) : options(std::move(o)) {
    jar = std::make_unique<PersistentJar>(options.cookieFile);
    facade = std::make_unique<JarFacade>(jar.get());
    context = std::make_unique<QObject>();
    timer = new QTimer(context.get());
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, context.get(), [this] { act(CURL_SOCKET_TIMEOUT, 0); });
}

bool HttpClient::Impl::openCurl(std::string& why) {
    if (multi) return true;
    if (!curlLibrary(&why)) return false;
    multi = curl().multiInit();
    if (!multi) {
        why = "no transfer handle";
        return false;
    }
    curl().multiSetopt(multi, CURLMOPT_SOCKETFUNCTION, &Impl::onSocket);
    curl().multiSetopt(multi, CURLMOPT_SOCKETDATA, this);
    curl().multiSetopt(multi, CURLMOPT_TIMERFUNCTION, &Impl::onTimer);
    curl().multiSetopt(multi, CURLMOPT_TIMERDATA, this);
    return true;
}

HttpClient::Impl::~Impl() {
    *alive = false;
    while (!running.empty()) {
        auto transfer = running.begin()->second;
        transfer->detach();  // removes itself from running
    }
    if (multi) curl().multiCleanup(multi);
    for (auto& [socket, w] : watches) {
        delete w.read;
        delete w.write;
    }
}

void HttpClient::Impl::add(std::shared_ptr<Transfer> transfer, CURL* easy) {
    running[easy] = std::move(transfer);
    curl().multiAddHandle(multi, easy);
}

void HttpClient::Impl::remove(CURL* easy) {
    curl().multiRemoveHandle(multi, easy);
    running.erase(easy);
}

void HttpClient::Impl::act(curl_socket_t socket, int events) {
    int stillRunning = 0;
    curl().multiSocketAction(multi, socket, events, &stillRunning);
    int left = 0;
    while (CURLMsg* message = curl().multiInfoRead(multi, &left)) {
        if (message->msg != CURLMSG_DONE) continue;
        const auto it = running.find(message->easy_handle);
        if (it != running.end()) it->second->curlDone(message->data.result);
    }
    std::vector<std::weak_ptr<Transfer>> transfers;
    transfers.reserve(running.size());
    for (auto& [easy, transfer] : running) transfers.push_back(transfer);
    const std::shared_ptr<bool> stillAlive = alive;
    for (auto& weak : transfers) {
        if (!*stillAlive) return;
        if (auto transfer = weak.lock()) transfer->deliver();
    }
}

void HttpClient::Impl::watch(curl_socket_t socket, int what) {
    if (what == CURL_POLL_REMOVE) {
        const auto it = watches.find(socket);
        if (it == watches.end()) return;
        // Curl may close the socket and open another under the same number before the run
        // loop comes back, so the notifiers go quiet now and away later.
        for (QSocketNotifier* n : {it->second.read, it->second.write}) {
            n->setEnabled(false);
            n->deleteLater();
        }
        watches.erase(it);
        return;
    }
    Watch& w = watches[socket];
    if (!w.read) {
        w.read = new QSocketNotifier(static_cast<qintptr>(socket), QSocketNotifier::Read, context.get());
        w.write = new QSocketNotifier(static_cast<qintptr>(socket), QSocketNotifier::Write, context.get());
        QObject::connect(w.read, &QSocketNotifier::activated, context.get(),
                         [this, socket] { act(socket, CURL_CSELECT_IN); });
        QObject::connect(w.write, &QSocketNotifier::activated, context.get(),
                         [this, socket] { act(socket, CURL_CSELECT_OUT); });
    }
    w.read->setEnabled(what == CURL_POLL_IN || what == CURL_POLL_INOUT);
    w.write->setEnabled(what == CURL_POLL_OUT || what == CURL_POLL_INOUT);
}

int HttpClient::Impl::onSocket(CURL*, curl_socket_t socket, int what, void* self, void*) {
    static_cast<Impl*>(self)->watch(socket, what);
    return 0;
}

int HttpClient::Impl::onTimer(CURLM*, long ms, void* self) {
    QTimer* timer = static_cast<Impl*>(self)->timer;
    if (ms < 0) timer->stop();
    else timer->start(static_cast<int>(std::min<long>(ms, INT32_MAX)));
    return 0;
}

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
