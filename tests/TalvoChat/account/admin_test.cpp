// The admin console on the stand-in: an administrator's tabs and actions, a plain account's
// locked page, and the service's refusal of a session without admin rights.
#include "TalvoChat/account/admin_view.h"
#include "platform/ui/bidi.h"
#include "tests/TalvoChat/account/account_fixture.h"

namespace talvo::account_test {
namespace {

struct AdminTest : AccountTest {
    void SetUp() override {
        AccountTest::SetUp();
        // Comes after the base SetUp, which sets the area to "account" and would otherwise
        // overwrite this one.
        snapshotArea = "admin";
    }
    void openConsole() {
        // Both arguments are needed: openAccount signs in as the plain member by default, and the
        // member has no admin tile to tap.
        openAccount(ServiceStandin::adminToken, ServiceStandin::adminEmail);
        openTile("admin");
        // A failed ASSERT in a helper leaves only the helper; the calling test records the failure
        // and runs on.
        ASSERT_EQ(harness->navigationTitles().back(), "Admin");
    }
    void selectTab(const std::string& title) {
        const ui::Found segment = harness->findText(title);
        ASSERT_TRUE(segment) << title;
        harness->tap(segment);
        harness->advance(0.4);
        waitIdle();
    }
    std::size_t adminRequests() {
        std::size_t n = 0;
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test. The comparison adds 1 for "/api/admin/users" and 0 for "/api/account".
        for (const auto& r : server.requests()) n += r.path.rfind("/api/admin/", 0) == 0;
        return n;
    }
    void fill(const std::string& placeholder, const std::string& text) {
        // A field is looked up by what it shows, so once it has been filled it is found by its
        // text and not by its placeholder.
        ASSERT_TRUE(harness->focus(harness->findField(placeholder))) << placeholder;
        // Selects the old text and deletes it, so that the new text replaces it. Without this,
        // 12.5 would be added to the 12,5 typed before it.
        harness->keyChord(ui::Key::a, ui::KeyModifier::control);
        harness->key(ui::Key::backspace);
        harness->type(text);
    }
};

TEST_F(AdminTest, WithoutAdminRightsTheConsoleIsLockedAndSendsNothing) {
    openAccount();
    scrollTo("account.tile.workspace");
    EXPECT_FALSE(harness->findIdentifier("account.tile.admin"));  // no way in for a member

    // An administrator whose rights go while the console is open.
    openConsole();
    // Changes the flag in the store and not at the service, so the open console loses its rights
    // without a new load.
    app->account.account.mutate([](auto& a) { a->flags->admin = false; });
    harness->update();
    EXPECT_TRUE(shows("Admin access required"));
    // Opening the console has already sent admin requests, so the count is taken here and only a
    // rise after the reload tap would fail.
    const auto before = adminRequests();
    tapId("admin.reload");
    waitIdle();
    EXPECT_EQ(adminRequests(), before);
    snapshots("admin-locked");
}

TEST_F(AdminTest, TheServicesRefusalOfANonAdminTokenIsShown) {
    // The account claims admin rights its session does not have: the service refuses.
    server.script("GET", "/api/account",
                  answer(json{{"ok", true}, {"account", {{"email", ServiceStandin::memberEmail}, {"firstName", "Dana"},
                                                          {"flags", {{"admin", true}}}}}}));
    // Launched after the script is set, because the launch loads the account. The default token is
    // the member's, so the app believes the flag and shows the tile while the service still sees a
    // plain member.
    openAccount();
    openTile("admin");
    // The list was really asked for, so what follows comes from the service's refusal and not from
    // the locked page.
    ASSERT_TRUE(last("/api/admin/alerts"));
    EXPECT_TRUE(harness->findSymbol("exclamationmark.triangle.fill"));
    EXPECT_TRUE(shows("No alerts"));
    EXPECT_FALSE(last("/api/admin/balance"));  // nothing more after a refused list
    EXPECT_TRUE(app->account.token.peek());    // a refusal is not an expired session
    snapshots("admin-refused");
}

TEST_F(AdminTest, AlertsLoadFirstWithTheBalanceAndDeploysShowTheirAnswer) {
    openConsole();
    EXPECT_EQ(last("/api/admin/alerts")->query, "limit=50");
    EXPECT_TRUE(last("/api/admin/balance"));
    EXPECT_TRUE(shows(ui::outsideText("Build queue stalled")));
    EXPECT_TRUE(shows("×3"));
    EXPECT_TRUE(shows(ui::outsideText("Provider balance low")));
    // A count of one is written out too, just as ×3 is.
    EXPECT_TRUE(shows("×1"));
    EXPECT_TRUE(shows("Provider balance"));
    snapshots("admin-alerts");

    tapId("admin.deploy");
    waitIdle();
    const auto deploy = lastPost("/api/admin/deploy");
    ASSERT_TRUE(deploy);
    // The deploy call carries an empty JSON object as its body. An empty body would make the parse
    // throw.
    EXPECT_EQ(json::parse(deploy->body), json::object());
    EXPECT_TRUE(showsContaining("deploying"));

    // A failed status call shows its text and keeps the last answer.
    server.script("GET", "/api/admin/deploy", answer(json{{"error", "down"}, {"message", "Deploys are paused."}}, 503));
    tapId("admin.deployStatus");
    waitIdle();
    EXPECT_TRUE(shows("Deploys are paused."));
    EXPECT_TRUE(showsContaining("deploying"));
}

TEST_F(AdminTest, SeverityColours) {
    EXPECT_EQ(AdminView::severityColor(std::string("critical")), Theme::danger);
    EXPECT_EQ(AdminView::severityColor(std::string("warning")), Theme::warning);
    // Severities are matched by exact spelling: "Critical" with a capital gets the accent colour,
    // the same as a missing severity.
    EXPECT_EQ(AdminView::severityColor(std::string("Critical")), Theme::accent);
    EXPECT_EQ(AdminView::severityColor(std::nullopt), Theme::accent);
}

TEST_F(AdminTest, OnlyTheNewestLoadOfATabAppliesAndTheLastClearsLoading) {
    openConsole();
    // A console apart from the one on screen, so the loads started by the open view do not write
    // into the lists checked here.
    auto console = std::make_shared<AdminView::Console>();
    // Scripted answers are used in the order they were added: the first request gets "old" after
    // 400 ms, the second gets "new" at once. The newer load therefore ends first, and the older
    // answer arrives when it is already out of date.
    server.script("GET", "/api/admin/alerts", slow(json{{"alerts", {{{"id", "old"}, {"title", "Old answer"}}}}}, 400));
    server.script("GET", "/api/admin/alerts", answer(json{{"alerts", {{{"id", "new"}, {"title", "New answer"}}}}}));
    // The open console has already asked for alerts, so the wait below looks for a rise above this
    // count and not for a first request.
    const auto sent = count("/api/admin/alerts");
    auto older = AdminView::load(console, &app->account);
    // The older request reaches the service first, so it is the one answered slowly.
    ASSERT_TRUE(waitFor([&] { return count("/api/admin/alerts") > sent; }));
    auto newer = AdminView::load(console, &app->account);
    ASSERT_TRUE(waitFor([&] { return newer.done(); }));
    ASSERT_EQ(console->alerts.peek().size(), 1u);
    EXPECT_EQ(console->alerts.peek()[0].id, "new");
    EXPECT_TRUE(console->isLoading());  // the older one still runs
    // Lets the late answer arrive before looking again; checking earlier would not show whether it
    // replaces "new".
    ASSERT_TRUE(waitFor([&] { return older.done(); }));
    EXPECT_EQ(console->alerts.peek()[0].id, "new");
    EXPECT_FALSE(console->isLoading());
}

TEST_F(AdminTest, ReviewDecisionsPostAndReload) {
    openConsole();
    selectTab("Review");
    EXPECT_TRUE(shows("Reports"));
    EXPECT_TRUE(shows("spam"));
    EXPECT_TRUE(shows(ui::outsideText("Habit tracker")));
    EXPECT_TRUE(shows("12 ↓"));
    EXPECT_TRUE(shows("Provider balance"));  // the balance stays under every tab
    snapshots("admin-review");

    // Counts loads and posts alike, since both use this path.
    const auto loads = count("/api/admin/projects");
    tapId("admin.resolve.rep-1");
    waitIdle();
    EXPECT_EQ(body(*lastPost("/api/admin/projects")), json({{"action", "resolve"}, {"reportId", "rep-1"}}));
    EXPECT_FALSE(shows("Reports"));  // reloaded: the report is gone
    // A failed decision shows its text and loads nothing.
    server.script("POST", "/api/admin/projects", answer(json{{"error", "nope"}, {"message", "Not allowed."}}, 400));
    tapId("admin.hide.exp-1");
    waitIdle();
    EXPECT_TRUE(shows("Not allowed."));
    // Resolving took two requests, the post and the reload, and the refused hide took one, which
    // makes three. A reload after the refusal would make it four.
    EXPECT_EQ(count("/api/admin/projects"), loads + 3);  // the post alone

    tapId("admin.purge.exp-1");
    waitIdle();
    EXPECT_EQ(body(*lastPost("/api/admin/projects")), json({{"action", "purge"}, {"projectId", "exp-1"}}));
    EXPECT_FALSE(shows("Habit tracker"));
    EXPECT_FALSE(shows("Not allowed."));  // the reload cleared it
}

TEST_F(AdminTest, UsersByScopeAndTheirActions) {
    openConsole();
    selectTab("Users");
    const auto users = last("/api/admin/users");
    ASSERT_TRUE(users);
    // Pages count from zero, and the member scope is the one chosen when the tab opens.
    EXPECT_EQ(users->query, "page=0&scope=member");
    EXPECT_TRUE(shows(ui::outsideText("Dana Demo")));
    EXPECT_TRUE(shows("active"));
    EXPECT_TRUE(shows("0 cr"));
    snapshots("admin-users");

    tapId("admin.suspend." + std::string(ServiceStandin::memberEmail));
    waitIdle();
    EXPECT_EQ(body(*lastPost("/api/admin/users")),
              json({{"action", "suspend"}, {"email", ServiceStandin::memberEmail}}));
    EXPECT_TRUE(shows("suspended"));
    EXPECT_TRUE(shows("Restore"));

    tapId("admin.more." + std::string(ServiceStandin::memberEmail));
    ASSERT_TRUE(harness->tapMenuItem("Enable early access"));
    waitIdle();
    // Only this key is compared; the other keys of the body are left open.
    EXPECT_EQ(body(*lastPost("/api/admin/users"))["enabled"], true);
    EXPECT_TRUE(shows("Early"));

    tapId("admin.scope.staff");
    waitIdle();
    // Changing the scope loads a new list, again from page 0.
    EXPECT_EQ(last("/api/admin/users")->query, "page=0&scope=staff");
    EXPECT_TRUE(shows(ServiceStandin::adminEmail));
    tapId("admin.scope.observers");
    waitIdle();
    EXPECT_TRUE(shows("No users"));
}

TEST_F(AdminTest, InvitesAreSentAndWithdrawnWithTheAddressEscaped) {
    openConsole();
    selectTab("Invites");
    EXPECT_TRUE(shows(ui::outsideText("new@talvo.example")));
    EXPECT_TRUE(shows("beta · sent"));
    fill("name@example.com", "sam+beta@talvo.example");
    tapId("admin.sendInvite");
    waitIdle();
    // The name field was not touched and goes out as an empty string, not as a missing key.
    EXPECT_EQ(body(*lastPost("/api/admin/invites")), json({{"email", "sam+beta@talvo.example"}, {"name", ""}}));
    // Stops the test here if the row is missing, because the next step taps that row's button.
    ASSERT_TRUE(shows(ui::outsideText("sam+beta@talvo.example")));
    EXPECT_TRUE(harness->findField("name@example.com"));  // emptied
    snapshots("admin-invites");

    tapId("admin.removeInvite.sam+beta@talvo.example");
    waitIdle();
    std::optional<standin::RecordedRequest> removal;
    // The fixture's lastPost sees only posts and last ignores the method, so a reload on the same
    // path could hide the removal. This loop keeps the newest DELETE.
    for (const auto& r : server.requests())
        if (r.method == "DELETE" && r.path == "/api/admin/invites") removal = r;
    ASSERT_TRUE(removal);
    // A bare plus in a query is commonly read as a space, which would turn the address into "sam
    // beta@…". It has to travel as %2B, and the at sign as %40.
    EXPECT_EQ(removal->query, "email=sam%2Bbeta%40talvo.example");
    EXPECT_FALSE(shows("sam+beta@talvo.example"));
}

TEST_F(AdminTest, PromoNumbersThatDoNotReadAreRefused) {
    using V = AdminView;
    // An empty field stands for the default of 20, so it is not an error.
    EXPECT_EQ(V::discountValue(""), 20.0);
    EXPECT_EQ(V::discountValue("12.5"), 12.5);
    EXPECT_EQ(V::discountValue("+1e1"), 10.0);
    // The whole text must be one finite decimal number: spaces around it, a trailing percent sign,
    // hexadecimal and a double sign fail, and so does 1e999, which is too large for a double.
    for (const char* bad : {"abc", " 5", "5 ", "5%", "inf", "nan", "1e999", "0x10", "+-5"})
        EXPECT_FALSE(V::discountValue(bad)) << bad;
    EXPECT_EQ(V::maximumUses(""), 100);
    EXPECT_EQ(V::maximumUses("250"), 250);
    // The reader checks only that the text is a whole number, not its sign.
    EXPECT_EQ(V::maximumUses("-3"), -3);
    // A fraction is not rounded, and the twenty nines do not fit in a 64-bit integer, so both give
    // no value.
    for (const char* bad : {"2.5", "ten", "99999999999999999999", " 1"}) EXPECT_FALSE(V::maximumUses(bad)) << bad;

    Promo promo;
    promo.discountValue = 20;
    promo.discountType = "percent";
    promo.usedCount = 3;
    // The value is written with six decimals, "percent" gives the percent sign, and a promo
    // without a maximum shows ∞ after its three uses.
    EXPECT_EQ(V::promoTerms(promo), "20.000000% · 3/∞");
    // Without a type the value is shown as dollars, and with a maximum the same three uses read
    // 3/50.
    promo.discountType.reset();
    promo.maxUses = 50;
    EXPECT_EQ(V::promoTerms(promo), "20.000000$ · 3/50");
}

TEST_F(AdminTest, PromosAreCreatedFromTheFormAndDeleted) {
    openConsole();
    selectTab("Promos");
    EXPECT_TRUE(shows("WELCOME10"));
    EXPECT_TRUE(shows("10.000000% · 4/100"));
    fill("TALVO20", "SPRING");
    fill("20", "12,5");  // a decimal comma does not read
    tapId("admin.createPromo");
    waitIdle();
    EXPECT_TRUE(shows("The discount must be a number, such as 20 or 12.5."));
    // The unreadable discount stops the form before any request is made.
    EXPECT_FALSE(lastPost("/api/admin/promos"));

    // The field now shows the refused text, so it is found by that text.
    fill("12,5", "12.5");
    fill("100", "250");
    tapId("admin.createPromo");
    waitIdle();
    const json sent = body(*lastPost("/api/admin/promos"));
    // The whole body is compared, so an extra or a missing key fails as well. The test fills in
    // only the code, the value and the maximum; the other four entries are what the form sends
    // untouched.
    EXPECT_EQ(sent, json({{"code", "SPRING"}, {"discountType", "percent"}, {"discountValue", 12.5}, {"maxUses", 250},
                          {"perEmail", 1}, {"appliesTo", "all"}, {"active", true}}));
    EXPECT_TRUE(shows("SPRING"));
    EXPECT_TRUE(harness->findField("TALVO20"));  // only the code is emptied
    EXPECT_TRUE(harness->findField("12.5"));
    snapshots("admin-promos");

    tapId("admin.removePromo.promo-1");
    waitIdle();
    // The promo's id is part of the path here, unlike an invite, whose address goes in the query.
    EXPECT_EQ(count("/api/admin/promos/promo-1"), 1u);
    EXPECT_FALSE(shows("WELCOME10"));
}

}  // namespace
}  // namespace talvo::account_test
