#pragma once
// The create store on the real service client, signed in to the service stand-in over
// loopback. Generations in the stand-in answer after a short delay here.
#include "TalvoChat/create/create_store.h"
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

#include <cstdlib>
#include <memory>
#include <string>

namespace talvo::create_test {

namespace tp = talvo::platform;
using nlohmann::json;
using standin::ScriptedAnswer;
using standin::ServiceStandin;
using test::answer;
using namespace std::chrono_literals;

class CreateFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        setenv("TALVO_STANDIN_GENERATION_MS", "150", 1);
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
        defaults->set("talvo.language", std::string("english"));
        api = std::make_unique<TalvoAppAPI>();
        api->setBaseURL(server->baseURL());
        account = std::make_unique<AccountStore>(makeAppAccountService(*api), nullptr);
        signIn(ServiceStandin::memberToken);
        store = std::make_unique<CreateStore>(*account, *api);
    }
    void TearDown() override {
        store.reset();
        tp::spinUntil([] { return tp::openHttpTransfers() == 0; }, 3s);
        account.reset();
        api.reset();
        tp::Defaults::setStandardForTesting(nullptr);
        tp::setSystemKeychainForTesting(nullptr);
    }

    void signIn(const std::string& token) {
        LoginResult login;
        login.token = token;
        login.email = ServiceStandin::memberEmail;
        account->applyLogin(login);
    }

    template <class T>
    T run(tp::Task<T> task) {
        return tp::runUntilDone(std::move(task));
    }
    static Employee employee(const std::string& id) {
        Employee e;
        e.id = id;
        e.name = id;
        return e;
    }
    static DesignSummary design(const std::string& id) {
        DesignSummary d;
        d.id = id;
        return d;
    }

    std::size_t count(const std::string& method, const std::string& path) const {
        std::size_t n = 0;
        for (const auto& r : server->requests()) n += r.method == method && r.path == path;
        return n;
    }
    std::optional<standin::RecordedRequest> last(const std::string& method, const std::string& path) const {
        return server->lastRequest(method, path);
    }
    json bodyOf(const std::string& method, const std::string& path) const {
        const auto r = last(method, path);
        return r && !r->body.empty() ? json::parse(r->body) : json();
    }
    static ScriptedAnswer failing(int status = 500, const std::string& message = "Boom.", const std::string& code = "server_error") {
        return answer({{"error", code}, {"message", message}}, status);
    }

    static inline ServiceStandin* server = nullptr;
    tp::ScriptedKeychain keychain;
    std::unique_ptr<tp::Defaults> defaults = tp::Defaults::inMemory();
    std::unique_ptr<TalvoAppAPI> api;
    std::unique_ptr<AccountStore> account;
    std::unique_ptr<CreateStore> store;
};

}  // namespace talvo::create_test
