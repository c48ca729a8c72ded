/*
 * Talks to the companion program over HTTP and turns failures of building, sending and decoding
 * into a CompanionError, while cancellation passes through as tp::Cancelled. An endpoint method
 * fills a RequestOptions and hands it to call, which builds the request with makeRequest, runs it
 * through perform, decodes the body and checks the answer's own ok flag. The HTTP client is the
 * one piece of shared state; it is held by shared_ptr and passed by value into the coroutines.
 * CompanionError keeps the raw facts of a failure and words them only when message is called, so
 * one error can be shown in either language.
 */
#include "TalvoChat/computer/companion_client.h"

#include <memory>
#include <type_traits>

#include <nlohmann/json.hpp>


#include "TalvoChat/foundation/text_utils.h"
#include "TalvoChat/model/decoder.h"
#include "TalvoChat/service/request_failure.h"
#include "platform/net/http_task.h"
#include "platform/net/url_parts.h"

namespace talvo {

namespace tp = talvo::platform;

namespace {

// Counted in graphemes, not bytes, because fromAnswer cuts with graphemePrefix: 300 Arabic letters
// take about 600 bytes and still fit.
constexpr std::size_t maxMessageCharacters = 300;
constexpr const char* exampleAddress = "http://192.168.1.20:4317";

std::string statusText(int status) { return std::to_string(status); }


// The body of a failed answer: {"error": {"code": ..., "message": ...}}.
struct ErrorDetail {
    // Both are optional so that an error object with only one of the keys still decodes.
    std::optional<std::string> code;
    std::optional<std::string> message;
    static constexpr std::string_view recordName = "ErrorDetail";
    static constexpr auto fields() {
        using namespace recordfields;
        return std::make_tuple(field("code", &ErrorDetail::code), field("message", &ErrorDetail::message));
    }
};
struct ErrorEnvelope {
    // An envelope without "error" leaves this empty, which fromAnswer and refusedAnswer treat like
    // a body that did not decode.
    std::optional<ErrorDetail> error;
    static constexpr std::string_view recordName = "ErrorEnvelope";
    static constexpr auto fields() {
        using namespace recordfields;
        return std::make_tuple(field("error", &ErrorEnvelope::error));
    }
};

}  // namespace

// ---- CompanionError

CompanionError CompanionError::http(int status, std::optional<std::string> message, std::optional<std::string> code) {
    // Each factory sets just the fields of its kind and leaves the rest at their defaults, so a
    // caller must look at kind() before trusting status() or limitBytes().
    CompanionError e(Kind::http);
    e.status_ = status;
    e.message_ = std::move(message);
    e.code_ = std::move(code);
    return e;
}
CompanionError CompanionError::transport(std::string detail, platform::TransportFailure failure) {
    CompanionError e(Kind::transport);
    e.detail_ = std::move(detail);
    e.failure_ = failure;
    return e;
}
CompanionError CompanionError::decoding(std::string detail) {
    CompanionError e(Kind::decoding);
    e.detail_ = std::move(detail);
    return e;
}
CompanionError CompanionError::invalidURL() { return CompanionError(Kind::invalidURL); }
CompanionError CompanionError::insecureURL() { return CompanionError(Kind::insecureURL); }
CompanionError CompanionError::notConnected() { return CompanionError(Kind::notConnected); }
CompanionError CompanionError::tooLarge(std::size_t limitBytes, bool file) {
    CompanionError e(Kind::tooLarge);
    e.limitBytes_ = limitBytes;
    e.aboutFile_ = file;
    return e;
}

CompanionError CompanionError::fromAnswer(int status, std::string_view body) {
    try {
        // An error object wins even when it has no message, and the raw body is then not
        // consulted. For a 409 with {"error": {"code": "folder_not_empty"}} the code is kept, and
        // message needs it to choose its wording.
        auto envelope = decode<ErrorEnvelope>(body);
        if (envelope.error) return http(status, std::move(envelope.error->message), std::move(envelope.error->code));
    } catch (const DecodeError&) {
    }
    // Reached when the body is not the expected JSON or holds no error object, as with a
    // plain-text error page. A body that is not valid UTF-8 counts as empty, which leaves the
    // status alone to describe the failure.
    const std::string text = isValidUTF8(body) ? trimmed(body) : std::string();
    if (text.empty()) return http(status);
    return http(status, std::string(graphemePrefix(text, maxMessageCharacters)));
}

std::string CompanionError::message(ResolvedLanguage lang) const {
    switch (kind_) {
    case Kind::http: {
        const std::string serverText = message_.value_or("");
        // A status without a case breaks out to the range tests below. 501, 502 and 504 have to be
        // caught here, because the 500 to 599 test would otherwise give them the general companion
        // wording.
        switch (status_) {
        case 401:
            return tr(lang, "The pairing token is invalid. Copy the token shown in the computer's terminal.",
                      "رمز الاقتران غير صالح. انسخ الرمز الظاهر في طرفية الكمبيوتر.");
        case 403:
            return tr(lang, "The computer is running in read-only mode.", "الكمبيوتر يعمل في وضع القراءة فقط.");
        case 404:
            return tr(lang, "The path or workspace was not found on the computer.",
                      "لم يتم العثور على المسار أو مساحة العمل على الكمبيوتر.");
        case 409:
            // An absent code compares unequal to the text, so a 409 with no code, or with another
            // one, gets the name-conflict wording.
            if (code_ == "folder_not_empty")
                return tr(lang, "The folder is not empty. Delete its contents first.", "المجلد غير فارغ. احذف محتوياته أولًا.");
            return tr(lang, "An item with that name already exists.", "العنصر موجود بالفعل بهذا الاسم.");
        case 413:
            return tr(lang, "The file or content is larger than the allowed limit.", "الملف أو المحتوى أكبر من الحد المسموح.");
        case 415:
            return tr(lang, "This is a binary file and cannot be shown as text.", "هذا الملف ثنائي ولا يمكن عرضه كنص.");
        case 501:
            if (message_)
                return tr(lang, "The computer needs an extra permission: ", "يحتاج الكمبيوتر إلى صلاحية إضافية: ") + serverText;
            return tr(lang, "The computer does not support this action or needs a permission.",
                      "الكمبيوتر لا يدعم هذا الإجراء أو يحتاج إلى صلاحية.");
        case 502:
        case 504:
            if (!serverText.empty()) return serverText;
            return tr(lang, "Couldn't reach the computer. Make sure it is online.", "تعذّر الوصول إلى الكمبيوتر. تأكد أنه متصل.");
        default:
            break;
        }
        // The server's text is left out for the remaining 5xx statuses, such as 500 and 503, but
        // stays readable through serverMessage().
        if (status_ >= 500 && status_ <= 599)
            return tr(lang, "The computer companion hit an error. Try again.", "حدث خطأ داخل مساعد الكمبيوتر. أعد المحاولة.");
        // Also serves the 2xx statuses that come from refusedAnswer: status 200 with the text
        // "Disk full" reads "The request failed (200): Disk full", and without a text "The request
        // failed (200).".
        if (!serverText.empty())
            return tr(lang, "The request failed (", "تعذّر تنفيذ الطلب (") + statusText(status_) + "): " + serverText;
        return tr(lang, "The request failed (", "تعذّر تنفيذ الطلب (") + statusText(status_) + ").";
    }
    case Kind::transport: {
        // An empty detail_ selects the general advice below, and failure_ is then not looked at.
        // Otherwise transportFailureText words the failure in the requested language.
        const std::string detail = detail_.empty() ? detail_ : transportFailureText(failure_, detail_, lang);
        if (!detail.empty()) return tr(lang, "Couldn't reach the computer. ", "تعذّر الوصول إلى الكمبيوتر. ") + detail;
        return tr(lang, "Couldn't reach the computer. Make sure it is online and the companion is running.",
                  "تعذّر الوصول إلى الكمبيوتر. تأكد أنه متصل ومؤشر تالفو يعمل.");
    }
    case Kind::decoding:
        return tr(lang, "The computer companion returned an unreadable response. ",
                  "وصل رد غير مفهوم من مساعد الكمبيوتر. ") +
               detail_;
    case Kind::invalidURL:
        return tr(lang, "Invalid computer URL. Use an address like ", "عنوان الكمبيوتر غير صالح. استخدم عنوانًا مثل ") +
               exampleAddress;
    case Kind::insecureURL:
        return tr(lang,
                  "This address would send the pairing token unencrypted over the internet. Use https, or an http "
                  "address on your local or private network (LAN or Tailscale).",
                  "هذا العنوان يرسل رمز الاقتران دون تشفير عبر الإنترنت. استخدم https، أو عنوان http على شبكتك "
                  "المحلية أو الخاصة (LAN أو Tailscale).");
    case Kind::notConnected:
        return tr(lang, "No computer is connected yet.", "لم يتم ربط أي كمبيوتر بعد.");
    case Kind::tooLarge: {
        // Shifting by 20 divides by 1,048,576 and rounds down, so 10,485,760 bytes read as 10 MB
        // and 1,572,864 bytes as 1 MB.
        const std::string megabytes = std::to_string(limitBytes_ >> 20);
        if (aboutFile_)
            return tr(lang, "The file is larger than ", "الملف أكبر من ") + megabytes + tr(lang, " MB.", " ميغابايت.");
        return tr(lang, "The computer's answer is larger than ", "رد الكمبيوتر أكبر من ") + megabytes +
               tr(lang, " MB.", " ميغابايت.");
    }
    }
    // The named kinds have all returned by now; only a value outside the enum gets here.
    return {};
}

const char* CompanionError::what() const noexcept {
    // Building the text allocates and may throw, which a noexcept function must not let out, hence
    // the literal as a last resort. The text lives in what_ because the returned pointer needs an
    // owner: it holds while this object lives and until what() is called on it again.
    try {
        what_ = message(ResolvedLanguage::english);
    } catch (...) {
        return "companion error";
    }
    return what_.c_str();
}

// ---- ComputerAPI

ComputerAPI::ComputerAPI(tp::HttpClientOptions options) {
    // Has to happen before the options are moved into the client; makeRequest does not set this
    // header.
    tp::setHeader(options.defaultHeaders, "User-Agent", "TalvoChat/1.0 (iOS)");
    client_ = std::make_shared<tp::HttpClient>(std::move(options));
}

ComputerAPI::~ComputerAPI() = default;

tp::HttpRequest ComputerAPI::makeRequest(std::string_view baseURL, std::string_view token, const RequestOptions& options) {
    std::string base = trimmed(baseURL);
    while (!base.empty() && base.back() == '/') base.pop_back();
    if (base.empty()) throw CompanionError::invalidURL();
    const auto parts = tp::parseURL(base, {.strict = true});
    if (!parts || parts->scheme.empty()) throw CompanionError::invalidURL();
    const std::string& scheme = parts->scheme;
    // Other schemes must be refused here, because the private-network test below looks at http
    // alone and would let them through.
    if (scheme != "http" && scheme != "https") throw CompanionError::invalidURL();
    if (parts->host.empty()) throw CompanionError::invalidURL();
    // The token is a credential: unencrypted only within this machine or a private network.
    if (scheme == "http" && !tp::isPrivateNetworkHost(parts->host)) throw CompanionError::insecureURL();

    std::string url = base + options.path;
    // The path was appended as plain text, so the joined address is parsed again before it is
    // used.
    const auto joined = tp::parseURL(url, {.strict = true});
    if (!joined || joined->host.empty()) throw CompanionError::invalidURL();
    if (!options.query.empty()) {
        // The query replaces whatever the joined text carried.
        if (const auto q = url.find('?'); q != std::string::npos) url.resize(q);
        url += '?';
        bool first = true;
        // Items keep their order, and names are encoded as well as values. The two items of
        // deleteItem give a query of the form ?path=...&recursive=0.
        for (const auto& [name, value] : options.query) {
            if (!first) url += '&';
            first = false;
            url += platform::encodeQueryValue(name);
            url += '=';
            url += platform::encodeQueryValue(value);
        }
    }

    tp::HttpRequest request;
    request.url = std::move(url);
    // The idle limit varies by endpoint while the total is the same 240 s for all, so raising an
    // endpoint's timeout past that gains nothing.
    request.idleTimeout = options.timeout;
    request.totalTimeout = resourceTimeout;
    request.headers.emplace_back("Authorization", "Bearer " + std::string(token));
    request.headers.emplace_back("Accept", "application/json");
    request.method = options.method;
    if (options.jsonBody) {
        request.headers.emplace_back("Content-Type", "application/json");
        request.body = *options.jsonBody;
    }
    return request;
}

std::string ComputerAPI::workspacePath(std::string_view workspaceID, std::string_view suffix) {
    // The suffix is added after the encoding because its slash must remain a separator: the id
    // "web" with "/file" gives "/v1/workspaces/web/file".
    const auto segment = platform::encodePathSegment(workspaceID);
    if (!segment) throw CompanionError::invalidURL();
    return "/v1/workspaces/" + *segment + std::string(suffix);
}

std::int64_t ComputerAPI::clampedCommandMs(std::int64_t timeoutMs) {
    // With the limit of 220,000, -5 gives 0, 30,000 stays as it is and 300,000 gives 220,000.
    return timeoutMs < 0 ? 0 : timeoutMs > maxCommandMs ? maxCommandMs : timeoutMs;
}

tp::Task<ComputerAPI::Answer> ComputerAPI::send(tp::HttpRequest request) { return perform(client_, std::move(request)); }

// Static, with the client passed by value, so that the coroutine frame holds its own reference and
// a request under way can outlive the ComputerAPI that started it.
tp::Task<ComputerAPI::Answer> ComputerAPI::perform(std::shared_ptr<tp::HttpClient> client, tp::HttpRequest request) {
    tp::HttpResponse response;
    // The order of the handlers matters: Cancelled is rethrown first so that no later handler can
    // report a cancellation as a transport error. HttpError can carry a cancellation too, as its
    // kind, and is turned into the same Cancelled so that callers meet a single form.
    try {
        response = co_await tp::send(*client, std::move(request));
    } catch (const tp::Cancelled&) {
        throw;
    } catch (const tp::HttpError& e) {
        if (e.kind() == tp::HttpErrorKind::cancelled) throw tp::Cancelled();
        // The limit comes from the client in use, so the message names the cap that was applied.
        // Whether the body was a file is not known here; asFileRead corrects the flag for file
        // reads.
        if (e.kind() == tp::HttpErrorKind::tooLarge) throw CompanionError::tooLarge(client->limits().maxBodyBytes, false);
        throw CompanionError::transport(e.what(), e.failure());
    } catch (const std::exception& e) {
        throw CompanionError::transport(e.what());
    }
    // Without this test a zero status would fall into the range test below and be reported as an
    // http error with status 0.
    if (response.head.status == 0) throw CompanionError::decoding("No HTTP response.");
    if (response.head.status < 200 || response.head.status > 299)
        throw CompanionError::fromAnswer(response.head.status, response.body);
    co_return Answer{response.head.status, std::move(response.body)};
}

namespace {

// An answer that decoded but says "ok": false: the companion did not do what was asked.
// Its "error" object, when it sends one, names why.
CompanionError refusedAnswer(int status, std::string_view body) {
    try {
        auto envelope = decode<ErrorEnvelope>(body);
        if (envelope.error)
            return CompanionError::http(status, std::move(envelope.error->message), std::move(envelope.error->code));
    } catch (const DecodeError&) {
    }
    // Unlike fromAnswer, this does not fall back to the body's text: the body is an answer record,
    // and quoting it would show raw JSON to the user.
    return CompanionError::http(status);
}

// Decided at compile time for each answer type. ComputerStatus, RemoteSaveResult and OKResult have
// a plain bool ok and are tested; a type without the member, such as RemoteDirectory, yields
// false. An ok of another type, such as an optional, is not tested either.
template <class R>
bool saysNotOK(const R& answer) {
    if constexpr (requires { answer.ok; }) {
        if constexpr (std::is_same_v<std::decay_t<decltype(answer.ok)>, bool>) return !answer.ok;
    }
    return false;
}

// A file's read: an answer too large is a file too large.
tp::Task<RemoteFile> asFileRead(tp::Task<RemoteFile> read) {
    // The limit is kept and only the file flag changes, which turns "The computer's answer is
    // larger than 10 MB." into "The file is larger than 10 MB.".
    try {
        co_return co_await read;
    } catch (const CompanionError& e) {
        if (e.kind() == CompanionError::Kind::tooLarge) throw CompanionError::tooLarge(e.limitBytes(), true);
        throw;
    }
}

// By default dump throws on a string that is not valid UTF-8; the replace handler writes U+FFFD
// instead. The -1 keeps the output on one line, and false leaves non-ASCII text such as Arabic
// file names unescaped.
std::string jsonText(const nlohmann::json& value) { return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace); }

}  // namespace

