#pragma once
// DeviceAuth: the phone's own identity towards the service. It links the phone
// to an account (device code, or e-mail code through the web session), keeps the
// device id the service assigns, and signs the chat client's requests.
#include "TalvoChat/identity/device_auth_error.h"
#include "TalvoChat/identity/device_signing.h"
#include "platform/async/observation.h"
#include "platform/async/task.h"

#include <cctype>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace talvo {

namespace platform_ns = platform;

inline constexpr char webSessionIssued[] = "talvo.web.session.issued";

enum class DeviceLinkStatus { pending, approved, denied, expired };

// One request of the device identity and its answer: the small HTTP surface the
// link and the web sign-in need.
struct DeviceHttpRequest {
    std::string method = "POST";
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::chrono::milliseconds timeout{60'000};
};

struct DeviceHttpAnswer {
    int status = 0;
    std::string body;
};

// A failure to reach the service at all (offline, refused, timed out).
struct DeviceTransportError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class DeviceAuthTransport {
public:
    virtual ~DeviceAuthTransport() = default;
    // The shared session: no cookies, no credentials.
    virtual platform::Task<DeviceHttpAnswer> send(DeviceHttpRequest request) = 0;
    // The web session, which keeps the cookies its answers set (jar file 0600).
    virtual platform::Task<DeviceHttpAnswer> sendWeb(DeviceHttpRequest request) = 0;
    // Removes every web-session cookie of host and of its subdomains.
    virtual void clearWebCookies(const std::string& host) = 0;
};

class DeviceAuth : public platform::Observable {
public:
    struct Dependencies {
        std::shared_ptr<DeviceAuthTransport> transport;
        std::shared_ptr<platform::DeviceKeyStorage> keyStorage;  // default: the app's keychain item
        // Opens an http(s) URL outside the app; only such URLs ever reach it.
        std::function<void(const std::string&)> openBrowser;
        std::string deviceName;
        std::string appVersion;
    };

    // The process-wide instance, created on first use.
    static DeviceAuth& shared();
    // Installs the transport of the shared instance (the app entry, or a test).
    static void configureShared(Dependencies dependencies);

    explicit DeviceAuth(Dependencies dependencies);
    ~DeviceAuth();

    // Published: every write notifies, changed or not.
    platform::Field<bool> linked{false, platform::NotifyPolicy::always};
    platform::Field<std::optional<std::string>> accountEmail{std::nullopt, platform::NotifyPolicy::always};
    platform::Field<std::optional<std::string>> pendingCode{std::nullopt, platform::NotifyPolicy::always};
    platform::Field<std::optional<std::string>> lastError{std::nullopt, platform::NotifyPolicy::always};

    const std::optional<std::string>& pendingDeviceCode() const { return pendingDeviceCode_; }
    const std::optional<std::string>& pendingVerificationURL() const { return pendingVerificationURL_; }

    // Adds the device signature headers and removes "Authorization" when the
    // phone is linked; leaves the request alone otherwise. Throws
    // DeviceAuthError::keyUnavailable (request unchanged) when linked without a
    // usable key. Any thread.
    template <class Request> void sign(Request& request) const {
        auto headers = signatureHeaders(request.method, request.url, request.body);
        if (!headers) return;
        for (auto& [name, value] : *headers) {
            removeHeaderNamed(request.headers, name);
            request.headers.emplace_back(name, value);
        }
        removeHeaderNamed(request.headers, "Authorization");
    }

    // Device-code linking.
    platform::Task<void> startLink(std::string apiBaseURL, bool openBrowser);
    platform::Task<DeviceLinkStatus> pollLink(std::string apiBaseURL);
    platform::Task<void> waitForApproval(std::string apiBaseURL);
    platform::Task<void> openVerificationPage();
    void unlink();
    // E-mail sign-in through the web session. verifyEmail returns the session
    // token the verification issued, if any.
    platform::Task<void> startEmail(std::string email, std::string apiBaseURL);
    platform::Task<std::optional<std::string>> verifyEmail(std::string email, std::string code, std::string apiBaseURL);

    // The in-process receiver of sessions issued by the web sign-in. Only this
    // object delivers them: no other poster can hand the account a token.
    using WebSessionHandler = std::function<void(const std::string& token, const std::optional<std::string>& email)>;
    [[nodiscard]] std::shared_ptr<void> onWebSessionIssued(WebSessionHandler handler);

    static std::string apiURL(std::string_view base, std::string_view path);   // throws invalidURL
    static std::string webURL(std::string_view base, std::string_view path);   // throws invalidURL
    static std::string webLoginURL(const std::string& verificationURL);

private:
    std::optional<std::vector<std::pair<std::string, std::string>>> signatureHeaders(
        const std::string& method, const std::string& url, const std::string& body) const;
    template <class Headers> static void removeHeaderNamed(Headers& headers, std::string_view name) {
        std::erase_if(headers, [&](const auto& header) {
            if (header.first.size() != name.size()) return false;
            for (std::size_t i = 0; i < name.size(); ++i)
                if (std::tolower(static_cast<unsigned char>(header.first[i])) !=
                    std::tolower(static_cast<unsigned char>(name[i])))
                    return false;
            return true;
        });
    }

    platform::Task<DeviceHttpAnswer> postWeb(std::string url, std::string body);
    platform::Task<std::optional<std::string>> approveThroughWeb(std::string email, std::string code,
                                                                 std::string apiBaseURL);
    std::optional<platform::DeviceKey> acquireKey();
    void clearPending();
    void clearWebCookies(const std::string& apiBaseURL);
    void openInBrowser(const std::string& url);
    void deliverWebSession(const std::string& token, const std::optional<std::string>& email);

    Dependencies deps_;
    std::optional<std::string> pendingDeviceCode_;
    std::optional<std::string> pendingVerificationURL_;
    struct Receivers;
    std::shared_ptr<Receivers> receivers_;
};

// The code of the e-mail sign-in as the service expects it: every decimal digit,
// whatever its script, as an ASCII digit; everything else dropped.
std::string asciiDigitsOnly(std::string_view typed);

}  // namespace talvo
