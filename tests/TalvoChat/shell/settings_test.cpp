// The settings sections through the harness: the controls write the settings at once,
// the connection test over loopback, the guarded web base URL, clearing the key,
// deleting all chats, language and appearance switching; snapshots in both languages
// and appearances in build/snapshots/shell/.
#include <filesystem>

#include <gtest/gtest.h>

#include "TalvoChat/chat/chat_store.h"
#include "TalvoChat/chat/talvo_api.h"
#include "TalvoChat/foundation/app_navigation.h"
#include "TalvoChat/foundation/app_settings.h"
#include "TalvoChat/identity/account_store.h"
#include "TalvoChat/identity/app_account_service.h"
#include "TalvoChat/service/talvo_app_api.h"
#include "TalvoChat/foundation/theme.h"
#include "TalvoChat/shell/settings_sections.h"
#include "platform/async/clock.h"
#include "platform/async/testing.h"
#include "platform/secure/keychain.h"
#include "platform/store/defaults.h"
#include "platform/system/haptics.h"
#include "platform/system/preferred_languages.h"
#include "platform/ui/harness.h"
#include "platform/ui/list.h"
#include "tests/support/test_support.h"
#include "tools/service-standin/standin.h"

using namespace talvo;
using namespace talvo::ui;
namespace tp = talvo::platform;
namespace fs = std::filesystem;

namespace {

// Lines the sections up in a form and applies the language, direction and colour
// scheme of the settings, as the app's root does.
struct SettingsScene {
    struct State {};
    View body(Context& c, State&) const {
        const AppSettings& settings = c.env<AppSettings>();
        const ResolvedLanguage lang = resolved(settings.language());
        View form = Form({View(SettingsChatSection{}), View(SettingsAppearanceSection{}), View(SettingsAdvancedConnectionSection{}),
                          View(SettingsDataSection{}), View(SettingsAboutSection{})});
        View shown = form.environment(isRightToLeft(lang) ? LayoutDirection::rightToLeft : LayoutDirection::leftToRight)
                         .environmentLanguage(lang == ResolvedLanguage::arabic ? "ar" : "en");
        if (settings.appearance() != AppAppearance::system)
            shown = shown.environment(settings.appearance() == AppAppearance::dark ? ColorScheme::dark : ColorScheme::light);
        return shown;
    }
};

standin::ScriptedAnswer answer(int status, std::string body) {
    standin::ScriptedAnswer a;
    a.status = status;
    a.body = std::move(body);
    a.contentType = "application/json";
    return a;
}

struct SettingsTest : ::testing::Test {
    standin::ServiceStandin server;
    std::unique_ptr<tp::Defaults> defaults = tp::Defaults::inMemory();
    tp::ScriptedKeychain keychain;
    test::TempDir dir;
    std::shared_ptr<AppSettings> settings;
    std::shared_ptr<ChatStore> chats;
    std::unique_ptr<Harness> harness;

    void SetUp() override {
        ASSERT_NE(server.start(), 0);
        tp::Defaults::setStandardForTesting(defaults.get());
        tp::setSystemKeychainForTesting(&keychain);
        tp::setPreferredLanguagesForTesting(std::vector<std::string>{"en-US"});
        settings = std::make_shared<AppSettings>();
        settings->language = AppLanguage::english;
        settings->baseURL = server.baseURL() + "/v1";
        chats = std::make_shared<ChatStore>(*settings, std::make_unique<TalvoAPI>(TalvoAPI::Signer([](tp::HttpRequest&) {})), ConversationStore(dir.path() / "conversations.json"));
        tp::clearRecordedHaptics();
    }
    void TearDown() override {
        harness.reset();
        chats.reset();
        settings.reset();
        server.stop();
        tp::setPreferredLanguagesForTesting(std::nullopt);
        tp::setSystemKeychainForTesting(nullptr);
        tp::Defaults::setStandardForTesting(nullptr);
    }
    View scene(View v) const { return v.environmentObject(settings).environmentObject(chats); }
    Harness& open(View v, HarnessOptions o = {}) {
        o.size = {393, 2400};
        harness = std::make_unique<Harness>(scene(std::move(v)), o);
        harness->update();
        return *harness;
    }
    Harness& openAll(HarnessOptions o = {}) { return open(View(SettingsScene{}), o); }
    // Spins the event loop until the running connection test shows its outcome.
    static void waitForTest(Harness& h) {
        h.update();
        tp::spinUntil([&] {
            h.update();
            return !h.findText("Reaching Talvo…") &&
                   (h.findTextContaining("Connected ✓") || h.findSymbol("exclamationmark.triangle.fill"));
        });
        h.update();
    }
};

}  // namespace

