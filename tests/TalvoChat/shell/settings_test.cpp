// The settings sheet through the harness: the controls write the settings at once,
// the connection test over loopback, the guarded web base URL, clearing the key,
// deleting all chats, the computer section, language and appearance switching, the
// sheet's presentations and its fresh state; snapshots in both languages and
// appearances in build/snapshots/shell/.
#include <filesystem>

#include <gtest/gtest.h>

#include "TalvoChat/chat/chat_store.h"
#include "platform/ui/bidi.h"
#include "TalvoChat/chat/talvo_api.h"
#include "TalvoChat/chat_screens/model_picker.h"
#include "TalvoChat/computer/computer_store.h"
#include "TalvoChat/foundation/app_navigation.h"
#include "TalvoChat/foundation/app_settings.h"
#include "TalvoChat/identity/account_store.h"
#include "TalvoChat/identity/app_account_service.h"
#include "TalvoChat/identity/device_auth.h"
#include "TalvoChat/service/foundation_hooks.h"
#include "TalvoChat/service/talvo_app_api.h"
#include "TalvoChat/foundation/theme.h"
#include "TalvoChat/shell/settings_sections.h"
#include "platform/async/clock.h"
#include "platform/async/testing.h"
#include "platform/secure/keychain.h"
#include "platform/store/defaults.h"
#include "platform/system/haptics.h"
#include "platform/system/preferred_languages.h"
#include "platform/ui/testing/harness.h"
#include "platform/ui/list.h"
#include "tests/support/app_holders.h"
#include "tests/support/test_support.h"
#include "tools/service-standin/standin.h"

using namespace talvo;
using namespace talvo::ui;
namespace tp = talvo::platform;
namespace fs = std::filesystem;

