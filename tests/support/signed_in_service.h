#pragma once
// A store's tests on the real service client, signed in to the service stand-in over
// loopback: one stand-in for the suite, in-memory user defaults and keychain for each test,
// and the helpers that read what the stand-in received. A fixture adds its store in SetUp
// after this one's, and drops it in TearDown before this one's (or after waitForTransfers(),
// where answers on their way should still reach it). Tests using it link talvo_test_service.
#include "TalvoChat/identity/account_store.h"
#include "platform/async/task.h"
#include "platform/async/testing.h"
#include "platform/secure/keychain.h"
#include "platform/store/defaults.h"
#include "tests/support/standin_answers.h"
#include "tools/service-standin/standin.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

namespace talvo {
class TalvoAppAPI;
}

namespace talvo::test {

class SignedInServiceFixture : public ::testing::Test {
protected:
    SignedInServiceFixture();
    ~SignedInServiceFixture() override;

    static void SetUpTestSuite();
    static void TearDownTestSuite();
    // The stand-in back to its demo data, the test's defaults and keychain in place of the
    // process's, and a service client signed in as the demo member.
    void SetUp() override;
    // Lets the transfers on their way end, drops the client and gives the process its own
    // defaults and keychain back.
    void TearDown() override;

    void signIn(const std::string& token);
    void waitForTransfers() const;

    template <class T>
    T run(platform::Task<T> task) {
        return platform::runUntilDone(std::move(task));
    }
    std::size_t count(const std::string& method, const std::string& path) const;
    std::optional<standin::RecordedRequest> last(const std::string& method, const std::string& path) const;

    static standin::ScriptedAnswer failing(int status = 500, const std::string& message = "Boom.",
                                           const std::string& code = "server_error");
    // An answer that takes a while, so a second call lands while the first is on its way.
    static standin::ScriptedAnswer slow(const nlohmann::json& value,
                                        std::chrono::milliseconds delay = std::chrono::milliseconds(300));

    static inline standin::ServiceStandin* server = nullptr;
    // How long TearDown waits for the transfers still open.
    std::chrono::milliseconds transfersLimit = std::chrono::seconds(2);
    platform::ScriptedKeychain keychain;
    std::unique_ptr<platform::Defaults> defaults = platform::Defaults::inMemory();
    std::unique_ptr<TalvoAppAPI> api;
    std::unique_ptr<AccountStore> account;
};

}  // namespace talvo::test