// The strings and options are taken by value because the coroutine frame must own them while it is
// suspended. makeRequest runs inside the coroutine, so a bad address is reported through the task.
template <class R>
tp::Task<R> ComputerAPI::call(std::shared_ptr<tp::HttpClient> client, std::string baseURL, std::string token,
                              RequestOptions options, R (*decodeAnswer)(std::string_view)) {
    tp::HttpRequest request = makeRequest(baseURL, token, options);
    const Answer answer = co_await perform(client, std::move(request));
    R result;
    try {
        // The reader is passed in because some check more than the record's shape, as
        // decodeWorkspacesEnvelope does with the ids.
        result = decodeAnswer(answer.body);
    } catch (const DecodeError& e) {
        throw CompanionError::decoding(e.what());
    }
    // Can only follow the decoding, since ok is part of the record. The body is still needed at
    // this point, as refusedAnswer decodes it a second time as an error envelope.
    if (saysNotOK(result)) throw refusedAnswer(answer.status, answer.body);
    co_return result;
}

tp::Task<ComputerStatus> ComputerAPI::status(std::string baseURL, std::string token) {
    RequestOptions options;
    options.path = "/v1/status";
    options.timeout = statusTimeout;
    return call<ComputerStatus>(client_, std::move(baseURL), std::move(token), std::move(options), &decodeComputerStatus);
}

