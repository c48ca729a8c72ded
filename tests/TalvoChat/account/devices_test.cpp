// The devices screen: a link request looked up by code and decided once, the linked
// devices, and revoking one or all of them.
#include "TalvoChat/account/devices_view.h"
#include "platform/ui/bidi.h"
#include "tests/TalvoChat/account/account_fixture.h"

namespace talvo::account_test {
namespace {

// Drives the devices screen through the UI harness against a scripted service and checks both what
// is drawn and which requests went out. A test opens the screen, replaces the code field through
// lookUp, then taps approve, deny or revoke by identifier and waits until nothing is pending.
// Request counts are taken before an action and compared after it, since opening the screen and
// looking up a code send requests of their own. The static rules of DevicesView are called
// directly, with no screen. A scripted answer has to be in place before the tap that uses it.
struct DevicesTest : AccountTest {
    void openDevices() { openScreen("devices", "Devices"); }
    // Selects and deletes the old text first, so a second lookup in the same test replaces the
    // code instead of adding to it. A failed ASSERT leaves only this helper; the calling test goes
    // on.
    void lookUp(const std::string& code) {
        ASSERT_TRUE(harness->focus(harness->findIdentifier("devices.code")));
        harness->keyChord(ui::Key::a, ui::KeyModifier::control);
        harness->key(ui::Key::backspace);
        harness->type(code);
        tapId("devices.check");
        waitIdle();
    }
};

TEST_F(DevicesTest, ListsTheLinkedDevices) {
    openDevices();
    EXPECT_TRUE(shows(ui::outsideText("Dana's phone")));
    EXPECT_TRUE(shows("ios · active"));
    EXPECT_TRUE(shows("k-7f3a"));
    EXPECT_TRUE(shows(ui::outsideText("Studio laptop")));
    EXPECT_TRUE(harness->findSymbol("iphone"));
    EXPECT_TRUE(harness->findSymbol("laptopcomputer"));
    EXPECT_TRUE(shows("2"));  // the header's count
    snapshots("devices");
}

TEST_F(DevicesTest, PlatformSymbolIsExact) {
    AccountDevice device;
    device.platform = "ios";
    EXPECT_EQ(DevicesView::platformSymbol(device), "iphone");
    // The match is case-sensitive: "iOS" gets the same laptop symbol as a device with no platform
    // at all.
    device.platform = "iOS";
    EXPECT_EQ(DevicesView::platformSymbol(device), "laptopcomputer");
    device.platform.reset();
    EXPECT_EQ(DevicesView::platformSymbol(device), "laptopcomputer");
}

TEST_F(DevicesTest, ACodeIsLookedUpNormalisedAndApprovedOnce) {
    openDevices();
    lookUp(" abcd-1234 ");
    // The blanks are trimmed and the letters raised before sending: " abcd-1234 " goes out as
    // "ABCD-1234". The value is read from the first query pair.
    EXPECT_EQ(last("/api/devices/approve")->queryItems().at(0).second, "ABCD-1234");
    ASSERT_TRUE(shows("New phone"));
    EXPECT_TRUE(shows("pending"));
    EXPECT_TRUE(shows("ios · 1.1"));
    EXPECT_TRUE(showsContaining("Expires "));
    snapshots("devices-approval");

    // While the decision is on its way neither button sends another.
    server.script("POST", "/api/devices/approve", slow(json{{"ok", true}}));
    // The slow answer holds the first decision open while the other two taps arrive, so the wait
    // comes only after all three.
    tapId("devices.approve");
    tapId("devices.approve");
    tapId("devices.deny");
    waitIdle();
    std::size_t decisions = 0;
    // The lookup and the decision share one path, so the method has to be checked too; each match
    // adds true, that is 1, to the sum.
    for (const auto& r : server.requests()) decisions += r.method == "POST" && r.path == "/api/devices/approve";
    EXPECT_EQ(decisions, 1u);
    EXPECT_EQ(body(*last("/api/devices/approve"))["decision"], "approve");
    EXPECT_TRUE(shows("تم ربط الجهاز."));
    EXPECT_FALSE(shows("New phone"));
    EXPECT_FALSE(app->account.isDecidingApproval.peek());
}

TEST_F(DevicesTest, AnApprovedPhoneJoinsTheLinkedDevices) {
    openDevices();
    lookUp("ABCD-1234");
    // Taken after the lookup, so the load made by opening the screen is not counted and approving
    // must add exactly one reload.
    const auto lists = count("/api/devices");
    tapId("devices.approve");
    waitIdle();
    EXPECT_EQ(count("/api/devices"), lists + 1);
    EXPECT_TRUE(shows(ui::outsideText("New phone")));
    EXPECT_TRUE(shows("3"));  // the header's count
}

TEST_F(DevicesTest, UnknownAndEmptyCodes) {
    openDevices();
    lookUp("zzzz");
    EXPECT_TRUE(shows("لم نجد طلب ربط بهذا الرمز."));
    // Counted after the failed lookup, so an equal count later proves that the blank code sent no
    // request.
    const auto lookups = count("/api/devices/approve");
    lookUp("   ");
    EXPECT_EQ(count("/api/devices/approve"), lookups);  // nothing sent
    EXPECT_FALSE(shows("لم نجد طلب ربط بهذا الرمز."));  // but the error is cleared
}

TEST_F(DevicesTest, ApproveWaitsForAnOpenRequest) {
    // The expiry checks below hold only if the test clock stands between about midnight and just
    // before 00:10 on 2025-01-01: approval must be open now and closed ten minutes on.
    const auto now = tp::currentClock().wallTime();
    using std::chrono::minutes;
    DeviceApproval approval;
    approval.userCode = "ABCD-1234";
    EXPECT_TRUE(DevicesView::canApprove(approval, now));  // no status, no expiry given
    approval.status = "pending";
    approval.expiresAt = "2025-01-01T00:10:00Z";
    EXPECT_TRUE(DevicesView::canApprove(approval, now));
    EXPECT_FALSE(DevicesView::canApprove(approval, now + minutes(10)));
    // An expiry that can't be read refuses approval, whereas a missing one, as in the first check,
    // does not.
    approval.expiresAt = "soon";
    EXPECT_FALSE(DevicesView::canApprove(approval, now));
    // With the expiry gone, the status alone must refuse: a request already approved can't be
    // approved again.
    approval.expiresAt.reset();
    approval.status = "approved";
    EXPECT_FALSE(DevicesView::canApprove(approval, now));

    // An expired request still shows, with Approve disabled and Deny available.
    openDevices();
    // The status is still "pending", so only the past expiry can disable Approve. No device name
    // is sent, which is why the card is found as "Device".
    server.script("GET", "/api/devices/approve",
                  answer(json{{"approval",
                               {{"userCode", "OLD-1"}, {"status", "pending"}, {"expiresAt", "2024-12-31T23:00:00Z"}}}}));
    lookUp("old-1");
    ASSERT_TRUE(shows("Device"));
    tapId("devices.approve");
    waitIdle();
    EXPECT_EQ(count("/api/devices/approve"), 1u);  // only the lookup
    tapId("devices.deny");
    waitIdle();
    EXPECT_EQ(body(*last("/api/devices/approve"))["decision"], "deny");
}

TEST_F(DevicesTest, RevokingOneAtOnceAndAllAfterAsking) {
    openDevices();
    // The two ways differ in how the list is updated: a single revocation drops the row locally
    // and leaves this count alone, while revoking all reloads the list and raises it by one.
    const auto lists = count("/api/devices");
    tapId("devices.revoke.dev-2");
    waitIdle();
    EXPECT_FALSE(shows("Studio laptop"));
    EXPECT_EQ(count("/api/devices"), lists);  // removed here, not reloaded

    scrollTo("devices.revokeAll");
    tapId("devices.revokeAll");
    // Gives the confirmation time to come up before the presentations are read; the same step
    // after the choice lets it go away.
    harness->advance(0.4);
    ASSERT_FALSE(harness->presentations().empty());
    EXPECT_EQ(harness->presentations().back().title, "Revoke all devices?");
    ASSERT_TRUE(harness->tapMenuItem("Revoke all"));
    harness->advance(0.4);
    waitIdle();
    EXPECT_EQ(count("/api/devices/revoke-all"), 1u);
    EXPECT_EQ(count("/api/devices"), lists + 1);
    EXPECT_TRUE(shows("No registered devices."));
    EXPECT_TRUE(shows("0"));
}

TEST_F(DevicesTest, AFailedRevocationIsShownAndKeepsTheRow) {
    openDevices();
    // The 500 answer carries its own message, which must reach the screen. The row has to stay,
    // because the device is still linked.
    server.script("POST", "/api/devices/revoke", answer(json{{"error", "server"}, {"message", "Try later."}}, 500));
    tapId("devices.revoke.dev-1");
    waitIdle();
    EXPECT_TRUE(shows("Try later."));
    EXPECT_TRUE(shows(ui::outsideText("Dana's phone")));
}

}  // namespace
}  // namespace talvo::account_test
