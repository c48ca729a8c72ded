#pragma once
// The device identity endpoints of the stand-in: device-code linking under the API
// base, the web sign-in's cookie session, and the model endpoints, which take only
// requests signed with a linked device's key. Tests drive the links through the
// methods below instead of a browser.
#include "tools/service-standin/routes.h"

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace talvo::standin {

class DeviceLinks {
public:
    enum class State { pending, approved, denied, expired };
    using TimePoint = std::chrono::system_clock::time_point;

    // How far a signature's timestamp may be from the stand-in's clock.
    static constexpr std::chrono::seconds signatureWindow{300};
    static constexpr std::chrono::seconds linkLifetime{600};

    DeviceLinks();

    // The answer to a device-identity request, or none when the request is someone
    // else's; routes answers the e-mail verification and bearer-session requests.
    std::optional<Reply> handle(const RecordedRequest& request, Routes& routes);

    // The user code of the newest link request still pending.
    std::optional<std::string> pendingUserCode() const;
    // Decide a pending request as the account's owner would on the web page. False
    // when no pending request has that user code.
    bool approve(const std::string& userCode, const std::string& email);
    bool deny(const std::string& userCode);
    bool expire(const std::string& userCode);
    std::optional<State> state(const std::string& userCode) const;
    // The device id of an approved link.
    std::optional<std::string> deviceID(const std::string& userCode) const;
    // Web sessions the e-mail verifications opened.
    std::size_t webSessionCount() const;
    // The clock signatures and link lifetimes are judged by (default: the system's).
    void setClock(std::function<TimePoint()> now);
    void reset();

private:
    struct Link {
        std::string deviceCode;
        std::string userCode;
        std::string deviceID;
        std::string publicPoint;  // 0x04 || X || Y
        std::string email;
        State state = State::pending;
        TimePoint expiresAt;
    };
    Link* byUserCode(const std::string& userCode);
    const Link* byUserCode(const std::string& userCode) const;
    void expireOverdue();
    bool decide(const std::string& userCode, State state, const std::string& email);

    Reply start(const RecordedRequest& request);
    Reply poll(const RecordedRequest& request);
    Reply approveOnWeb(const RecordedRequest& request);
    std::optional<Reply> refuseUnlessSigned(const RecordedRequest& request);

    mutable std::mutex mutex_;
    std::function<TimePoint()> now_;
    std::map<std::string, Link> links_;                    // device code -> link
    std::map<std::string, std::string> webSessions_;       // cookie value -> e-mail
    std::map<std::string, std::set<std::string>> nonces_;  // device id -> nonces seen
    std::string newestUserCode_;
    int nextDevice_ = 1;
};

}  // namespace talvo::standin
