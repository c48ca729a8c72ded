// What the stand-in answers each endpoint operation with: its demo data decodes into the
// records, and it refuses what a service must.
#include "TalvoChat/service/talvo_app_api.h"

#include "tests/TalvoChat/service/service_test_support.h"

using namespace talvo;

namespace {

class AppAPIAnswers : public talvo::test::ServiceTest {};

}  // namespace

// The admin token goes in first, because the admin lists below are refused under the session the
// fixture starts with. EXPECT_NO_THROW records a failure and carries on, so one run can report
// several records that no longer fit. A throw from a bare run ends the test.
TEST_F(AppAPIAnswers, AnswersDecodeIntoTheirRecords) {
    // The stand-in's demo data fits the records, so the demo works end to end.
    api->setToken(standin::ServiceStandin::adminToken);
    const auto projects = run(api->listProjects());
    // ASSERT stops the test here when the list is absent, because the next line dereferences it.
    ASSERT_TRUE(projects.projects);
    EXPECT_EQ(projects.projects->front().id, "proj-1");
    const auto account = run(api->getAccount());
    EXPECT_EQ(account.account.email, standin::ServiceStandin::adminEmail);
    EXPECT_NO_THROW(run(api->getCredits()));
    EXPECT_NO_THROW(run(api->listDevices()));
    EXPECT_NO_THROW(run(api->listFollowing()));
    EXPECT_NO_THROW(run(api->getLatestRelease()));
    EXPECT_NO_THROW(run(api->listReleases()));
    EXPECT_NO_THROW(run(api->getProfile()));
    EXPECT_NO_THROW(run(api->getAccountKey()));
    EXPECT_NO_THROW(run(api->getDeviceApproval("ABCD-1234")));
    EXPECT_NO_THROW(run(api->getGitHubStatus()));
    EXPECT_NO_THROW(run(api->listGitHubRepos("", 1)));
    EXPECT_NO_THROW(run(api->listMCPConnections()));
    EXPECT_NO_THROW(run(api->listBillingRequests()));
    EXPECT_NO_THROW(run(api->validatePromo("WELCOME10", "plans")));
    EXPECT_NO_THROW(run(api->listAdminAlerts(50)));
    EXPECT_NO_THROW(run(api->listAdminProjects()));
    EXPECT_NO_THROW(run(api->listAdminUsers(0, "all")));
    EXPECT_NO_THROW(run(api->listInvites()));
    EXPECT_NO_THROW(run(api->listPromos()));
    EXPECT_NO_THROW(run(api->listDesigns(60)));
    // Literal ids such as des-1, emp-1 and proj-1 must match the demo data, so renaming one there
    // means changing it here too.
    EXPECT_NO_THROW(run(api->getDesign("des-1")));
    EXPECT_NO_THROW(run(api->listBrandKits()));
    EXPECT_NO_THROW(run(api->getImageStatus()));
    EXPECT_NO_THROW(run(api->listEmployees()));
    EXPECT_NO_THROW(run(api->getEmployee("emp-1")));
    EXPECT_NO_THROW(run(api->listExplore("", "all", "latest", 40, 0)));
    EXPECT_NO_THROW(run(api->getPublicProfile("nora")));
    EXPECT_NO_THROW(run(api->listFollowers("nora")));
    EXPECT_NO_THROW(run(api->getPublicProject("nora", "weather")));
    EXPECT_NO_THROW(run(api->getProject("proj-1")));
    EXPECT_NO_THROW(run(api->listProjectVersions("proj-1")));
    EXPECT_NO_THROW(run(api->listProjectAssets("proj-1")));
    EXPECT_NO_THROW(run(api->getProjectSite("proj-1")));
    EXPECT_NO_THROW(run(api->listProjectDomains("proj-1")));
    EXPECT_NO_THROW(run(api->listProjectUsers("proj-1")));
    EXPECT_NO_THROW(run(api->getWorkspace("proj-1")));
    EXPECT_NO_THROW(run(api->getWorkspaceFile("proj-1", "index.html")));
    EXPECT_NO_THROW(run(api->listWorkspaceJobs("proj-1")));
    EXPECT_NO_THROW(run(api->getDataSummary("proj-1")));
    EXPECT_NO_THROW(run(api->listDocuments("proj-1", "notes", 100)));
    // The last argument confirms a write. A select passes with false, while the delete in the next
    // test needs true.
    EXPECT_NO_THROW(run(api->runSQL("proj-1", "select * from notes", false)));
    EXPECT_NO_THROW(run(api->listStudioThreads("")));
    EXPECT_NO_THROW(run(api->getStudioThread("th-1")));
    const auto login = run(api->login(standin::ServiceStandin::memberEmail, standin::ServiceStandin::memberPassword));
    EXPECT_TRUE(login.token);
}

// This test keeps the fixture's own session for the first checks. The forged token comes last,
// since setToken stays in force for later calls on the same api.
TEST_F(AppAPIAnswers, TheStandInRefusesWhatAServiceMust) {
    // Admin paths need admin rights.
    EXPECT_EQ(failure(api->listAdminAlerts(50)).status, 403);
    // SQL stays read-only unless the write is confirmed.
    const AppAPIError readOnly = failure(api->runSQL("proj-1", "delete from notes", false));
    EXPECT_EQ(readOnly.status, 403);
    EXPECT_EQ(readOnly.code, "read_only");
    // Only the confirmation flag differs from the refused call, which shows that the refusal
    // depends on the flag and not on the project or the statement.
    EXPECT_NO_THROW(run(api->runSQL("proj-1", "delete from notes", true)));
    // A session is needed.
    api->setToken("forged");
    // An unknown session gives 401, whereas a known session without the rights gave 403 above.
    EXPECT_EQ(failure(api->getAccount()).status, 401);
}
