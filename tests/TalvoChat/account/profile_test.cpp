// The profile editor: filling and saving the profile, the two-step e-mail change with its
// errors, the locked e-mail and the account facts.
#include "TalvoChat/account/profile_editor_view.h"
#include "tests/TalvoChat/account/account_fixture.h"

namespace talvo::account_test {
namespace {

struct ProfileTest : AccountTest {
    void openProfile() { openScreen("profile", "Profile"); }
    std::string fieldText(const std::string& current) {
        const auto info = harness->fieldInfo(harness->findField(current));
        return info ? info->text : "<none>";
    }
    // Replaces the text of the field that shows `current`.
    void retype(const std::string& current, const std::string& text) {
        ASSERT_TRUE(harness->focus(harness->findField(current))) << current;
        harness->keyChord(ui::Key::a, ui::KeyModifier::control);
        harness->key(ui::Key::backspace);
        if (!text.empty()) harness->type(text);
    }
};

TEST_F(ProfileTest, FieldsComeFromTheProfileAndASaveSendsThemAsTyped) {
    openProfile();
    EXPECT_EQ(fieldText("Dana"), "Dana");
    EXPECT_EQ(fieldText("demo"), "demo");
    EXPECT_EQ(fieldText("Builds small apps."), "Builds small apps.");
    snapshots("profile");

    // A name cleared is left out, a bio of blanks is sent as it is.
    retype("Dana", "");
    retype("Builds small apps.", "  ");
    tp::clearRecordedHaptics();
    scrollTo("profile.save");
    tapId("profile.save");
    ASSERT_TRUE(waitFor([&] { return shows("Profile saved."); }));
    const json sent = body(*last("/api/account/profile"));
    EXPECT_FALSE(sent.contains("firstName"));
    EXPECT_EQ(sent["lastName"], "Demo");
    EXPECT_EQ(sent["bio"], "  ");
    EXPECT_EQ(sent["avatarUrl"], "");
    EXPECT_EQ(haptics(tp::Haptic::notificationSuccess), 1u);
    EXPECT_EQ(app->account.actionNotice.peek(), "تم حفظ الملف.");
}

TEST_F(ProfileTest, AFailedSaveShowsTheServicesMessageAndKeepsTheTyping) {
    openProfile();
    retype("Dana", "Dina");
    server.script("POST", "/api/account/profile",
                  answer(json{{"error", "username_taken"}, {"message", "That handle is taken."}}, 409));
    scrollTo("profile.save");
    tapId("profile.save");
    ASSERT_TRUE(waitFor([&] { return shows("That handle is taken."); }));
    EXPECT_EQ(fieldText("Dina"), "Dina");
}

TEST_F(ProfileTest, TheFieldsFillOncePerScreen) {
    openProfile();
    const auto loads = count("/api/account/profile");
    EXPECT_EQ(loads, 1u);  // the dashboard's refresh; the editor found the profile in the store
    retype("Dana", "Dina");
    // New records in the store do not overwrite what is typed.
    auto reload = app->account.refresh();
    ASSERT_TRUE(waitFor([&] { return reload.done(); }));
    settle();
    EXPECT_EQ(fieldText("Dina"), "Dina");
    EXPECT_EQ(count("/api/account/profile"), loads + 1);  // the store's reload, not the editor's
}

TEST_F(ProfileTest, EmailChangeSendsACodeShowsItsErrorsAndEndsTheSession) {
    openProfile();
    scrollTo("profile.email");
    ASSERT_TRUE(harness->focus(harness->findField("name@example.com")));
    harness->type("nope");
    tapId("profile.email");
    // The refused address is said in the e-mail card.
    ASSERT_TRUE(waitFor([&] { return shows("Enter a valid e-mail address."); }));
    EXPECT_TRUE(shows("Send code"));

    retype("nope", "new@talvo.example");
    tapId("profile.email");
    ASSERT_TRUE(waitFor([&] { return shows("We sent a code to the new address."); }));
    EXPECT_FALSE(shows("Enter a valid e-mail address."));
    EXPECT_TRUE(shows("Confirm change"));
    snapshots("profile-email-code");

    ASSERT_TRUE(harness->focus(harness->findField("123456")));
    harness->type("000000");
    tapId("profile.email");
    ASSERT_TRUE(waitFor([&] { return shows("The code is wrong or has expired."); }));
    EXPECT_TRUE(app->account.token.peek());

    retype("000000", ServiceStandin::emailCode);
    tapId("profile.email");
    ASSERT_TRUE(waitFor([&] { return !app->account.token.peek(); }));
    settle();
    // The gate replaces the whole stack with the sign-in card.
    EXPECT_TRUE(shows("Sign in to Talvo"));
    EXPECT_EQ(body(*last("/api/account/email/verify"))["email"], "new@talvo.example");
}

TEST_F(ProfileTest, LockedEmailAndTheFacts) {
    server.script("GET", "/api/account",
                  answer(json{{"ok", true},
                              {"account", {{"email", "abc"}, {"emailLocked", true}, {"memberSince", "not a date"}}}}));
    openAccount(ServiceStandin::memberToken, "abc");
    openTile("profile");
    scrollTo("profile.save");
    EXPECT_TRUE(shows("Email is locked for this account."));
    EXPECT_FALSE(harness->findField("name@example.com"));
    EXPECT_TRUE(shows("member"));
    EXPECT_TRUE(shows("active"));
    EXPECT_TRUE(shows("abc…"));
    EXPECT_EQ(ProfileEditorView::idFact(std::nullopt), "…");
    EXPECT_EQ(ProfileEditorView::idFact(std::string("demo@talvo.example")), "demo…");
    EXPECT_EQ(ProfileEditorView::idFact(std::string("سارة@talvo.example")), "سارة…");
}

}  // namespace
}  // namespace talvo::account_test
