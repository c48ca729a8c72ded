// The demo that ./run starts: a profile whose settings point at the stand-in, the
// demo account's e-mail sign-in (which also links the device), and chat replies that
// stream from the stand-in in pieces.
#include "TalvoChat/chat/talvo_api.h"
#include "TalvoChat/foundation/app_settings.h"
#include "TalvoChat/foundation/device_link.h"
#include "TalvoChat/identity/device_auth.h"
#include "TalvoChat/identity/net_device_transport.h"
#include "platform/async/testing.h"
#include "platform/secure/device_key.h"
#include "platform/secure/keychain.h"
#include "platform/store/defaults.h"
#include "tests/support/test_support.h"
#include "tools/service-standin/standin.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <sys/wait.h>
#include <unistd.h>

namespace tp = talvo::platform;
using talvo::standin::ServiceStandin;

namespace {

// Runs talvo-profile with XDG_CONFIG_HOME set to the folder; its exit status.
int runProfileTool(const std::filesystem::path& config, std::vector<std::string> args) {
    // A separate process lets the variable be set for the tool alone; the environment of the test
    // process stays as it was.
    const pid_t child = fork();
    if (child == 0) {
        setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        std::vector<char*> argv{const_cast<char*>(TALVO_PROFILE_PROGRAM)};
        // These pointers reach into args, which is this function's own copy and stays alive until
        // execv. The list must end with a null pointer.
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(TALVO_PROFILE_PROGRAM, argv.data());
        // Reached only if execv fails. _exit ends the child without running the exit handlers or
        // flushing the buffers it copied from the test process.
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // An exit status lies between 0 and 255, so -1 marks a tool that did not exit by itself, for
    // example one ended by a signal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(DemoProfile, TheSettingsReadTheBaseURLsTheProfileToolWrote) {
    talvo::test::TempDir dir;
    EXPECT_EQ(runProfileTool(dir.path(), {"set", "talvo.baseURL", "http://127.0.0.1:4711/api"}), 0);
    EXPECT_EQ(runProfileTool(dir.path(), {"set", "talvo.webBaseURL", "http://127.0.0.1:4711"}), 0);
    // The incomplete command must also leave the earlier address as it was, which the read of
    // baseURL below confirms.
    EXPECT_EQ(runProfileTool(dir.path(), {"set", "talvo.baseURL"}), 2);  // no value: nothing written

    // The tool was given the folder as its config home, so both sides must agree on
    // TalvoChat/defaults.json beneath it.
    auto defaults = tp::Defaults::fileBacked(dir.path() / "TalvoChat" / "defaults.json");
    tp::Defaults::setStandardForTesting(defaults.get());
    tp::ScriptedKeychain keychain;
    tp::setSystemKeychainForTesting(&keychain);
    {
        // The inner block ends the settings before the test defaults and keychain are taken away
        // again.
        talvo::AppSettings settings;
        EXPECT_EQ(settings.baseURL.peek(), "http://127.0.0.1:4711/api");
        EXPECT_EQ(settings.webBaseURL.peek(), "http://127.0.0.1:4711");
    }
    tp::setSystemKeychainForTesting(nullptr);
    tp::Defaults::setStandardForTesting(nullptr);
}

struct DemoServiceTest : ::testing::Test {
    ServiceStandin standin;
    tp::ScriptedKeychain keychain;
    std::unique_ptr<tp::Defaults> defaults = tp::Defaults::inMemory();
    std::shared_ptr<tp::KeychainDeviceKeyStorage> keys = std::make_shared<tp::KeychainDeviceKeyStorage>(keychain);
    std::unique_ptr<talvo::DeviceAuth> auth;
    std::string apiBase;

    void SetUp() override {
        ASSERT_NE(standin.start(), 0);
        apiBase = standin.baseURL() + "/api";
        // Both replacements are set before DeviceAuth is built, so it can't pick up the system's
        // own stores.
        tp::setSystemKeychainForTesting(&keychain);
        tp::Defaults::setStandardForTesting(defaults.get());
        talvo::DeviceAuth::Dependencies deps;
        deps.transport = talvo::makeNetDeviceTransport(std::nullopt);
        deps.keyStorage = keys;
        deps.deviceName = "Demo";
        deps.appVersion = "1.1";
        auth = std::make_unique<talvo::DeviceAuth>(std::move(deps));
    }
    void TearDown() override {
        // Sign-in goes first, while the service and the stores it uses still exist. The global
        // pointers are then cleared before the members they point to are destroyed.
        auth.reset();
        standin.stop();
        tp::Defaults::setStandardForTesting(nullptr);
        tp::setSystemKeychainForTesting(nullptr);
    }

    // Takes a pointer, so the caller must keep the stream alive until the task is done. An empty
    // result from next() ends the loop.
    static tp::Task<std::vector<std::string>> drain(talvo::ChatStream* stream) {
        std::vector<std::string> pieces;
        while (auto piece = co_await stream->next()) pieces.push_back(*piece);
        co_return pieces;
    }
};

TEST_F(DemoServiceTest, TheDemoAccountSignsInLinksTheDeviceAndGetsAStreamedReply) {
    auto verify = auth->verifyEmail(ServiceStandin::memberEmail, ServiceStandin::emailCode, apiBase);
    const auto token = tp::runUntilDone(verify, std::chrono::seconds(20));
    ASSERT_TRUE(token.has_value());
    // Signing in must have stored a device id; the chat and models calls below rely on that link.
    EXPECT_TRUE(defaults->string(talvo::deviceIDDefaultsKey).has_value()) << "the code also links the device";

    // The lambda signs through this fixture's auth, which therefore has to outlive the client. The
    // token is not passed on; the configuration only says that the device is linked.
    talvo::TalvoAPI api([this](tp::HttpRequest& r) { auth->sign(r); });
    talvo::ChatConfiguration config;
    config.deviceLinked = true;
    config.baseURL = apiBase;
    config.modelID = "talvo-standin";
    talvo::ChatMessage question;
    question.role = talvo::ChatMessage::Role::user;
    question.text = "Plan a picnic";
    auto stream = api.streamChat({question}, config);
    auto pieces = tp::runUntilDone(drain(&stream), std::chrono::seconds(20));
    // A reply handed over whole would arrive as one piece, so more than five shows that it was
    // streamed.
    ASSERT_GT(pieces.size(), 5u) << "the reply comes in pieces";
    std::string reply;
    for (const auto& p : pieces) reply += p;
    // Only the start of the joined reply is fixed, including the question echoed back; what
    // follows may vary.
    EXPECT_EQ(reply.rfind("Hello from the local stand-in! You wrote: *Plan a picnic*", 0), 0u) << reply;

    // The models list works with the same signature.
    auto models = api.models(config);
    const auto catalog = tp::runUntilDone(models, std::chrono::seconds(20));
    EXPECT_TRUE(std::any_of(catalog.begin(), catalog.end(), [](const auto& m) { return m.id == "talvo-standin"; }));
}

}  // namespace
