// The AI-employee screens in the whole app on the stand-in, reached from the account
// dashboard: the list, the create sheet, the detail with its chat and brief, the edit
// sheet and deletion; and the shared avatar and role rules.
#include "TalvoChat/create/create_employee_sheet.h"
#include "platform/ui/bidi.h"
#include "TalvoChat/create/edit_employee_sheet.h"
#include "TalvoChat/create/employee_detail_view.h"
#include "TalvoChat/create/employees_view.h"
#include "TalvoChat/foundation/theme.h"
#include "tests/TalvoChat/create/create_screen_fixture.h"

namespace talvo::create_test {
namespace {

// Each helper ends by checking the title on top of the navigation stack, so a test starts its own
// steps from a known screen.
struct EmployeesScreenTest : CreateScreenFixture {
    // The dashboard's "My team" tile.
    void openTeam() {
        signedIn(AppTab::account);
        // The tile may start outside the visible part of the dashboard, so this scrolls in steps
        // of 200, at most 12 times, until the whole tile lies between y 100 and 780. A tile found
        // at y 700 with a height of 120 ends at 820, so it gets another scroll. Being found is not
        // enough, because the tap below needs a tile that is fully inside that band.
        for (int i = 0; i < 12; ++i) {
            const ui::Found f = harness->findIdentifier("account.tile.team");
            if (f && f.frame.y > 100 && f.frame.maxY() < 780) break;
            harness->scroll({196, 420}, 0, 200);
            harness->update();
        }
        tapId("account.tile.team");
        harness->advance(0.6);
        waitIdle();
        ASSERT_EQ(harness->navigationTitles().back(), "My team");
    }
    // Goes through the list, not straight to the employee, so "My team" is beneath the detail. The
    // deletion test relies on that when it expects the pop to land there.
    void openLayla() {
        openTeam();
        tapId("employees.row.emp-1");
        harness->advance(0.6);
        waitIdle();
        ASSERT_EQ(harness->navigationTitles().back(), ui::outsideText("Layla Haddad"));
    }
};

TEST_F(EmployeesScreenTest, TheListShowsTheTeamWithTheLimit) {
    openTeam();
    EXPECT_TRUE(shows(ui::outsideText("Layla Haddad")));
    EXPECT_TRUE(shows("Software engineer"));
    EXPECT_TRUE(shows("Growth marketer"));
    EXPECT_TRUE(shows("Paused"));
    EXPECT_TRUE(shows("2/5"));
    EXPECT_TRUE(shows("09:00"));
    EXPECT_TRUE(shows("The current limit is 5 employees. Every chat or brief uses credits by model."));
    snapshots("employees");

    // A failed reload keeps the rows and shows its text; the banner's control only hides it.
    server.script("GET", "/api/employees", failing(503, "Team service resting."));
    // The failure is scripted only after openTeam has loaded the list once, so there are rows for
    // the failed reload to keep.
    app->create.loadEmployees().detach();
    waitIdle();
    EXPECT_TRUE(shows("Team service resting."));
    EXPECT_TRUE(shows(ui::outsideText("Layla Haddad")));
    // Emptying the record here means any request found after the tap must come from the tap
    // itself, which is how a hidden reload would show up.
    server.clearRequests();
    const ui::Found banner = harness->findIdentifier("employees.error");
    ASSERT_TRUE(banner);
    harness->tap({banner.frame.maxX() - 22, banner.frame.midY()});  // its control, at the trailing end
    settle();
    EXPECT_FALSE(shows("Team service resting."));
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(EmployeesScreenTest, AnEmptyTeamOffersTheFirstEmployee) {
    // Scripted before openTeam so that the first load already gets it. The limit of 3, unlike the
    // usual 5, shows that the sentence takes its number from the response.
    server.script("GET", "/api/employees", answer({{"employees", json::array()}, {"limits", {{"maxEmployees", 3}}}}));
    openTeam();
    EXPECT_TRUE(shows("No employees yet"));
    EXPECT_TRUE(shows("The current limit is 3 employees. Every chat or brief uses credits by model."));
    snapshots("employees-empty");
    tapText("Add employee");
    harness->advance(0.6);
    settle();
    EXPECT_EQ(sheets(), 1u);
}

TEST_F(EmployeesScreenTest, TheCreateSheetAddsAnEmployee) {
    openTeam();
    tapId("employees.new");
    harness->advance(0.6);
    settle();
    ASSERT_EQ(sheets(), 1u);
    EXPECT_TRUE(shows("New employee"));
    EXPECT_TRUE(shows(ui::outsideText("Kalvek")));  // the project agent's model, before any discovery
    snapshots("employee-create");

    typeInto("createEmployee.name", "  Nour ");
    tapId("createEmployee.role.writer");
    tapId("createEmployee.add");
    waitIdle();
    EXPECT_EQ(sheets(), 0u);
    const json sent = json::parse(last("POST", "/api/employees")->body);
    // The name is sent trimmed: "  Nour " goes out as "Nour". The model and brief time below were
    // not touched in the sheet, so they check its defaults.
    EXPECT_EQ(sent["name"], "Nour");
    EXPECT_EQ(sent["role"], "writer");
    EXPECT_EQ(sent["modelId"], "talvo-kalvek");
    EXPECT_EQ(sent["briefTime"], "09:00");
    EXPECT_FALSE(sent["timezone"].get<std::string>().empty());  // the device's own zone
    EXPECT_EQ(haptics(tp::Haptic::notificationSuccess), 1u);
    EXPECT_TRUE(shows(ui::outsideText("Nour")));
    EXPECT_TRUE(shows("3/5"));
}

TEST_F(EmployeesScreenTest, TheDetailChatsBriefsEditsAndDeletes) {
    openLayla();
    EXPECT_TRUE(shows("On shift"));
    EXPECT_TRUE(shows("What's on the plan for today?"));
    EXPECT_TRUE(shows("developer"));
    snapshots("employee-detail");

    // Blank drafts stay; a message goes trimmed and the reply arrives with the reload.
    typeInto("employee.draft", "  \n ");
    tapId("employee.send");
    settle();
    EXPECT_EQ(countOf("POST", "/api/employees/emp-1/chat"), 0u);
    // typeInto adds to what the field holds, so the draft is now the blank text plus this
    // sentence. The exact body expected below therefore also proves that the leading spaces and
    // line break are trimmed away.
    typeInto("employee.draft", " Plan the release ");
    tapId("employee.send");
    settle();
    // Checked after settle but before waitIdle, while the chat request is still under way; once
    // waitIdle returns, the reply is in.
    EXPECT_TRUE(app->create.employeeBusy.peek());
    waitIdle();
    EXPECT_EQ(json::parse(last("POST", "/api/employees/emp-1/chat")->body), json({{"content", "Plan the release"}}));
    EXPECT_TRUE(shows("Plan the release"));
    EXPECT_TRUE(harness->findTextContaining("I'll get on it."));

    tapId("employee.brief");
    waitIdle();
    EXPECT_TRUE(harness->findTextContaining("Daily brief"));

    // A failed chat shows its text under the messages.
    server.script("POST", "/api/employees/emp-1/chat", failing(402, "No credits left today."));
    typeInto("employee.draft", "More");
    tapId("employee.send");
    waitIdle();
    EXPECT_TRUE(shows("No credits left today."));

    // Edit: the fields from the record, saved as a partial update.
    pick("employee.menu", "Edit");
    harness->advance(0.6);
    settle();
    ASSERT_EQ(sheets(), 1u);
    EXPECT_TRUE(shows("Edit employee"));
    snapshots("employee-edit");
    typeInto("editEmployee.dailyLimit", "0");  // 100 becomes 1000
    tapId("editEmployee.paused");
    tapId("editEmployee.save");
    waitIdle();
    EXPECT_EQ(sheets(), 0u);
    const json patch = json::parse(last("PATCH", "/api/employees/emp-1")->body);
    // The whole object is compared, so an extra or missing key fails. The untouched name, persona,
    // timezone and brief time are sent along with the two changed values, while role and model are
    // not.
    EXPECT_EQ(patch, json({{"name", "Layla Haddad"}, {"persona", "Careful, writes tests first."}, {"status", "paused"},
                           {"timezone", "Asia/Riyadh"}, {"briefTime", "09:00"}, {"dailyCreditLimit", 1000}}));
    EXPECT_TRUE(shows("Paused"));

    // Delete asks first, then pops the screen.
    pick("employee.menu", "Delete");
    // The menu's Delete only opens the question; the second Delete, tapped below, is the one that
    // confirms it.
    ASSERT_TRUE(harness->findPresentedText("Delete this employee?"));
    ASSERT_TRUE(harness->tapMenuItem("Delete"));
    waitIdle();
    EXPECT_EQ(harness->navigationTitles().back(), "My team");
    EXPECT_FALSE(shows("Layla Haddad"));
}

TEST_F(EmployeesScreenTest, TheSharedRules) {
    struct Initials {
        std::string name, initials;
    };
    // Initials come from the first two words, with runs of spaces skipped. Only a space separates
    // words: the tab in "layla\thaddad" leaves one word, hence "L".
    for (const Initials& c : {Initials{"  alpha   beta  gamma ", "AB"}, Initials{"Omar", "O"}, Initials{"   ", ""},
                              Initials{"", ""}, Initials{"layla\thaddad", "L"}}) {
        EXPECT_EQ(EmployeeAvatar::initials(c.name), c.initials) << c.name;
    }
    EXPECT_EQ(EmployeesView::roleTitle(std::nullopt, ResolvedLanguage::english), "Employee");
    EXPECT_EQ(EmployeesView::roleTitle(std::string("analyst"), ResolvedLanguage::arabic), "محلل بيانات");
    // A role that isn't known is shown as it stands in either language, whereas a missing one
    // reads "Employee".
    EXPECT_EQ(EmployeesView::roleTitle(std::string("Chef"), ResolvedLanguage::arabic), "Chef");
    EXPECT_TRUE(EmployeeAvatar::roleColor(std::string("writer")) == Theme::accent);
    EXPECT_TRUE(EmployeeAvatar::roleColor(std::string("designer")) == Theme::violet);
    // Role matching is case-sensitive, so "Designer" misses violet and gets the fallback accent.
    EXPECT_TRUE(EmployeeAvatar::roleColor(std::string("Designer")) == Theme::accent);

    // The whole text must be one optional sign followed by ASCII digits. Twenty nines exceed the
    // 64-bit range and give no value instead of a clamped one, and the Arabic-Indic digit is
    // refused.
    for (const auto& [text, value] : std::vector<std::pair<std::string, std::optional<std::int64_t>>>{
             {"-5", -5}, {"+20", 20}, {"007", 7}, {"12.5", std::nullopt}, {"1 2", std::nullopt}, {"", std::nullopt},
             {"+", std::nullopt}, {"+-3", std::nullopt}, {"99999999999999999999", std::nullopt}, {"٣", std::nullopt}}) {
        EXPECT_EQ(EditEmployeeSheet::parseWholeNumber(text), value) << text;
    }
    EditEmployeeSheet::Form form;
    Employee record;
    record.id = "e";
    record.name = "N";
    record.status = "vacation";
    // The record has no limit, timezone or brief time. The form fills in "100" and some timezone,
    // keeps the unfamiliar status as it is, and leaves the brief time out of the fields to send.
    // The limit is text in the form but a number in those fields.
    EditEmployeeSheet::fillFromEmployee(form, record);
    EXPECT_EQ(form.dailyLimit.peek(), "100");
    EXPECT_EQ(form.status.peek(), "vacation");
    EXPECT_FALSE(form.timezone.peek().empty());
    const auto fields = EditEmployeeSheet::fields(form);
    EXPECT_FALSE(fields.count("briefTime"));
    EXPECT_EQ(fields.at("dailyCreditLimit"), JSONValue(100));

    const JSONValue both(JSONValue::Object{{"label", "On call"}, {"status", "online"}});
    const JSONValue numeric(JSONValue::Object{{"label", 3}});
    // A label wins over a status, and a numeric label is turned into text. A value that isn't an
    // object falls back to the default wording in the chosen language.
    EXPECT_EQ(EmployeeDetailView::presenceLabel(both, ResolvedLanguage::english), "On call");
    EXPECT_EQ(EmployeeDetailView::presenceLabel(numeric, ResolvedLanguage::english), "3");
    EXPECT_EQ(EmployeeDetailView::presenceLabel(JSONValue("x"), ResolvedLanguage::arabic), "جاهز");
}

}  // namespace
}  // namespace talvo::create_test