namespace {

// Applies the language, direction and colour scheme of the settings around its
// content, as the app's root does, so language switches flip the layout.
struct RootLike {
    ui::View content;
    struct State {};
    // The system language setting resolves to a concrete language first, so the direction and the
    // language tag below come from the same value and cannot disagree.
    View body(Context& c, State&) const {
        const AppSettings& settings = c.env<AppSettings>();
        const ResolvedLanguage lang = resolved(settings.language());
        View shown = content.environment(isRightToLeft(lang) ? LayoutDirection::rightToLeft : LayoutDirection::leftToRight)
                         .environmentLanguage(lang == ResolvedLanguage::arabic ? "ar" : "en");
        // With the system choice no scheme is set here, so the scheme already in the surrounding
        // environment stays in force. The snapshot test depends on this for its dark variants.
        if (settings.appearance() != AppAppearance::system)
            shown = shown.environment(settings.appearance() == AppAppearance::dark ? ColorScheme::dark : ColorScheme::light);
        return shown;
    }
};

// Presents the settings as the root does: a sheet over a screen with a button that
// asks for it again.
struct SheetHost {
    struct State {
        // Starts true, so the sheet is up as soon as the host is built. Closing it goes through
        // the binding, and the button sets the flag again for a second presentation.
        bool shown = true;
    };
    View body(Context&, State& s) const {
        return VStack({Button("Open settings", [&s] { s.shown = true; }), Spacer()})
            .frame({.maxWidth = Infinity, .maxHeight = Infinity})
            .background(Fill(Theme::background))
            .sheet(Binding<bool>::to(s.shown), [] { return View(SettingsView{}); });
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
    test::AppHolders holders;
    standin::ServiceStandin& server = holders.server;
    // A reference to the holder's owning pointer rather than to the object itself, so a test reads
    // whatever the holder owns at that moment.
    std::unique_ptr<tp::Defaults>& defaults = holders.defaults;
    tp::ScriptedKeychain& keychain = holders.keychain;
    tp::ManualClock clock;
    test::TempDir dir;
    AppSettings* settings = nullptr;
    ChatStore* chats = nullptr;
    AccountStore* account = nullptr;
    ComputerStore* computer = nullptr;
    AppNavigation* navigation = nullptr;
    // Built by open or openSheet, not by SetUp, so a test can prepare settings and stores before
    // the first layout.
    std::unique_ptr<Harness> harness;

    void SetUp() override {
        // A failed start ends SetUp here. GoogleTest then skips the test body but still runs
        // TearDown, which copes because resetting an empty harness pointer does nothing.
        ASSERT_TRUE(holders.start());
        // Pins what the system language setting resolves to. Without it, the step that picks
        // "System" and expects English labels would depend on the machine running the test.
        tp::setPreferredLanguagesForTesting(std::vector<std::string>{"en-US"});
        // The clock is a member of the fixture but is installed process-wide, so TearDown has to
        // uninstall it before the fixture is destroyed.
        tp::setCurrentClock(&clock);
        // The device identity is shared by the whole process, and one test below marks it as
        // linked. Unlinking here keeps that state from leaking into the next test.
        DeviceAuth::shared().unlink();
        // The shared device identity as it is, the process's service client and an unsigned
        // chat client on a conversation file of the test's own.
        TalvoChatApp::Dependencies deps;
        deps.wireDeviceIdentity = nullptr;
        deps.service = &TalvoAppAPI::shared();
        deps.chatClient = test::AppHolders::unsignedChatClient;
        // Keeps the conversation file in the temporary directory, so deleting all chats can be
        // checked against a real file without touching another one.
        deps.conversationsFile = dir.path() / "conversations.json";
        TalvoChatApp& app = holders.make(std::move(deps));
        settings = &app.settings;
        chats = &app.chat;
        account = &app.account;
        computer = &app.computer;
        navigation = &app.navigation;
        // Set explicitly because the tests look controls up by their English labels until they
        // switch the language themselves.
        settings->language = AppLanguage::english;
        settings->baseURL = server.baseURL() + "/v1";
        // Comes last, so haptics recorded during setup are not counted. The save-key test compares
        // the whole record without clearing it first.
        tp::clearRecordedHaptics();
    }
    // The harness goes first because its views refer to objects that the holders own. The
    // process-wide clock and language overrides are removed afterwards, so later tests start
    // without them.
    void TearDown() override {
        harness.reset();
        holders.stop();
        tp::setCurrentClock(nullptr);
        tp::setPreferredLanguagesForTesting(std::nullopt);
    }
    // The holders wrap the outside of RootLike, because its body reads AppSettings from the
    // environment and would not find it if the nesting were reversed.
    View scene(View v) const { return holders.withHolders(View(RootLike{std::move(v)})); }
    // The whole sheet's content on a screen tall enough to hold every section.
    Harness& open(HarnessOptions o = {}) {
        // Replaces the size in the passed options, so a size chosen by the caller has no effect
        // here; openSheet keeps it. The height lets tests find and tap controls in distant
        // sections without scrolling.
        o.size = {393, 3200};
        harness = std::make_unique<Harness>(scene(View(SettingsView{})), o);
        harness->advance(0.3);
        return *harness;
    }
    // The settings presented as a sheet at phone size.
    Harness& openSheet(HarnessOptions o = {}) {
        harness = std::make_unique<Harness>(scene(View(SheetHost{})), o);
        // Gives the sheet's opening time to finish before a test looks for controls or taps them.
        harness->advance(0.6);
        return *harness;
    }
    // The text of the Text view carrying an accessibility identifier.
    static std::string textOf(Harness& h, const std::string& identifier) {
        // Finds the text for an identifier in two steps: the text reported for the element itself,
        // and failing that the first text lying inside its frame. The two bracketed results are
        // ordinary strings, so a failed comparison prints whether the element or its text was
        // absent.
        const Found f = h.findIdentifier(identifier);
        if (!f) return "<missing>";
        if (!f.text.empty()) return f.text;
        // The half-point tolerance absorbs rounding in the layout. For an element starting at x =
        // 10, a text starting at 9.6 counts as inside and one at 9.4 does not.
        for (const Found& t : h.allTexts())
            if (t.frame.x >= f.frame.x - 0.5 && t.frame.maxX() <= f.frame.maxX() + 0.5 && t.frame.y >= f.frame.y - 0.5 &&
                t.frame.maxY() <= f.frame.maxY() + 0.5)
                return t.text;
        return "<no text>";
    }
    // Spins the event loop until the running connection test shows its outcome.
    static void waitForTest(Harness& h) {
        // The first update lets the view react to the tap before the condition is looked at, so a
        // result left over from an earlier test run is not taken for the new one.
        h.update();
        // The reply comes through the event loop, so advancing the manual clock would not deliver
        // it. Both halves are needed: before the test starts there is no progress text either, so
        // its absence alone would end the wait too early.
        tp::spinUntil([&] {
            h.update();
            return !h.findText("Reaching Talvo…") &&
                   (h.findTextContaining("Connected ✓") || h.findSymbol("exclamationmark.triangle.fill"));
        });
        h.update();
    }
    // A direct pairing with its token, optionally answered with a status.
    void pairDirectly(const std::string& address, std::optional<ComputerStatus> status) {
        // Fills the store's fields directly, with no pairing exchange. Passing no status gives a
        // computer that is paired but has not been reached; passing one also marks it online.
        ComputerConnection connection;
        connection.baseURL = address;
        connection.name = "studio-mac";
        connection.platform = "macOS";
        connection.mode = ComputerConnectionMode::local;
        computer->connection = connection;
        computer->token = std::string("pair-token");
        // The token is put in the token store as well as in memory, so the disconnect test has a
        // stored item whose removal it can check.
        computer->tokenStore.save("pair-token");
        computer->isOnline = status.has_value();
        computer->status = std::move(status);
    }
};

// A healthy status with just the two values the computer section displays.
ComputerStatus statusOf(std::string host, std::string os) {
    ComputerStatus s;
    s.ok = true;
    s.hostname = std::move(host);
    s.osName = std::move(os);
    return s;
}

}  // namespace

// ---- pure helpers ----

TEST(SettingsHelpers, CharactersAreCountedAsTheUserSeesThem) {
    // The counts are of visible characters, not bytes. The two escaped strings take three and
    // eight bytes yet count as one each, and the five Arabic letters take ten bytes and count as
    // five. Spaces and line breaks count too.
    struct Case {
        std::string text;
        std::int64_t count;
    } cases[] = {
        {"", 0}, {"a", 1}, {"   ", 3}, {"a\nb", 3}, {"e\xCC\x81", 1}, {"\xF0\x9F\x87\xB8\xF0\x9F\x87\xA6", 1}, {"مرحبا", 5},
        {std::string(5000, 'x'), 5000},
    };
    // The label is cut to 20 bytes so a failure on the 5000-character case stays readable.
    for (const auto& c : cases) EXPECT_EQ(characterCount(c.text), c.count) << c.text.substr(0, 20);
}

TEST(SettingsHelpers, VersionTextFallsBackPerEntry) {
    // The two entries fall back separately: a missing version becomes 1.0 and a missing build
    // becomes 1. A version of 2.0 with no build therefore reads "2.0 (1)", not the full default.
    EXPECT_EQ(appVersionText(std::string("2.3"), std::string("45")), "2.3 (45)");
    EXPECT_EQ(appVersionText(std::nullopt, std::nullopt), "1.0 (1)");
    EXPECT_EQ(appVersionText(std::string("2.0"), std::nullopt), "2.0 (1)");
    EXPECT_EQ(appVersionText(std::nullopt, std::string("7")), "1.0 (7)");
}

TEST(SettingsHelpers, OnlyCompleteSecureOrLocalWebAddressesAreAccepted) {
    // Blank text is accepted, so the field can be emptied. Plain http passes just for this
    // machine, and the host has to be compared whole: localhost.evil.example and
    // 127.0.0.1.evil.example start like local hosts and are refused. A user part before the host,
    // an empty port and a trailing dot are refused as well.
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
        // This machine as the service client reads it: any 127/8 address, parsed.
        {"http://127.0.0.2:8080", true},
        {"http://[::ffff:127.0.0.1]", true},
        {"http://127.300.0.1", false},
        {"http://127.0.0.1.evil.example", false},
        {"http://192.168.1.2", false},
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
    Harness& h = open();
    EXPECT_EQ(textOf(h, "settings.instructionsCount"), "0");
    EXPECT_TRUE(h.findText("Add a style or preferences Talvo should keep in every chat."));

    ASSERT_TRUE(h.focus(h.findIdentifier("settings.instructions")));
    h.type(" 1 ");
    h.update();
    // The surrounding spaces must survive in both the live setting and the stored default. The
    // counter includes them, so " 1 " counts as 3.
    EXPECT_EQ(settings->customInstructions(), " 1 ");
    EXPECT_EQ(defaults->string("talvo.customInstructions"), " 1 ");
    EXPECT_EQ(textOf(h, "settings.instructionsCount"), "3");

    // Three deletions match the three characters typed, and the setting ends as an empty string
    // rather than keeping its last non-empty value.
    for (int i = 0; i < 3; ++i) h.key(Key::backspace);
    h.update();
    EXPECT_EQ(settings->customInstructions(), "");
    EXPECT_EQ(textOf(h, "settings.instructionsCount"), "0");
}

TEST_F(SettingsTest, DefaultModelRowOpensThePickerAndPlaysAHapticOnlyWhenOn) {
    settings->modelID = std::string("no-such-model");
    // The expected name goes through outsideText as well, so that it equals the string as
    // displayed and not the bare model name.
    Harness& h = open();
    // An unknown id shows the default model's name.
    EXPECT_TRUE(h.findText(ui::outsideText(settings->modelName(settings->selectedModel().id))));

    // The first pass runs with haptics off and the second with them on. The record is cleared in
    // each pass before the tap, so the count belongs to that tap alone.
    for (bool haptics : {false, true}) {
        settings->hapticsEnabled = haptics;
        tp::clearRecordedHaptics();
        h.tap(h.findIdentifier("settings.defaultModel"));
        h.advance(0.6);
        const auto shown = h.presentations();
        // One presentation, because open shows the settings directly and not in a sheet. In the
        // next test the same tap gives two.
        ASSERT_EQ(shown.size(), 1u) << haptics;
        EXPECT_EQ(shown[0].kind, "sheet");
        EXPECT_EQ(shown[0].detent, "medium");
        EXPECT_TRUE(h.findPresentedText("Choose a model"));
        EXPECT_EQ(tp::recordedHaptics().size(), haptics ? 1u : 0u);
        // The picker has to be closed here, or the second pass would tap a row that is still
        // covered and count a leftover presentation.
        ASSERT_TRUE(h.dismissTop());
        EXPECT_TRUE(h.presentations().empty());
    }
}

TEST_F(SettingsTest, ThePickerSheetHasTwoDetentsAndAPickShowsInTheRow) {
    settings->hapticsEnabled = false;
    Harness& h = openSheet();
    h.tap(h.findIdentifier("settings.defaultModel"));
    h.advance(0.6);
    auto shown = h.presentations();
    // Index 0 is the settings sheet and index 1 is the picker on top of it.
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1].kind, "sheet");
    EXPECT_EQ(shown[1].detent, "medium");
    const Found title = h.findPresentedText("Choose a model");
    ASSERT_TRUE(title);
    // Dragging the title up to y = 90 pulls the picker from its medium to its large detent without
    // closing it.
    h.drag(title.center(), {title.center().x, 90});
    h.advance(0.6);
    shown = h.presentations();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1].detent, "large");

    // A pick is written by the picker, which closes; the row shows the new name.
    const auto sections = ModelPickerView::sections(*settings, ResolvedLanguage::english);
    ASSERT_FALSE(sections.empty());
    // Takes the first listed model that is not the selected one, so the pick is a real change. The
    // pointer refers into sections, which must stay alive while it is used; the test needs at
    // least two models.
    const TalvoModel* other = nullptr;
    for (const auto& section : sections)
        for (const auto& m : section.models)
            if (!other && m.id != settings->selectedModel().id) other = &m;
    ASSERT_NE(other, nullptr);
    // The id and name are taken before the tap, since selectedModel changes once the pick is
    // written.
    const std::string pickedID = other->id;
    const std::string pickedName = ui::outsideText(settings->modelName(pickedID));
    const Found row = h.findPresentedText(pickedName);
    ASSERT_TRUE(row);
    h.tap(row);
    h.advance(0.6);
    EXPECT_EQ(settings->modelID(), pickedID);
    // Just the picker closes; the settings sheet below it stays open.
    EXPECT_EQ(h.presentations().size(), 1u);
    EXPECT_TRUE(h.findText(pickedName));
}