// ---- pure helpers ----

TEST(SettingsHelpers, CharactersAreCountedAsTheUserSeesThem) {
    struct Case {
        std::string text;
        std::int64_t count;
    } cases[] = {
        {"", 0}, {"a", 1}, {"   ", 3}, {"a\nb", 3}, {"e\xCC\x81", 1}, {"\xF0\x9F\x87\xB8\xF0\x9F\x87\xA6", 1}, {"مرحبا", 5},
        {std::string(5000, 'x'), 5000},
    };
    for (const auto& c : cases) EXPECT_EQ(characterCount(c.text), c.count) << c.text.substr(0, 20);
}

TEST(SettingsHelpers, VersionTextFallsBackPerEntry) {
    EXPECT_EQ(appVersionText(std::string("2.3"), std::string("45")), "2.3 (45)");
    EXPECT_EQ(appVersionText(std::nullopt, std::nullopt), "1.0 (1)");
    EXPECT_EQ(appVersionText(std::string("2.0"), std::nullopt), "2.0 (1)");
    EXPECT_EQ(appVersionText(std::nullopt, std::string("7")), "1.0 (7)");
}

TEST(SettingsHelpers, OnlyCompleteSecureOrLocalWebAddressesAreAccepted) {
    struct Case {
        const char* text;
        bool ok;
    } cases[] = {
        {"", true},
        {"   ", true},
        {"https://talvo.example", true},
        {"https://talvo.example/", true},
        {"HTTPS://Talvo.Example:8443/base", true},
        {"http://127.0.0.1:8080", true},
        {"http://localhost", true},
        {"http://[::1]:9000", true},
        {"http://talvo.example", false},  // the session token would travel in the clear
        {"https://", false},
        {"https:/", false},
        {"htt", false},
        {"talvo.example", false},
        {"https://talvo.", false},
        {"https://talvo.example:", false},
        {"https://user@evil.example", false},
        {"http://localhost.evil.example", false},
        {"ftp://talvo.example", false},
    };
    for (const auto& c : cases) EXPECT_EQ(isAcceptableWebBaseURL(c.text), c.ok) << c.text;
}

// ---- chat and appearance ----

TEST_F(SettingsTest, CustomInstructionsAreStoredAsTypedWithALiveCounter) {
    Harness& h = open(View(SettingsChatSection{}));
    EXPECT_TRUE(h.findText("0"));

    ASSERT_TRUE(h.focus(h.findIdentifier("settings.instructions")));
    h.type(" 1 ");
    h.update();
    EXPECT_EQ(settings->customInstructions(), " 1 ");
    EXPECT_EQ(defaults->string("talvo.customInstructions"), " 1 ");
    EXPECT_TRUE(h.findText("3"));

    for (int i = 0; i < 3; ++i) h.key(Key::backspace);
    h.update();
    EXPECT_EQ(settings->customInstructions(), "");
    EXPECT_TRUE(h.findText("0"));
}

