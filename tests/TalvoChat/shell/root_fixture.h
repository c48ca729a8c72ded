#pragma once
// The whole app on the service stand-in: the app entry with its nine holders, in-memory
// user defaults and keychain, the manual clock, and a harness showing the root content.
#include "TalvoChat/chat/chat_store.h"
#include "TalvoChat/chat/conversation_store.h"
#include "TalvoChat/computer/computer_store.h"
#include "TalvoChat/foundation/app_navigation.h"
#include "TalvoChat/foundation/app_settings.h"
#include "TalvoChat/identity/account_store.h"
#include "TalvoChat/identity/device_auth.h"
#include "TalvoChat/shell/root_view.h"
#include "TalvoChat/shell/talvo_chat_app.h"
#include "platform/async/clock.h"
#include "platform/async/testing.h"
#include "platform/secure/device_key.h"
#include "platform/secure/keychain.h"
#include "platform/store/defaults.h"
#include "platform/system/haptics.h"
#include "platform/system/open_url.h"
#include "platform/system/preferred_languages.h"
#include "platform/system/scene.h"
#include "platform/ui/testing/harness.h"
#include "tests/support/app_holders.h"
#include "tests/support/test_support.h"
#include "tools/service-standin/standin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace talvo::shell_test {

namespace tp = talvo::platform;
using standin::ServiceStandin;

inline ui::HarnessOptions rootOptions(bool arabic = false, bool dark = false) {
    return ui::HarnessOptions::variant(arabic, dark);
}

struct RootFixture : ::testing::Test {
    test::AppHolders holders;
    ServiceStandin& server = holders.server;
    std::unique_ptr<tp::Defaults>& defaults = holders.defaults;
    tp::ScriptedKeychain& keychain = holders.keychain;
    tp::ManualClock clock;
    std::vector<std::string> opened;
    std::unique_ptr<TalvoChatApp>& app = holders.app;
    std::unique_ptr<ui::Harness> harness;

    void SetUp() override {
        ASSERT_TRUE(holders.start());
        tp::setPreferredLanguagesForTesting(std::vector<std::string>{"en-US"});
        tp::setCurrentClock(&clock);
        tp::setURLOpenerForTesting([this](const std::string& url) {
            opened.push_back(url);
            return true;
        });
        defaults->set("talvo.webBaseURL", server.baseURL());
        defaults->set("talvo.baseURL", server.baseURL() + "/v1");
        defaults->set("talvo.language", std::string("english"));
        defaults->set("talvo.completedSetup", true);
        tp::Scene::shared().phase = tp::ScenePhase::active;
        // The shared identity lives as long as the process: start unlinked.
        DeviceAuth::shared().unlink();
        tp::clearRecordedHaptics();
    }

    void TearDown() override {
        harness.reset();
        holders.stop();
        tp::Scene::shared().phase = tp::ScenePhase::active;
        tp::setURLOpenerForTesting({});
        tp::setCurrentClock(nullptr);
        tp::setPreferredLanguagesForTesting(std::nullopt);
    }

    // Starts the app and shows its root content: the app's own wiring of the device
    // identity and the process's service client, as in the app.
    ui::Harness& launch(ui::HarnessOptions options = rootOptions()) {
        harness.reset();
        TalvoChatApp::Dependencies deps;
        deps.service = &TalvoAppAPI::shared();
        holders.make(std::move(deps));
        harness = std::make_unique<ui::Harness>(app->rootContent(), options);
        settle();
        return *harness;
    }
    // Ends this run of the app (as a quit would) and starts it again.
    ui::Harness& relaunch(ui::HarnessOptions options = rootOptions()) {
        harness.reset();
        app.reset();
        return launch(options);
    }

    void settle() {
        for (int i = 0; i < 3; ++i) {
            tp::processPendingEvents();
            harness->update();
        }
    }
    // Lets loopback answers arrive (the clock stays put) until cond holds.
    bool waitFor(const std::function<bool()>& cond) {
        const bool met = tp::spinUntil([&] {
            if (harness) harness->update();
            return cond();
        });
        if (harness) harness->update();
        return met;
    }

    std::size_t count(const std::string& path) const {
        std::size_t n = 0;
        for (const auto& r : server.requests()) n += r.path == path;
        return n;
    }
    static std::size_t haptics(tp::Haptic kind) {
        const auto played = tp::recordedHaptics();
        return static_cast<std::size_t>(std::count(played.begin(), played.end(), kind));
    }
    bool covered() {
        for (const auto& p : harness->presentations())
            if (p.kind == "fullScreenCover") return true;
        return false;
    }
    std::size_t sheets() {
        std::size_t n = 0;
        for (const auto& p : harness->presentations()) n += p.kind == "sheet";
        return n;
    }

    // Where snapshots() writes: build/snapshots/<snapshotArea>/.
    std::string snapshotArea = "shell";

    // The screen as it stands in English and Arabic, light and dark, to build/snapshots/<snapshotArea>/.
    void snapshots(const std::string& name) {
        const AppLanguage language = app->settings.language.peek();
        const AppAppearance appearance = app->settings.appearance.peek();
        for (bool arabic : {false, true})
            for (bool dark : {false, true}) {
                app->settings.language = arabic ? AppLanguage::arabic : AppLanguage::english;
                app->settings.appearance = dark ? AppAppearance::dark : AppAppearance::light;
                harness->advance(1);
                const auto file =
                    talvo::test::snapshotDir(snapshotArea) / (name + "-" + ui::HarnessOptions::variantName(arabic, dark) + ".png");
                EXPECT_TRUE(harness->snapshot(file.string())) << file;
            }
        app->settings.language = language;
        app->settings.appearance = appearance;
        harness->advance(1);
    }

    // A conversation with one exchange, made active directly.
    void openConversation(const std::string& title = "Trip plan") {
        Conversation c;
        c.id = UUID::random();
        c.title = title;
        c.createdAt = c.updatedAt = Date::now();
        c.modelID = "talvo-sorvik";
        ChatMessage question;
        question.id = UUID::random();
        question.role = ChatMessage::Role::user;
        question.text = "Where should we go in spring?";
        question.createdAt = c.createdAt;
        ChatMessage answer = question;
        answer.id = UUID::random();
        answer.role = ChatMessage::Role::assistant;
        answer.text = "Somewhere with blossoms and mild evenings.";
        c.messages = {question, answer};
        app->chat.conversations.mutate([&](auto& list) { list.insert(list.begin(), c); });
        app->chat.activeConversationID = std::optional<UUID>(c.id);
        harness->update();
    }
};

}  // namespace talvo::shell_test