TEST_F(SettingsTest, LanguagePickerRelabelsAndFlipsTheLayoutAppearanceIsStored) {
    Harness& h = open();
    const Found haptics = h.findText("Haptics");
    ASSERT_TRUE(haptics);
    // The label's centre is compared with the middle of the 393-point width, 196.5. It lies left
    // of that in English and must lie right of it after the switch to Arabic, which shows that the
    // layout flips and not just the words.
    EXPECT_LT(haptics.frame.midX(), 393 / 2.0);

    h.tap(h.findLabel("Language"));
    h.advance(0.5);
    ASSERT_TRUE(h.tapMenuItem("Arabic"));
    h.advance(0.5);
    EXPECT_EQ(settings->language(), AppLanguage::arabic);
    EXPECT_EQ(defaults->string("talvo.language"), "arabic");
    // Every section and the frame switch at once.
    for (const char* text : {"الإعدادات", "تم", "حساب تالفو", "حساب الويب", "المظهر واللغة", "تعليمات مخصصة", "الكمبيوتر",
                             "لا يوجد كمبيوتر مرتبط", "حذف كل المحادثات", "مفتاح اتصال يدوي", "الإصدار"})
        EXPECT_TRUE(h.findText(text)) << text;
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
    // English returns because SetUp set en-US as the device's preferred language.
    EXPECT_TRUE(h.findText("Haptics"));

    h.tap(h.findLabel("Appearance"));
    h.advance(0.5);
    ASSERT_TRUE(h.tapMenuItem("Dark"));
    h.advance(0.5);
    EXPECT_EQ(settings->appearance(), AppAppearance::dark);
    EXPECT_EQ(defaults->string("talvo.appearance"), "dark");

    // One tap on the label turns the switch off, which also shows that haptics start on in fresh
    // settings.
    h.tap(h.findText("Haptics"));
    h.update();
    EXPECT_FALSE(settings->hapticsEnabled());
    EXPECT_EQ(defaults->convertibleBool("talvo.haptics"), false);
}