TEST_F(SettingsTest, DefaultModelRowOpensThePickerAndPlaysAHapticOnlyWhenOn) {
    settings->modelID = std::string("no-such-model");
    Harness& h = open(View(SettingsChatSection{[] { return View(Text("picker")); }}));
    // An unknown id shows the default model's name.
    EXPECT_TRUE(h.findText(settings->modelName(settings->selectedModel().id)));

    for (bool haptics : {false, true}) {
        settings->hapticsEnabled = haptics;
        tp::clearRecordedHaptics();
        h.tap(h.findIdentifier("settings.defaultModel"));
        h.advance(0.6);
        const auto shown = h.presentations();
        ASSERT_EQ(shown.size(), 1u) << haptics;
        EXPECT_EQ(shown[0].kind, "sheet");
        EXPECT_EQ(shown[0].detent, "medium");
        EXPECT_TRUE(h.findPresentedText("picker"));
        EXPECT_EQ(tp::recordedHaptics().size(), haptics ? 1u : 0u);
        ASSERT_TRUE(h.dismissTop());
        EXPECT_TRUE(h.presentations().empty());
    }
}

TEST_F(SettingsTest, LanguagePickerRelabelsAndFlipsTheLayoutAppearanceIsStored) {
    Harness& h = openAll();
    const Found haptics = h.findText("Haptics");
    ASSERT_TRUE(haptics);
    EXPECT_LT(haptics.frame.midX(), 393 / 2.0);

    h.tap(h.findLabel("Language"));
    h.advance(0.5);
    ASSERT_TRUE(h.tapMenuItem("Arabic"));
    h.advance(0.5);
    EXPECT_EQ(settings->language(), AppLanguage::arabic);
    EXPECT_EQ(defaults->string("talvo.language"), "arabic");
    EXPECT_TRUE(h.findText("المظهر واللغة"));
    EXPECT_TRUE(h.findText("تعليمات مخصصة"));
    const Found arabicHaptics = h.findText("الاهتزاز");
    ASSERT_TRUE(arabicHaptics);
    EXPECT_GT(arabicHaptics.frame.midX(), 393 / 2.0);

    // Option names follow the interface language; "System" follows the device.
    h.tap(h.findLabel("اللغة"));
    h.advance(0.5);
    EXPECT_TRUE(h.findPresentedText("الإنجليزية"));
    ASSERT_TRUE(h.tapMenuItem("النظام"));
    h.advance(0.5);
    EXPECT_EQ(settings->language(), AppLanguage::system);
    EXPECT_TRUE(h.findText("Haptics"));

    h.tap(h.findLabel("Appearance"));
    h.advance(0.5);
    ASSERT_TRUE(h.tapMenuItem("Dark"));
    h.advance(0.5);
    EXPECT_EQ(settings->appearance(), AppAppearance::dark);
    EXPECT_EQ(defaults->string("talvo.appearance"), "dark");

    h.tap(h.findText("Haptics"));
    h.update();
    EXPECT_FALSE(settings->hapticsEnabled());
    EXPECT_EQ(defaults->convertibleBool("talvo.haptics"), false);
}

// ---- advanced connection ----

TEST_F(SettingsTest, ATypedKeyIsTestedOnItsOwnAndSavedOnlyAfterSuccess) {
    // A refused key stays in the field and is not saved.
    server.script("GET", "/v1/models", answer(401, R"({"error":{"message":"bad key"}})"));
    Harness& h = open(View(SettingsAdvancedConnectionSection{}));
    ASSERT_TRUE(h.focus(h.findIdentifier("settings.keyField")));
    h.type("Bearer tv_typed");
    h.update();
    h.tap(h.findIdentifier("settings.testConnection"));
    waitForTest(h);
    EXPECT_EQ(settings->apiKey(), "");
    EXPECT_FALSE(keychain.item("app.talvo.chat", "talvo.api-key"));
    EXPECT_FALSE(h.findText("Saved"));
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].header("Authorization"), "Bearer tv_typed");

    // Accepted: saved without the prefix, the field emptied, the count and time shown.
    server.script("GET", "/v1/models", answer(200, R"({"data":[{"id":"m-one"},{"id":"m-two"}]})"));
    h.tap(h.findIdentifier("settings.testConnection"));
    waitForTest(h);
    EXPECT_EQ(settings->apiKey(), "tv_typed");
    EXPECT_EQ(keychain.item("app.talvo.chat", "talvo.api-key"), "tv_typed");
    EXPECT_TRUE(h.findText("Saved"));
    EXPECT_TRUE(h.findTextContaining("Connected ✓ "));
    EXPECT_EQ(h.fieldInfo(h.findIdentifier("settings.keyField"))->text, "");
}

