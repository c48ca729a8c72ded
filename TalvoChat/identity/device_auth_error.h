#pragma once
// The errors of the device identity: the key, the link and the web sign-in.
// what() is always the Arabic text (or the service's own message); screens that
// follow the interface language use message().
#include "TalvoChat/foundation/language.h"

#include <stdexcept>
#include <string>
#include <string_view>

namespace talvo {

class DeviceAuthError : public std::runtime_error {
public:
    enum class Kind { server, invalidURL, keyUnavailable, invalidResponse };

    static DeviceAuthError server(std::string message) { return DeviceAuthError(Kind::server, std::move(message)); }
    static DeviceAuthError invalidURL() { return DeviceAuthError(Kind::invalidURL, {}); }
    static DeviceAuthError keyUnavailable() { return DeviceAuthError(Kind::keyUnavailable, {}); }
    static DeviceAuthError invalidResponse() { return DeviceAuthError(Kind::invalidResponse, {}); }

    Kind kind() const { return kind_; }
    // The service's text of `server`; empty for the other cases.
    const std::string& serverMessage() const { return serverMessage_; }
    std::string message(ResolvedLanguage language) const;

private:
    DeviceAuthError(Kind kind, std::string serverMessage);
    Kind kind_;
    std::string serverMessage_;
};

class AccountAuthError : public std::runtime_error {
public:
    enum class Kind {
        server, invalidEmail, notInvited, invalidCode, rateLimited, expired, denied,
        sessionFailed, timeout, serviceUnavailable, network,
    };

    explicit AccountAuthError(Kind kind) : AccountAuthError(kind, {}) {}
    static AccountAuthError server(std::string message) { return AccountAuthError(Kind::server, std::move(message)); }

    Kind kind() const { return kind_; }
    const std::string& serverMessage() const { return serverMessage_; }
    std::string message(ResolvedLanguage language) const;

    // An error answer of the web sign-in: the top-level text "error" of a JSON
    // object body and the HTTP status decide the case; `fallback` when neither does.
    static AccountAuthError fromAnswer(std::string_view body, int status, Kind fallback);

private:
    AccountAuthError(Kind kind, std::string serverMessage);
    Kind kind_;
    std::string serverMessage_;
};

}  // namespace talvo