// ---- advanced connection ----

TEST_F(SettingsTest, ATypedKeyIsTestedOnItsOwnAndSavedOnlyAfterSuccess) {
    // A refused key stays in the field and is not saved.
    server.script("GET", "/v1/models", answer(401, R"({"error":{"message":"bad key"}})"));
    Harness& h = open();
    ASSERT_TRUE(h.focus(h.findIdentifier("settings.keyField")));
    // Typed with the prefix on purpose: the request must carry it once, not twice, and the saved
    // key must not contain it.
    h.type("Bearer tv_typed");
    h.update();
    h.tap(h.findIdentifier("settings.testConnection"));
    waitForTest(h);
    EXPECT_EQ(settings->apiKey(), "");
    EXPECT_FALSE(keychain.item("app.talvo.chat", "talvo.api-key"));
    EXPECT_FALSE(h.findText("Saved"));
    // Exactly one request, so a refused key is not retried.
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
    EXPECT_TRUE(h.findText("Talvo connected"));
    EXPECT_EQ(h.fieldInfo(h.findIdentifier("settings.keyField"))->text, "");
}

TEST_F(SettingsTest, ATypedKeyOnALinkedDeviceCarriesNoDeviceSignature) {
    // Stands in for a linked device by storing a device id. The refresh has to follow, since the
    // linked flag is read from the settings object.
    defaults->set("talvo.device.id", std::string("dev-7"));
    settings->refreshDeviceLinked();
    ASSERT_TRUE(settings->deviceLinked());
    server.script("GET", "/v1/models", answer(200, R"({"data":[{"id":"m-one"}]})"));
    Harness& h = open();
    // The placeholder differs once the device is linked, as a typed key is then optional. With no
    // link it reads "tv_…", as checked further down.
    EXPECT_TRUE(h.findField("Enter a new key (optional)"));
    ASSERT_TRUE(h.focus(h.findIdentifier("settings.keyField")));
    // The quotation marks are part of the typed text. They are stripped before the request and
    // before saving, so both hold tv_quoted.
    h.type("\"tv_quoted\"");
    h.tap(h.findIdentifier("settings.testConnection"));
    waitForTest(h);
    ASSERT_EQ(server.requests().size(), 1u);
    const auto request = server.requests()[0];
    EXPECT_EQ(request.header("Authorization"), "Bearer tv_quoted");
    // Looks at the names of the headers, so a signature header under any prefix containing this
    // word fails the test. The comparison is case-sensitive.
    for (const auto& [name, value] : request.headers) EXPECT_EQ(name.find("Signature"), std::string::npos) << name;
    EXPECT_EQ(settings->apiKey(), "tv_quoted");
}