tp::Task<std::vector<RemoteWorkspace>> ComputerAPI::workspaces(std::string baseURL, std::string token) {
    RequestOptions options;
    options.path = "/v1/workspaces";
    options.timeout = listTimeout;
    auto envelope = co_await call<WorkspacesEnvelope>(client_, std::move(baseURL), std::move(token), std::move(options),
                                                      &decodeWorkspacesEnvelope);
    // A member of a local variable is not moved implicitly, so without std::move the list would be
    // copied.
    co_return std::move(envelope.workspaces);
}

tp::Task<void> ComputerAPI::mkdir(std::string baseURL, std::string token, std::string workspaceID, std::string path) {
    RequestOptions options;
    options.path = workspacePath(workspaceID, "/mkdir");
    options.method = "POST";
    // Both brace levels are needed: nlohmann reads a list of key-value pairs as an object, here
    // {"path": "docs"}, whereas a single level would produce the array ["path", "docs"].
    options.jsonBody = jsonText({{"path", path}});
    options.timeout = listTimeout;
    co_await call<OKResult>(client_, std::move(baseURL), std::move(token), std::move(options), &decodeOKResult);
}

tp::Task<RemoteDirectory> ComputerAPI::listDirectory(std::string baseURL, std::string token, std::string workspaceID,
                                                     std::string path) {
    // This is a plain function, not a coroutine, so an invalidURL from workspacePath is thrown by
    // the call itself, whereas mkdir delivers it through its task. The same holds for readFile,
    // writeFile and runCommand.
    RequestOptions options;
    options.path = workspacePath(workspaceID, "/files");
    options.query = {{"path", std::move(path)}};
    options.timeout = listTimeout;
    return call<RemoteDirectory>(client_, std::move(baseURL), std::move(token), std::move(options), &decodeRemoteDirectory);
}