TEST_F(SettingsTest, ATypedKeyOnALinkedDeviceCarriesNoDeviceSignature) {
    defaults->set("talvo.device.id", std::string("dev-7"));
    settings->refreshDeviceLinked();
    ASSERT_TRUE(settings->deviceLinked());
    server.script("GET", "/v1/models", answer(200, R"({"data":[{"id":"m-one"}]})"));
    Harness& h = open(View(SettingsAdvancedConnectionSection{}));
    EXPECT_TRUE(h.findField("Enter a new key (optional)"));
    ASSERT_TRUE(h.focus(h.findIdentifier("settings.keyField")));
    h.type("\"tv_quoted\"");
    h.tap(h.findIdentifier("settings.testConnection"));
    waitForTest(h);
    ASSERT_EQ(server.requests().size(), 1u);
    const auto request = server.requests()[0];
    EXPECT_EQ(request.header("Authorization"), "Bearer tv_quoted");
    for (const auto& [name, value] : request.headers) EXPECT_EQ(name.find("Signature"), std::string::npos) << name;
    EXPECT_EQ(settings->apiKey(), "tv_quoted");
}

TEST_F(SettingsTest, WithoutAnyCredentialTheTestIsDisabledOrRefusedWithoutARequest) {
    Harness& h = open(View(SettingsAdvancedConnectionSection{}));
    EXPECT_TRUE(h.findField("tv_…"));
    tp::clearRecordedHaptics();
    h.tap(h.findIdentifier("settings.testConnection"));
    h.update();
    EXPECT_FALSE(h.findTextContaining("Link your device"));

    ASSERT_TRUE(h.focus(h.findIdentifier("settings.keyField")));
    h.type("   ");
    h.update();
    h.tap(h.findIdentifier("settings.testConnection"));
    h.update();
    EXPECT_TRUE(h.findText("Link your device to your Talvo account first."));
    EXPECT_TRUE(server.requests().empty());
    EXPECT_TRUE(tp::recordedHaptics().empty());
}

TEST_F(SettingsTest, ClearKeyAsksThenRemovesTheKeyAndItsItem) {
    settings->saveAPIKey("tv_saved");
    Harness& h = open(View(SettingsAdvancedConnectionSection{}));
    ASSERT_TRUE(h.findText("Saved"));
    h.tap(h.findIdentifier("settings.clearKey"));
    h.advance(0.4);
    ASSERT_TRUE(h.tapMenuItem("Cancel"));
    h.advance(0.4);
    EXPECT_EQ(settings->apiKey(), "tv_saved");

    h.tap(h.findIdentifier("settings.clearKey"));
    h.advance(0.4);
    ASSERT_EQ(h.presentations().at(0).title, "Clear the connection key?");
    ASSERT_TRUE(h.tapMenuItem("Clear"));
    h.advance(0.4);
    EXPECT_EQ(settings->apiKey(), "");
    EXPECT_FALSE(keychain.item("app.talvo.chat", "talvo.api-key"));
    EXPECT_FALSE(h.findText("Saved"));
    EXPECT_FALSE(h.findIdentifier("settings.clearKey"));
}