TEST_F(SettingsTest, SaveKeyStoresTheTrimmedDraftWithoutATest) {
    Harness& h = open();
    ASSERT_TRUE(h.focus(h.findIdentifier("settings.keyField")));
    // Outer spaces and the prefix are both removed, leaving tv_direct as the stored key.
    h.type("  Bearer tv_direct ");
    h.tap(h.findIdentifier("settings.saveKey"));
    h.update();
    EXPECT_EQ(settings->apiKey(), "tv_direct");
    EXPECT_EQ(keychain.item("app.talvo.chat", "talvo.api-key"), "tv_direct");
    EXPECT_EQ(h.fieldInfo(h.findIdentifier("settings.keyField"))->text, "");
    EXPECT_TRUE(server.requests().empty());
    // Compares the whole record, so a second haptic or one of another kind fails too.
    EXPECT_EQ(tp::recordedHaptics(), std::vector<tp::Haptic>{tp::Haptic::notificationSuccess});
}

TEST_F(SettingsTest, WithoutAnyCredentialTheTestIsDisabledOrRefusedWithoutARequest) {
    Harness& h = open();
    EXPECT_TRUE(h.findField("tv_…"));
    tp::clearRecordedHaptics();
    // With an empty field the button is disabled, so the tap does not even bring up the refusal
    // message.
    h.tap(h.findIdentifier("settings.testConnection"));
    h.update();
    EXPECT_FALSE(h.findTextContaining("Link your device to"));

    ASSERT_TRUE(h.focus(h.findIdentifier("settings.keyField")));
    // Blanks enable the button because the field is no longer empty, but nothing is left after
    // trimming. The test is then refused with a message, before a request or a haptic.
    h.type("   ");
    h.update();
    h.tap(h.findIdentifier("settings.testConnection"));
    h.update();
    EXPECT_TRUE(h.findText("Link your device to your Talvo account first."));
    EXPECT_TRUE(server.requests().empty());
    EXPECT_TRUE(tp::recordedHaptics().empty());
}

TEST_F(SettingsTest, ClearKeyAsksThenRemovesTheKeyItsItemAndTheResult) {
    // Saved straight through the settings, so the sheet opens with the key already in place and
    // the clear button present.
    settings->saveAPIKey("tv_saved");
    server.script("GET", "/v1/models", answer(200, R"({"data":[{"id":"m-one"}]})"));
    Harness& h = open();
    ASSERT_TRUE(h.findText("Saved"));
    h.tap(h.findIdentifier("settings.testConnection"));
    waitForTest(h);
    ASSERT_TRUE(h.findTextContaining("Connected ✓ "));

    h.tap(h.findIdentifier("settings.clearKey"));
    h.advance(0.4);
    // Cancelling must leave the key alone and still close the alert, so that the next tap can open
    // it again.
    ASSERT_TRUE(h.tapMenuItem("Cancel"));
    h.advance(0.4);
    EXPECT_EQ(settings->apiKey(), "tv_saved");
    EXPECT_TRUE(h.presentations().empty());

    h.tap(h.findIdentifier("settings.clearKey"));
    h.advance(0.4);
    ASSERT_EQ(h.presentations().at(0).kind, "alert");
    ASSERT_EQ(h.presentations().at(0).title, "Clear the connection key?");
    ASSERT_TRUE(h.tapMenuItem("Clear"));
    h.advance(0.4);
    EXPECT_TRUE(h.presentations().empty());
    EXPECT_EQ(settings->apiKey(), "");
    EXPECT_FALSE(keychain.item("app.talvo.chat", "talvo.api-key"));
    // Clearing also removes what depended on the key: the saved mark, the clear button itself, the
    // earlier test result and the connected header.
    EXPECT_FALSE(h.findText("Saved"));
    EXPECT_FALSE(h.findIdentifier("settings.clearKey"));
    EXPECT_FALSE(h.findTextContaining("Connected ✓"));
    EXPECT_TRUE(h.findText("Connect your account"));
}

TEST_F(SettingsTest, TheWebBaseURLIsAppliedOnlyWhenCommittedAndAcceptable) {
    settings->webBaseURL = std::string("https://talvo.example");
    Harness& h = open();
    const Found field = h.findIdentifier("settings.webBaseURL");
    ASSERT_TRUE(h.focus(field));
    // Selecting the whole text first makes the typed address replace the old one instead of being
    // added to it.
    h.keyChord(Key::a, KeyModifier::control);
    h.type("http://evil.example");
    h.update();
    // Nothing half-typed reached the setting.
    EXPECT_EQ(settings->webBaseURL(), "https://talvo.example");
    EXPECT_EQ(defaults->string("talvo.webBaseURL"), "https://talvo.example");

    // Committing a plain http address of another host leaves the setting as it was and shows the
    // error.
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
    // A successful commit also clears the error left by the refused one.
    EXPECT_FALSE(h.findIdentifier("settings.webBaseURLError"));

    // Leaving the field also commits an acceptable address.
    ASSERT_TRUE(h.focus(h.findIdentifier("settings.webBaseURL")));
    h.keyChord(Key::a, KeyModifier::control);
    h.type("https://other.talvo.example");
    ASSERT_TRUE(h.focus(h.findIdentifier("settings.apiBaseURL")));
    h.update();
    EXPECT_EQ(settings->webBaseURL(), "https://other.talvo.example");

    // The API base URL writes through as typed.
    h.keyChord(Key::end);
    h.type("/x");
    h.update();
    EXPECT_EQ(settings->baseURL(), server.baseURL() + "/v1/x");
}

