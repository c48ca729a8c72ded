/*
 * Links this device to an account and signs requests with the device's key once it is linked. A
 * link starts by sending the public key and keeping the codes from the answer; polling with the
 * device code then ends in approval, denial or expiry, and approval stores the device ID that
 * signing reads. There are two ways to approval: the user decides on a web page while
 * waitForApproval polls, or verifyEmail checks an e-mailed code and approves the pending link
 * itself. Both share the same pending codes, so clearing them ends a running wait. A session token
 * that comes with the e-mail check goes to the registered handlers.
 */
#include "TalvoChat/identity/device_auth.h"

#include "TalvoChat/foundation/device_link.h"
#include "platform/net/url_parts.h"
#include "platform/store/defaults.h"
#include "platform/store/notifications.h"
#include "talvo_build_config.h"

#include <nlohmann/json.hpp>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <map>
#include <mutex>

namespace talvo {
namespace {

using nlohmann::json;
using platform::Task;

constexpr char kUserAgent[] = "TalvoChat/1.0 (iOS)";
constexpr auto kPollInterval = std::chrono::seconds(3);
constexpr auto kWebPollInterval = std::chrono::milliseconds(700);
// Polls made after a web approval. Each one that finds the link still pending is followed by a 700
// ms pause, so the pauses add up to 12 x 0.7 = 8.4 seconds, plus the time the requests take.
constexpr int kWebPolls = 12;

// Strips six ASCII characters at both ends and leaves inner ones alone: " a b " gives "a b". Text
// made of spaces gives an empty string, as the second loop stops where the first one ended. Other
// Unicode spaces stay.
std::string trimmedASCII(std::string_view text) {
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    std::size_t begin = 0, end = text.size();
    while (begin < end && isSpace(text[begin])) ++begin;
    while (end > begin && isSpace(text[end - 1])) --end;
    return std::string(text.substr(begin, end - begin));
}

std::string lowered(std::string text) {
    // std::tolower is undefined for negative values, which the bytes of non-ASCII text are where
    // char is signed, hence the cast to unsigned char first.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Paths are appended with their own leading slash, so "base//" has to become "base" to avoid a
// doubled one.
std::string withoutTrailingSlashes(std::string text) {
    while (!text.empty() && text.back() == '/') text.pop_back();
    return text;
}

using platform::parseURL;
using platform::URLParts;

bool hasHost(std::string_view url) {
    const auto parts = parseURL(url);
    return parts && !parts->host.empty();
}

// Schemes are case-insensitive, so "HTTPS" passes too.
bool isWebScheme(const std::string& scheme) {
    const auto s = lowered(scheme);
    return s == "http" || s == "https";
}



// With exceptions turned off, a body that can't be parsed gives a discarded value, which is not an
// object. Broken, empty and non-object bodies therefore all come out as {}, and callers can look
// up members without checking first.
json objectOrEmpty(const std::string& body) {
    auto parsed = json::parse(body, nullptr, false);
    return parsed.is_object() ? parsed : json::object();
}

// A missing member and one of another type both give nullopt, but an empty string counts as
// present. Callers that can't use an empty text test for it themselves.
std::optional<std::string> textMember(const json& object, const char* name) {
    const auto found = object.find(name);
    if (found == object.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

bool isSuccess(int status) { return status >= 200 && status <= 299; }

std::optional<std::string> storedText(const std::string& key) {
    return platform::Defaults::standard().storedText(key);
}

// Guards the shared slot below, which is to be touched only with this lock held. Both are
// function-local statics, built on first use, so they work even when called during static
// initialisation.
std::mutex& sharedMutex() {
    static std::mutex mutex;
    return mutex;
}
std::unique_ptr<DeviceAuth>& sharedSlot() {
    static std::unique_ptr<DeviceAuth> instance;
    return instance;
}

}  // namespace

// Kept behind a shared pointer so that a subscription can refer to it weakly and outlive the
// DeviceAuth. Ids only count up, so a late unregistration can't hit a newer handler.
struct DeviceAuth::Receivers {
    std::map<std::uint64_t, WebSessionHandler> handlers;
    std::uint64_t next = 1;
};

// Turns decimal digits of any script into ASCII and drops the rest, so a code typed on an Arabic
// keyboard works: "١٢-٣" gives "123".
std::string asciiDigitsOnly(std::string_view typed) {
    std::string out;
    const auto* bytes = reinterpret_cast<const uint8_t*>(typed.data());
    const int32_t length = static_cast<int32_t>(typed.size());
    int32_t i = 0;
    while (i < length) {
        UChar32 c = 0;
        // Moves i past one code point and gives a negative c for malformed UTF-8, which the next
        // line skips. Bad bytes are thus dropped without stopping the loop.
        U8_NEXT(bytes, i, length, c);
        if (c < 0 || u_charType(c) != U_DECIMAL_DIGIT_NUMBER) continue;
        const int32_t value = u_charDigitValue(c);
        if (value >= 0 && value <= 9) out.push_back(static_cast<char>('0' + value));
    }
    return out;
}

// Creates the instance with empty dependencies if configureShared has not run yet. The lock covers
// this lookup, not later use of the object; the reference stays valid because the slot is never
// emptied or given another instance.
DeviceAuth& DeviceAuth::shared() {
    std::lock_guard lock(sharedMutex());
    auto& slot = sharedSlot();
    if (!slot) slot = std::make_unique<DeviceAuth>(Dependencies{});
    return *slot;
}

// An existing instance gets new dependencies instead of being replaced, so references from
// shared() remain valid and pending codes and registered handlers survive.
void DeviceAuth::configureShared(Dependencies dependencies) {
    std::lock_guard lock(sharedMutex());
    auto& slot = sharedSlot();
    if (!slot) slot = std::make_unique<DeviceAuth>(std::move(dependencies));
    else slot->deps_ = std::move(dependencies);
}

DeviceAuth::DeviceAuth(Dependencies dependencies)
    : deps_(std::move(dependencies)), receivers_(std::make_shared<Receivers>()) {
    if (!deps_.keyStorage) deps_.keyStorage = std::make_shared<AppDeviceKeyStorage>();
    if (deps_.appVersion.empty()) deps_.appVersion = "1.0";
    // The linked state at launch rests on the stored device ID alone. Whether the key can still be
    // loaded shows when a request is signed.
    linked.set(storedText(deviceIDDefaultsKey).has_value());
    accountEmail.set(storedText(deviceAccountDefaultsKey));
}

DeviceAuth::~DeviceAuth() = default;

// Nullopt means there is nothing to sign: the device isn't linked or the URL is empty. A linked
// device whose key can't be loaded or used throws instead, so callers can tell the two apart.
std::optional<std::vector<std::pair<std::string, std::string>>> DeviceAuth::signatureHeaders(
    const std::string& method, const std::string& url, const std::string& body) const {
    const auto deviceID = storedText(deviceIDDefaultsKey);
    if (!deviceID) return std::nullopt;
    // Loads and never creates. A new key would not match the public key the service received when
    // the link was made.
    auto key = platform::DeviceKey::load(*deps_.keyStorage);
    if (!key) throw DeviceAuthError::keyUnavailable();
    if (url.empty()) return std::nullopt;
    auto headers = deviceSignatureHeaders(*key, *deviceID, method, url, body);
    if (!headers) throw DeviceAuthError::keyUnavailable();
    return headers;
}

// The check runs on the joined address, after trimming, so what is tested is exactly what will be
// requested.
std::string DeviceAuth::apiURL(std::string_view base, std::string_view path) {
    const std::string url = withoutTrailingSlashes(trimmedASCII(base)) + std::string(path);
    // The device code and the signed link travel as the service client's requests do.
    if (!platform::isCredentialSafeURL(url)) throw DeviceAuthError::invalidURL();
    return url;
}

// Derives the web site's address from the API's. Scheme and port are kept, a leading "api." is
// taken off the host, and any path in the base is dropped: host "api.example" with port 8443 and
// base path "/v1" becomes "example:8443" followed by the given path.
std::string DeviceAuth::webURL(std::string_view base, std::string_view path) {
    const auto parts = parseURL(withoutTrailingSlashes(trimmedASCII(base)));
    if (!parts || !isWebScheme(parts->scheme) || parts->host.empty()) throw DeviceAuthError::invalidURL();
    std::string host = parts->host;
    // Tests for a prefix: with a start position of 0, rfind can match only at the beginning. A
    // host of just "api." ends up empty and is refused below.
    if (host.rfind("api.", 0) == 0) host.erase(0, 4);
    if (host.empty()) throw DeviceAuthError::invalidURL();
    std::string url = parts->scheme + "://" + host + (parts->port.empty() ? "" : ":" + parts->port) + std::string(path);
    // E-mail, sign-in code, cookies and the session token: https, or plain http to this machine only.
    if (!platform::isCredentialSafeURL(url)) throw DeviceAuthError::invalidURL();
    return url;
}

// Leads to the login page first, with the verification page as its "next" value. Path and query
// are encoded as one value, so "/link?code=AB" keeps its own "?" and "=" from being read as part
// of the login page's query. Text without a usable host comes back unchanged.
std::string DeviceAuth::webLoginURL(const std::string& verificationURL) {
    const auto parts = parseURL(verificationURL);
    if (!parts || parts->host.empty()) return verificationURL;
    std::string next = parts->path.empty() ? "/" : parts->path;
    if (parts->hasQuery && !parts->query.empty()) next += "?" + parts->query;
    return parts->scheme + "://" + parts->authority() + "/login?next=" + platform::encodeQueryValue(next);
}

// Order matters: an existing key is reused, so linking again keeps the same key until unlink
// removes it. A new key is tried in secure hardware first, then in software where that fails;
// nullopt means neither could be made.
std::optional<platform::DeviceKey> DeviceAuth::acquireKey() {
    if (auto key = platform::DeviceKey::load(*deps_.keyStorage)) return key;
    if (auto key = platform::DeviceKey::create(*deps_.keyStorage, platform::DeviceKey::Kind::secureHardware)) return key;
    return platform::DeviceKey::create(*deps_.keyStorage, platform::DeviceKey::Kind::software);
}

// The three values describe one link attempt and go together. An empty device code is what
// pollLink and waitForApproval take as "no link pending".
void DeviceAuth::clearPending() {
    pendingCode.set(std::nullopt);
    pendingDeviceCode_.reset();
    pendingVerificationURL_.reset();
}

void DeviceAuth::openInBrowser(const std::string& url) {
    // Addresses come from the service's answers: only web pages are opened.
    const auto parts = parseURL(url);
    if (!parts || !isWebScheme(parts->scheme) || parts->host.empty()) return;
    if (deps_.openBrowser) deps_.openBrowser(url);
}

// Key, address and transport are checked before anything is sent, and the pending codes change
// only once an answer holds both of them. A failure before that point throws and leaves the codes
// of an earlier attempt in place.
Task<void> DeviceAuth::startLink(std::string apiBaseURL, bool openBrowser) {
    lastError.set(std::nullopt);
    auto key = acquireKey();
    if (!key) throw DeviceAuthError::keyUnavailable();
    const auto jwk = publicKeyJWK(*key);
    if (!jwk) throw DeviceAuthError::keyUnavailable();
    const std::string url = apiURL(apiBaseURL, "/devices/start");
    if (!deps_.transport) throw DeviceAuthError::invalidResponse();

    json publicKey = json::object();
    for (const auto& [name, value] : *jwk) publicKey[name] = value;
    json body = json::object();
    body["public_key"] = publicKey;
    body["platform"] = "ios";
    body["name"] = deps_.deviceName;
    body["app_version"] = deps_.appVersion;
    DeviceHttpRequest request;
    request.url = url;
    request.headers = {{"Content-Type", "application/json"}, {"User-Agent", kUserAgent}};
    request.body = body.dump();
    const auto answer = co_await deps_.transport->send(std::move(request));

    const json object = objectOrEmpty(answer.body);
    if (!isSuccess(answer.status)) {
        // The service's own message wins when there is one; an answer without it falls back to a
        // text with the HTTP status.
        const auto error = object.find("error");
        if (error != object.end() && error->is_object())
            if (auto message = textMember(*error, "message")) throw DeviceAuthError::server(*message);
        // Arabic only, in both interface languages: the design gives no English text.
        throw DeviceAuthError::server("تعذّر طلب ربط الجهاز (" + std::to_string(answer.status) + ").");
    }
    // The two codes have different uses: the device code identifies this attempt in polls, and the
    // user code is what an approval names.
    const auto deviceCode = textMember(object, "device_code");
    const auto userCode = textMember(object, "user_code");
    if (!deviceCode || !userCode) throw DeviceAuthError::invalidResponse();
    pendingDeviceCode_ = *deviceCode;
    pendingCode.set(*userCode);

    std::optional<std::string> page;
    // The complete address is tried first. One that is missing or has no host is passed over, so
    // the plain address still gets its turn.
    for (const char* name : {"verification_uri_complete", "verification_uri"}) {
        if (auto text = textMember(object, name); text && hasHost(*text)) {
            page = *text;
            break;
        }
    }
    // A missing page is no failure: the codes are already pending, so polling and approval through
    // the web can go on without it.
    if (!page) co_return;
    pendingVerificationURL_ = webLoginURL(*page);
    if (openBrowser) openInBrowser(*pendingVerificationURL_);
}

// Asks once for the state of the pending link. Denied, expired and approved clear the pending
// codes, while pending keeps them for the next poll. An answer that fits none of these throws and
// also leaves the codes as they are.
Task<DeviceLinkStatus> DeviceAuth::pollLink(std::string apiBaseURL) {
    if (!pendingDeviceCode_) co_return DeviceLinkStatus::expired;
    const std::string url = apiURL(apiBaseURL, "/devices/poll");
    if (!deps_.transport) throw DeviceAuthError::invalidResponse();
    DeviceHttpRequest request;
    request.url = url;
    request.headers = {{"Content-Type", "application/json"}};
    json body = json::object();
    body["device_code"] = *pendingDeviceCode_;
    request.body = body.dump();
    const auto answer = co_await deps_.transport->send(std::move(request));

    const json object = objectOrEmpty(answer.body);
    // The status text is looked at before the HTTP status, which only helps where the text doesn't
    // decide: a 410 that says "denied" counts as denied, and a 202 with no text as pending.
    const std::string status = textMember(object, "status").value_or("");
    if (status == "approved") {
        const std::string deviceID = textMember(object, "device_id").value_or("");
        // Checked before anything is stored, so an approval without an ID can't leave the device
        // half linked.
        if (deviceID.empty()) throw DeviceAuthError::invalidResponse();
        const std::string email = textMember(object, "account_email").value_or("");
        auto& defaults = platform::Defaults::standard();
        // Stored before the fields change and the notification goes out, so an observer that signs
        // a request in response already finds the device ID.
        defaults.set(deviceIDDefaultsKey, deviceID);
        defaults.set(deviceAccountDefaultsKey, email);
        linked.set(true);
        accountEmail.set(email);
        clearPending();
        platform::NotificationCenter::defaultCenter().post(deviceLinkChanged);
        co_return DeviceLinkStatus::approved;
    }
    if (status == "denied") {
        clearPending();
        co_return DeviceLinkStatus::denied;
    }
    if (status == "expired" || answer.status == 410) {
        clearPending();
        co_return DeviceLinkStatus::expired;
    }
    if (status == "pending" || answer.status == 202) co_return DeviceLinkStatus::pending;
    throw DeviceAuthError::invalidResponse();
}

// Polls until the link is decided or the pending code is cleared elsewhere, pausing before each
// poll, the first included. Cancelling during the pause ends the wait quietly, whereas cancelling
// during a request is passed on. Any other error ends the attempt: its text goes to lastError and
// the codes are cleared.
Task<void> DeviceAuth::waitForApproval(std::string apiBaseURL) {
    while (pendingDeviceCode_) {
        try {
            co_await platform::sleep(kPollInterval);
        } catch (const platform::Cancelled&) {
            co_return;
        }
        // The code may have been cleared during the pause, for example by unlink. Without this
        // test pollLink would report expired, and the user would see an expiry message for a link
        // that was dropped on purpose.
        if (!pendingDeviceCode_) co_return;
        DeviceLinkStatus status;
        try {
            status = co_await pollLink(apiBaseURL);
        } catch (const platform::Cancelled&) {
            throw;
        } catch (const std::exception& error) {
            lastError.set(std::string(error.what()));
            clearPending();
            co_return;
        }
        // The two outcomes below are Arabic only, in both interface languages, as the design gives them.
        switch (status) {
        // Continues the while loop, not the switch, so the next poll comes after another full
        // pause.
        case DeviceLinkStatus::pending: continue;
        case DeviceLinkStatus::approved: co_return;
        case DeviceLinkStatus::denied: lastError.set(std::string("تم رفض طلب ربط الجهاز.")); co_return;
        case DeviceLinkStatus::expired:
            lastError.set(std::string("انتهت صلاحية رمز الموافقة. أعد المحاولة."));
            co_return;
        }
    }
}

Task<void> DeviceAuth::openVerificationPage() {
    if (pendingVerificationURL_) openInBrowser(*pendingVerificationURL_);
    co_return;
}

// Works on this device alone and sends nothing to the service. The key goes too, so a later link
// starts with a new one, and a running waitForApproval stops at its next check of the code. The
// notification comes last, when observers can already read the unlinked state.
void DeviceAuth::unlink() {
    auto& defaults = platform::Defaults::standard();
    defaults.remove(deviceIDDefaultsKey);
    defaults.remove(deviceAccountDefaultsKey);
    linked.set(false);
    accountEmail.set(std::nullopt);
    pendingCode.set(std::nullopt);
    pendingDeviceCode_.reset();
    pendingVerificationURL_.reset();
    lastError.set(std::nullopt);
    platform::DeviceKey::remove(*deps_.keyStorage);
    platform::NotificationCenter::defaultCenter().post(deviceLinkChanged);
}

// Returns any answer the service gives, whatever its status, so callers judge the status
// themselves. Cancellation and account errors pass through unchanged; other transport exceptions
// become the network kind.
Task<DeviceHttpAnswer> DeviceAuth::postWeb(std::string url, std::string body) {
    if (!deps_.transport) throw AccountAuthError(AccountAuthError::Kind::network);
    DeviceHttpRequest request;
    request.url = url;
    request.headers = {{"Content-Type", "application/json"}, {"Accept", "application/json"}, {"User-Agent", kUserAgent}};
    // Presents the request as coming from the login page of the same host.
    if (const auto parts = parseURL(url); parts && !parts->host.empty()) {
        const std::string origin = parts->scheme + "://" + parts->host;
        request.headers.emplace_back("Origin", origin);
        request.headers.emplace_back("Referer", origin + "/login");
    }
    request.body = std::move(body);
    try {
        // Awaited inside the try block so that failures during the request are caught below.
        co_return co_await deps_.transport->sendWeb(std::move(request));
    } catch (const platform::Cancelled&) {
        throw;
    } catch (const AccountAuthError&) {
        throw;
    } catch (const std::exception&) {
        // Offline, refused, timed out: the transport could not reach the service.
        throw AccountAuthError(AccountAuthError::Kind::network);
    }
}

Task<void> DeviceAuth::startEmail(std::string email, std::string apiBaseURL) {
    const std::string url = webURL(apiBaseURL, "/api/auth/email/start");
    json body = json::object();
    // Trimmed and lowered just as in approveThroughWeb, so that both steps name the same address
    // however it was typed.
    body["email"] = lowered(trimmedASCII(email));
    std::string text = body.dump();
    const auto answer = co_await postWeb(url, std::move(text));
    if (!isSuccess(answer.status))
        throw AccountAuthError::fromAnswer(answer.body, answer.status, AccountAuthError::Kind::serviceUnavailable);
}

// Returns the session token from the web answer. Nullopt is still a success: the device is linked,
// but the answer held no token.
Task<std::optional<std::string>> DeviceAuth::verifyEmail(std::string email, std::string code, std::string apiBaseURL) {
    // The session cookies only serve this one sign-in: whatever its end, they go.
    try {
        auto token = co_await approveThroughWeb(email, code, apiBaseURL);
        clearWebCookies(apiBaseURL);
        co_return token;
    } catch (...) {
        clearWebCookies(apiBaseURL);
        throw;
    }
}

// Three steps that depend on their order: verify the e-mailed code, approve the pending link under
// the web session this opens, then poll until the device ID arrives. The approval request carries
// no token of its own, so it can't come before the verification.
Task<std::optional<std::string>> DeviceAuth::approveThroughWeb(std::string email, std::string code,
                                                               std::string apiBaseURL) {
    // There has to be a user code to approve. A link that is already pending is reused, otherwise
    // one is started without opening the browser.
    if (!pendingDeviceCode_) co_await startLink(apiBaseURL, false);

    const std::string typedEmail = lowered(trimmedASCII(email));
    const std::string verifyURL = webURL(apiBaseURL, "/api/auth/email/verify");
    json verifyBody = json::object();
    verifyBody["email"] = typedEmail;
    verifyBody["code"] = asciiDigitsOnly(trimmedASCII(code));
    std::string verifyText = verifyBody.dump();
    const auto verified = co_await postWeb(verifyURL, std::move(verifyText));
    if (!isSuccess(verified.status))
        throw AccountAuthError::fromAnswer(verified.body, verified.status, AccountAuthError::Kind::invalidCode);

    std::optional<std::string> token;
    const auto answer = json::parse(verified.body, nullptr, false);
    if (answer.is_object()) {
        if (auto text = textMember(answer, "token"); text && !text->empty()) {
            token = *text;
            // Handlers get the session as soon as the code is verified, before the link is
            // approved. A later failure throws but doesn't take the session back.
            deliverWebSession(*token, textMember(answer, "email").value_or(typedEmail));
        }
    }

    // The code can be cleared while the verification is under way, so it is tested again here
    // before use.
    if (!pendingCode.peek()) throw AccountAuthError(AccountAuthError::Kind::sessionFailed);
    const std::string approveURL = webURL(apiBaseURL, "/api/devices/approve");
    json approveBody = json::object();
    approveBody["code"] = *pendingCode.peek();
    approveBody["decision"] = "approve";
    std::string approveText = approveBody.dump();
    const auto approved = co_await postWeb(approveURL, std::move(approveText));
    if (!isSuccess(approved.status)) {
        auto error = AccountAuthError::fromAnswer(approved.body, approved.status, AccountAuthError::Kind::sessionFailed);
        // Expired codes are useless, so dropping them makes the next attempt start a new link.
        // After other errors they stay and the next attempt reuses them.
        if (error.kind() == AccountAuthError::Kind::expired) clearPending();
        throw error;
    }

    // The first poll follows the approval at once. The limit is tested after the pause, so a link
    // still pending at poll 12 waits 700 ms more and then times out, with its codes kept. Errors
    // from pollLink end the loop and go to the caller.
    for (int poll = 1;; ++poll) {
        switch (co_await pollLink(apiBaseURL)) {
        case DeviceLinkStatus::approved: co_return token;
        case DeviceLinkStatus::denied: throw AccountAuthError(AccountAuthError::Kind::denied);
        case DeviceLinkStatus::expired: throw AccountAuthError(AccountAuthError::Kind::expired);
        case DeviceLinkStatus::pending: break;
        }
        co_await platform::sleep(kWebPollInterval);
        if (poll == kWebPolls) throw AccountAuthError(AccountAuthError::Kind::timeout);
    }
}

void DeviceAuth::clearWebCookies(const std::string& apiBaseURL) {
    if (!deps_.transport) return;
    // The configured service domain, and the origin this sign-in actually spoke to.
    if (const auto parts = parseURL(TALVO_DEFAULT_WEB_BASE_URL); parts && !parts->host.empty())
        deps_.transport->clearWebCookies(parts->host);
    // webURL throws for an unusable base address. That is swallowed because verifyEmail calls this
    // while handling an error, and a second exception would replace the one the caller should see.
    try {
        if (const auto parts = parseURL(webURL(apiBaseURL, ""))) deps_.transport->clearWebCookies(parts->host);
    } catch (const DeviceAuthError&) {
    }
}

// The handler stays registered as long as the returned pointer or a copy of it lives, so
// discarding the result unregisters it at once.
std::shared_ptr<void> DeviceAuth::onWebSessionIssued(WebSessionHandler handler) {
    const auto id = receivers_->next++;
    receivers_->handlers.emplace(id, std::move(handler));
    std::weak_ptr<Receivers> weak = receivers_;
    // Holds a null pointer with a deleter, which shared_ptr still runs when the last copy goes.
    // The result therefore compares equal to nullptr although the subscription is live. The weak
    // reference makes releasing it after the DeviceAuth is gone harmless.
    return std::shared_ptr<void>(nullptr, [weak, id](void*) {
        if (auto receivers = weak.lock()) receivers->handlers.erase(id);
    });
}

void DeviceAuth::deliverWebSession(const std::string& token, const std::optional<std::string>& email) {
    // Iterating over a copy keeps the loop valid when handlers come or go. A handler removed
    // during delivery is still called this time, and one added during it is not.
    auto handlers = receivers_->handlers;  // a handler may unregister itself
    for (auto& [id, handler] : handlers) handler(token, email);
}

}  // namespace talvo
