#include "tests/TalvoChat/shell/root_fixture.h"

#include "TalvoChat/chat/chat_store.h"
#include "TalvoChat/foundation/app_settings.h"
#include "TalvoChat/identity/device_auth.h"
#include "TalvoChat/service/talvo_app_api.h"
#include "platform/async/testing.h"
#include "platform/system/open_url.h"
#include "platform/system/preferred_languages.h"
#include "platform/system/scene.h"
#include "tests/support/test_support.h"

#include <algorithm>
#include <optional>

namespace talvo::shell_test {

void RootFixture::SetUp() {
    ASSERT_TRUE(holders.start());
    tp::setPreferredLanguagesForTesting(std::vector<std::string>{"en-US"});
    tp::setCurrentClock(&clock);
    // URLs are recorded in opened instead of leaving the test.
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
    // Cleared last, so haptics() counts only what the test itself causes.
    tp::clearRecordedHaptics();
}

void RootFixture::TearDown() {
    // The harness shows the app's content, so it goes before the holders are stopped.
    harness.reset();
    holders.stop();
    tp::Scene::shared().phase = tp::ScenePhase::active;
    // The opener captures this fixture and the clock is one of its members, so neither may stay
    // installed once the fixture is gone.
    tp::setURLOpenerForTesting({});
    tp::setCurrentClock(nullptr);
    tp::setPreferredLanguagesForTesting(std::nullopt);
}

ui::Harness& RootFixture::launch(ui::HarnessOptions options) {
    // Any earlier harness still shows the previous app's content, so it is dropped before make()
    // sets up a new one.
    harness.reset();
    TalvoChatApp::Dependencies deps;
    deps.service = &TalvoAppAPI::shared();
    holders.make(std::move(deps));
    harness = std::make_unique<ui::Harness>(app->rootContent(), options);
    settle();
    return *harness;
}

ui::Harness& RootFixture::relaunch(ui::HarnessOptions options) {
    harness.reset();
    // Ends the old app before the new one is built, so that the two runs don't overlap. The
    // defaults are left alone and carry over.
    app.reset();
    return launch(options);
}

// Handling events can change state, and updating the views can queue more events, so the two
// alternate for three rounds. Work that takes longer needs waitFor().
void RootFixture::settle() {
    for (int i = 0; i < 3; ++i) {
        tp::processPendingEvents();
        harness->update();
    }
}

bool RootFixture::waitFor(const std::function<bool()>& cond) {
    const bool met = tp::spinUntil([&] {
        // Updating before each check lets cond look for views that an answer has just brought up.
        if (harness) harness->update();
        return cond();
    });
    if (harness) harness->update();
    return met;
}

std::size_t RootFixture::count(const std::string& path) const {
    std::size_t n = 0;
    // The comparison adds 1 for an exact path match and 0 otherwise.
    for (const auto& r : server.requests()) n += r.path == path;
    return n;
}

std::size_t RootFixture::haptics(tp::Haptic kind) {
    const auto played = tp::recordedHaptics();
    return static_cast<std::size_t>(std::count(played.begin(), played.end(), kind));
}

bool RootFixture::covered() {
    for (const auto& p : harness->presentations())
        if (p.kind == "fullScreenCover") return true;
    return false;
}

std::size_t RootFixture::sheets() {
    std::size_t n = 0;
    for (const auto& p : harness->presentations()) n += p.kind == "sheet";
    return n;
}

// Takes four pictures in the order English light, English dark, Arabic light, Arabic dark, by
// changing the live settings of the running app. The settings found at the start are put back at
// the end, so a test can go on from the same screen.
void RootFixture::snapshots(const std::string& name) {
    const AppLanguage language = app->settings.language.peek();
    const AppAppearance appearance = app->settings.appearance.peek();
    for (bool arabic : {false, true})
        for (bool dark : {false, true}) {
            app->settings.language = arabic ? AppLanguage::arabic : AppLanguage::english;
            app->settings.appearance = dark ? AppAppearance::dark : AppAppearance::light;
            harness->advance(1);
            const auto file =
                talvo::test::snapshotDir(snapshotArea) / (name + "-" + ui::HarnessOptions::variantName(arabic, dark) + ".png");
            // EXPECT rather than ASSERT: a failed picture must not skip the other variants or the
            // restoring below.
            EXPECT_TRUE(harness->snapshot(file.string())) << file;
        }
    app->settings.language = language;
    app->settings.appearance = appearance;
    harness->advance(1);
}

void RootFixture::openConversation(const std::string& title) {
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
    // The copy keeps the question's creation time; id, role and text are replaced below.
    ChatMessage answer = question;
    answer.id = UUID::random();
    answer.role = ChatMessage::Role::assistant;
    answer.text = "Somewhere with blossoms and mild evenings.";
    c.messages = {question, answer};
    // Inserted at the front, so tests can reach this conversation as the first in the list even
    // when others exist.
    app->chat.conversations.mutate([&](auto& list) { list.insert(list.begin(), c); });
    app->chat.activeConversationID = std::optional<UUID>(c.id);
    harness->update();
}

}  // namespace talvo::shell_test