TEST_F(SettingsTest, TheWebBaseURLIsAppliedOnlyWhenCommittedAndAcceptable) {
    settings->webBaseURL = std::string("https://talvo.example");
    Harness& h = open(View(SettingsAdvancedConnectionSection{}));
    const Found field = h.findIdentifier("settings.webBaseURL");
    ASSERT_TRUE(h.focus(field));
    h.keyChord(Key::a, KeyModifier::control);
    h.type("http://evil.example");
    h.update();
    // Nothing half-typed reached the setting.
    EXPECT_EQ(settings->webBaseURL(), "https://talvo.example");
    EXPECT_EQ(defaults->string("talvo.webBaseURL"), "https://talvo.example");

    h.submit();
    h.update();
    EXPECT_EQ(settings->webBaseURL(), "https://talvo.example");
    EXPECT_TRUE(h.findIdentifier("settings.webBaseURLError"));

    ASSERT_TRUE(h.focus(h.findIdentifier("settings.webBaseURL")));
    h.keyChord(Key::a, KeyModifier::control);
    h.type("https://staging.talvo.example");
    h.submit();
    h.update();
    EXPECT_EQ(settings->webBaseURL(), "https://staging.talvo.example");
    EXPECT_EQ(defaults->string("talvo.webBaseURL"), "https://staging.talvo.example");
    EXPECT_FALSE(h.findIdentifier("settings.webBaseURLError"));

    // The API base URL writes through as typed.
    ASSERT_TRUE(h.focus(h.findIdentifier("settings.apiBaseURL")));
    h.keyChord(Key::end);
    h.type("/x");
    h.update();
    EXPECT_EQ(settings->baseURL(), server.baseURL() + "/v1/x");
}

// ---- data and about ----

TEST_F(SettingsTest, DeleteAllChatsAsksThenEmptiesTheListAndRemovesTheFile) {
    std::vector<Conversation> list(12);
    for (auto& c : list) {
        c.id = UUID::random();
        c.messages.resize(1);
        c.messages[0].id = UUID::random();
        c.messages[0].text = "hi";
    }
    chats->conversations = list;
    chats->activeConversationID = list[0].id;
    chats->save();
    ASSERT_TRUE(fs::exists(chats->store.fileURL()));

    Harness& h = open(View(SettingsDataSection{}));
    EXPECT_TRUE(h.findText("12"));
    h.tap(h.findIdentifier("settings.deleteChats"));
    h.advance(0.4);
    ASSERT_TRUE(h.tapMenuItem("Cancel"));
    h.advance(0.4);
    EXPECT_EQ(chats->conversations().size(), 12u);

    tp::clearRecordedHaptics();
    h.tap(h.findIdentifier("settings.deleteChats"));
    h.advance(0.4);
    ASSERT_EQ(h.presentations().at(0).title, "Delete all chats?");
    ASSERT_TRUE(h.tapMenuItem("Delete all"));
    h.advance(0.4);
    EXPECT_TRUE(chats->conversations().empty());
    EXPECT_FALSE(chats->activeConversationID());
    EXPECT_FALSE(fs::exists(chats->store.fileURL()));
    EXPECT_TRUE(h.findText("0"));
    EXPECT_EQ(tp::recordedHaptics(), std::vector<tp::Haptic>{tp::Haptic::notificationSuccess});

    // Again with no file and haptics off: no failure, no haptic.
    settings->hapticsEnabled = false;
    tp::clearRecordedHaptics();
    h.tap(h.findIdentifier("settings.deleteChats"));
    h.advance(0.4);
    ASSERT_TRUE(h.tapMenuItem("Delete all"));
    h.advance(0.4);
    EXPECT_TRUE(tp::recordedHaptics().empty());
}

TEST_F(SettingsTest, AboutShowsTheVersionAndTheFixedWebsite) {
    settings->webBaseURL = std::string("https://staging.talvo.example");
    Harness& h = open(View(SettingsAboutSection{}));
    EXPECT_TRUE(h.findText(appVersionText()));
    EXPECT_TRUE(h.findTextContaining("verify important information"));
    settings->language = AppLanguage::arabic;
    h.update();
    EXPECT_TRUE(h.findText("الإصدار"));
    EXPECT_TRUE(h.findTextContaining("تحقق من المعلومات المهمة"));
}

// ---- snapshots ----

