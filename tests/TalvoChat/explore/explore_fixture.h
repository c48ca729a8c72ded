#pragma once
// The explore store on the real service client, signed in to the service stand-in over
// loopback.
#include "TalvoChat/explore/explore_store.h"
#include "TalvoChat/identity/account_store.h"
#include "TalvoChat/identity/app_account_service.h"
#include "TalvoChat/service/talvo_app_api.h"
#include "platform/async/testing.h"
#include "platform/net/http.h"
#include "platform/secure/keychain.h"
#include "platform/store/defaults.h"
#include "tools/service-standin/standin.h"
#include "tests/support/standin_answers.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>
#include <memory>
#include <string>

namespace talvo::explore_test {

namespace tp = talvo::platform;
using nlohmann::json;
using standin::ScriptedAnswer;
using standin::ServiceStandin;
using test::answer;
using namespace std::chrono_literals;

class ExploreFixture : public ::testing::Test {
protected:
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
        api = std::make_unique<TalvoAppAPI>();
        api->setBaseURL(server->baseURL());
        account = std::make_unique<AccountStore>(makeAppAccountService(*api), nullptr);
        LoginResult login;
        login.token = ServiceStandin::memberToken;
        login.email = ServiceStandin::memberEmail;
        account->applyLogin(login);
        store = std::make_unique<ExploreStore>(*account, *api);
    }
    void TearDown() override {
        tp::spinUntil([] { return tp::openHttpTransfers() == 0; }, 2s);
        store.reset();
        account.reset();
        api.reset();
        tp::Defaults::setStandardForTesting(nullptr);
        tp::setSystemKeychainForTesting(nullptr);
    }

    template <class T>
    T run(tp::Task<T> task) {
        return tp::runUntilDone(std::move(task));
    }
    std::vector<standin::RecordedRequest> explores() const {
        std::vector<standin::RecordedRequest> found;
        for (const auto& r : server->requests())
            if (r.method == "GET" && r.path == "/api/explore") found.push_back(r);
        return found;
    }
    static std::map<std::string, std::string> queryOf(const standin::RecordedRequest& r) {
        std::map<std::string, std::string> items;
        for (const auto& [name, value] : r.queryItems()) items[name] = value;
        return items;
    }
    std::vector<std::string> ids() const {
        std::vector<std::string> out;
        for (const ExploreItem& i : store->items.peek()) out.push_back(i.id);
        return out;
    }
    static json item(const std::string& id) { return {{"id", id}, {"title", "Item " + id}}; }
    static ScriptedAnswer failing(int status = 500, const std::string& message = "Boom.") {
        return answer({{"error", "server_error"}, {"message", message}}, status);
    }

    static inline ServiceStandin* server = nullptr;
    tp::ScriptedKeychain keychain;
    std::unique_ptr<tp::Defaults> defaults = tp::Defaults::inMemory();
    std::unique_ptr<TalvoAppAPI> api;
    std::unique_ptr<AccountStore> account;
    std::unique_ptr<ExploreStore> store;
};

}  // namespace talvo::explore_test
