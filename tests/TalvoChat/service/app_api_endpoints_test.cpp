// The request each endpoint operation sends: method, path, query and body, as the
// stand-in received them.
#include "TalvoChat/service/talvo_app_api.h"

#include "tests/TalvoChat/service/service_test_support.h"

#include <functional>

using namespace talvo;
using nlohmann::json;
using talvo::test::bodyOf;

namespace {

class AppAPIEndpoints : public talvo::test::ServiceTest {};

// Runs an operation to its end; the shape of the request is what is checked, so a
// refusal by the stand-in is fine.
template <class T>
void settle(platform::Task<T> task) {
    try {
        platform::runUntilDone(std::move(task));
    } catch (const AppAPIError&) {
    }
}

using Items = std::vector<std::pair<std::string, std::string>>;

struct Shape {
    const char* name;
    std::function<void(TalvoAppAPI&)> call;
    const char* method;
    const char* path;
    std::optional<Items> query;  // nullopt: no "?" at all
    json body;                   // null: no body and no Content-Type
};

const JSONObject emptyObject;

std::vector<Shape> shapes() {
    const std::string id = "p 1#";  // needs encoding; reaches the service as one segment
    const char* encoded = "p%201%23";
    auto p = [&](const std::string& rest) { return std::string("/api/projects/") + encoded + rest; };
    static std::vector<std::string> keep;  // paths must outlive the table
    auto path = [&](std::string s) { keep.push_back(std::move(s)); return keep.back().c_str(); };
    keep.reserve(200);
    return {
        // Studio threads.
        {"listStudioThreads empty", [](auto& a) { settle(a.listStudioThreads("")); }, "GET", "/api/studio/threads", std::nullopt, nullptr},
        {"listStudioThreads", [](auto& a) { settle(a.listStudioThreads("logo ideas")); }, "GET", "/api/studio/threads", Items{{"q", "logo ideas"}}, nullptr},
        {"getStudioThread", [](auto& a) { settle(a.getStudioThread("t 1")); }, "GET", "/api/studio/threads/t%201", std::nullopt, nullptr},
        {"renameStudioThread", [](auto& a) { settle(a.renameStudioThread("th-1", " New ")); }, "PATCH", "/api/studio/threads/th-1", std::nullopt, json{{"title", " New "}}},
        {"deleteStudioThread", [](auto& a) { settle(a.deleteStudioThread("th-1")); }, "DELETE", "/api/studio/threads/th-1", std::nullopt, nullptr},
        {"clearThreadLessons", [](auto& a) { settle(a.clearThreadLessons("th-1")); }, "DELETE", "/api/studio/threads/th-1/lessons", std::nullopt, nullptr},
        // Auth and session.
        {"login", [](auto& a) { settle(a.login("  Demo@Talvo.EXAMPLE\n", " pw ")); }, "POST", "/api/auth/login", std::nullopt, json{{"email", "demo@talvo.example"}, {"password", " pw "}}},
        {"startEmailSignIn", [](auto& a) { settle(a.startEmailSignIn("\tÉMILE@Talvo.example ")); }, "POST", "/api/auth/email/start", std::nullopt, json{{"email", "émile@talvo.example"}}},
        {"verifyEmailSignIn", [](auto& a) { settle(a.verifyEmailSignIn("A@B.C", "  Ab12 \n")); }, "POST", "/api/auth/email/verify", std::nullopt, json{{"email", "a@b.c"}, {"code", "Ab12"}}},
        {"refreshSession", [](auto& a) { settle(a.refreshSession()); }, "POST", "/api/auth/refresh", std::nullopt, nullptr},
        {"endSession", [](auto& a) { platform::runUntilDone(a.endSession()); }, "POST", "/api/auth/session", std::nullopt, nullptr},
        // Account, devices, profile, releases.
        {"getAccount", [](auto& a) { settle(a.getAccount()); }, "GET", "/api/account", std::nullopt, nullptr},
        {"getCredits", [](auto& a) { settle(a.getCredits()); }, "GET", "/api/account/credits", std::nullopt, nullptr},
        {"listDevices", [](auto& a) { settle(a.listDevices()); }, "GET", "/api/devices", std::nullopt, nullptr},
        {"listFollowing", [](auto& a) { settle(a.listFollowing()); }, "GET", "/api/account/following", std::nullopt, nullptr},
        {"getLatestRelease", [](auto& a) { settle(a.getLatestRelease()); }, "GET", "/api/release", std::nullopt, nullptr},
        {"listReleases", [](auto& a) { settle(a.listReleases()); }, "GET", "/api/releases", std::nullopt, nullptr},
        {"getProfile", [](auto& a) { settle(a.getProfile()); }, "GET", "/api/account/profile", std::nullopt, nullptr},
        {"updateProfile", [](auto& a) { settle(a.updateProfile(JSONObject{{"bio", "Hi"}, {"links", JSONValue::Array{"a"}}})); }, "POST", "/api/account/profile", std::nullopt, json{{"bio", "Hi"}, {"links", {"a"}}}},
        {"updateProfile empty", [](auto& a) { settle(a.updateProfile(emptyObject)); }, "POST", "/api/account/profile", std::nullopt, json::object()},
        {"toggleFollow", [](auto& a) { settle(a.toggleFollow("nora")); }, "POST", "/api/social/follow", std::nullopt, json{{"handle", "nora"}}},
        {"startEmailChange", [](auto& a) { settle(a.startEmailChange(" New@X.Example ")); }, "POST", "/api/account/email/start", std::nullopt, json{{"email", " New@X.Example "}}},
        {"verifyEmailChange", [](auto& a) { settle(a.verifyEmailChange("N@X", " 12 ")); }, "POST", "/api/account/email/verify", std::nullopt, json{{"email", "N@X"}, {"code", " 12 "}}},
        {"getAccountKey", [](auto& a) { settle(a.getAccountKey()); }, "GET", "/api/account/key", std::nullopt, nullptr},
        {"revokeDevice", [](auto& a) { settle(a.revokeDevice("dev-1")); }, "POST", "/api/devices/revoke", std::nullopt, json{{"deviceId", "dev-1"}}},
        {"revokeAllDevices", [](auto& a) { settle(a.revokeAllDevices()); }, "POST", "/api/devices/revoke-all", std::nullopt, nullptr},
        {"getDeviceApproval", [](auto& a) { settle(a.getDeviceApproval("abcd-1234")); }, "GET", "/api/devices/approve", Items{{"code", "abcd-1234"}}, nullptr},
        {"decideDeviceApproval", [](auto& a) { settle(a.decideDeviceApproval("ABCD-1234", "deny")); }, "POST", "/api/devices/approve", std::nullopt, json{{"code", "ABCD-1234"}, {"decision", "deny"}}},
        // GitHub, MCP, billing.
        {"getGitHubStatus", [](auto& a) { settle(a.getGitHubStatus()); }, "GET", "/api/github/status", std::nullopt, nullptr},
        {"listGitHubRepos", [](auto& a) { settle(a.listGitHubRepos("", 1)); }, "GET", "/api/github/repos", Items{{"page", "1"}}, nullptr},
        {"listGitHubRepos q", [](auto& a) { settle(a.listGitHubRepos("my site", 2)); }, "GET", "/api/github/repos", Items{{"page", "2"}, {"q", "my site"}}, nullptr},
        {"disconnectGitHub", [](auto& a) { settle(a.disconnectGitHub()); }, "DELETE", "/api/github/status", std::nullopt, nullptr},
        {"importGitHubRepo", [](auto& a) { settle(a.importGitHubRepo("demo-dev/site")); }, "POST", "/api/github/import", std::nullopt, json{{"repoFullName", "demo-dev/site"}}},
        {"saveGitHubToken", [](auto& a) { settle(a.saveGitHubToken("ghp_x")); }, "POST", "/api/github/token", std::nullopt, json{{"token", "ghp_x"}}},
        {"listMCPConnections", [](auto& a) { settle(a.listMCPConnections()); }, "GET", "/api/mcp/connections", std::nullopt, nullptr},
        {"addMCPConnection", [](auto& a) { settle(a.addMCPConnection("Docs", "https://m.example", {})); }, "POST", "/api/mcp/connections", std::nullopt, json{{"name", "Docs"}, {"url", "https://m.example"}, {"headers", json::object()}}},
        {"addMCPConnection headers", [](auto& a) { settle(a.addMCPConnection("D", "https://m", {{"X-Key", "k"}})); }, "POST", "/api/mcp/connections", std::nullopt, json{{"name", "D"}, {"url", "https://m"}, {"headers", {{"X-Key", "k"}}}}},
        {"deleteMCPConnection", [](auto& a) { settle(a.deleteMCPConnection("m \xD9\x85")); }, "DELETE", "/api/mcp/connections/m%20%D9%85", std::nullopt, nullptr},
        {"testMCPConnection", [](auto& a) { settle(a.testMCPConnection("m \xD9\x85")); }, "POST", "/api/mcp/connections/m%20%D9%85/test", std::nullopt, nullptr},
        {"listBillingRequests", [](auto& a) { settle(a.listBillingRequests()); }, "GET", "/api/billing/request", std::nullopt, nullptr},
        {"requestTopUp", [](auto& a) { settle(a.requestTopUp("pack-small")); }, "POST", "/api/billing/request", std::nullopt, json{{"package", "pack-small"}}},
        {"validatePromo", [](auto& a) { settle(a.validatePromo("WELCOME10", "plans")); }, "POST", "/api/billing/promo/validate", std::nullopt, json{{"code", "WELCOME10"}, {"target", "plans"}}},
        {"createPlanCheckout", [](auto& a) { settle(a.createPlanCheckout("pro", "")); }, "POST", "/api/billing/whop/plan-checkout", std::nullopt, json{{"plan", "pro"}, {"promo", ""}}},
        // Admin.
        {"listAdminAlerts", [](auto& a) { settle(a.listAdminAlerts(50)); }, "GET", "/api/admin/alerts", Items{{"limit", "50"}}, nullptr},
        {"listAdminProjects", [](auto& a) { settle(a.listAdminProjects()); }, "GET", "/api/admin/projects", std::nullopt, nullptr},
        {"listAdminUsers", [](auto& a) { settle(a.listAdminUsers(0, "")); }, "GET", "/api/admin/users", Items{{"page", "0"}, {"scope", ""}}, nullptr},
        {"listInvites", [](auto& a) { settle(a.listInvites()); }, "GET", "/api/admin/invites", std::nullopt, nullptr},
        {"listPromos", [](auto& a) { settle(a.listPromos()); }, "GET", "/api/admin/promos", std::nullopt, nullptr},
        {"createInvite", [](auto& a) { settle(a.createInvite("n@x", "")); }, "POST", "/api/admin/invites", std::nullopt, json{{"email", "n@x"}, {"name", ""}}},
        {"deleteInvite", [](auto& a) { settle(a.deleteInvite(" N+1@X ")); }, "DELETE", "/api/admin/invites", Items{{"email", " N+1@X "}}, nullptr},
        {"deletePromo", [](auto& a) { settle(a.deletePromo("promo 1")); }, "DELETE", "/api/admin/promos/promo%201", std::nullopt, nullptr},
        // Designs, brand kits, images.
        {"listDesigns", [](auto& a) { settle(a.listDesigns(60)); }, "GET", "/api/designs", Items{{"limit", "60"}}, nullptr},
        {"getDesign", [](auto& a) { settle(a.getDesign("d/1")); }, "GET", "/api/designs/d%2F1", std::nullopt, nullptr},
        {"patchDesign", [](auto& a) { settle(a.patchDesign("des-1", "", {}, std::nullopt)); }, "POST", "/api/designs/des-1/patch", std::nullopt, json{{"text", ""}, {"selected", json::array()}}},
        {"patchDesign revision", [](auto& a) { settle(a.patchDesign("des-1", "Bigger", {"t1", "t2"}, 3)); }, "POST", "/api/designs/des-1/patch", std::nullopt, json{{"text", "Bigger"}, {"selected", {"t1", "t2"}}, {"revision", 3}}},
        {"deleteDesign", [](auto& a) { settle(a.deleteDesign("des-1")); }, "DELETE", "/api/designs/des-1", std::nullopt, nullptr},
        {"scoreDesign", [](auto& a) { settle(a.scoreDesign("des-1", "poster")); }, "GET", "/api/designs/des-1/score", Items{{"profile", "poster"}}, nullptr},
        {"listBrandKits", [](auto& a) { settle(a.listBrandKits()); }, "GET", "/api/brand-kits", std::nullopt, nullptr},
        {"createBrandKit", [](auto& a) { settle(a.createBrandKit("K", JSONValue(JSONObject{{"color", "#fff"}}))); }, "POST", "/api/brand-kits", std::nullopt, json{{"name", "K"}, {"tokens", {{"color", "#fff"}}}}},
        {"createBrandKit scalar", [](auto& a) { settle(a.createBrandKit("K", JSONValue("text"))); }, "POST", "/api/brand-kits", std::nullopt, json{{"name", "K"}}},
        {"deleteBrandKit", [](auto& a) { settle(a.deleteBrandKit("kit 1")); }, "DELETE", "/api/brand-kits/kit%201", std::nullopt, nullptr},
        {"getImageStatus", [](auto& a) { settle(a.getImageStatus()); }, "GET", "/api/images/status", std::nullopt, nullptr},
        {"generateImage", [](auto& a) { settle(a.generateImage("cat", "high", "1024x1024", "", std::nullopt, "")); }, "POST", "/api/images/generate", std::nullopt, json{{"prompt", "cat"}, {"quality", "high"}, {"size", "1024x1024"}}},
        {"generateImage edit", [](auto& a) { settle(a.generateImage("cat", "low", "s", "/u/a.png", "base", "img-1")); }, "POST", "/api/images/generate", std::nullopt, json{{"prompt", "cat"}, {"quality", "low"}, {"size", "s"}, {"baseImageUrl", "/u/a.png"}, {"basePrompt", "base"}, {"threadId", "img-1"}}},
        // Employees.
        {"listEmployees", [](auto& a) { settle(a.listEmployees()); }, "GET", "/api/employees", std::nullopt, nullptr},
        {"getEmployee", [](auto& a) { settle(a.getEmployee("e 1")); }, "GET", "/api/employees/e%201", std::nullopt, nullptr},
        {"createEmployee", [](auto& a) { settle(a.createEmployee(JSONObject{{"name", "Omar"}, {"traits", JSONValue::Array{}}})); }, "POST", "/api/employees", std::nullopt, json{{"name", "Omar"}, {"traits", json::array()}}},
        {"updateEmployee", [](auto& a) { settle(a.updateEmployee("emp-1", JSONObject{{"role", "Writer"}})); }, "PATCH", "/api/employees/emp-1", std::nullopt, json{{"role", "Writer"}}},
        {"deleteEmployee", [](auto& a) { settle(a.deleteEmployee("emp-1")); }, "DELETE", "/api/employees/emp-1", std::nullopt, nullptr},
        {"chatWithEmployee", [](auto& a) { settle(a.chatWithEmployee("emp-1", "")); }, "POST", "/api/employees/emp-1/chat", std::nullopt, json{{"content", ""}}},
        {"runEmployee", [](auto& a) { settle(a.runEmployee("emp-1")); }, "POST", "/api/employees/emp-1/run", std::nullopt, nullptr},
        // Explore, profiles, social.
        {"listExplore", [](auto& a) { settle(a.listExplore("", "all", "latest", 40, 80)); }, "GET", "/api/explore", Items{{"category", "all"}, {"sort", "latest"}, {"limit", "40"}, {"offset", "80"}}, nullptr},
        {"listExplore q", [](auto& a) { settle(a.listExplore("  ", "apps", "popular", 40, 0)); }, "GET", "/api/explore", Items{{"category", "apps"}, {"sort", "popular"}, {"limit", "40"}, {"offset", "0"}, {"q", "  "}}, nullptr},
        {"getPublicProfile", [](auto& a) { settle(a.getPublicProfile("No Ra")); }, "GET", "/api/profiles/No%20Ra", std::nullopt, nullptr},
        {"listFollowers", [](auto& a) { settle(a.listFollowers("nora")); }, "GET", "/api/profiles/nora/followers", std::nullopt, nullptr},
        {"getPublicProject", [](auto& a) { settle(a.getPublicProject("nora", "a/b")); }, "GET", "/api/public/projects/nora/a%2Fb", std::nullopt, nullptr},
        {"getPublicProject platform", [](auto& a) { settle(a.getPublicProject("nora", "weather", "")); }, "GET", "/api/public/projects/nora/weather", Items{{"platform", ""}}, nullptr},
        {"postProjectSocial", [](auto& a) { settle(a.postProjectSocial("exp-1", JSONObject{{"action", "comment"}, {"body", "Nice"}, {"meta", JSONObject{{"k", 1}}}})); }, "POST", "/api/projects/exp-1/social", std::nullopt, json{{"action", "comment"}, {"body", "Nice"}, {"meta", {{"k", 1}}}}},
        {"reportProject", [](auto& a) { settle(a.reportProject("exp-1", "spam", "")); }, "POST", "/api/projects/exp-1/report", std::nullopt, json{{"reason", "spam"}, {"note", ""}}},
        // Projects.
        {"listProjects", [](auto& a) { settle(a.listProjects()); }, "GET", "/api/projects", std::nullopt, nullptr},
        {"createProject", [](auto& a) { settle(a.createProject(emptyObject)); }, "POST", "/api/projects", std::nullopt, json::object()},
        {"getProject", [id](auto& a) { settle(a.getProject(id)); }, "GET", path(p("")), std::nullopt, nullptr},
        {"updateProject", [id](auto& a) { settle(a.updateProject(id, JSONObject{{"title", "T"}})); }, "PATCH", path(p("")), std::nullopt, json{{"title", "T"}}},
        {"deleteProject", [id](auto& a) { settle(a.deleteProject(id)); }, "DELETE", path(p("")), std::nullopt, nullptr},
        {"publishProject", [id](auto& a) { settle(a.publishProject(id, JSONObject{{"visibility", "public"}})); }, "POST", path(p("/publish")), std::nullopt, json{{"visibility", "public"}}},
        {"unpublishProject", [id](auto& a) { settle(a.unpublishProject(id)); }, "POST", path(p("/publish")), std::nullopt, json{{"action", "unpublish"}}},
        {"getProjectAnalytics", [id](auto& a) { settle(a.getProjectAnalytics(id)); }, "GET", path(p("/analytics")), std::nullopt, nullptr},
        {"listProjectVersions", [id](auto& a) { settle(a.listProjectVersions(id)); }, "GET", path(p("/versions")), std::nullopt, nullptr},
        {"restoreProjectVersion", [id](auto& a) { settle(a.restoreProjectVersion(id, "ver-1")); }, "POST", path(p("/versions")), std::nullopt, json{{"versionId", "ver-1"}}},
        // Site, assets, domains, users, GitHub.
        {"listProjectAssets", [id](auto& a) { settle(a.listProjectAssets(id)); }, "GET", path(p("/assets")), std::nullopt, nullptr},
        {"deleteProjectAsset", [id](auto& a) { settle(a.deleteProjectAsset(id, "a 1")); }, "DELETE", path(p("/assets/a%201")), std::nullopt, nullptr},
        {"getProjectSite", [id](auto& a) { settle(a.getProjectSite(id)); }, "GET", path(p("/site")), std::nullopt, nullptr},
        {"ingestSiteBuild", [id](auto& a) { settle(a.ingestSiteBuild(id, "job-1")); }, "POST", path(p("/site")), std::nullopt, json{{"jobId", "job-1"}}},
        {"getDesignSettings", [id](auto& a) { settle(a.getDesignSettings(id)); }, "GET", path(p("/design/settings")), std::nullopt, nullptr},
        {"saveDesignSettings", [id](auto& a) { settle(a.saveDesignSettings(id, JSONObject{{"designEffort", "accurate"}})); }, "PUT", path(p("/design/settings")), std::nullopt, json{{"designEffort", "accurate"}}},
        {"listProjectDomains", [id](auto& a) { settle(a.listProjectDomains(id)); }, "GET", path(p("/domains")), std::nullopt, nullptr},
        {"addProjectDomain", [id](auto& a) { settle(a.addProjectDomain(id, " Shop.Example ")); }, "POST", path(p("/domains")), std::nullopt, json{{"domain", " Shop.Example "}}},
        {"removeProjectDomain", [id](auto& a) { settle(a.removeProjectDomain(id, "dom/1")); }, "DELETE", path(p("/domains")), Items{{"domainId", "dom/1"}}, nullptr},
        {"listProjectUsers", [id](auto& a) { settle(a.listProjectUsers(id)); }, "GET", path(p("/users")), std::nullopt, nullptr},
        {"deleteProjectUser", [id](auto& a) { settle(a.deleteProjectUser(id, "u 1")); }, "DELETE", path(p("/users/u%201")), std::nullopt, nullptr},
        {"revokeProjectUser", [id](auto& a) { settle(a.revokeProjectUser(id, "u 1")); }, "POST", path(p("/users/u%201/revoke")), std::nullopt, nullptr},
        {"verifyProjectRooms", [id](auto& a) { settle(a.verifyProjectRooms(id)); }, "POST", path(p("/verify-rooms")), std::nullopt, nullptr},
        {"listGitHubBuilds", [id](auto& a) { settle(a.listGitHubBuilds(id, false)); }, "GET", path(p("/github/build")), std::nullopt, nullptr},
        {"listGitHubBuilds sync", [id](auto& a) { settle(a.listGitHubBuilds(id, true)); }, "GET", path(p("/github/build")), Items{{"sync", "1"}}, nullptr},
        {"startGitHubBuild", [id](auto& a) { settle(a.startGitHubBuild(id, "release", {"ios", "android"})); }, "POST", path(p("/github/build")), std::nullopt, json{{"target", "release"}, {"platforms", {"ios", "android"}}}},
        {"pushToGitHub", [id](auto& a) { settle(a.pushToGitHub(id, "main", "Update")); }, "POST", path(p("/github/push")), std::nullopt, json{{"branch", "main"}, {"message", "Update"}}},
        // Workspace, jobs, data, SQL.
        {"getWorkspace", [id](auto& a) { settle(a.getWorkspace(id)); }, "GET", path(p("/workspace")), std::nullopt, nullptr},
        {"getWorkspaceFile", [id](auto& a) { settle(a.getWorkspaceFile(id, "src/a b.js")); }, "GET", path(p("/workspace/file")), Items{{"path", "src/a b.js"}}, nullptr},
        {"saveWorkspaceFile", [id](auto& a) { settle(a.saveWorkspaceFile(id, "src/new.js", "")); }, "PUT", path(p("/workspace/file")), std::nullopt, json{{"path", "src/new.js"}, {"content", ""}}},
        {"deleteWorkspaceFile", [id](auto& a) { settle(a.deleteWorkspaceFile(id, "src/app.js")); }, "DELETE", path(p("/workspace/file")), Items{{"path", "src/app.js"}}, nullptr},
        {"listWorkspaceJobs", [id](auto& a) { settle(a.listWorkspaceJobs(id)); }, "GET", path(p("/workspace/jobs")), std::nullopt, nullptr},
        {"startWorkspaceJob", [id](auto& a) { settle(a.startWorkspaceJob(id, "test")); }, "POST", path(p("/workspace/jobs")), std::nullopt, json{{"kind", "test"}}},
        {"getDataSummary", [id](auto& a) { settle(a.getDataSummary(id)); }, "GET", path(p("/data")), std::nullopt, nullptr},
        {"listDocuments", [id](auto& a) { settle(a.listDocuments(id, "my notes", 100)); }, "GET", path(p("/data/my%20notes")), Items{{"limit", "100"}}, nullptr},
        {"deleteDocument", [id](auto& a) { settle(a.deleteDocument(id, "notes", "doc?1")); }, "DELETE", path(p("/data/notes/doc%3F1")), std::nullopt, nullptr},
        {"deleteCollection", [id](auto& a) { settle(a.deleteCollection(id, "my notes")); }, "DELETE", path(p("/collections/my%20notes")), std::nullopt, nullptr},
        {"getSQLStatus", [id](auto& a) { settle(a.getSQLStatus(id)); }, "GET", path(p("/sql")), std::nullopt, nullptr},
        {"runSQL read", [id](auto& a) { settle(a.runSQL(id, "select 1", false)); }, "POST", path(p("/sql")), std::nullopt, json{{"sql", "select 1"}, {"write", false}}},
        {"runSQL write", [id](auto& a) { settle(a.runSQL(id, "delete from t", true)); }, "POST", path(p("/sql")), std::nullopt, json{{"sql", "delete from t"}, {"write", true}, {"confirm", "WRITE"}}},
    };
}

}  // namespace

TEST_F(AppAPIEndpoints, EveryOperationSendsItsRequestShape) {
    for (const Shape& s : shapes()) {
        SCOPED_TRACE(s.name);
        standin->clearRequests();
        s.call(*api);
        const auto requests = standin->requests();
        ASSERT_EQ(requests.size(), 1u);
        const auto& r = requests.front();
        EXPECT_EQ(r.method, s.method);
        EXPECT_EQ(r.path, s.path);
        if (s.query) {
            EXPECT_TRUE(r.hasQuery);
            EXPECT_EQ(r.queryItems(), *s.query);
        } else {
            EXPECT_FALSE(r.hasQuery) << r.query;
        }
        if (s.body.is_null()) {
            EXPECT_EQ(r.body, "");
            EXPECT_FALSE(r.header("Content-Type"));
        } else {
            EXPECT_EQ(bodyOf(r), s.body);
            EXPECT_EQ(r.header("Content-Type"), "application/json");
        }
        EXPECT_EQ(r.header("Accept"), "application/json");
        EXPECT_EQ(r.header("Authorization"), std::string("Bearer ") + standin::ServiceStandin::memberToken);
    }
}
