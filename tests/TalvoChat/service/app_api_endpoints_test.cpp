// The request each account, studio, admin, design and employee operation sends: method,
// path, query and body, as the stand-in received them.
#include "tests/TalvoChat/service/app_api_shapes.h"

using namespace talvo;
using nlohmann::json;
using talvo::test::emptyObject;
using talvo::test::Items;
using talvo::test::settle;
using talvo::test::Shape;

namespace {

class AppAPIEndpoints : public talvo::test::ServiceTest {};

std::vector<Shape> shapes() {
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
    };
}

}  // namespace

TEST_F(AppAPIEndpoints, EveryAccountAndStudioOperationSendsItsRequestShape) {
    talvo::test::expectRequestShapes(*api, *standin, shapes());
}
