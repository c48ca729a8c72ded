// The request each endpoint operation sends: method, path, query and body, as the
// stand-in received them. Those of projects and their parts.
#include "tests/TalvoChat/service/request_shape_support.h"

using namespace talvo;
using nlohmann::json;
using talvo::test::Items;
using talvo::test::settle;
using talvo::test::Shape;

namespace {

// Checks the requests of the project operations: publishing, versions, assets, domains, users,
// builds, workspace files, stored data and SQL. One project id that needs encoding runs through
// the rows, so an operation that pastes the id into its path unencoded fails. Since the expected
// paths are put together at run time, shapes() also has to keep their text alive for the checker,
// which reads the table after the function has returned.
class AppAPIProjectEndpoints : public talvo::test::ServiceTest {};

// Lets the captureless createProject lambda pass an empty object, for which the expected body is
// {} and not a missing one.
const JSONObject emptyObject;

// The rows capture id by value because their lambdas run after this function has returned. The
// helpers p and path capture by reference, which holds only because they are called while the
// table is being built; a row's lambda must not use them.
std::vector<Shape> shapes() {
    // Left bare, the "#" would start the URL's fragment and cut the rest of the path off.
    const std::string id = "p 1#";  // needs encoding; reaches the service as one segment
    // The expected form is written out by hand, space as %20 and "#" as %23, so the check does not
    // lean on the encoder it tests.
    const char* encoded = "p%201%23";
    // Joins the encoded id and a tail: p("/publish") gives /api/projects/p%201%23/publish. The
    // tail is added as it stands, so a row writes the encoded form of any further id, as in
    // "/assets/a%201".
    auto p = [&](const std::string& rest) { return std::string("/api/projects/") + encoded + rest; };
    // Static, so the strings survive the return from shapes(); the rows hold bare pointers to
    // their characters.
    static std::vector<std::string> keep;  // paths must outlive the table
    // The pointer stays good only while the stored string stays where it is, so nothing may remove
    // or move entries once a row has one.
    auto path = [&](std::string s) { keep.push_back(std::move(s)); return keep.back().c_str(); };
    // Must come before the first call of path. If the vector grew while the rows were being built,
    // its strings would move, and pointers to short ones, which usually keep their characters
    // inside the string object, would dangle. One call adds 38 entries, well within 200; raise the
    // number if the table grows a lot.
    keep.reserve(200);
    // Publishing and unpublishing share a path and a method, so only the body {"action":
    // "unpublish"} tells them apart. A domain id travels in the query and not in the path, and so
    // do the file paths for reading and deleting; saving puts the path in the body. sync appears
    // as "1" when true and is left out when false. A writing SQL call carries confirm "WRITE"
    // besides write: true, and a reading one must not have it.
    return {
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

// The table and the pointers in it are used within this one statement, while the static strings
// behind them are still in place.
TEST_F(AppAPIProjectEndpoints, EveryOperationSendsItsRequestShape) { test::expectRequestShapes(*standin, *api, shapes()); }