TEST_F(SettingsTest, SnapshotsInBothLanguagesAndAppearances) {
    settings->customInstructions = std::string("Answer briefly.");
    settings->saveAPIKey("tv_saved");
    const auto out = test::snapshotDir("shell");
    for (bool ar : {false, true})
        for (bool dark : {false, true}) {
            settings->language = ar ? AppLanguage::arabic : AppLanguage::english;
            HarnessOptions o;
            o.scheme = dark ? ColorScheme::dark : ColorScheme::light;
            o.direction = ar ? LayoutDirection::rightToLeft : LayoutDirection::leftToRight;
            o.language = ar ? "ar" : "en";
            o.size = {393, 2400};
            Harness h(scene(View(SettingsScene{}).background(Fill(Theme::background).ignoresSafeArea())), o);
            h.advance(0.3);
            const std::string file = std::string("settings-") + (ar ? "ar" : "en") + "-" + (dark ? "dark" : "light") + ".png";
            EXPECT_TRUE(h.snapshot((out / file).string())) << file;
        }
}

// ---- the whole sheet ----

namespace {

// Presents the settings as the root does, as a sheet over an empty screen.
struct SheetHost {
    struct State {
        bool shown = true;
    };
    View body(Context&, State& s) const {
        return View(Fill(Theme::background)).sheet(Binding<bool>::to(s.shown), [] { return View(SettingsView{}); });
    }
};

struct SettingsViewTest : SettingsTest {
    tp::ManualClock clock;
    std::shared_ptr<AccountStore> account;
    std::shared_ptr<AppNavigation> navigation = std::make_shared<AppNavigation>();
    void SetUp() override {
        SettingsTest::SetUp();
        tp::setCurrentClock(&clock);
        account = std::make_shared<AccountStore>(makeAppAccountService(TalvoAppAPI::shared()), nullptr);
    }
    void TearDown() override {
        harness.reset();
        account.reset();
        tp::setCurrentClock(nullptr);
        SettingsTest::TearDown();
    }
    Harness& openSheet(HarnessOptions o = {}) {
        harness = std::make_unique<Harness>(scene(View(SheetHost{})).environmentObject(account).environmentObject(navigation), o);
        harness->advance(0.6);
        return *harness;
    }
};

}  // namespace

TEST_F(SettingsViewTest, SignInClosesTheSheetThenSelectsTheAccountTab) {
    Harness& h = openSheet();
    ASSERT_EQ(h.presentations().size(), 1u);
    EXPECT_TRUE(h.findText("Connect your account"));
    h.tap(h.findText("Sign in to Talvo"));
    h.advance(0.1);
    EXPECT_EQ(navigation->tab(), AppTab::chat);
    h.advance(0.5);
    EXPECT_TRUE(h.presentations().empty());
    EXPECT_EQ(navigation->tab(), AppTab::account);
}

TEST_F(SettingsViewTest, DoneClosesAndTheHeaderTurnsGreenWithASavedKey) {
    Harness& h = openSheet();
    settings->saveAPIKey("tv_saved");
    h.update();
    EXPECT_TRUE(h.findText("Talvo connected"));
    h.tap(h.findText("Done"));
    h.advance(0.6);
    EXPECT_TRUE(h.presentations().empty());
}

TEST_F(SettingsViewTest, SheetSnapshotsInBothLanguagesAndAppearances) {
    const auto out = test::snapshotDir("shell");
    for (bool ar : {false, true})
        for (bool dark : {false, true}) {
            settings->language = ar ? AppLanguage::arabic : AppLanguage::english;
            HarnessOptions o;
            o.scheme = dark ? ColorScheme::dark : ColorScheme::light;
            o.direction = ar ? LayoutDirection::rightToLeft : LayoutDirection::leftToRight;
            o.language = ar ? "ar" : "en";
            Harness& h = openSheet(o);
            const std::string file = std::string("settings-sheet-") + (ar ? "ar" : "en") + "-" + (dark ? "dark" : "light") + ".png";
            EXPECT_TRUE(h.snapshot((out / file).string())) << file;
            harness.reset();
        }
}
