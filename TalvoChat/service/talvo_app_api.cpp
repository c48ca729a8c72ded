/*
 * Sends the requests of the app to the service and turns the answers into JSON, bytes or an
 * AppAPIError. The JSON, data and upload calls share one path: prepare builds the URL, headers and
 * body, send awaits the transport and sorts out failures, and the caller decodes the body.
 * fetchImageData builds its own request, since a picture may lie on another host, but also goes
 * through send. The mutex guards the token, the base URL and its secure flag; the lazily made
 * session is outside it and belongs to the main thread.
 */
#include "TalvoChat/service/talvo_app_api.h"

#include "TalvoChat/foundation/text_utils.h"
#include "platform/async/main_thread.h"
#include "platform/net/http_task.h"
#include "platform/net/url_parts.h"
#include "platform/store/notifications.h"
#include "talvo_build_config.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <charconv>

namespace talvo {

using platform::HttpRequest;
using platform::Task;

namespace {

// The longest silence allowed unless the call gives its own timeout.
constexpr Timeout defaultTimeout = std::chrono::seconds(60);
// Bounds the whole transfer at 30 minutes, even while bytes keep arriving; a call cannot change
// it.
constexpr Timeout resourceTimeout = std::chrono::seconds(1800);

// The URL's encoded text, or nullopt when the text is not a URL with a scheme.
std::optional<std::string> parsedURL(const std::string& text) {
    // Strict mode refuses malformed text instead of repairing it.
    const QUrl url(QString::fromStdString(text), QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty()) return std::nullopt;
    return url.toString(QUrl::FullyEncoded).toStdString();
}

bool isUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Takes an unsigned byte, because a negative char would index outside the digits. A space (0x20)
// becomes "%20"; a two-byte character becomes two escapes, such as "%C3%A9".
void appendEscape(std::string& out, unsigned char c) {
    static const char* digits = "0123456789ABCDEF";
    out.push_back('%');
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
}

// What a URL path may hold as it is; "%" stays only as the start of an escape.
bool isPathCharacter(unsigned char c) {
    if (isUnreserved(c)) return true;
    switch (c) {
    // "?" and "#" are left out on purpose: they get escaped, so a path cannot start a query or a
    // fragment.
    case '/': case '!': case '$': case '&': case '\'': case '(': case ')': case '*': case '+': case ',': case ';':
    case '=': case ':': case '@':
        return true;
    default:
        return false;
    }
}

// Keeps escapes that are already there, so segments encoded by joinPath are not encoded twice.
// "a%20b c" gives "a%20b%20c", and "100%" gives "100%25".
std::string encodeFixedPath(std::string_view path) {
    std::string out;
    for (std::size_t i = 0; i < path.size(); ++i) {
        const auto c = static_cast<unsigned char>(path[i]);
        // The bound makes sure both hex digits exist before they are read: in "a%4" the "%" is
        // escaped itself.
        if (c == '%' && i + 2 < path.size() + 0 && isHex(path[i + 1]) && isHex(path[i + 2])) {
            out.append(path.substr(i, 3));
            // Together with the loop's own step this passes the three characters of the escape.
            i += 2;
        } else if (isPathCharacter(c)) {
            out.push_back(static_cast<char>(c));
        } else {
            appendEscape(out, c);
        }
    }
    return out;
}

// A line break inside a header would start a new one. Tab and DEL are refused as well, while bytes
// from 0x80 up pass.
bool hasControlCharacter(std::string_view text) {
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7F) return true;
    return false;
}

// Reads a whole number of seconds: "30" and "+30" give 30, "-5" gives -5. An empty text, a bare
// sign, "1.5", the header's date form or a number too big for 64 bits gives no value.
std::optional<std::int64_t> parseRetryAfter(const std::optional<std::string>& header) {
    if (!header) return std::nullopt;
    const std::string& text = *header;
    std::size_t start = 0;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) start = 1;
    if (start == text.size()) return std::nullopt;
    for (std::size_t i = start; i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
    std::int64_t value = 0;
    // from_chars reads a minus sign but not a plus, so the plus is stepped over. The text is not
    // empty here, as that case has returned above.
    const char* begin = text.data() + (text[0] == '+' ? 1 : 0);
    const auto [ptr, ec] = std::from_chars(begin, text.data() + text.size(), value);
    if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
    return value;
}

// The number of user-perceived characters, or no value when the bytes are not UTF-8.
std::optional<std::size_t> utf8CharacterCount(std::string_view text) {
    if (!isValidUTF8(text)) return std::nullopt;
    return graphemeCount(text);
}

// Refuses what a lenient decoder would skip, such as spaces and line breaks, so damaged data is
// not shown as a picture. An empty text decodes to no bytes.
std::optional<std::string> decodeStrictBase64(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool alpha = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
        // Padding may fill the last place, or the last two together: "QUI=" and "QQ==" pass,
        // "QQ=A" does not. The size is at least 4 inside the loop, so subtracting 2 cannot wrap.
        const bool pad = c == '=' && i >= text.size() - 2 && (i == text.size() - 1 || text[text.size() - 1] == '=');
        if (!alpha && !pad) return std::nullopt;
    }
    const auto result = QByteArray::fromBase64Encoding(QByteArray(text.data(), static_cast<qsizetype>(text.size())),
                                                       QByteArray::AbortOnBase64DecodingErrors);
    if (!result) return std::nullopt;
    return result.decoded.toStdString();
}

}  // namespace