tp::Task<RemoteFile> ComputerAPI::readFile(std::string baseURL, std::string token, std::string workspaceID,
                                           std::string path) {
    RequestOptions options;
    options.path = workspacePath(workspaceID, "/file");
    options.query = {{"path", std::move(path)}};
    options.timeout = listTimeout;
    return asFileRead(call<RemoteFile>(client_, std::move(baseURL), std::move(token), std::move(options), &decodeRemoteFile));
}

tp::Task<RemoteSaveResult> ComputerAPI::writeFile(std::string baseURL, std::string token, std::string workspaceID,
                                                  std::string path, std::string content, bool createOnly) {
    RequestOptions options;
    options.path = workspacePath(workspaceID, "/file");
    options.method = "PUT";
    nlohmann::json body = {{"path", path}, {"content", content}};
    if (createOnly) body["createOnly"] = true;
    options.jsonBody = jsonText(body);
    options.timeout = writeTimeout;
    return call<RemoteSaveResult>(client_, std::move(baseURL), std::move(token), std::move(options),
                                  &decodeRemoteSaveResult);
}

tp::Task<void> ComputerAPI::rename(std::string baseURL, std::string token, std::string workspaceID, std::string from,
                                   std::string to) {
    RequestOptions options;
    options.path = workspacePath(workspaceID, "/rename");
    options.method = "POST";
    options.jsonBody = jsonText({{"from", from}, {"to", to}});
    options.timeout = listTimeout;
    co_await call<OKResult>(client_, std::move(baseURL), std::move(token), std::move(options), &decodeOKResult);
}

