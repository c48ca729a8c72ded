/*
 * Carries the device identity's HTTP requests over the platform client and turns its callback into
 * a task that can be awaited. Both kinds of request take one path through fetchWith; what differs
 * is the client they run on, and only the web client is given the cookie file. A response with any
 * status counts as an answer, while a transport error fails the task with DeviceTransportError.
 */
#include "TalvoChat/identity/net_device_transport.h"

#include "platform/net/http.h"

namespace talvo {
namespace {

using platform::Task;

// The client is held by reference until the transfer ends, so the transport that owns it must
// outlive the task.
Task<DeviceHttpAnswer> fetchWith(platform::HttpClient& client, DeviceHttpRequest request) {
    platform::HttpRequest http;
    http.method = request.method;
    http.url = request.url;
    for (auto& [name, value] : request.headers) http.headers.emplace_back(name, value);
    http.body = std::move(request.body);
    // One limit serves as both timeouts, so a slow but steady transfer also ends after
    // request.timeout.
    http.idleTimeout = request.timeout;
    http.totalTimeout = request.timeout;
    // The start callback stores the transfer and the abort handler cancels it, so both share one
    // holder. It is a shared pointer because std::function needs a copyable callable, which a
    // captured unique_ptr would prevent.
    auto transfer = std::make_shared<std::unique_ptr<platform::HttpTransfer>>();
    std::function<void(platform::Completion<DeviceHttpAnswer>)> start =
        [&client, http = std::move(http), transfer](platform::Completion<DeviceHttpAnswer> done) mutable {
            *transfer = client.fetch(std::move(http),
                                     [done](platform::HttpResponse response, std::optional<platform::HttpError> error) {
                                         if (error) {
                                             done.reject(DeviceTransportError(error->what()));
                                             return;
                                         }
                                         done.resolve(DeviceHttpAnswer{response.head.status, std::move(response.body)});
                                     });
            done.onAbort([transfer] {
                if (*transfer) (*transfer)->cancel();
            });
        };
    co_return co_await platform::awaitCallback<DeviceHttpAnswer>(std::move(start));
}

class NetDeviceTransport final : public DeviceAuthTransport {
public:
    explicit NetDeviceTransport(std::optional<std::filesystem::path> cookieFile)
        : plain_(platform::HttpClientOptions{}), web_(webOptions(std::move(cookieFile))) {}

    Task<DeviceHttpAnswer> send(DeviceHttpRequest request) override { return fetchWith(plain_, std::move(request)); }
    Task<DeviceHttpAnswer> sendWeb(DeviceHttpRequest request) override { return fetchWith(web_, std::move(request)); }
    void clearWebCookies(const std::string& host) override { web_.cookies().deleteCookiesForHost(host); }

private:
    static platform::HttpClientOptions webOptions(std::optional<std::filesystem::path> cookieFile) {
        platform::HttpClientOptions options;
        options.cookieFile = std::move(cookieFile);
        return options;
    }
    platform::HttpClient plain_;
    platform::HttpClient web_;
};

}  // namespace

std::shared_ptr<DeviceAuthTransport> makeNetDeviceTransport(std::optional<std::filesystem::path> cookieFile) {
    return std::make_shared<NetDeviceTransport>(std::move(cookieFile));
}

}  // namespace talvo
