// The pairing sheet and the QR scanner over the view harness, against the companion
// stand-in and the service stand-in on loopback; QR pictures are made by the qrencode
// command and read through the fake camera.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "TalvoChat/computer/computer_store.h"
#include "TalvoChat/foundation/app_settings.h"
#include "TalvoChat/identity/account_store.h"
#include "TalvoChat/identity/app_account_service.h"
#include "TalvoChat/service/talvo_app_api.h"
#include "TalvoChat/workspace/computer_connect_view.h"
#include "TalvoChat/workspace/qr_scanner_view.h"
#include "platform/async/testing.h"
#include "platform/media/fake_camera.h"
#include "platform/secure/keychain.h"
#include "platform/store/defaults.h"
#include "platform/system/haptics.h"
#include "platform/system/pasteboard.h"
#include "platform/system/preferred_languages.h"
#include "platform/ui/testing/harness.h"
#include "platform/system/scene.h"
#include "tests/support/test_support.h"
#include "tools/companion-standin/companion.h"
#include "tools/service-standin/standin.h"

namespace tp = talvo::platform;
namespace fs = std::filesystem;
using namespace talvo;
using namespace talvo::ui;
using tp::Haptic;

namespace {

// Follows a pairing from a QR picture, a pasted link or a typed code to a connected store. SetUp
// starts the companion and the service on loopback, puts test versions of the process-wide clock,
// defaults, keychain, languages and camera in place, and then builds settings, account and store
// on top of them. The scanner turns a decoded text into a payload, which fills the sheet's fields,
// and nothing may reach the companion until the user confirms; the tests prove this by counting
// its requests. The companion is started with the token below, so a wrong one can be told from it.
constexpr const char* pairingToken = "tc_pair_sheet";

// A QR picture of `text`, made by an encoder that is not ours.
std::string qrPicture(const test::TempDir& dir, const std::string& name, const std::string& text) {
    // The name picks both files, so a repeated name overwrites the earlier picture, as the
    // snapshots do with "snap".
    const fs::path png = dir.path() / (name + ".png");
    const fs::path input = dir.path() / (name + ".txt");
    test::writeFile(input, text);
    // The text is read from a file and not put on the command line, so the `&` and `?` of a link
    // never meet the shell. The margin of 4 modules is the quiet zone a QR reader expects.
    const std::string command = "qrencode -s 8 -m 4 -r '" + input.string() + "' -o '" + png.string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return png.string();
}

// Runs Qt's events, redraws and then asks `done`, so the condition sees the current view. It waits
// in real time, at least 1 ms a round, and does not move the test's clock: 4000 rounds are some
// four seconds or more before it gives up with false. A condition that never holds turns it into a
// plain wait of that many rounds.
bool settle(const std::function<bool()>& done, Harness* h = nullptr, int rounds = 4000) {
    for (int i = 0; i < rounds; ++i) {
        QCoreApplication::processEvents();
        if (h) h->update();
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

const tp::CameraDeviceInfo backCamera{"back", "Back", tp::CameraPosition::back, false};

// Holds the objects that the process-wide hooks point to as raw pointers, so TearDown must unhook
// them before the members are destroyed. Members are built in the order written and destroyed in
// reverse, which lets `root` use `dir`.
class PairingSheetTest : public ::testing::Test {
protected:
    test::TempDir dir;
    fs::path root = dir.path() / "computer" / "project";
    std::unique_ptr<companion::CompanionStandin> computer;
    standin::ServiceStandin service;
    std::unique_ptr<tp::Defaults> defaults = tp::Defaults::inMemory();
    tp::ScriptedKeychain keychain;
    std::shared_ptr<AppSettings> settings;
    std::unique_ptr<AccountStore> account;
    std::shared_ptr<ComputerStore> store;
    std::unique_ptr<tp::FakeCameraSystem> camera;
    tp::ManualClock clock;  // the harness moves it, so banner waits and the repeat rule follow
    int dismissals = 0;

    void SetUp() override {
        tp::setCurrentClock(&clock);
        fs::create_directories(root);
        test::writeFile(root / "README.md", "# Demo\n");
        companion::CompanionOptions o;
        // The companion serves the parent folder, so `project` is a workspace inside it and not
        // the root itself.
        o.root = root.parent_path();
        o.token = pairingToken;
        o.hostname = "sheet-box";
        computer = std::make_unique<companion::CompanionStandin>(o);
        // start() gives the port, and 0 means it failed. A fatal failure in SetUp keeps the test
        // body from running.
        ASSERT_NE(computer->start(), 0);
        ASSERT_NE(service.start(), 0);
        tp::Defaults::setStandardForTesting(defaults.get());
        tp::setSystemKeychainForTesting(&keychain);
        tp::setPreferredLanguagesForTesting(std::vector<std::string>{"en-US"});
        // Built without arguments, so the test defaults and languages must already be in place for
        // it to find them.
        settings = std::make_shared<AppSettings>();
        settings->language = AppLanguage::english;
        settings->webBaseURL = service.baseURL();
        TalvoAppAPI::shared().setBaseURL(service.baseURL());
        account = std::make_unique<AccountStore>(makeAppAccountService(TalvoAppAPI::shared()), nullptr);
        store = std::make_shared<ComputerStore>(*settings, *account);
        // The default picture is the companion's own link; a test that wants another code calls
        // useCamera() before it builds its view.
        useCamera(qrPicture(dir, "link", computer->pairingLink()));
        tp::clearRecordedHaptics();
    }
    void TearDown() override {
        // Lets queued callbacks run while the store and account they may use still exist.
        tp::processPendingEvents();
        tp::setSystemCameraForTesting(nullptr);
        // Released in the reverse of the order they were built in, since the store was given the
        // account and the settings.
        store.reset();
        account.reset();
        settings.reset();
        service.stop();
        computer->stop();
        // The API object is shared by the whole process, so a token from signIn() would otherwise
        // carry over into the next test.
        TalvoAppAPI::shared().setToken(std::nullopt);
        tp::setPreferredLanguagesForTesting(std::nullopt);
        tp::setSystemKeychainForTesting(nullptr);
        tp::Defaults::setStandardForTesting(nullptr);
        tp::setCurrentClock(nullptr);
    }
    void useCamera(const std::string& picture) {
        // Unhooked first, because assigning the new fake destroys the old one and the hook would
        // point to it in between.
        tp::setSystemCameraForTesting(nullptr);
        camera = std::make_unique<tp::FakeCameraSystem>(picture, std::vector{backCamera});
        tp::setSystemCameraForTesting(camera.get());
    }
    // Skips the login request: the account and its API client each take the token, so both are
    // set.
    void signIn() {
        account->token = std::string(standin::ServiceStandin::memberToken);
        account->api().setToken(std::string(standin::ServiceStandin::memberToken));
    }
    void setLanguage(bool arabic) { settings->language = arabic ? AppLanguage::arabic : AppLanguage::english; }
    View around(View v) {
        // No presenter stands around the view here, so closing is seen as a count of dismiss
        // calls.
        return v.transformEnvironment([this](Environment& env) { env.dismiss = EnvironmentAction([this] { ++dismissals; }); })
            .environmentObject(std::shared_ptr<tp::Scene>(std::shared_ptr<void>(), &tp::Scene::shared()))
            .environmentObject(settings)
            .environmentObject(store);
    }
    View sheet() { return around(View(ComputerConnectView{})); }
    std::size_t companionRequests() const { return computer->requests().size(); }
};

// ---- the scanner ----

TEST_F(PairingSheetTest, ScannerReadsAQRCodeFromTheCameraAndHandsOnThePayload) {
    std::vector<ComputerPairingPayload> payloads;
    Harness h(around(View(QRScannerView{[&](const ComputerPairingPayload& p) { payloads.push_back(p); }})),
              HarnessOptions::variant(false, false));
    ASSERT_TRUE(h.findText("Scan pairing code"));
    ASSERT_TRUE(settle([&] { return !payloads.empty(); }, &h));
    // One payload and one dismissal: an accepted code ends the scan.
    ASSERT_EQ(payloads.size(), 1u);
    EXPECT_EQ(payloads[0].baseURL, computer->baseURL());
    EXPECT_EQ(payloads[0].token, pairingToken);
    EXPECT_EQ(dismissals, 1);
    EXPECT_EQ(tp::recordedHaptics(), std::vector{Haptic::notificationSuccess});
    // The session was started and stopped on its worker, never on the main thread; the
    // stop comes from that worker, so it may land a little after the dismissal.
    EXPECT_TRUE(settle([&] { return camera->calls().back().what == "stop"; }, &h));
    for (const auto& call : camera->calls()) EXPECT_FALSE(call.onMainThread) << call.what;
    EXPECT_EQ(companionRequests(), 0u);  // the scanner never pairs by itself
}

TEST_F(PairingSheetTest, ForeignCodesRaiseTheBannerWhichStaysUntilTheLastOneIsOld) {
    useCamera(qrPicture(dir, "foreign", "ABCD-EFGH"));
    std::vector<ComputerPairingPayload> payloads;
    Harness h(around(View(QRScannerView{[&](const ComputerPairingPayload& p) { payloads.push_back(p); }})),
              HarnessOptions::variant(false, false));
    ASSERT_TRUE(settle([&] { return bool(h.findText("This isn't a Talvo pairing code")); }, &h));
    // One warning in all, although the same picture stays in front of the camera.
    EXPECT_EQ(tp::recordedHaptics(), std::vector{Haptic::notificationWarning});
    h.advance(1.0);
    EXPECT_TRUE(h.findText("This isn't a Talvo pairing code"));
    // The two steps bracket the banner's wait: still up after 1.0, gone after 1.7 in all.
    h.advance(0.7);
    EXPECT_FALSE(h.findText("This isn't a Talvo pairing code"));
    EXPECT_TRUE(payloads.empty());
    EXPECT_EQ(dismissals, 0);
}

TEST_F(PairingSheetTest, TheControllerHandlesARepeatedTextOnlyAfterItsInterval) {
    QRScannerController controller(*camera);
    std::vector<std::string> seen;
    // Captured by reference, so the test can switch from refusing codes to accepting one. The
    // value onCode returns tells the controller whether the scan is finished.
    bool accept = false;
    controller.onCode = [&](const std::string& text) {
        seen.push_back(text);
        return accept;
    };
    controller.handleDecodedText("foreign");
    // The clock has not moved since the same text was handled, so this one is dropped.
    controller.handleDecodedText("foreign");
    controller.handleDecodedText("other");  // another text is handled at once
    // At 1199 ms "other" is still a repeat; one more millisecond makes 1200 and it is handled. The
    // time runs from the last handled text: had the dropped call restarted it, the next one would
    // be dropped as well.
    clock.advance(std::chrono::milliseconds(1199));
    controller.handleDecodedText("other");
    clock.advance(std::chrono::milliseconds(1));
    controller.handleDecodedText("other");
    accept = true;
    controller.handleDecodedText("talvo://pair?url=http://127.0.0.1:1&token=t");
    // Another text would normally be handled at once, but after an accepted code nothing is, so
    // four of the seven calls reach onCode.
    controller.handleDecodedText("later");
    EXPECT_EQ(seen, (std::vector<std::string>{"foreign", "other", "other", "talvo://pair?url=http://127.0.0.1:1&token=t"}));
    EXPECT_TRUE(controller.didFindCode());
}

TEST_F(PairingSheetTest, DecodingFindsTheTextOrNothing) {
    const std::string arabic = "talvo://computer?code=%D8%A7%D8%A8%D8%AC-123";
    // The percent escapes must come back untouched: decoding gives the text of the code and does
    // not interpret it.
    EXPECT_EQ(decodeQRCode(test::readFile(qrPicture(dir, "ar", arabic))), arabic);
    EXPECT_EQ(decodeQRCode("not a picture"), std::nullopt);
}

TEST_F(PairingSheetTest, ScannerWithoutCameraAccessShowsTheAccessScreen) {
    // Set before the view is built, so the scanner finds access denied when it first asks.
    camera->status = tp::CameraAuthorization::denied;
    Harness h(around(View(QRScannerView{[](const ComputerPairingPayload&) {}})), HarnessOptions::variant(true, false));
    setLanguage(true);
    h.update();
    EXPECT_TRUE(h.findText("نحتاج الكاميرا للمسح"));
    // The camera system has no settings page here: the card offers no button that only closes.
    ASSERT_TRUE(camera->settingsURL().empty());
    EXPECT_FALSE(h.findText("فتح الإعدادات"));
    EXPECT_TRUE(h.findText("إغلاق"));
}

// ---- the sheet ----

TEST_F(PairingSheetTest, APastedLinkFillsTheFieldsAndPairsOnlyOnTheConfirmingTap) {
    Harness h(sheet(), HarnessOptions::variant(false, false));
    ASSERT_TRUE(h.findText("Pair this phone with your computer"));
    // The blanks and the line break around the link must not spoil it, as copied text often
    // carries them.
    tp::setPasteboardString("  " + computer->pairingLink() + "\n");
    h.tap(h.findText("Paste pairing link"));
    h.update();
    const std::string host = computer->baseURL().substr(std::string("http://").size());
    const auto confirm = h.findTextContaining(host);
    ASSERT_TRUE(confirm) << "the confirming tap names the host";
    EXPECT_EQ(h.fieldInfo(h.findField("http://192.168.1.20:4317"))->text, computer->baseURL());
    // Fifty rounds give a connection started too early time to reach the companion before the
    // count is read.
    settle([] { return false; }, &h, 50);
    EXPECT_EQ(companionRequests(), 0u);
    EXPECT_EQ(tp::recordedHaptics(), std::vector{Haptic::notificationSuccess});

    h.tap(confirm);
    ASSERT_TRUE(settle([&] { return dismissals == 1; }, &h));
    EXPECT_TRUE(store->isConnected());
    // The link carries only address and token; this name is the companion's hostname, so it shows
    // that an answer came back.
    EXPECT_EQ(store->connection.peek()->name, "sheet-box");
    EXPECT_EQ(store->token.peek(), pairingToken);
}

TEST_F(PairingSheetTest, AScannedCodeFillsTheSheetAndWaitsForTheTap) {
    Harness h(sheet(), HarnessOptions::variant(false, false));
    h.tap(h.findLabel("Scan a QR code to pair the computer"));
    h.update();
    // Waits for both: the scanner has closed again, and the sheet behind it has taken over the
    // code.
    ASSERT_TRUE(settle([&] { return h.presentations().empty() && bool(h.findIdentifier("pairing.confirm")); }, &h));
    // Moves the clock too, so a connection started by a timer would also show up in the count.
    h.advance(1);
    EXPECT_EQ(companionRequests(), 0u);
    EXPECT_EQ(h.fieldInfo(h.findField("http://192.168.1.20:4317"))->text, computer->baseURL());
    h.tap(h.findIdentifier("pairing.confirm"));
    ASSERT_TRUE(settle([&] { return dismissals == 1; }, &h));
    EXPECT_TRUE(store->isConnected());
}

TEST_F(PairingSheetTest, PasteRefusalsAndAWrongTokenShowTheirTexts) {
    Harness h(sheet(), HarnessOptions::variant(false, false));
    // The scheme and host are right but the inner address is not a web address, so the whole link
    // is refused and no confirming button appears.
    tp::setPasteboardString("talvo://pair?url=javascript:alert(1)&token=t");
    h.tap(h.findText("Paste pairing link"));
    h.update();
    EXPECT_TRUE(h.findText("That link is invalid. Make sure it starts with talvo://pair or talvo://computer."));
    EXPECT_FALSE(h.findIdentifier("pairing.confirm"));

    h.focus(h.scrollIntoView(h.findField("http://192.168.1.20:4317")));
    h.type(computer->baseURL());
    h.focus(h.scrollIntoView(h.findField("tc_pair_…")));
    // The address is right, so the companion is reached and it is the token that gets refused.
    h.type("tc_pair_wrong");
    h.tap(h.scrollIntoView(h.findIdentifier("pairing.connect")));
    ASSERT_TRUE(settle([&] { return bool(h.findText("The pairing token is invalid. Copy the token shown in the computer's terminal.")); }, &h));
    EXPECT_EQ(dismissals, 0);
    // A failed attempt leaves no connection behind.
    EXPECT_FALSE(store->connection.peek());
}

TEST_F(PairingSheetTest, ARelayCodeTypedWithReturnPairsThroughTheService) {
    signIn();
    // Registered under another name than the companion's hostname, so the check below can tell
    // which of the two is shown.
    const std::string code = service.registerComputer(computer->baseURL(), pairingToken, "relay-box");
    Harness h(sheet(), HarnessOptions::variant(false, false));
    h.focus(h.findField("ABCD-EFGH"));
    h.type(code);
    h.submit();
    ASSERT_TRUE(settle([&] { return dismissals == 1; }, &h));
    EXPECT_TRUE(store->isRelayMode());
    // The service's name, until the first status names the computer itself.
    EXPECT_EQ(store->connection.peek()->name, "sheet-box");
    EXPECT_TRUE(store->isConnected());
}

TEST_F(PairingSheetTest, WhilePairedTheStatusRowAndDisconnectShow) {
    // Pairs straight through the store and waits for the end, so the sheet opens already
    // connected.
    ASSERT_TRUE(tp::runUntilDone(store->connect(computer->baseURL(), pairingToken)));
    Harness h(sheet(), HarnessOptions::variant(false, false));
    EXPECT_TRUE(h.findText("sheet-box"));
    EXPECT_TRUE(h.findText("Connected now"));
    EXPECT_EQ(h.fieldInfo(h.findField("http://192.168.1.20:4317"))->text, computer->baseURL());
    h.tap(h.scrollIntoView(h.findText("Disconnect current computer")));
    h.update();
    EXPECT_FALSE(store->connection.peek());
    EXPECT_FALSE(h.findText("Connected now"));
    // Disconnecting clears the pairing but leaves the address in its field.
    EXPECT_EQ(h.fieldInfo(h.findField("http://192.168.1.20:4317"))->text, computer->baseURL());
}

// ---- snapshots ----

TEST_F(PairingSheetTest, Snapshots) {
    const auto out = test::snapshotDir("computer");
    // Six states in two languages and two colour schemes give 24 pictures.
    for (const char* state : {"sheet", "sheet-paired", "sheet-confirm", "scanner", "scanner-invalid", "scanner-access"}) {
        for (bool arabic : {false, true}) {
            for (bool dark : {false, true}) {
                const std::string name = state;
                setLanguage(arabic);
                // One store serves all rounds, so each begins unpaired and without an old error.
                store->disconnect();
                store->lastError = std::nullopt;
                if (name == "sheet-paired") {
                    ASSERT_TRUE(tp::runUntilDone(store->connect(computer->baseURL(), pairingToken)));
                }
                if (name == "sheet-confirm") store->pendingPairing = ComputerPairingPayload::fromString(computer->pairingLink());
                useCamera(qrPicture(dir, "snap", name == "scanner-invalid" ? "hello" : "not yet"));
                // Must follow useCamera(), which builds a new fake and would lose a status set
                // earlier.
                if (name == "scanner-access") camera->status = tp::CameraAuthorization::denied;
                const bool scanner = name.starts_with("scanner");
                Harness h(scanner ? around(View(QRScannerView{[](const ComputerPairingPayload&) {}})) : sheet(),
                          HarnessOptions::variant(arabic, dark));
                if (name == "scanner-invalid") {
                    // The banner depends on a decoded frame, so the picture is taken only once it
                    // shows, in the language of the round.
                    ASSERT_TRUE(settle([&] { return bool(h.findTextContaining(arabic ? "ليس رمز" : "isn't a Talvo")); }, &h));
                }
                settle([] { return false; }, &h, 30);
                // Lets short transitions move on, yet stays well under the time after which the
                // banner goes.
                h.advance(0.3);
                const std::string file = name + "-" + HarnessOptions::variantName(arabic, dark) + ".png";
                EXPECT_TRUE(h.snapshot((out / file).string())) << file;
                // Otherwise the next sheet would open with the confirming button. The Harness ends
                // with the round, before the next useCamera() destroys the camera its scanner
                // used.
                store->pendingPairing = std::nullopt;
            }
        }
    }
}

}  // namespace
