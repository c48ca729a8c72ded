// Projects: details, site, assets, domains, users, workspace, jobs, data, SQL and the agent.
#include "tools/service-standin/route_support.h"

namespace talvo::standin {

using nlohmann::json;

void Routes::seedProjects() {
    db_.update(json::parse(R"JSON({
  "projects": [{"id": "proj-1", "title": "Demo site", "slug": "demo-site"}, {"id": "proj-2", "title": "Recipe box", "slug": "recipes"}],
  "assets": [{"id": "asset-1", "name": "cover.png", "role": "cover", "url": "/uploads/demo.png"}],
  "versions": [{"id": "ver-1"}, {"id": "ver-2"}],
  "site": {"ok": true, "published": false, "runtimeReady": true, "liveUrl": "https://demo-site.talvo.example"},
  "designSettings": {"ok": true, "designEffort": "balanced", "designVisionEnabled": false},
  "domains": [{"id": "dom-1", "domain": "demo.example.org"}],
  "projectUsers": [{"id": "usr-1", "email": "reader@example.org"}],
  "files": {"index.html": "<h1>Hello</h1>", "src/app.js": "console.log('hi')"},
  "jobs": [{"id": "job-1", "kind": "build", "status": "succeeded"}],
  "collections": {"notes": [{"id": "doc-1", "data": {"title": "Hello"}}, {"id": "doc-2", "data": {"title": "World"}}]}
})JSON"));
}

void Routes::addProjectRoutes() {
    // Projects.
    add("GET", "/projects", [this](Context&) {
        return jsonReply({{"ok", true}, {"handle", "demo"}, {"projects", db_["projects"]}});
    });
    add("POST", "/projects", [this](Context& c) {
        if (!c.body.is_object()) return error(400, "invalid_body");
        json p = {{"id", newId("proj")}, {"title", c.text("title").empty() ? "Untitled project" : c.text("title")}};
        db_["projects"].push_back(p);
        return jsonReply({{"ok", true}, {"project", p}});
    });
    add("GET", "/projects/{id}", [this](Context& c) {
        json* p = findById(db_["projects"], c.param(0));
        if (!p) return notFound();
        return jsonReply({{"ok", true}, {"project", *p}, {"assets", db_["assets"]}});
    });
    add("PATCH", "/projects/{id}", [this](Context& c) {
        json* p = findById(db_["projects"], c.param(0));
        if (!p) return notFound();
        if (c.body.is_object())
            for (auto& [key, value] : c.body.items())
                if (key != "id") (*p)[key] = value;
        return jsonReply({{"ok", true}, {"project", *p}});
    });
    add("DELETE", "/projects/{id}", [this](Context& c) {
        if (!eraseById(db_["projects"], c.param(0))) return notFound();
        return ok();
    });
    add("POST", "/projects/{id}/publish", [this](Context& c) {
        json* p = findById(db_["projects"], c.param(0));
        if (!p) return notFound();
        const bool unpublish = c.text("action") == "unpublish";
        (*p)["published"] = !unpublish;
        return jsonReply({{"ok", true}, {"published", !unpublish}});
    });
    add("GET", "/projects/{id}/analytics", [](Context&) {
        return jsonReply({{"ok", true}, {"views", 1280}, {"visitors", 311}});
    });
    add("GET", "/projects/{id}/versions", [this](Context&) { return jsonReply({{"ok", true}, {"versions", db_["versions"]}}); });
    add("POST", "/projects/{id}/versions", [this](Context& c) {
        if (!findById(db_["versions"], c.text("versionId"))) return notFound();
        return jsonReply({{"ok", true}, {"restored", c.text("versionId")}});
    });
}

void Routes::addProjectSettingsRoutes() {
    // Site, assets, domains, users and GitHub of a project.
    add("GET", "/projects/{id}/assets", [this](Context&) { return jsonReply({{"ok", true}, {"assets", db_["assets"]}}); });
    add("POST", "/projects/{id}/assets", [this](Context& c) {
        // The server has already decoded the header value.
        const std::string name = c.request.header("x-talvo-filename").value_or("");
        if (name.empty()) return error(400, "missing_filename");
        json asset = {{"id", newId("asset")}, {"name", name}, {"role", c.request.header("x-talvo-asset-role").value_or("")},
                      {"size", static_cast<long long>(c.request.body.size())}};
        asset["url"] = "/uploads/" + asset["id"].get<std::string>();
        uploads_[asset["id"].get<std::string>()] = c.request.body;
        db_["assets"].push_back(asset);
        return jsonReply({{"ok", true}, {"asset", asset}});
    });
    add("DELETE", "/projects/{id}/assets/{asset}", [this](Context& c) {
        if (!eraseById(db_["assets"], c.param(1))) return notFound();
        return ok();
    });
    add("GET", "/projects/{id}/site", [this](Context&) { return jsonReply(db_["site"]); });
    add("POST", "/projects/{id}/site", [this](Context& c) {
        if (!findById(db_["jobs"], c.text("jobId"))) return notFound();
        db_["site"]["published"] = true;
        return jsonReply(db_["site"]);
    });
    add("GET", "/projects/{id}/design/settings", [this](Context&) { return jsonReply(db_["designSettings"]); });
    add("PUT", "/projects/{id}/design/settings", [this](Context& c) {
        if (!c.body.is_object()) return error(400, "invalid_body");
        for (auto& [key, value] : c.body.items()) db_["designSettings"][key] = value;
        return jsonReply(db_["designSettings"]);
    });
    add("GET", "/projects/{id}/domains", [this](Context&) { return jsonReply({{"ok", true}, {"domains", db_["domains"]}}); });
    add("POST", "/projects/{id}/domains", [this](Context& c) {
        if (c.text("domain").find('.') == std::string::npos) return error(400, "invalid_domain", "Enter a domain name.");
        json d = {{"id", newId("dom")}, {"domain", c.text("domain")}, {"status", "pending"}};
        db_["domains"].push_back(d);
        return jsonReply({{"ok", true}, {"domain", d}});
    });
    add("DELETE", "/projects/{id}/domains", [this](Context& c) {
        if (!eraseById(db_["domains"], c.query["domainId"])) return notFound();
        return ok();
    });
    add("GET", "/projects/{id}/users", [this](Context&) { return jsonReply({{"ok", true}, {"users", db_["projectUsers"]}}); });
    add("DELETE", "/projects/{id}/users/{user}", [this](Context& c) {
        if (!eraseById(db_["projectUsers"], c.param(1))) return notFound();
        return ok();
    });
    add("POST", "/projects/{id}/users/{user}/revoke", [this](Context& c) {
        json* u = findById(db_["projectUsers"], c.param(1));
        if (!u) return notFound();
        (*u)["status"] = "revoked";
        return ok();
    });
    add("POST", "/projects/{id}/verify-rooms", [](Context&) { return jsonReply({{"ok", true}, {"passed", true}}); });
    add("GET", "/projects/{id}/github/build", [](Context& c) {
        return jsonReply({{"ok", true}, {"synced", c.query.count("sync") > 0}, {"builds", json::array()}});
    });
    add("POST", "/projects/{id}/github/build", [this](Context& c) {
        return jsonReply({{"ok", true}, {"build", {{"id", newId("build")}, {"target", c.text("target")}, {"platforms", c.body.value("platforms", json::array())}}}});
    });
    add("POST", "/projects/{id}/github/push", [](Context& c) {
        if (c.text("branch").empty()) return error(400, "missing_branch");
        return jsonReply({{"ok", true}, {"branch", c.text("branch")}});
    });
}

void Routes::addProjectDataRoutes() {
    // Workspace, jobs, data and SQL.
    add("GET", "/projects/{id}/workspace", [this](Context& c) {
        json files = json::array();
        for (auto& [path, content] : db_["files"].items()) files.push_back({{"path", path}, {"size", content.get<std::string>().size()}});
        return jsonReply({{"ok", true}, {"project", {{"id", c.param(0)}}}, {"files", files}, {"versions", db_["versions"]},
                          {"jobs", db_["jobs"]}, {"models", json::array({{{"id", "talvo-pro"}}})}});
    });
    add("GET", "/projects/{id}/workspace/file", [this](Context& c) {
        const std::string path = c.query["path"];
        if (!db_["files"].contains(path)) return notFound();
        return jsonReply({{"ok", true}, {"file", {{"path", path}, {"content", db_["files"][path]}}}});
    });
    add("PUT", "/projects/{id}/workspace/file", [this](Context& c) {
        const std::string path = c.text("path");
        if (path.empty() || path.find("..") != std::string::npos) return error(400, "invalid_path", "Invalid file path.");
        db_["files"][path] = c.text("content");
        return jsonReply({{"ok", true}, {"file", {{"path", path}, {"content", c.text("content")}}}});
    });
    add("DELETE", "/projects/{id}/workspace/file", [this](Context& c) {
        if (!db_["files"].contains(c.query["path"])) return notFound();
        db_["files"].erase(c.query["path"]);
        return ok();
    });
    add("GET", "/projects/{id}/workspace/jobs", [this](Context&) { return jsonReply({{"ok", true}, {"jobs", db_["jobs"]}}); });
    add("POST", "/projects/{id}/workspace/jobs", [this](Context& c) {
        if (c.text("kind").empty()) return error(400, "missing_kind");
        json job = {{"id", newId("job")}, {"kind", c.text("kind")}, {"status", "queued"}};
        db_["jobs"].push_back(job);
        return jsonReply({{"ok", true}, {"job", job}});
    });
    add("GET", "/projects/{id}/data", [this](Context&) {
        json collections = json::array();
        for (auto& [name, docs] : db_["collections"].items())
            collections.push_back({{"collection", name}, {"count", docs.size()}});
        return jsonReply({{"ok", true}, {"collections", collections}, {"plan", "pro"}});
    });
    add("GET", "/projects/{id}/data/{collection}", [this](Context& c) {
        if (!db_["collections"].contains(c.param(1))) return notFound();
        return jsonReply({{"ok", true}, {"data", db_["collections"][c.param(1)]}});
    });
    add("DELETE", "/projects/{id}/data/{collection}/{document}", [this](Context& c) {
        if (!db_["collections"].contains(c.param(1)) || !eraseById(db_["collections"][c.param(1)], c.param(2))) return notFound();
        return ok();
    });
    add("DELETE", "/projects/{id}/collections/{collection}", [this](Context& c) {
        if (!db_["collections"].contains(c.param(1))) return notFound();
        db_["collections"].erase(c.param(1));
        return ok();
    });
    add("GET", "/projects/{id}/sql", [](Context&) { return jsonReply({{"ok", true}, {"enabled", true}, {"engine", "standin"}}); });
    add("POST", "/projects/{id}/sql", [](Context& c) {
        const std::string sql = c.text("sql");
        const bool write = c.body.is_object() && c.body.value("write", false) == true && c.text("confirm") == "WRITE";
        if (!isReadOnlySQL(sql) && !write)
            return error(403, "read_only", "The console is read-only. Confirm write mode to change data.");
        if (!isReadOnlySQL(sql)) return jsonReply({{"ok", true}, {"columns", json::array()}, {"rows", json::array()}, {"rowCount", 1}, {"tookMs", 2}});
        return jsonReply({{"ok", true}, {"columns", {"id", "title"}}, {"rows", json::array({json::array({"doc-1", "Hello"})})},
                          {"rowCount", 1}, {"tookMs", 3}});
    });
}

void Routes::addProjectAgentRoutes() {
    // The project agent streams its turns as the studio does.
    add("POST", "/projects/{id}/agent", [this](Context& c) {
        if (!findById(db_["projects"], c.param(0))) return notFound();
        if (c.text("content").empty()) return error(400, "missing_content", "Write a message.");
        return streamTurn(c);
    });
}

}  // namespace talvo::standin