TalvoAppAPI& TalvoAppAPI::shared() {
    static TalvoAppAPI client;  // initialised once, even when first used from several threads
    return client;
}

// Members are initialised in the order of their declaration, so baseURL_ must stay declared before
// the flag computed from it.
TalvoAppAPI::TalvoAppAPI() : baseURL_(TALVO_DEFAULT_WEB_BASE_URL), baseURLIsSecure_(isSecureBaseURL(baseURL_)) {}

TalvoAppAPI::~TalvoAppAPI() = default;

platform::HttpClient& TalvoAppAPI::session() {
    // Created on first use, on the main thread, so that the shared client can be made
    // before the application object.
    if (!session_) {
        platform::HttpClientOptions options;
        // Sent with picture requests to other hosts too, so nothing private belongs here.
        options.defaultHeaders = {{"User-Agent", "TalvoChat/1.1 (iOS)"},
                                  {"X-Talvo-Client", "ios"},
                                  {"X-Talvo-Client-Version", "1.1"}};
        session_ = std::make_unique<platform::HttpClient>(std::move(options));
    }
    return *session_;
}

// An empty or blank text brings back the built-in address. An address that is not secure is still
// stored; prepare refuses to send to it, so the user gets a clear error at the request.
void TalvoAppAPI::setBaseURL(std::string_view text) {
    std::string value = trimmed(text);
    if (value.empty()) value = TALVO_DEFAULT_WEB_BASE_URL;
    const bool secure = isSecureBaseURL(value);
    // Address and flag change under one lock, so a reader of either never sees half an assignment;
    // the slower check is done before it.
    const std::lock_guard lock(mutex_);
    baseURL_ = std::move(value);
    baseURLIsSecure_ = secure;
}

std::string TalvoAppAPI::baseURL() const {
    const std::lock_guard lock(mutex_);
    return baseURL_;
}

bool TalvoAppAPI::baseURLIsSecure() const {
    const std::lock_guard lock(mutex_);
    return baseURLIsSecure_;
}

bool TalvoAppAPI::isSecureBaseURL(std::string_view text) {
    const QUrl url(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())), QUrl::StrictMode);
    // Qt's reading and the network layer's own check must both accept the text, so an address the
    // two parse differently does not slip through on one of them.
    if (!url.isValid() || url.host().isEmpty() || !platform::isCredentialSafeURL(text)) return false;
    // Plain http also by the host the network layer will reach, read its own way.
    return url.scheme().toLower() == QLatin1String("https") || platform::isLoopbackHost(url.host().toStdString());
}

// Joins a relative address to the full base URL, including its path: base path "/app/" and "x.png"
// give "/app/x.png". makeURL differs, as it drops the base path and puts "/api" in front.
std::optional<std::string> TalvoAppAPI::absoluteURL(const std::optional<std::string>& text) const {
    if (!text || text->empty()) return std::nullopt;
    if (startsWith(*text, "http://") || startsWith(*text, "https://")) return parsedURL(*text);
    std::string base = trimmed(baseURL());
    while (!base.empty() && base.back() == '/') base.pop_back();
    const std::string path = startsWith(*text, "/") ? *text : "/" + *text;
    return parsedURL(base + path);
}