// ---- computer, data and about ----

TEST_F(SettingsTest, TheComputerSectionFollowsTheStore) {
    // Opened before any pairing, so the later steps check that the live section follows changes in
    // the store and not just its first layout.
    Harness& h = open();
    // Not paired: the hint only, no disconnect row.
    EXPECT_TRUE(h.findText("No computer connected"));
    EXPECT_TRUE(h.findText("Connect one from the Workspace tab."));
    EXPECT_FALSE(h.findIdentifier("settings.disconnectComputer"));

    // Paired but never reached.
    pairDirectly("http://192.168.1.20:8787", std::nullopt);
    h.update();
    EXPECT_FALSE(h.findText("No computer connected"));
    // With no status there is no host name, so the name from the pairing is shown.
    EXPECT_TRUE(h.findText("studio-mac"));
    EXPECT_TRUE(h.findText("Offline right now"));
    EXPECT_TRUE(h.findIdentifier("settings.computerOffline"));
    EXPECT_EQ(textOf(h, "settings.computerAddress"), "http://192.168.1.20:8787");
    EXPECT_TRUE(h.findText("Disconnect computer"));

    // Reached: the host name, the system and a green dot.
    computer->status = statusOf("build-box", "macOS 15.1");
    computer->isOnline = true;
    h.update();
    EXPECT_TRUE(h.findText("build-box"));
    EXPECT_TRUE(h.findText("macOS 15.1"));
    EXPECT_TRUE(h.findIdentifier("settings.computerOnline"));
    EXPECT_FALSE(h.findText("Offline right now"));

    // Unreachable again: the last host name stays, the line says offline.
    computer->isOnline = false;
    h.update();
    EXPECT_TRUE(h.findText("build-box"));
    EXPECT_TRUE(h.findText("Offline right now"));
    EXPECT_TRUE(h.findIdentifier("settings.computerOffline"));

    settings->language = AppLanguage::arabic;
    h.update();
    EXPECT_TRUE(h.findText("غير متصل الآن"));
    EXPECT_TRUE(h.findText("قطع اتصال الكمبيوتر"));
}

TEST_F(SettingsTest, ALongDirectAddressStaysOnOneLine) {
    const std::string address = "http://a-very-long-host-name.internal.example.lan:8787/companion/base/path";
    pairDirectly(address, std::nullopt);
    Harness& h = open();
    const Found line = h.findIdentifier("settings.computerAddress");
    ASSERT_TRUE(line);
    // A height under 20 points leaves no room for a second line, and the right edge inside 393
    // shows that the long address does not run off the screen.
    EXPECT_LT(line.frame.height, 20);
    EXPECT_LT(line.frame.maxX(), 393);
}

TEST_F(SettingsTest, ARelayPairingShowsTheWebOriginAndNeedsTheSession) {
    // The two trailing slashes are deliberate: the address line must show the origin without them.
    settings->webBaseURL = server.baseURL() + "//";
    ComputerConnection connection;
    connection.baseURL = server.baseURL();
    connection.name = "cloud-box";
    connection.mode = ComputerConnectionMode::cloud;
    connection.cloudComputerID = std::string("c-17");
    computer->connection = connection;
    // Marked online with no status, to show that the flag alone does not make the section say
    // connected.
    computer->isOnline = true;
    Harness& h = open();
    // Signed out: the relay pairing is not usable, so the section shows no computer.
    EXPECT_TRUE(h.findText("No computer connected"));

    // The session token is what makes the relay pairing usable, and the section must pick it up
    // without being reopened.
    account->token = std::string("session-token");
    h.update();
    EXPECT_TRUE(h.findText("cloud-box"));
    EXPECT_EQ(textOf(h, "settings.computerAddress"), server.baseURL() + " · cloud");
    // No status yet: not connected, whatever the pairing answer said.
    EXPECT_TRUE(h.findText("Offline right now"));

    settings->language = AppLanguage::arabic;
    h.update();
    EXPECT_EQ(textOf(h, "settings.computerAddress"), server.baseURL() + " · عبر السحابة");
}

