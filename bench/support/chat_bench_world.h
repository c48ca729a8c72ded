#pragma once
// The service stand-in over loopback with the chat's settings pointed at it (an API key of the
// benchmark's), the process's user defaults and keychain in memory and English preferred, for
// the benchmarks of the chat store. Undone when it goes.
#include "TalvoChat/foundation/app_settings.h"
#include "platform/secure/keychain.h"
#include "platform/store/defaults.h"
#include "platform/system/preferred_languages.h"
#include "tools/service-standin/standin.h"

#include <memory>
#include <string>
#include <vector>

namespace talvo::bench {

struct ChatBenchWorld {
    static constexpr const char* apiKey = "sk-bench";

    ChatBenchWorld() : defaults(platform::Defaults::inMemory()) {
        platform::Defaults::setStandardForTesting(defaults.get());
        platform::setSystemKeychainForTesting(&keychain);
        platform::setPreferredLanguagesForTesting(std::vector<std::string>{"en-US"});
        started = server.start() != 0;
        settings = std::make_unique<AppSettings>();
        settings->apiKey = std::string(apiKey);
        settings->baseURL = server.baseURL() + "/v1";
    }
    ~ChatBenchWorld() {
        settings.reset();
        server.stop();
        platform::setSystemKeychainForTesting(nullptr);
        platform::Defaults::setStandardForTesting(nullptr);
    }
    ChatBenchWorld(const ChatBenchWorld&) = delete;
    ChatBenchWorld& operator=(const ChatBenchWorld&) = delete;

    standin::ServiceStandin server;
    std::unique_ptr<platform::Defaults> defaults;
    platform::ScriptedKeychain keychain;
    std::unique_ptr<AppSettings> settings;
    bool started = false;
};

}  // namespace talvo::bench