// Returns a copy made under the lock, so the caller's value stays whole if the token is replaced
// meanwhile.
std::optional<std::string> TalvoAppAPI::token() const {
    const std::lock_guard lock(mutex_);
    return token_;
}

void TalvoAppAPI::setToken(std::optional<std::string> token) {
    const std::lock_guard lock(mutex_);
    token_ = std::move(token);
}

// The result already holds a query, so it is meant for absoluteURL; makeURL would escape its "?"
// as "%3F". An id that cannot be a path segment gives no value instead of an exception.
std::optional<std::string> TalvoAppAPI::designExportPath(std::string_view id, int scale) {
    try {
        return "/api/designs/" + encodePathValue(id) + "/export?format=png&scale=" + std::to_string(scale);
    } catch (const AppAPIError&) {
        return std::nullopt;
    }
}

// Throws invalid_path for a value that cannot stand as one segment, so an outside id cannot turn a
// request into one for another path.
std::string TalvoAppAPI::encodePathValue(std::string_view value) {
    auto segment = platform::encodePathSegment(value);
    if (!segment) throw AppAPIError::invalidPath(std::string(value));
    return std::move(*segment);
}

std::string TalvoAppAPI::joinPath(const std::vector<PathPart>& parts) {
    std::string path;
    for (const PathPart& part : parts) {
        // Fixed parts are the program's own text and keep their slashes; the other kind goes
        // through the segment encoding.
        if (const auto* fixed = std::get_if<std::string_view>(&part)) path.append(*fixed);
        else path.append(encodePathValue(std::get<PathValue>(part).value));
    }
    return path;
}

std::optional<std::string> TalvoAppAPI::makeURL(std::string_view pathText, const QueryItems& query) const {
    std::string base = trimmed(baseURL());
    while (!base.empty() && base.back() == '/') base.pop_back();
    const QUrl url(QString::fromStdString(base), QUrl::StrictMode);
    // No value here makes prepare throw invalid_url.
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty()) return std::nullopt;
    std::string path(pathText);
    if (path.empty() || path[0] != '/') path.insert(path.begin(), '/');
    // "chats" becomes "/chats" and then "/api/chats", while "/api/chats" stays as it is.
    if (!startsWith(path, "/api/")) path = "/api" + path;
    // Only scheme, host and port of the base URL remain.
    std::string out = url.scheme().toLower().toStdString() + "://" +
                      url.authority(QUrl::FullyEncoded | QUrl::RemoveUserInfo).toStdString() + encodeFixedPath(path);
    if (!query.empty()) {
        out.push_back('?');
        bool first = true;
        for (const auto& [name, value] : query) {
            if (!first) out.push_back('&');
            first = false;
            out += platform::encodeQueryValue(name);
            // An item without a value is written as its bare name; one with an empty value keeps
            // the "=".
            if (value) out += "=" + platform::encodeQueryValue(*value);
        }
    }
    return out;
}

// Throws before anything is sent: invalid_url, insecure_url, invalid_header or a
// RequestEncodingError. The token is read at this moment, so a request keeps the session it was
// prepared with.
HttpRequest TalvoAppAPI::prepare(const std::string& path, const std::string& method, const QueryItems& query,
                                 const std::optional<JSONObject>& body, const HeaderMap& headers,
                                 std::optional<Timeout> timeout) const {
    const auto url = makeURL(path, query);
    if (!url) throw AppAPIError::invalidURL();
    // The session never travels to an address anyone on the way could read.
    if (!baseURLIsSecure()) throw AppAPIError::insecureURL(trimmed(baseURL()));
    HttpRequest request;
    request.url = *url;
    request.method = method;
    request.idleTimeout = timeout.value_or(defaultTimeout);
    request.totalTimeout = resourceTimeout;
    platform::setHeader(request.headers, "Accept", "application/json");
    if (const auto t = token(); t && !t->empty()) platform::setHeader(request.headers, "Authorization", "Bearer " + *t);
    for (const auto& [name, value] : headers) {
        // The error names the header but not its value, which might be private.
        if (hasControlCharacter(name) || hasControlCharacter(value)) throw AppAPIError::invalidHeader(name);
        platform::setHeader(request.headers, name, value);
    }
    if (body) {
        auto text = JSONValue(*body).encode();
        // Encoding can fail, and sending without a body would be a different request.
        if (!text) throw RequestEncodingError("The request body cannot be written as JSON.");
        platform::setHeader(request.headers, "Content-Type", "application/json");
        request.body = std::move(*text);
    }
    return request;
}

