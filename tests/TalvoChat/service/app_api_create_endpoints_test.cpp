// The request each endpoint operation sends: method, path, query and body, as the
// stand-in received them. Those of the integrations, billing, admin and create.
#include "tests/TalvoChat/service/request_shape_support.h"

using namespace talvo;
using nlohmann::json;
using talvo::test::Items;
using talvo::test::settle;
using talvo::test::Shape;

namespace {

class AppAPICreateEndpoints : public talvo::test::ServiceTest {};

// The lambdas capture nothing and take the client as auto&, so a row stays usable after this
// function has returned. In the query column std::nullopt stands for no query and Items lists the
// expected pairs. In the body column nullptr becomes a JSON null and stands for no body, which is
// not the same as an empty object. The order of keys in a body does not matter, because
// nlohmann::json keeps them sorted. An empty container has to be written as json::object() or
// json::array(), since json{} is null.
std::vector<Shape> shapes() {
    // Second rows for one operation pin down optional values. An empty search leaves only page=1,
    // while "my site" adds q; generateImage drops the empty image address, base prompt and thread
    // id; patchDesign sends revision only when it has one. Other empty values are still sent:
    // scope and promo as "", selected as []. A brand kit's tokens go out only as an object, so the
    // scalar "text" leaves just the name. Ids in a path are encoded as one segment: "d/1" becomes
    // d%2F1, since a bare slash would split it, and the two UTF-8 bytes D9 85 become %D9%85.
    return {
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

// One test covers the whole table, so a new operation needs only a new row, and the row's label is
// what tells two cases of the same operation apart. The table is a temporary that lives until the
// end of this statement, which is long enough for the checker to run its lambdas. shapes() sits in
// the unnamed namespace, so a function of the same name in another test source does not clash when
// they are linked into one program.
TEST_F(AppAPICreateEndpoints, EveryOperationSendsItsRequestShape) { test::expectRequestShapes(*standin, *api, shapes()); }