TEST_F(SettingsTest, DisconnectAsksThenForgetsTheComputer) {
    pairDirectly("http://192.168.1.20:8787", statusOf("build-box", "Ubuntu 24.04"));
    // The content does not matter; the entry is there so that its removal on disconnect can be
    // observed.
    defaults->set("talvo.computer.connection", std::string("{}"));
    Harness& h = open();
    ASSERT_TRUE(h.findText("build-box"));
    tp::clearRecordedHaptics();

    h.tap(h.findIdentifier("settings.disconnectComputer"));
    h.advance(0.4);
    ASSERT_EQ(h.presentations().size(), 1u);
    EXPECT_EQ(h.presentations()[0].kind, "confirmationDialog");
    EXPECT_EQ(h.presentations()[0].title, "Disconnect this computer?");
    ASSERT_TRUE(h.tapMenuItem("Cancel"));
    h.advance(0.4);
    EXPECT_TRUE(h.presentations().empty());
    // Cancelling closes the dialog and leaves the pairing in place.
    EXPECT_TRUE(computer->isPaired());
    EXPECT_TRUE(h.findText("build-box"));

    h.tap(h.findIdentifier("settings.disconnectComputer"));
    h.advance(0.4);
    ASSERT_TRUE(h.tapMenuItem("Disconnect"));
    h.advance(0.4);
    EXPECT_TRUE(h.presentations().empty());
    // Disconnecting has to clear the live connection, the stored token and the stored connection.
    // If either stored part stayed behind, the in-memory checks alone would not reveal it.
    EXPECT_FALSE(computer->isPaired());
    EXPECT_FALSE(computer->connection());
    EXPECT_FALSE(keychain.item("app.talvo.chat", "talvo.computer-token"));
    EXPECT_FALSE(defaults->has("talvo.computer.connection"));
    EXPECT_TRUE(h.findText("No computer connected"));
    EXPECT_FALSE(h.findIdentifier("settings.disconnectComputer"));
    EXPECT_TRUE(tp::recordedHaptics().empty());
    // A direct pairing is forgotten locally only.
    EXPECT_TRUE(server.requests().empty());
}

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
    // The save may finish later, so the test waits for it. Otherwise the file might not exist yet,
    // or might be written after the deletion.
    chats->save();
    chats->waitForSaves();
    ASSERT_TRUE(fs::exists(chats->store.fileURL()));

    Harness& h = open();
    EXPECT_EQ(textOf(h, "settings.chatCount"), "12");
    h.tap(h.findIdentifier("settings.deleteChats"));
    h.advance(0.4);
    ASSERT_TRUE(h.tapMenuItem("Cancel"));
    h.advance(0.4);
    // Cancelling keeps the whole list.
    EXPECT_EQ(chats->conversations().size(), 12u);

    tp::clearRecordedHaptics();
    h.tap(h.findIdentifier("settings.deleteChats"));
    h.advance(0.4);
    ASSERT_EQ(h.presentations().at(0).kind, "confirmationDialog");
    ASSERT_EQ(h.presentations().at(0).title, "Delete all chats?");
    EXPECT_TRUE(h.findPresentedText("Chat history will be removed from this device. This cannot be undone."));
    ASSERT_TRUE(h.tapMenuItem("Delete all"));
    h.advance(0.4);
    EXPECT_TRUE(chats->conversations().empty());
    // The active id must go with the list, or it would name a conversation that no longer exists.
    EXPECT_FALSE(chats->activeConversationID());
    EXPECT_FALSE(fs::exists(chats->store.fileURL()));
    EXPECT_EQ(textOf(h, "settings.chatCount"), "0");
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
    Harness& h = open();
    EXPECT_EQ(textOf(h, "settings.version"), appVersionText());
    EXPECT_TRUE(h.findTextContaining("verify important information"));
    settings->language = AppLanguage::arabic;
    h.update();
    EXPECT_TRUE(h.findText("الإصدار"));
    EXPECT_TRUE(h.findTextContaining("تحقق من المعلومات المهمة"));
}

// ---- account sections ----

TEST_F(SettingsTest, TheSectionsStandInTheirFixedOrderWithTheDeviceLinkSecond) {
    Harness& h = open();
    const char* order[] = {"Your personal assistant", "Talvo account", "Link your device", "Web account", "Chat",
                           "Appearance & language", "Computer", "Data", "Advanced connection", "About"};
    // Starts below zero so a first heading at y = 0 would still pass. Each heading must then lie
    // strictly lower than the one before it.
    double last = -1;
    for (const char* text : order) {
        const Found f = h.findText(text);
        ASSERT_TRUE(f) << text;
        EXPECT_GT(f.frame.y, last) << text;
        last = f.frame.y;
    }
    // The footers follow their sections.
    EXPECT_GT(h.findTextContaining("Every request is signed with the device key.").frame.y, h.findText("Link your device").frame.y);
    EXPECT_LT(h.findTextContaining("Every request is signed with the device key.").frame.y, h.findText("Web account").frame.y);
    EXPECT_TRUE(h.findIdentifier("deviceLink.link"));

    // The shared device identity is observed: a link approved elsewhere shows at once.
    DeviceAuth::shared().accountEmail = std::string("lina@example.com");
    DeviceAuth::shared().linked = true;
    h.update();
    EXPECT_TRUE(h.findText("This device is linked"));
    EXPECT_FALSE(h.findIdentifier("deviceLink.link"));
}

TEST_F(SettingsTest, SignedInTheWebAccountShowsWhoAndTheRole) {
    account->token = std::string("session-token");
    account->email = std::string("lina@example.com");
    Harness& h = open();
    EXPECT_TRUE(h.findText(ui::outsideText("lina@example.com")));
    // No account record yet: the e-mail names the account, the plan falls back, the role is member.
    EXPECT_TRUE(h.findText(account->planName() + " · member"));
    EXPECT_TRUE(h.findText("Open account dashboard"));
    EXPECT_TRUE(h.findText("Sign out of the web account"));
    EXPECT_FALSE(h.findText("Sign in to Talvo"));
}