void TalvoAppAPI::noteUnauthorized(const HttpRequest& sent) const {
    // Only a rejection of the session that is still current signs the user out; a late
    // answer for an older session, or for a request without one, changes nothing.
    const auto carried = platform::findHeader(sent.headers, "Authorization");
    const auto current = token();
    // Compares the whole header: if the request carried token A and the user has since signed in
    // with B, a 401 for A posts nothing.
    if (!carried || !current || current->empty() || *carried != "Bearer " + *current) return;
    platform::NotificationCenter::defaultCenter().post(sessionExpiredNotification);
}

Task<TalvoAppAPI::Answer> TalvoAppAPI::send(HttpRequest request) {
    platform::HttpResponse response;
    try {
        // The transport consumes the copy; the original is still needed after the await, when a
        // 401 is matched with its Authorization header.
        HttpRequest copy = request;
        response = co_await platform::send(session(), std::move(copy));
    } catch (const platform::HttpError& e) {
        // Turned into the task system's own cancellation, which failureText keeps silent, so
        // leaving a screen shows no error.
        if (e.kind() == platform::HttpErrorKind::cancelled) throw platform::Cancelled();
        throw AppAPIError::fromTransport(e);
    }
    const int status = response.head.status;
    if (status <= 0) throw AppAPIError::noResponse();
    if (status < 200 || status > 299) {
        AppAPIError error = parseErrorBody(status, response.body, &response.head);
        // Posted before the throw, so the session's end is announced even if the caller drops the
        // error.
        if (status == 401) noteUnauthorized(request);
        throw error;
    }
    co_return Answer{std::move(response.body), std::move(response.head)};
}

// Accepts several shapes: an "error" object with code and message, an "error" string as the code
// beside a top-level "message", or just "message". Missing or non-string members leave their field
// empty. The status is set in each case, so the error stays usable when the body is not.
AppAPIError TalvoAppAPI::parseErrorBody(std::int64_t status, std::string_view body,
                                        const platform::HttpResponseHead* response) {
    AppAPIError error;
    error.status = status;
    try {
        const JSONValue parsed = decode<JSONValue>(body);
        if (const auto* object = parsed.object()) {
            auto text = [&](const JSONValue* v) -> std::optional<std::string> {
                if (v && v->string()) return *v->string();
                return std::nullopt;
            };
            const JSONValue* errorMember = parsed.member("error");
            if (errorMember && errorMember->object()) {
                error.code = text(errorMember->member("code"));
                error.message = text(errorMember->member("message"));
            } else if (errorMember && errorMember->string()) {
                error.code = *errorMember->string();
                error.message = text(parsed.member("message"));
            } else {
                error.message = text(parsed.member("message"));
            }
            // The last JSON member tried, in whichever of the shapes above no message was found.
            if (!error.message) error.message = text(parsed.member("detail"));
            (void)object;
        }
    } catch (...) {
        // Not JSON: the plain-text rule below decides.
    }
    if (!error.message && !body.empty()) {
        const std::string trimmedBody = trimmed(body);
        const auto count = utf8CharacterCount(body);
        // A body that starts with "<" is taken for a markup page, not for a sentence to show.
        if (count && !trimmedBody.empty() && trimmedBody[0] != '<') {
            const auto trimmedCount = utf8CharacterCount(trimmedBody);
            // Counted in perceived characters, not bytes, so Arabic text gets the same room: 299
            // are shown, 300 are not.
            if (trimmedCount && *trimmedCount <= 299) error.message = trimmedBody;
        }
    }
    if (response) error.retryAfter = parseRetryAfter(response->header("Retry-After"));
    return error;
}

