#pragma once
// What the chat tests share: a device key kept in memory, scripted stand-in answers and
// the world a chat store lives in.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "TalvoChat/chat/chat_store.h"
#include "TalvoChat/chat/conversation_store.h"
#include "TalvoChat/chat/talvo_api.h"
#include "TalvoChat/foundation/app_settings.h"
#include "TalvoChat/identity/device_auth.h"
#include "TalvoChat/service/foundation_hooks.h"
#include "platform/async/clock.h"
#include "platform/secure/device_key.h"
#include "platform/secure/keychain.h"
#include "platform/store/defaults.h"
#include "platform/system/preferred_languages.h"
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

// One streamed piece of a reply, as the model service sends it.
inline std::string piece(const std::string& text) {
    return "data: " +
           nlohmann::json{{"choices", nlohmann::json::array({{{"delta", {{"content", text}}}}})}}.dump() + "\n\n";
}
inline const std::string done = "data: [DONE]\n\n";

inline standin::ScriptedAnswer streamAnswer(std::vector<std::string> chunks) {
    standin::ScriptedAnswer a;
    a.contentType = "text/event-stream";
    a.chunks = std::move(chunks);
    return a;
}

// The stand-in service, in-memory defaults and keychain, a manual clock, a device
// identity with its key in memory, and English settings holding a key and pointing at
// the stand-in: where every chat test starts. No conversation file is left over.
struct ChatWorld {
    standin::ServiceStandin server;
    std::unique_ptr<platform::Defaults> defaults = platform::Defaults::inMemory();
    platform::ScriptedKeychain keychain;
    platform::ManualClock clock;
    std::shared_ptr<MemoryKeyStorage> keys = std::make_shared<MemoryKeyStorage>();
    std::unique_ptr<DeviceAuth> auth;
    std::shared_ptr<AppSettings> settings;

    void startWorld(const std::string& apiKey) {
        ASSERT_NE(server.start(), 0);
        platform::Defaults::setStandardForTesting(defaults.get());
        platform::setSystemKeychainForTesting(&keychain);
        platform::setPreferredLanguagesForTesting(std::vector<std::string>{"en-US"});
        platform::setCurrentClock(&clock);
        std::filesystem::remove_all(ConversationStore::defaultFileURL().parent_path());
        DeviceAuth::Dependencies deps;
        deps.keyStorage = keys;
        auth = std::make_unique<DeviceAuth>(std::move(deps));
        settings = std::make_shared<AppSettings>();
        handWebBaseURL(*settings);
        settings->apiKey = apiKey;
        settings->baseURL = server.baseURL() + "/v1";
        settings->language = AppLanguage::english;
    }
    // Call after the stores living in the world are gone.
    void stopWorld() {
        settings.reset();
        auth.reset();
        server.stop();
        platform::setCurrentClock(nullptr);
        platform::setPreferredLanguagesForTesting(std::nullopt);
        platform::setSystemKeychainForTesting(nullptr);
        platform::Defaults::setStandardForTesting(nullptr);
    }
    // A chat client signing its requests with the world's device identity.
    std::unique_ptr<TalvoAPI> makeAPI() {
        return std::make_unique<TalvoAPI>([this](platform::HttpRequest& r) { auth->sign(r); });
    }
};

}  // namespace talvo::test
