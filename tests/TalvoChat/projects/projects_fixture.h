#pragma once
// The projects store on the real service client, signed in to the service stand-in
// over loopback.
#include "TalvoChat/identity/account_store.h"
#include "TalvoChat/identity/app_account_service.h"
#include "TalvoChat/projects/projects_store.h"
#include "TalvoChat/service/talvo_app_api.h"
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

namespace talvo::projects_test {

namespace tp = talvo::platform;
using nlohmann::json;
using standin::ScriptedAnswer;
using standin::ServiceStandin;
using test::answer;
using test::bodyOf;
using namespace std::chrono_literals;

class ProjectsFixture : public ::testing::Test {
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
        store = std::make_unique<ProjectsStore>(*account, *api);
    }
    void TearDown() override {
        store.reset();
        tp::spinUntil([] { return tp::openHttpTransfers() == 0; }, 2s);
        account.reset();
        api.reset();
        tp::Defaults::setStandardForTesting(nullptr);
        tp::setSystemKeychainForTesting(nullptr);
    }

    template <class T>
    T run(tp::Task<T> task) {
        return tp::runUntilDone(std::move(task));
    }
    ProjectSummary summary(const std::string& id) {
        ProjectSummary p;
        p.id = id;
        return p;
    }
    // Opens a seeded project and waits for every resource and the workspace.
    void open(const std::string& id) { run(store->loadDetail(summary(id))); }

    std::size_t count(const std::string& method, const std::string& path) const {
        std::size_t n = 0;
        for (const auto& r : server->requests()) n += r.method == method && r.path == path;
        return n;
    }
    std::optional<standin::RecordedRequest> last(const std::string& method, const std::string& path) const {
        return server->lastRequest(method, path);
    }
    static ScriptedAnswer failing(int status = 500, const std::string& message = "Boom.") {
        return answer({{"error", "server_error"}, {"message", message}}, status);
    }
    static ScriptedAnswer slow(const json& value, std::chrono::milliseconds ms = 300ms) {
        ScriptedAnswer a = answer(value);
        a.delay = ms;
        return a;
    }

    static inline ServiceStandin* server = nullptr;
    tp::ScriptedKeychain keychain;
    std::unique_ptr<tp::Defaults> defaults = tp::Defaults::inMemory();
    std::unique_ptr<TalvoAppAPI> api;
    std::unique_ptr<AccountStore> account;
    std::unique_ptr<ProjectsStore> store;
};

}  // namespace talvo::projects_test