tp::Task<void> ComputerAPI::deleteItem(std::string baseURL, std::string token, std::string workspaceID, std::string path,
                                       bool recursive) {
    RequestOptions options;
    options.path = workspacePath(workspaceID, "/entry");
    options.method = "DELETE";
    // A 409 with the code folder_not_empty reaches the user as the advice to delete the folder's
    // contents first.
    options.query = {{"path", std::move(path)}, {"recursive", recursive ? "1" : "0"}};
    options.timeout = listTimeout;
    co_await call<OKResult>(client_, std::move(baseURL), std::move(token), std::move(options), &decodeOKResult);
}

tp::Task<RemoteCommandResult> ComputerAPI::runCommand(std::string baseURL, std::string token, std::string workspaceID,
                                                      std::string command, std::int64_t timeoutMs) {
    // The clamped value is both sent and waited for: a request for 300,000 ms sends 220,000 and
    // gets an idle limit of 240,000, exactly resourceTimeout. Clamping first also keeps the
    // addition below from overflowing on a huge timeoutMs.
    const std::int64_t limit = clampedCommandMs(timeoutMs);
    RequestOptions options;
    options.path = workspacePath(workspaceID, "/exec");
    options.method = "POST";
    options.jsonBody = jsonText({{"command", command}, {"timeoutMs", limit}});
    options.timeout = std::chrono::milliseconds(limit + 20'000);
    // A command that ran and failed is still a normal result: RemoteCommandResult has no ok
    // member, so the caller must look at exitCode and timedOut.
    return call<RemoteCommandResult>(client_, std::move(baseURL), std::move(token), std::move(options),
                                     &decodeRemoteCommandResult);
}

}  // namespace talvo
