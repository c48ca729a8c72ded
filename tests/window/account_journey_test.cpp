// Account and admin in the real window: the member edits and saves the profile, approves a new
// device by its code and checks a promo code; the admin creates a promo code and an invite.
// What reaches the service is read back from the stand-in.
#include "tests/window/window_support.h"

using namespace talvo::window;

namespace {

class AccountJourney : public JourneySession {
protected:
    const QRect page{0, 60, 393, 780};

    // The account tab scrolled to its foot, where the tiles are.
    void accountTiles() {
        wheel(196, 600, 10);
        settled(page);
    }
    void openTile(int x, int y) {
        const QImage before = settled(page);
        click(x, y);
        ASSERT_TRUE(changed(before, page)) << "the tile at " << x << "," << y << " opened nothing";
    }
    void back() {
        click(40, 80);
        std::this_thread::sleep_for(1000ms);
        accountTiles();
    }
};

}  // namespace

TEST_F(AccountJourney, MemberProfileDeviceAndPromo) {
    if (!onPath("curl")) GTEST_SKIP() << "curl is missing";
    launch();
    signIn();
    ASSERT_TRUE(openSection(Section::account));
    accountTiles();

    // The profile: a new bio typed over the old one and saved.
    openTile(104, 508);
    click(196, 535);
    key("ctrl+a");
    key("BackSpace");
    typeText("Grows tomatoes.");
    click(100, 679);
    ASSERT_TRUE(waitFor([&] { return standinGet("/account/profile").find("\"bio\":\"Grows tomatoes.\"") != std::string::npos; }))
        << standinGet("/account/profile");
    save(shot(), "account-profile");
    back();

    // Devices: the new device's code is checked, its request shows, and Approve links it.
    openTile(287, 325);
    click(145, 309);
    typeText("ABCD-1234");
    const QImage typed = settled(page);
    click(311, 309);
    ASSERT_TRUE(changed(typed, QRect(18, 330, 357, 140))) << "the code's request did not show";
    save(shot(), "account-device-request");
    click(98, 432);
    ASSERT_TRUE(waitFor([&] { return standinGet("/devices").find("\"dev-new\"") != std::string::npos; })) << standinGet("/devices");
    back();

    // Billing: a promo code is checked and found valid.
    openTile(287, 508);
    click(150, 394);
    typeText("WELCOME10");
    const QImage code = settled(page);
    click(316, 394);
    ASSERT_TRUE(changed(code, QRect(18, 420, 357, 45))) << "the check showed no answer";
    const QImage checked = shot();
    save(checked, "account-promo");
    // The answer is the valid one: a green mark on a green tint.
    int green = 0;
    for (int y = 425; y < 460; ++y)
        for (int x = 40; x < 70; ++x) {
            const QRgb p = checked.pixel(x, y);
            green += qGreen(p) > qRed(p) + 60 && qGreen(p) > qBlue(p) + 20;
        }
    EXPECT_GT(green, 30) << "the promo check did not say the code is valid";
}

TEST_F(AccountJourney, AdminCreatesPromoAndInvite) {
    if (!onPath("curl")) GTEST_SKIP() << "curl is missing";
    launch();
    signIn("admin@talvo.example");
    ASSERT_TRUE(openSection(Section::account));
    accountTiles();
    openTile(287, 589);  // the admin's tile, last of the grid

    // A promo code of 25 percent.
    click(338, 192);
    std::this_thread::sleep_for(800ms);
    click(85, 304);
    typeText("SPRING25");
    click(196, 304);
    key("ctrl+a");
    key("BackSpace");
    typeText("25");
    click(82, 353);
    ASSERT_TRUE(waitFor([&] {
        const std::string promos = standinGet("/admin/promos", true);
        const auto at = promos.find("\"code\":\"SPRING25\"");
        return at != std::string::npos && promos.find("\"discountValue\":25", promos.rfind('{', at)) < promos.find('}', at);
    })) << standinGet("/admin/promos", true);
    save(settled(page), "admin-promo");

    // An invite with a name.
    click(267, 192);
    std::this_thread::sleep_for(800ms);
    click(196, 304);
    typeText("friend@talvo.example");
    click(196, 373);
    typeText("Rami");
    click(98, 422);
    ASSERT_TRUE(waitFor([&] {
        const std::string invites = standinGet("/admin/invites", true);
        return invites.find(R"("email":"friend@talvo.example","id":)") != std::string::npos &&
               invites.find(R"("name":"Rami")") != std::string::npos;
    })) << standinGet("/admin/invites", true);
    save(settled(page), "admin-invite");
}
