// The app entry: the holders it makes and hands down, the presentation facts it derives
// from the settings, and the launch task that restores the account session.
#include "tests/TalvoChat/shell/root_fixture.h"

#include "TalvoChat/chat/chat_store.h"
#include "TalvoChat/computer/computer_store.h"
#include "TalvoChat/create/create_store.h"
#include "TalvoChat/explore/explore_store.h"
#include "TalvoChat/foundation/app_navigation.h"
#include "TalvoChat/foundation/app_settings.h"
#include "TalvoChat/foundation/formatting.h"
#include "TalvoChat/identity/account_store.h"
#include "TalvoChat/identity/device_auth.h"
#include "TalvoChat/foundation/device_link.h"
#include "TalvoChat/projects/projects_store.h"
#include "TalvoChat/shell/root_view.h"
#include "platform/async/testing.h"
#include "TalvoChat/studio/studio_store.h"
#include "platform/system/preferred_languages.h"
#include "platform/system/scene.h"

namespace talvo::shell_test {
namespace {

using ui::ColorScheme;
using ui::LayoutDirection;

// What a view below the app's content sees of its environment.
struct Seen {
    std::string locale, language;
    LayoutDirection direction = LayoutDirection::leftToRight;
    // Light is the starting value, so the dark scheme first expected in the presentation test can
    // only come from a probe that was built.
    ColorScheme scheme = ColorScheme::light;
    // Addresses only, compared for identity; as void pointers, nine unrelated types fit one list.
    std::vector<const void*> holders;
};

// Records its environment each time its body is built. The record is shared by pointer, so the
// test reads what any copy of the view held by the harness wrote last.
struct Probe {
    std::shared_ptr<Seen> seen;
    ui::View body(ui::Context& c) const {
        const auto* locale = c.envIf<EnvironmentLocale>();
        // Without a locale in the environment the record is emptied, so a value from an earlier
        // build cannot pass for a current one.
        seen->locale = locale ? locale->identifier : "";
        seen->language = c.language();
        seen->direction = c.layoutDirection();
        seen->scheme = c.colorScheme();
        // The order is part of the check: it must match the expected list in
        // HoldersAreMadeOnceAndHandedToEveryView, which is compared element by element.
        seen->holders = {c.envIf<AppSettings>(),  c.envIf<ChatStore>(),   c.envIf<ComputerStore>(),
                         c.envIf<AccountStore>(), c.envIf<AppNavigation>(), c.envIf<StudioStore>(),
                         c.envIf<ExploreStore>(), c.envIf<CreateStore>(),  c.envIf<ProjectsStore>()};
        return ui::Text("probe");
    }
};

struct AppTest : RootFixture {};

TEST_F(AppTest, HoldersAreMadeOnceAndHandedToEveryView) {
    // Stored before the launch, because the studio takes its model id from the settings at that
    // moment.
    defaults->set("talvo.modelID", std::string("talvo-sorvik"));
    launch();
    EXPECT_EQ(app->navigation.tab.peek(), AppTab::chat);
    // Each holder is tied to the ones made before it, never to copies.
    EXPECT_EQ(&app->computer.settings, &app->settings);
    EXPECT_EQ(&app->computer.account, &app->account);
    EXPECT_EQ(&app->chat.settings, &app->settings);
    // Comparing addresses catches a store that was given its own account, even one with equal
    // contents.
    for (AccountStore* a : {&app->studio.account, &app->explore.account, &app->create.account, &app->projects.account})
        EXPECT_EQ(a, &app->account);
    // The stores of tabs not yet opened still hold their starting values, with no list filled and
    // no load of designs under way.
    EXPECT_TRUE(app->explore.items.peek().empty());
    EXPECT_EQ(app->explore.category.peek(), "all");
    EXPECT_EQ(app->explore.sort.peek(), "latest");
    EXPECT_EQ(app->explore.query.peek(), "");
    EXPECT_EQ(app->create.maxEmployees.peek(), 5);
    EXPECT_TRUE(app->create.designs.peek().empty());
    EXPECT_FALSE(app->create.designsLoading.peek());
    EXPECT_TRUE(app->projects.projects.peek().empty());

    // The studio keeps the model id of the launch.
    EXPECT_EQ(app->studio.selectedModelID.peek(), "talvo-sorvik");
    app->settings.modelID = std::string("another-model");
    EXPECT_EQ(app->studio.selectedModelID.peek(), "talvo-sorvik");

    auto seen = std::make_shared<Seen>();
    // A separate harness with only the probe under the app's holders. Creating it builds the view,
    // so the record is filled by the next line.
    ui::Harness h(app->withHolders(ui::View(Probe{seen})));
    const std::vector<const void*> expected{&app->settings, &app->chat,   &app->computer,
                                            &app->account,  &app->navigation, &app->studio,
                                            &app->explore,  &app->create, &app->projects};
    EXPECT_EQ(seen->holders, expected);
}

TEST_F(AppTest, PresentationFollowsLanguageAndAppearance) {
    launch();
    auto seen = std::make_shared<Seen>();
    struct Shown {
        // A plain pointer is enough: the settings belong to the fixture's app, which outlives the
        // local harness.
        const AppSettings* settings;
        std::shared_ptr<Seen> seen;
        // The presentation is applied inside body, so each rebuild derives it again from the
        // current settings and h.update() shows a change.
        ui::View body(ui::Context&) const { return withAppPresentation(ui::View(Probe{seen}), *settings); }
    };
    // The host's scheme stands for the system's: dark here.
    ui::Harness h(ui::View(Shown{&app->settings, seen}), rootOptions(false, true));
    EXPECT_EQ(seen->locale, "en_US");
    EXPECT_EQ(seen->language, "en");
    EXPECT_EQ(seen->direction, LayoutDirection::leftToRight);
    EXPECT_EQ(seen->scheme, ColorScheme::dark);

    struct Case {
        AppLanguage language;
        AppAppearance appearance;
        const char* locale;
        LayoutDirection direction;
        ColorScheme scheme;
    };
    // The first row sets light against the dark host, so the setting must win. The last returns to
    // system and must take the host's dark while the language stays Arabic.
    const Case cases[] = {
        {AppLanguage::arabic, AppAppearance::light, "ar_SA", LayoutDirection::rightToLeft, ColorScheme::light},
        {AppLanguage::english, AppAppearance::dark, "en_US", LayoutDirection::leftToRight, ColorScheme::dark},
        {AppLanguage::arabic, AppAppearance::system, "ar_SA", LayoutDirection::rightToLeft, ColorScheme::dark},
    };
    for (const auto& c : cases) {
        app->settings.language = c.language;
        app->settings.appearance = c.appearance;
        h.update();
        EXPECT_EQ(seen->locale, c.locale);
        EXPECT_EQ(seen->direction, c.direction);
        EXPECT_EQ(seen->scheme, c.scheme);
    }

    // The system language decides when the setting is `system`.
    app->settings.language = AppLanguage::english;
    // The last row left the app in Arabic. Rendering English first makes sure the Arabic seen
    // below comes from the preferred languages, not from that row.
    h.update();
    // The first entry decides: ar-SA ahead of en-US gives ar_SA and right to left.
    tp::setPreferredLanguagesForTesting(std::vector<std::string>{"ar-SA", "en-US"});
    app->settings.language = AppLanguage::system;
    h.update();
    EXPECT_EQ(seen->locale, "ar_SA");
    EXPECT_EQ(seen->direction, LayoutDirection::rightToLeft);
}

TEST_F(AppTest, LaunchWithoutSessionAsksNothing) {
    launch();
    EXPECT_TRUE(harness->findText("How can I help today?"));
    EXPECT_FALSE(app->account.token.peek().has_value());
    // Lets work queued by the launch run, so that a stray refresh would be counted below.
    tp::processPendingEvents();
    EXPECT_EQ(count("/api/auth/refresh"), 0u);
}

TEST_F(AppTest, LaunchRenewsAStoredSessionOnce) {
    // Has to be in the keychain before the launch, whose task looks for a stored session there.
    keychain.putItem("app.talvo.chat", "talvo.session.token", ServiceStandin::memberToken);
    launch();
    ASSERT_TRUE(waitFor([&] { return app->account.account.peek().has_value(); }));
    EXPECT_EQ(count("/api/auth/refresh"), 1u);
    EXPECT_TRUE(app->account.token.peek().has_value());

    // Rebuilding the content for another language does not launch again.
    app->settings.language = AppLanguage::arabic;
    settle();
    // Shows that the content really was rebuilt in Arabic; without this the unchanged count below
    // would prove nothing.
    EXPECT_TRUE(harness->findText("كيف أساعدك اليوم؟"));
    tp::processPendingEvents();
    EXPECT_EQ(count("/api/auth/refresh"), 1u);
}

TEST_F(AppTest, AnExpiredSessionIsClearedAndTheAppStaysUsable) {
    keychain.putItem("app.talvo.chat", "talvo.session.token", "expired-session-token");
    launch();
    ASSERT_TRUE(waitFor([&] { return !app->account.token.peek().has_value(); }));
    // One refresh shows that the token was dropped after the server had been asked, and not that
    // it was never loaded.
    EXPECT_EQ(count("/api/auth/refresh"), 1u);
    // The stored copy must go as well as the one in memory, or the next launch would try the same
    // token again.
    EXPECT_FALSE(keychain.item("app.talvo.chat", "talvo.session.token").has_value());
    EXPECT_TRUE(harness->findText("How can I help today?"));
}

// The shared identity is one object for the process and not among the app's holders, so the launch
// has to come first to connect it.
TEST_F(AppTest, TheDeviceIdentityIsWiredToTheNetwork) {
    launch();
    // The shared identity reaches the stand-in through the app's transport.
    tp::runUntilDone(DeviceAuth::shared().startLink(server.baseURL() + "/api", false));
    EXPECT_TRUE(DeviceAuth::shared().pendingCode.peek().has_value());
}

// One refused signature (a proxy's 401, a clock off by minutes) is an error of that request,
// not the end of the link: only the user unlinks. The reply says what happened, and the next
// request is signed again.
TEST_F(AppTest, ARefusedSignatureShowsTheErrorAndKeepsTheLink) {
    launch();
    // Links the device by an email code. The rest of the test needs a link, hence the fatal
    // checks.
    ASSERT_TRUE(tp::runUntilDone(DeviceAuth::shared().verifyEmail(ServiceStandin::memberEmail, ServiceStandin::emailCode,
                                                                   server.baseURL() + "/api"))
                    .has_value());
    // Kept for comparison: an unlink, or a new link under another id, would show after the
    // refusal.
    const auto deviceID = defaults->string(deviceIDDefaultsKey);
    ASSERT_TRUE(deviceID.has_value());
    // The settings learn of the link separately from DeviceAuth, so this waits for them to catch
    // up.
    ASSERT_TRUE(waitFor([&] { return app->settings.deviceLinked(); }));

    standin::ScriptedAnswer refused;
    refused.status = 401;
    refused.body = R"({"error":{"message":"clock skew"}})";
    // Scripted before the send, so that the request for "Hello" meets the 401.
    server.script("POST", "/v1/chat/completions", std::move(refused));
    app->chat.send("Hello", {});
    ASSERT_TRUE(waitFor([&] { return !app->chat.isStreaming.peek(); }));
    const Conversation* conversation = app->chat.activeConversation();
    ASSERT_NE(conversation, nullptr);
    // The reply carries the app's own sentence for a 401, not the server's "clock skew".
    EXPECT_EQ(conversation->messages.back().error,
              std::optional<std::string>("This device is not linked or its session expired. Link it in Settings."));
    // An unlink queued by the error would run here, before the link is checked in three places:
    // the identity, the stored id and the settings.
    tp::processPendingEvents();
    EXPECT_TRUE(DeviceAuth::shared().linked());
    EXPECT_EQ(defaults->string(deviceIDDefaultsKey), deviceID);
    EXPECT_TRUE(app->settings.deviceLinked());

    app->chat.send("Again", {});
    ASSERT_TRUE(waitFor([&] { return !app->chat.isStreaming.peek(); }));
    const auto second = server.lastRequest("POST", "/v1/chat/completions");
    ASSERT_TRUE(second.has_value());
    // Compared with the id saved before the refusal, so the same link must still be in use.
    EXPECT_EQ(second->header("x-talvo-device"), deviceID) << "the next request is signed again";
}

}  // namespace
}  // namespace talvo::shell_test