// Arguments are taken by value because the coroutine can go on after the caller's own are gone. A
// refusal by prepare comes out of the awaited task, like a failed answer.
Task<JSONValue> TalvoAppAPI::requestJSON(std::string path, std::string method, QueryItems query,
                                         std::optional<JSONObject> body) {
    HttpRequest prepared = prepare(path, method, query, body, {}, std::nullopt);
    Answer answer = co_await send(std::move(prepared));
    co_return decodeResponse<JSONValue>(answer.body);
}

Task<JSONValue> TalvoAppAPI::callJSON(Call c) {
    // joinPath throws invalid_path for an unusable part, so such a call ends before a request
    // exists.
    HttpRequest prepared = prepare(joinPath(c.path), c.method, c.query, c.body, {}, std::nullopt);
    Answer answer = co_await send(std::move(prepared));
    co_return decodeResponse<JSONValue>(answer.body);
}

Task<std::string> TalvoAppAPI::getData(std::string path, QueryItems query, HeaderMap headers,
                                       std::optional<Timeout> timeout) {
    HttpRequest prepared = prepare(path, "GET", query, std::nullopt, headers, timeout);
    Answer answer = co_await send(std::move(prepared));
    // The bytes are handed over undecoded, for downloads and other answers that are not JSON.
    co_return std::move(answer.body);
}

Task<JSONValue> TalvoAppAPI::uploadData(std::string path, std::string bytes, HeaderMap headers, Timeout timeout) {
    HeaderMap all = {{"Content-Type", "application/octet-stream"}};
    for (auto& [name, value] : headers) {
        // Extra headers win over the ones set here, whatever their letter case.
        for (auto it = all.begin(); it != all.end();)
            it = QString::fromStdString(it->first).compare(QString::fromStdString(name), Qt::CaseInsensitive) == 0
                     ? all.erase(it)
                     : std::next(it);
        // Added after the loop removed names that differ only in case: a given "content-type"
        // replaces the default "Content-Type" rather than standing beside it.
        all[name] = value;
    }
    HttpRequest prepared = prepare(path, "POST", {}, std::nullopt, all, timeout);
    // Set after prepare, whose own body is JSON and would bring the JSON content type with it.
    prepared.body = std::move(bytes);
    Answer answer = co_await send(std::move(prepared));
    co_return decodeResponse<JSONValue>(answer.body);
}

Task<std::string> TalvoAppAPI::fetchImageData(std::string address) {
    if (startsWith(address, "data:")) {
        // The data starts after the first comma: "data:image/png;base64,QUJD" gives the three
        // bytes "ABC". The part before the comma is not examined.
        const auto comma = address.find(',');
        if (comma != std::string::npos)
            if (auto bytes = decodeStrictBase64(std::string_view(address).substr(comma + 1))) co_return std::move(*bytes);
        // An inline image that does not decode is not an address to fetch.
        throw AppAPIError::invalidImageURL();
    }
    // An address without http or https in front is taken as relative to the base URL.
    const auto resolved = absoluteURL(address);
    if (!resolved) throw AppAPIError::invalidImageURL();
    const QUrl imageURL(QString::fromStdString(*resolved));
    const QString scheme = imageURL.scheme().toLower();
    if (!imageURL.isValid() || imageURL.host().isEmpty() ||
        (scheme != QLatin1String("https") && scheme != QLatin1String("http")))
        throw AppAPIError::invalidImageURL();
    // Built without prepare, which would force the service's host and "/api" on the address and
    // refuse plain http, both of which a picture may need.
    HttpRequest request;
    request.url = *resolved;
    request.idleTimeout = defaultTimeout;
    request.totalTimeout = resourceTimeout;
    platform::setHeader(request.headers, "Accept", "image/*");
    // The token goes only to the service's own origin, and only over https (plain http
    // to this device is allowed, as for every request).
    const bool secureTarget = platform::isCredentialSafeURL(*resolved);
    // All the conditions must hold, otherwise the picture is requested without a session. A 401
    // from another host then carries no token, so noteUnauthorized does not sign the user out.
    if (const auto t = token(); t && !t->empty() && platform::sameOrigin(trimmed(baseURL()), *resolved) &&
                                secureTarget && baseURLIsSecure())
        platform::setHeader(request.headers, "Authorization", "Bearer " + *t);
    Answer answer = co_await send(std::move(request));
    co_return std::move(answer.body);
}

}  // namespace talvo
