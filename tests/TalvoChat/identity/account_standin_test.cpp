// The account store through the real service client, against the service stand-in.
#include "TalvoChat/identity/account_store.h"
#include "TalvoChat/identity/app_account_service.h"
#include "TalvoChat/identity/device_auth.h"
#include "TalvoChat/identity/device_auth_error.h"
#include "TalvoChat/identity/net_device_transport.h"
#include "TalvoChat/service/talvo_app_api.h"
#include "platform/async/clock.h"
#include "platform/async/testing.h"
#include "platform/secure/keychain.h"
#include "platform/store/defaults.h"
#include "tools/service-standin/standin.h"

#include <gtest/gtest.h>

namespace tp = talvo::platform;
using talvo::AccountStore;
using talvo::standin::ServiceStandin;

namespace {

// Each test gets its own service, keychain, defaults and client. `clock` is only a member here; a
// test that needs simulated time must install it itself, and the others run without it.
struct AccountStandinTest : ::testing::Test {
    ServiceStandin standin;
    tp::ScriptedKeychain keychain;
    std::unique_ptr<tp::Defaults> defaults = tp::Defaults::inMemory();
    std::unique_ptr<talvo::TalvoAppAPI> api;
    tp::ManualClock clock;

    void SetUp() override {
        ASSERT_NE(standin.start(), 0);
        tp::setSystemKeychainForTesting(&keychain);
        tp::Defaults::setStandardForTesting(defaults.get());
        defaults->set("talvo.webBaseURL", standin.baseURL());
        api = std::make_unique<talvo::TalvoAppAPI>();
    }
    // The overrides point at members of this fixture, so they must be taken back before it is
    // destroyed. The clock is reset even for tests that never set it.
    void TearDown() override {
        standin.stop();
        tp::setCurrentClock(nullptr);
        tp::Defaults::setStandardForTesting(nullptr);
        tp::setSystemKeychainForTesting(nullptr);
    }
    // Every store made in a test wraps the same `api`, which is how a second store can play a
    // later launch.
    std::unique_ptr<AccountStore> makeStore(talvo::DeviceAuth* deviceAuth = nullptr) {
        return std::make_unique<AccountStore>(talvo::makeAppAccountService(*api), deviceAuth);
    }
    // Counts exact matches of method and path since the last `clearRequests`.
    std::size_t count(const std::string& method, const std::string& path) const {
        std::size_t n = 0;
        for (const auto& r : standin.requests()) n += r.method == method && r.path == path;
        return n;
    }
    // Takes the first match in the recorded order. A missing request and a request without the
    // header both give an empty string, so comparing with "Bearer ..." fails for either.
    std::string bearerOf(const std::string& method, const std::string& path) const {
        for (const auto& r : standin.requests())
            if (r.method == method && r.path == path) return r.header("Authorization").value_or("");
        return {};
    }
};

TEST_F(AccountStandinTest, SignInReloadAndSignOut) {
    auto store = makeStore();
    tp::runUntilDone(store->login(ServiceStandin::memberEmail, ServiceStandin::memberPassword));
    ASSERT_TRUE(store->token.peek().has_value());
    EXPECT_FALSE(store->loginError.peek().has_value());
    EXPECT_TRUE(store->tokenKeychain.read() == store->token.peek());
    ASSERT_TRUE(store->account.peek().has_value());
    EXPECT_EQ(store->account.peek()->email, ServiceStandin::memberEmail);
    EXPECT_TRUE(store->credits.peek().has_value());
    // Copied now, because the checks below still need the token after the store has dropped it.
    const std::string session = *store->token.peek();
    EXPECT_TRUE(bearerOf("GET", "/api/account") == "Bearer " + session);

    // A later launch finds the session in the keychain and reloads with it.
    store.reset();
    // Without this the reload of the sign-in would be counted too, and `bearerOf` would find its
    // older request first.
    standin.clearRequests();
    auto relaunched = makeStore();
    // The token is there before any reload has run: construction alone reads it from the keychain.
    EXPECT_TRUE(relaunched->token.peek() == std::optional<std::string>(session));
    tp::runUntilDone(relaunched->refresh());
    EXPECT_EQ(count("GET", "/api/account"), 1u);
    EXPECT_TRUE(bearerOf("GET", "/api/account") == "Bearer " + session);
    EXPECT_FALSE(relaunched->loadingError.peek().has_value());
    EXPECT_TRUE(relaunched->account.peek().has_value());

    tp::runUntilDone(relaunched->signOut());
    EXPECT_FALSE(relaunched->token.peek().has_value());
    EXPECT_FALSE(relaunched->account.peek().has_value());
    EXPECT_FALSE(relaunched->tokenKeychain.read().has_value());
    // The store has forgotten the token by now, yet the request that ends the session must still
    // carry it.
    EXPECT_TRUE(bearerOf("POST", "/api/auth/session") == "Bearer " + session);

    // The service ended the session: the old token no longer opens the account.
    api->setToken(session);
    // The old token was put back by hand, so that the call fails on the service's refusal and not
    // for lack of a token.
    EXPECT_ANY_THROW(tp::runUntilDone(api->getAccount()));
}

TEST_F(AccountStandinTest, WrongPasswordLeavesNoSession) {
    auto store = makeStore();
    tp::runUntilDone(store->login(ServiceStandin::memberEmail, "wrong"));
    EXPECT_FALSE(store->token.peek().has_value());
    EXPECT_TRUE(store->loginError.peek().has_value());
    EXPECT_FALSE(store->tokenKeychain.read().has_value());
    // A refused password must stop the sign-in before the account is loaded.
    EXPECT_EQ(count("GET", "/api/account"), 0u);
}

// The web e-mail sign-in of the device identity hands its session to the store.
TEST_F(AccountStandinTest, WebSignInSessionReachesTheStore) {
    tp::setCurrentClock(&clock);
    talvo::DeviceAuth::Dependencies deps;
    deps.transport = talvo::makeNetDeviceTransport(std::nullopt);
    deps.keyStorage = std::make_shared<tp::KeychainDeviceKeyStorage>(keychain);
    talvo::DeviceAuth auth(std::move(deps));
    // The store has to exist before the verification starts, or nobody would receive the session.
    // Declared after `auth`, it is also destroyed before it.
    auto store = makeStore(&auth);

    auto verifying = auth.verifyEmail(ServiceStandin::memberEmail, ServiceStandin::emailCode, standin.baseURL() + "/api");
    // Two kinds of waiting alternate: up to 3 ms of real time for the network, then 250 ms of
    // simulated time for the sleeps between polls. The limit is 400 rounds, or 100 simulated
    // seconds.
    for (int i = 0; i < 400 && !verifying.done(); ++i) {
        tp::spinUntil([&] { return verifying.done(); }, std::chrono::milliseconds(3));
        clock.advance(std::chrono::milliseconds(250));
    }
    const auto issued = tp::runUntilDone(verifying);
    ASSERT_TRUE(issued.has_value());
    // The store loads the account on its own, apart from the `verifying` task, so the end of that
    // task doesn't mean the account is there.
    EXPECT_TRUE(tp::spinUntil([&] { return store->account.peek().has_value(); }));
    EXPECT_TRUE(store->token.peek() == issued);
    EXPECT_TRUE(store->tokenKeychain.read() == issued);
    EXPECT_TRUE(auth.linked.peek());
}

// The service's refusals reach the sign-in as their own errors, not as a generic failure.
TEST_F(AccountStandinTest, WebSignInRefusalsAreReadFromTheAnswer) {
    tp::setCurrentClock(&clock);
    talvo::DeviceAuth::Dependencies deps;
    deps.transport = talvo::makeNetDeviceTransport(std::nullopt);
    deps.keyStorage = std::make_shared<tp::KeychainDeviceKeyStorage>(keychain);
    talvo::DeviceAuth auth(std::move(deps));
    using Kind = talvo::AccountAuthError::Kind;
    // Success and foreign exceptions both become `nullopt`, which equals no kind, so the
    // comparisons below fail in either case.
    auto kindOf = [](auto task) -> std::optional<Kind> {
        try {
            tp::runUntilDone(task);
        } catch (const talvo::AccountAuthError& e) {
            return e.kind();
        } catch (...) {
        }
        return std::nullopt;
    };
    EXPECT_EQ(kindOf(auth.startEmail("stranger@talvo.example", standin.baseURL() + "/api")), Kind::notInvited);
    EXPECT_EQ(kindOf(auth.verifyEmail(ServiceStandin::memberEmail, "000000", standin.baseURL() + "/api")), Kind::invalidCode);
}

// A screen's task may still await a reload when the store goes away (a closed test
// app, say): the answer that arrives later must not reach the freed store.
TEST_F(AccountStandinTest, AReloadOutlivingItsStoreTouchesNothing) {
    auto store = makeStore();
    tp::runUntilDone(store->login(ServiceStandin::memberEmail, ServiceStandin::memberPassword));
    ASSERT_TRUE(store->token.peek().has_value());
    auto reload = store->refresh();
    // Makes sure that the answer is really still outstanding; a finished reload would prove
    // nothing about the freed store.
    ASSERT_FALSE(reload.done());
    store.reset();
    EXPECT_NO_THROW(tp::runUntilDone(reload));
}

}  // namespace
