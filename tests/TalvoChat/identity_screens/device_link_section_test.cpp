// The device-link block of the settings: its two layouts, unlinking, and the link sheet.
#include "TalvoChat/identity_screens/device_link_section.h"
#include "TalvoChat/identity_screens/account_link_view.h"
#include "platform/ui/presentation.h"
#include "TalvoChat/foundation/theme.h"
#include "tests/TalvoChat/identity_screens/screens_fixture.h"

namespace talvo::testing {
namespace {

using namespace ui;

struct DeviceLinkSectionTest : ScreensFixture {
    View section() {
        // The spacer takes the height left over, so the block sits at the top of the snapshot
        // under 80 points of padding instead of being centred.
        return VStack(HAlign::leading, 0, {View(DeviceLinkSection{}).padding(Edges::horizontal, 20), Spacer()})
            .padding(Edge::top, 80)
            .background(Fill(Theme::background).ignoresSafeArea());
    }
    // Looks at the topmost presentation, after ruling out an empty list, because back() on an
    // empty list is undefined.
    bool sheetShown() {
        const auto shown = harness->presentations();
        return !shown.empty() && shown.back().kind == "sheet";
    }
};

TEST_F(DeviceLinkSectionTest, NotLinkedShowsTheLinkButtonAndTheLastError) {
    show(section());
    EXPECT_TRUE(shows("Link your device"));
    EXPECT_TRUE(shows("Sign in with email and a code, or open the link page like desktop."));
    EXPECT_TRUE(harness->findIdentifier("deviceLink.link"));
    EXPECT_FALSE(harness->findIdentifier("deviceLink.error"));
    EXPECT_FALSE(shows("Linked"));
    snapshots("device-section-unlinked");

    // A failed background wait leaves its message; an empty one shows nothing.
    device().lastError.set(std::string("انتهت صلاحية رمز الموافقة. أعد المحاولة."));
    // The field was changed behind the harness's back, so the tree is refreshed before it is
    // searched.
    harness->update();
    EXPECT_TRUE(harness->findIdentifier("deviceLink.error"));
    EXPECT_TRUE(harness->findIdentifier("deviceLink.link"));
    snapshots("device-section-error");
    device().lastError.set(std::string());
    harness->update();
    EXPECT_FALSE(harness->findIdentifier("deviceLink.error"));
}

// The device is linked before show(), so the first layout drawn is already the linked one. At that
// point there is no harness yet, which linkDevice() allows for.
TEST_F(DeviceLinkSectionTest, UnlinkSwitchesAtOnceAndRemovesTheKey) {
    linkDevice();
    show(section());
    EXPECT_TRUE(shows("This device is linked"));
    EXPECT_TRUE(shows("Linked"));
    EXPECT_TRUE(shows(ServiceStandin::memberEmail));
    EXPECT_TRUE(settings->deviceLinked.peek());
    snapshots("device-section-linked");

    tapText("Manage devices");
    // Stops the test when nothing was opened, because the next lines read opened[0]. The list is
    // filled by the URL opener installed in SetUp, apart from the pages the device identity opens
    // itself.
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], DeviceLinkSection::devicesPageURL());
    EXPECT_NE(opened[0].find("/dashboard/devices"), std::string::npos);

    tapId("deviceLink.unlink");
    EXPECT_TRUE(shows("Link your device"));
    EXPECT_FALSE(shows("Linked"));
    EXPECT_FALSE(defaults->has(deviceIDDefaultsKey));
    // A second storage object over the same keychain reads what is really stored, not what the
    // shared identity still holds in memory.
    platform::KeychainDeviceKeyStorage storage(keychain);
    EXPECT_FALSE(platform::DeviceKey::load(storage).has_value());
    // The layout is checked straight after the tap, but the mirrored setting is polled, as it may
    // follow a little later.
    EXPECT_TRUE(waitFor([&] { return !settings->deviceLinked.peek(); }));
}

TEST_F(DeviceLinkSectionTest, LinkedWithAnEmptyAccountShowsAnEmptyLine) {
    // Walks through the steps of linkDevice() by hand, because that helper approves with the
    // member address and this case needs an approval with an empty one.
    tp::runUntilDone(device().startLink(apiBase(), false));
    ASSERT_TRUE(standin.deviceLinks().approve(device().pendingCode.peek().value_or(""), ""));
    ASSERT_EQ(tp::runUntilDone(device().pollLink(apiBase())), DeviceLinkStatus::approved);
    show(section());
    const auto line = harness->findIdentifier("deviceLink.email");
    // Tells an empty line from a missing one: the element has to be there before its text is
    // compared.
    ASSERT_TRUE(line);
    EXPECT_EQ(line.text, "");
}

TEST_F(DeviceLinkSectionTest, TheSheetClosesByItselfOnceLinked) {
    show(section());
    tapId("deviceLink.link");
    // A second of manual clock time lets the sheet finish appearing; without advance() that clock
    // stands still.
    harness->advance(1);
    ASSERT_TRUE(sheetShown());
    EXPECT_EQ(harness->presentations().back().detent, "large");
    EXPECT_EQ(harness->navigationTitles().back(), "Talvo account");
    snapshots("link-sheet");

    tapId("link.browser");
    ASSERT_TRUE(waitFor([&] { return shows("Finish linking in the browser"); }));
    ASSERT_TRUE(standin.deviceLinks().approve(device().pendingCode.peek().value_or(""), ServiceStandin::memberEmail));
    // Nothing here calls pollLink(), so the link has to come from the app's own polling on the
    // manual clock. With a limit of 4 the loop makes at most 17 passes of 0.25 s, so up to 4.25 s
    // of clock time go by.
    ASSERT_TRUE(advanceUntil([&] { return device().linked.peek(); }, 4));
    harness->advance(1);
    EXPECT_FALSE(sheetShown());
    EXPECT_TRUE(shows("This device is linked"));
    // Exactly one: a second success haptic for the same link would fail here.
    EXPECT_EQ(haptics(tp::Haptic::notificationSuccess), 1u);
}

TEST_F(DeviceLinkSectionTest, SheetOnALinkedDeviceWaitsForContinueOrDone) {
    linkDevice();
    // Shared between the test and the copies of Presenter, so the test can open the sheet by
    // setting the field and later read what closing the sheet wrote into it.
    auto presented = std::make_shared<platform::Field<bool>>(false);
    struct Presenter {
        std::shared_ptr<platform::Field<bool>> presented;
        View body(Context&) const {
            return Text("Root").sheet(Binding<bool>::of(*presented), [] { return View(AccountLinkSheet{}); });
        }
    };
    show(View(Presenter{presented}));
    // Both ways out run against the same root view. The second round also shows that the sheet can
    // be presented again after it was closed once.
    for (const char* close : {"link.continue", "linkSheet.done"}) {
        SCOPED_TRACE(close);
        presented->set(true);
        harness->advance(1);
        ASSERT_TRUE(sheetShown());
        EXPECT_TRUE(shows("This device is linked"));
        // Already linked when shown: nothing closes it by itself.
        harness->advance(2);
        EXPECT_TRUE(sheetShown());
        tapId(close);
        harness->advance(1);
        EXPECT_FALSE(sheetShown());
        // Closing has to write false through the binding; otherwise set(true) in the next round
        // would change nothing.
        EXPECT_FALSE(presented->peek());
    }
}

}  // namespace
}  // namespace talvo::testing
