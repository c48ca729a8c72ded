#pragma once
// The studio store on the real service client, signed in to the service stand-in over
// loopback, with the build activity calls recorded and the follow loop's interval short.
#include "TalvoChat/identity/account_store.h"
#include "TalvoChat/identity/app_account_service.h"
#include "TalvoChat/service/talvo_app_api.h"
#include "TalvoChat/studio/studio_activity.h"
#include "TalvoChat/studio/studio_store.h"
#include "platform/async/testing.h"
#include "platform/net/http.h"
#include "platform/secure/keychain.h"
#include "platform/store/defaults.h"
#include "tools/service-standin/standin.h"
#include "tests/support/standin_answers.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <vector>

namespace talvo::studio_test {

namespace tp = talvo::platform;
using nlohmann::json;
using standin::ScriptedAnswer;
using standin::ServiceStandin;
using test::answer;
using test::bodyOf;
using namespace std::chrono_literals;

// The calls that reach a shown build activity, one line of text each: like the live
// activity manager, updates and ends without a started activity do nothing.
class RecordedActivity final : public StudioActivity {
public:
    void start(const std::string& projectID, const std::string& projectName, const std::string& title,
               const std::string& step) override {
        held = true;
        calls.push_back("start " + projectID + " | " + projectName + " | " + title + " | " + step);
    }
    void update(const std::string& step, const std::string& status) override {
        if (held) calls.push_back("update " + step + " | " + status);
    }
    void end(const std::string& status) override {
        if (held) calls.push_back("end " + status);
        held = false;
    }
    bool held = false;
    std::vector<std::string> calls;
};

class StudioFixture : public ::testing::Test {
protected:
    static constexpr const char* chatPath = "/api/studio/chat";

    static void SetUpTestSuite() {
        server = new ServiceStandin;
        ASSERT_GT(server->start(), 0);
    }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }
    void SetUp() override {
        server->reset();
        tp::setSystemKeychainForTesting(&keychain);
        tp::Defaults::setStandardForTesting(defaults.get());
        defaults->set("talvo.webBaseURL", server->baseURL());
        defaults->set("talvo.language", "english");
        setStudioActivityForTesting(&activity);
        api = std::make_unique<TalvoAppAPI>();
        api->setBaseURL(server->baseURL());
        account = std::make_unique<AccountStore>(makeAppAccountService(*api), nullptr);
        LoginResult login;
        login.token = ServiceStandin::memberToken;
        login.email = ServiceStandin::memberEmail;
        account->applyLogin(login);
        store = std::make_unique<StudioStore>(*account, *api, "talvo-sorvik");
        store->followOptions.interval = 5ms;
    }
    void TearDown() override {
        store.reset();
        tp::spinUntil([] { return tp::openHttpTransfers() == 0; }, 2s);
        account.reset();
        api.reset();
        setStudioActivityForTesting(nullptr);
        tp::Defaults::setStandardForTesting(nullptr);
        tp::setSystemKeychainForTesting(nullptr);
    }

    template <class T>
    T run(tp::Task<T> task) {
        return tp::runUntilDone(std::move(task));
    }
    // Waits until no turn streams, nothing is followed and every transfer has ended.
    bool settle(std::chrono::milliseconds limit = 5s) {
        return tp::spinUntil(
            [&] { return !store->isSending.peek() && !store->isFollowingRun.peek() && tp::openHttpTransfers() == 0; },
            limit);
    }
    static StudioThreadSummary summary(const std::string& id, std::optional<std::string> title = std::nullopt) {
        StudioThreadSummary s;
        s.id = id;
        s.title = std::move(title);
        return s;
    }
    void open(const std::string& id) { run(store->selectThread(summary(id))); }

    std::size_t count(const std::string& method, const std::string& path) const {
        std::size_t n = 0;
        for (const auto& r : server->requests()) n += r.method == method && r.path == path;
        return n;
    }
    std::optional<standin::RecordedRequest> last(const std::string& method, const std::string& path) const {
        return server->lastRequest(method, path);
    }
    static ScriptedAnswer failing(int status, const std::string& code, const std::string& message = "Boom.") {
        return answer({{"error", code}, {"message", message}}, status);
    }
    static std::string delta(const std::string& text) {
        return "data: " + json({{"choices", json::array({{{"delta", {{"content", text}}}}})}}).dump() + "\n\n";
    }
    // A stream whose chunks go out only when the gate lets them.
    static ScriptedAnswer gated(std::vector<std::string> chunks, std::shared_ptr<standin::ChunkGate> gate,
                                const std::string& thread = "th-live") {
        ScriptedAnswer a;
        a.contentType = "text/event-stream";
        a.headers = {{"X-Talvo-Thread", thread}};
        a.chunks = std::move(chunks);
        a.gate = std::move(gate);
        return a;
    }

    static inline ServiceStandin* server = nullptr;
    tp::ScriptedKeychain keychain;
    std::unique_ptr<tp::Defaults> defaults = tp::Defaults::inMemory();
    RecordedActivity activity;
    std::unique_ptr<TalvoAppAPI> api;
    std::unique_ptr<AccountStore> account;
    std::unique_ptr<StudioStore> store;
};

}  // namespace talvo::studio_test