// ---- the sheet ----

TEST_F(SettingsTest, SignInClosesTheSheetThenSelectsTheAccountTab) {
    Harness& h = openSheet();
    ASSERT_EQ(h.presentations().size(), 1u);
    EXPECT_TRUE(h.findText("Connect your account"));
    h.tap(h.findText("Sign in to Talvo"));
    // A tenth of a second after the tap the tab must still be the old one. The switch waits for
    // the sheet to close, and by 0.6 seconds in total both have happened.
    h.advance(0.1);
    EXPECT_EQ(navigation->tab(), AppTab::chat);
    h.advance(0.5);
    EXPECT_TRUE(h.presentations().empty());
    EXPECT_EQ(navigation->tab(), AppTab::account);
}

TEST_F(SettingsTest, DoneClosesAndTheHeaderTurnsGreenWithASavedKey) {
    Harness& h = openSheet();
    // Saved while the sheet is open, so the header has to change in place.
    settings->saveAPIKey("tv_saved");
    h.update();
    EXPECT_TRUE(h.findText("Talvo connected"));
    h.tap(h.findText("Done"));
    h.advance(0.6);
    EXPECT_TRUE(h.presentations().empty());
}

TEST_F(SettingsTest, EveryPresentationStartsWithFreshState) {
    server.script("GET", "/v1/models", answer(401, R"({"error":{"message":"bad key"}})"));
    HarnessOptions o;
    // The tall screen keeps the key field, the web address and the test button reachable without
    // scrolling, though the settings are in a sheet here.
    o.size = {393, 3200};
    Harness& h = openSheet(o);
    ASSERT_TRUE(h.focus(h.findIdentifier("settings.keyField")));
    h.type("tv_draft");
    h.tap(h.findIdentifier("settings.testConnection"));
    waitForTest(h);
    // These assertions establish the leftovers, a failed result and an address error, that the
    // second presentation must not show.
    ASSERT_TRUE(h.findSymbol("exclamationmark.triangle.fill"));
    ASSERT_TRUE(h.focus(h.findIdentifier("settings.webBaseURL")));
    h.keyChord(Key::a, KeyModifier::control);
    h.type("http://evil.example");
    h.submit();
    h.update();
    ASSERT_TRUE(h.findIdentifier("settings.webBaseURLError"));

    h.tap(h.findText("Done"));
    h.advance(0.6);
    ASSERT_TRUE(h.presentations().empty());
    h.tap(h.findText("Open settings"));
    h.advance(0.6);
    ASSERT_EQ(h.presentations().size(), 1u);
    EXPECT_EQ(h.fieldInfo(h.findIdentifier("settings.keyField"))->text, "");
    EXPECT_FALSE(h.findSymbol("exclamationmark.triangle.fill"));
    EXPECT_FALSE(h.findIdentifier("settings.webBaseURLError"));
    // The field shows the stored address again, not the refused text typed before closing.
    EXPECT_EQ(h.fieldInfo(h.findIdentifier("settings.webBaseURL"))->text, settings->webBaseURL());
    // Dropping the draft must not save it on the way out.
    EXPECT_EQ(settings->apiKey(), "");
}

// ---- snapshots ----

TEST_F(SettingsTest, SheetSnapshotsInBothLanguagesAndAppearances) {
    // Fills the sections with data, so the pictures show a saved key, a signed-in account and a
    // reachable computer instead of empty states.
    settings->customInstructions = std::string("Answer briefly.");
    settings->saveAPIKey("tv_saved");
    account->token = std::string("session-token");
    account->email = std::string("lina@example.com");
    pairDirectly("http://192.168.1.20:8787", statusOf("build-box", "macOS 15.1"));
    const auto out = test::snapshotDir("shell");
    for (bool ar : {false, true})
        for (bool dark : {false, true}) {
            // The language has to be set here as well as in the harness variant, because RootLike
            // takes direction and language from the settings. The appearance is left alone, so the
            // variant's own scheme shows.
            settings->language = ar ? AppLanguage::arabic : AppLanguage::english;
            Harness& h = openSheet(HarnessOptions::variant(ar, dark));
            const std::string suffix = "-" + HarnessOptions::variantName(ar, dark) + ".png";
            // The sheet is taller than the screen: one picture per screenful, down to its end.
            const std::string about = ar ? "حول" : "About";
            // Eight parts is an upper limit that stops the loop if the sheet keeps moving.
            for (int part = 1; part <= 8; ++part) {
                const std::string file = "settings-sheet" + std::to_string(part) + suffix;
                EXPECT_TRUE(h.snapshot((out / file).string())) << file;
                const double before = h.findText(about).frame.y;
                h.scroll({196, 500}, 0, 640);
                h.advance(0.6);
                // The end is reached when a scroll no longer moves the last section's heading. If
                // the first scroll moves it by 640 and the second by 100, the third leaves it in
                // place and three pictures are written.
                if (h.findText(about).frame.y == before) break;
            }
            // Dropping the harness before the next pass means the language changes with no view
            // alive to react to it.
            harness.reset();
        }
}
