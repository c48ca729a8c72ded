#include "tests/support/signed_in_service.h"

#include "TalvoChat/identity/app_account_service.h"
#include "TalvoChat/model/client_records.h"
#include "TalvoChat/service/talvo_app_api.h"
#include "platform/net/http.h"

#include <nlohmann/json.hpp>

namespace talvo::test {

// Constructor and destructor are defined here because the header only declares TalvoAppAPI, and
// the unique_ptr holding it needs the complete type to delete it.
SignedInServiceFixture::SignedInServiceFixture() = default;
SignedInServiceFixture::~SignedInServiceFixture() = default;

void SignedInServiceFixture::SetUpTestSuite() {
    server = new standin::ServiceStandin;
    ASSERT_GT(server->start(), 0);
}

void SignedInServiceFixture::TearDownTestSuite() {
    delete server;
    server = nullptr;
}

void SignedInServiceFixture::SetUp() {
    server->reset();
    // The process now points at members of this fixture, so TearDown has to put null back before
    // they are destroyed.
    platform::setSystemKeychainForTesting(&keychain);
    platform::Defaults::setStandardForTesting(defaults.get());
    defaults->set("talvo.webBaseURL", server->baseURL());
    api = std::make_unique<TalvoAppAPI>();
    api->setBaseURL(server->baseURL());
    account = std::make_unique<AccountStore>(makeAppAccountService(*api), nullptr);
    signIn(standin::ServiceStandin::memberToken);
}

void SignedInServiceFixture::TearDown() {
    waitForTransfers();
    // The account's service was made from *api, so the account goes before the client.
    account.reset();
    api.reset();
    platform::Defaults::setStandardForTesting(nullptr);
    platform::setSystemKeychainForTesting(nullptr);
}

void SignedInServiceFixture::signIn(const std::string& token) {
    LoginResult login;
    login.token = token;
    login.email = standin::ServiceStandin::memberEmail;
    account->applyLogin(login);
}

void SignedInServiceFixture::waitForTransfers() const {
    // Running out of time is no failure: the wait just returns after transfersLimit.
    platform::spinUntil([] { return platform::openHttpTransfers() == 0; }, transfersLimit);
}

std::size_t SignedInServiceFixture::count(const std::string& method, const std::string& path) const {
    return server->requestCount(method, path);
}

std::optional<standin::RecordedRequest> SignedInServiceFixture::last(const std::string& method,
                                                                     const std::string& path) const {
    return server->lastRequest(method, path);
}

standin::ScriptedAnswer SignedInServiceFixture::failing(int status, const std::string& message,
                                                        const std::string& code) {
    return answer({{"error", code}, {"message", message}}, status);
}

standin::ScriptedAnswer SignedInServiceFixture::slow(const nlohmann::json& value, std::chrono::milliseconds delay) {
    return answer(value, 200, delay);
}

}  // namespace talvo::test
