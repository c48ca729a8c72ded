#pragma once
// What the chat tests share: a device key kept in memory and scripted stand-in answers.
#include <optional>
#include <string>

#include "platform/secure/device_key.h"
#include "tools/service-standin/standin.h"

namespace talvo::test {

// A device key store that keeps the secret in memory.
struct MemoryKeyStorage : platform::DeviceKeyStorage {
    std::optional<std::string> secret;
    std::optional<std::string> read() override { return secret; }
    bool write(const std::string& s) override {
        secret = s;
        return true;
    }
    void remove() override { secret.reset(); }
};

// A whole answer with a status and a body.
inline standin::ScriptedAnswer plainAnswer(int status, std::string body, std::string contentType = "application/json") {
    standin::ScriptedAnswer a;
    a.status = status;
    a.body = std::move(body);
    a.contentType = std::move(contentType);
    return a;
}

}  // namespace talvo::test
