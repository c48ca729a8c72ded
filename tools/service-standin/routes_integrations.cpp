// GitHub, MCP connections and billing.
#include "tools/service-standin/route_support.h"

namespace talvo::standin {

using nlohmann::json;

// Replaces only its own four top-level keys, none of which seedExplore writes, so the two can run
// in either order. GitHub starts out disconnected and without a login.
void Routes::seedIntegrations() {
    db_.update(json::parse(R"JSON({
  "github": {"ok": true, "enabled": true, "connected": false},
  "repos": [{"id": 1001, "name": "site", "fullName": "demo-dev/site", "private": false}, {"id": 1002, "name": "notes app", "fullName": "demo-dev/notes-app", "private": true}],
  "mcp": [{"id": "mcp-1", "name": "Docs", "url": "https://mcp.talvo.example/docs"}],
  "billing": [{"id": "br-1", "packageId": "pack-small", "packageName": "Small pack", "status": "approved", "createdAt": "2026-10-10T10:00:00Z"}]
})JSON"));
}

// Most handlers here work directly on the seeded entries, so a change made by one request shows up
// in the next.
void Routes::addIntegrationRoutes() {
    // GitHub, MCP and billing.
    add("GET", "/github/status", [this](Context&) { return jsonReply(db_["github"]); });
    add("DELETE", "/github/status", [this](Context&) {
        db_["github"]["connected"] = false;
        // The key is removed, not blanked, so the status again has no login, as after seeding.
        db_["github"].erase("login");
        return ok();
    });
    // Any non-empty token connects, and as the same demo login each time. The token itself is not
    // stored.
    add("POST", "/github/token", [this](Context& c) {
        if (c.text("token").empty()) return error(400, "missing_token", "Paste a token.");
        db_["github"]["connected"] = true;
        db_["github"]["authKind"] = "token";
        db_["github"]["login"] = "demo-dev";
        return ok();
    });
    add("GET", "/github/repos", [this](Context& c) {
        json repos = json::array();
        const std::string q = lowered(c.query["q"]);
        // Searches the full name only: "notes-app" finds the second repository, while its display
        // name "notes app" does not.
        for (const json& repo : db_["repos"])
            if (q.empty() || lowered(repo["fullName"].get<std::string>()).find(q) != std::string::npos) repos.push_back(repo);
        int page = 1;
        try { page = std::stoi(c.query["page"]); } catch (...) {}
        // All matches fit on the first page, so later pages are empty. A missing or non-numeric
        // page counts as 1.
        if (page > 1) repos = json::array();
        return jsonReply({{"ok", true}, {"repos", repos}, {"page", page}, {"hasMore", false}});
    });
    add("POST", "/github/import", [this](Context& c) {
        const std::string name = c.text("repoFullName");
        if (name.empty()) return error(400, "missing_repo");
        // Keeps what follows the first slash, so "demo-dev/site" becomes "site". Without a slash,
        // find returns npos, adding 1 wraps to 0, and the whole name is used.
        json project = {{"id", newId("proj")}, {"title", name.substr(name.find('/') + 1)}, {"slug", "imported"}};
        db_["projects"].push_back(project);
        return jsonReply({{"ok", true}, {"project", project}});
    });
    add("GET", "/mcp/connections", [this](Context&) { return jsonReply({{"ok", true}, {"connections", db_["mcp"]}}); });
    add("POST", "/mcp/connections", [this](Context& c) {
        // rfind with position 0 can match only at the start, which makes this a prefix test. It is
        // case-sensitive.
        if (c.text("url").rfind("https://", 0) != 0) return error(400, "invalid_url", "The server URL must use https.");
        json conn = {{"id", newId("mcp")}, {"name", c.text("name")}, {"url", c.text("url")}};
        db_["mcp"].push_back(conn);
        return jsonReply({{"ok", true}, {"connection", conn}, {"tools", json::array({"search"})}});
    });
    add("DELETE", "/mcp/connections/{id}", [this](Context& c) {
        if (!eraseById(db_["mcp"], c.param(0))) return notFound();
        return ok();
    });
    // No server is contacted; a known connection gets the same two tools each time.
    add("POST", "/mcp/connections/{id}/test", [this](Context& c) {
        if (!findById(db_["mcp"], c.param(0))) return notFound();
        return jsonReply({{"ok", true}, {"tools", json::array({"search", "fetch"})}});
    });
    add("GET", "/billing/request", [this](Context&) { return jsonReply({{"requests", db_["billing"]}}); });
    // Requests are stored as pending, and the package id is taken as sent.
    add("POST", "/billing/request", [this](Context& c) {
        json req = {{"id", newId("br")}, {"packageId", c.text("package")}, {"status", "pending"}};
        db_["billing"].push_back(req);
        return jsonReply({{"ok", true}, {"request", req}});
    });
    // An unknown code is a normal reply with valid set to false and a message, not an error. The
    // match is exact, including case.
    add("POST", "/billing/promo/validate", [](Context& c) {
        const bool valid = c.text("code") == "WELCOME10";
        json out = {{"valid", valid}, {"code", c.text("code")}};
        if (valid) {
            out["discountType"] = "percent";
            out["discountValue"] = 10;
            out["appliesTo"] = "plans";
        } else {
            out["message"] = "Unknown code.";
        }
        return jsonReply(out);
    });
    add("POST", "/billing/whop/plan-checkout", [](Context& c) {
        if (c.text("plan").empty()) return error(400, "missing_plan");
        return jsonReply({{"ok", true}, {"url", "https://checkout.talvo.example/plan/" + c.text("plan")}});
    });
}

}  // namespace talvo::standin
