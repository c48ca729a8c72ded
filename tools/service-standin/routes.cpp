// The service's REST endpoints over seeded demo data. Answers carry the keys of the
// service's records; the checks a real service makes (a session for every private
// path, admin rights under /admin, read-only SQL unless a write is confirmed) are made
// here too, so that clients meet the same refusals.
#include "tools/service-standin/routes.h"

#include <algorithm>
#include <cctype>

namespace talvo::standin {

using nlohmann::json;

namespace {

Reply jsonReply(const json& value, int status = 200) {
    Reply r;
    r.status = status;
    r.body = value.dump();
    return r;
}

// {"error": code, "message": text}: the form the service's sign-in answers take, which
// its REST clients read as well.
Reply error(int status, const std::string& code, const std::string& message = {}) {
    json body = {{"error", code}};
    if (!message.empty()) body["message"] = message;
    return jsonReply(body, status);
}

Reply notFound() { return jsonReply({{"error", "not_found"}, {"message", "Not found."}}, 404); }

std::vector<std::string> splitPath(const std::string& path) {
    std::vector<std::string> out;
    std::size_t start = 1;
    if (path.empty() || path[0] != '/') return out;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        out.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

std::string lowered(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

std::string trimmed(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

// Reading statements only: one statement that starts with a reading keyword.
bool isReadOnlySQL(const std::string& statement) {
    std::string s = lowered(trimmed(statement));
    while (!s.empty() && s.back() == ';') s = trimmed(s.substr(0, s.size() - 1));
    if (s.find(';') != std::string::npos) return false;
    for (const char* word : {"select", "with", "explain"}) {
        const std::size_t n = std::char_traits<char>::length(word);
        if (s.compare(0, n, word) == 0 && (s.size() == n || !std::isalnum(static_cast<unsigned char>(s[n])))) {
            for (const char* writing : {"insert", "update", "delete", "drop", "alter", "create", "replace"})
                if (s.find(writing) != std::string::npos) return false;
            return true;
        }
    }
    return false;
}

json* findById(json& list, const std::string& id, const char* key = "id") {
    for (json& item : list)
        if (item.contains(key) && item[key] == id) return &item;
    return nullptr;
}

bool eraseById(json& list, const std::string& id, const char* key = "id") {
    for (auto it = list.begin(); it != list.end(); ++it)
        if (it->contains(key) && (*it)[key] == id) {
            list.erase(it);
            return true;
        }
    return false;
}

// A 1x1 transparent PNG.
const std::string demoPNG = std::string(
    "\x89PNG\r\n\x1a\n\x00\x00\x00\rIHDR\x00\x00\x00\x01\x00\x00\x00\x01\x08\x06\x00\x00\x00\x1f\x15\xc4\x89\x00\x00"
    "\x00\rIDATx\x9cc\xf8\x0f\x00\x00\x01\x01\x00\x05\x18\xd8N\x00\x00\x00\x00IEND\xaeB`\x82",
    67);

json loginResult(const std::string& email, const std::string& token) {
    return {{"ok", true}, {"email", email}, {"demo", true}, {"token", token}, {"tokenType", "Bearer"},
            {"expiresAt", "2027-01-01T00:00:00Z"}};
}

}  // namespace

Routes::Routes() {
    seed();
    auto ok = [](json extra = json::object()) {
        extra["ok"] = true;
        return jsonReply(extra);
    };

    // Auth and session.
    add("POST", "/auth/login", [this](Context& c) {
        const std::string email = c.text("email");
        if (!db_["accounts"].contains(email) || c.text("password") != ServiceStandin::memberPassword)
            return jsonReply({{"error", "invalid_credentials"}, {"message", "Wrong e-mail or password."}}, 401);
        const std::string token = "session-" + std::to_string(nextId_++);
        sessions_[token] = email;
        return jsonReply(loginResult(email, token));
    }, true);
    add("POST", "/auth/email/start", [this, ok](Context& c) {
        if (!db_["accounts"].contains(c.text("email"))) return error(404, "not_invited", "This e-mail has no invitation.");
        return ok();
    }, true);
    add("POST", "/auth/email/verify", [this](Context& c) {
        const std::string email = c.text("email");
        if (!db_["accounts"].contains(email) || c.text("code") != ServiceStandin::emailCode)
            return error(400, "invalid_code", "The code is wrong or has expired.");
        const std::string token = "session-" + std::to_string(nextId_++);
        sessions_[token] = email;
        return jsonReply(loginResult(email, token));
    }, true);
    add("POST", "/auth/refresh", [this](Context& c) {
        const std::string token = "session-" + std::to_string(nextId_++);
        sessions_[token] = c.email;
        return jsonReply(loginResult(c.email, token));
    });
    add("POST", "/auth/session", [this, ok](Context& c) {
        const std::string auth = c.request.header("Authorization").value_or("");
        sessions_.erase(auth.substr(auth.find(' ') + 1));
        return ok();
    });

    // Account, devices, profile and releases.
    add("GET", "/account", [this](Context& c) { return jsonReply({{"ok", true}, {"account", db_["accounts"][c.email]}}); });
    add("GET", "/account/credits", [this](Context&) { return jsonReply(db_["credits"]); });
    add("GET", "/devices", [this](Context&) { return jsonReply({{"ok", true}, {"devices", db_["devices"]}}); });
    add("GET", "/account/following", [this](Context&) { return jsonReply({{"ok", true}, {"creators", db_["following"]}}); });
    add("GET", "/release", [this](Context&) { return jsonReply(db_["release"]); }, true);
    add("GET", "/releases", [this](Context&) { return jsonReply({{"ok", true}, {"releases", db_["releases"]}}); }, true);
    add("GET", "/account/profile", [this](Context& c) { return jsonReply({{"ok", true}, {"profile", db_["profiles"][c.email]}}); });
    add("POST", "/account/profile", [this](Context& c) {
        if (!c.body.is_object()) return error(400, "invalid_body");
        for (auto& [key, value] : c.body.items()) db_["profiles"][c.email][key] = value;
        return jsonReply({{"ok", true}, {"profile", db_["profiles"][c.email]}});
    });
    add("POST", "/social/follow", [this](Context& c) {
        const std::string handle = c.text("handle");
        if (!db_["creators"].contains(handle)) return notFound();
        json& creator = db_["creators"][handle];
        json& following = db_["following"];
        const bool was = eraseById(following, handle, "handle");
        creator["followers"] = creator["followers"].get<int>() + (was ? -1 : 1);
        if (!was) following.push_back({{"handle", handle}, {"name", creator["name"]}, {"followers", creator["followers"]}});
        return jsonReply({{"ok", true}, {"following", !was}, {"followers", creator["followers"]}});
    });
    add("POST", "/account/email/start", [ok](Context& c) {
        if (c.text("email").find('@') == std::string::npos) return error(400, "invalid_email", "Enter a valid e-mail address.");
        return ok();
    });
    add("POST", "/account/email/verify", [this, ok](Context& c) {
        if (c.text("code") != ServiceStandin::emailCode) return error(400, "invalid_code", "The code is wrong or has expired.");
        return ok();
    });
    add("GET", "/account/key", [](Context& c) {
        return jsonReply({{"email", c.email}, {"key", "tk-demo-0000-1111"}, {"hint", "Keep this key private."}});
    });
    add("POST", "/devices/revoke", [this, ok](Context& c) {
        if (!eraseById(db_["devices"], c.text("deviceId"))) return notFound();
        return ok();
    });
    add("POST", "/devices/revoke-all", [this, ok](Context&) {
        db_["devices"] = json::array();
        return ok();
    });
    add("GET", "/devices/approve", [](Context& c) {
        if (c.query["code"] != "ABCD-1234") return jsonReply({{"ok", true}});
        return jsonReply({{"ok", true},
                          {"approval",
                           {{"userCode", "ABCD-1234"}, {"status", "pending"},
                            {"device", {{"id", "dev-new"}, {"name", "New phone"}, {"platform", "ios"}, {"appVersion", "1.1"}}},
                            {"createdAt", "2026-12-01T10:00:00Z"}, {"expiresAt", "2026-12-01T10:10:00Z"}}}});
    });
    add("POST", "/devices/approve", [](Context& c) {
        if (c.text("code") != "ABCD-1234") return notFound();
        const std::string decision = c.text("decision");
        if (decision != "approve" && decision != "deny") return error(400, "invalid_decision");
        return jsonReply({{"ok", true}, {"status", decision == "approve" ? "approved" : "denied"}, {"deviceId", "dev-new"}});
    });

    // GitHub, MCP and billing.
    add("GET", "/github/status", [this](Context&) { return jsonReply(db_["github"]); });
    add("DELETE", "/github/status", [this, ok](Context&) {
        db_["github"]["connected"] = false;
        db_["github"].erase("login");
        return ok();
    });
    add("POST", "/github/token", [this, ok](Context& c) {
        if (c.text("token").empty()) return error(400, "missing_token", "Paste a token.");
        db_["github"]["connected"] = true;
        db_["github"]["authKind"] = "token";
        db_["github"]["login"] = "demo-dev";
        return ok();
    });
    add("GET", "/github/repos", [this](Context& c) {
        json repos = json::array();
        const std::string q = lowered(c.query["q"]);
        for (const json& repo : db_["repos"])
            if (q.empty() || lowered(repo["fullName"].get<std::string>()).find(q) != std::string::npos) repos.push_back(repo);
        int page = 1;
        try { page = std::stoi(c.query["page"]); } catch (...) {}
        if (page > 1) repos = json::array();
        return jsonReply({{"ok", true}, {"repos", repos}, {"page", page}, {"hasMore", false}});
    });
    add("POST", "/github/import", [this](Context& c) {
        const std::string name = c.text("repoFullName");
        if (name.empty()) return error(400, "missing_repo");
        json project = {{"id", newId("proj")}, {"title", name.substr(name.find('/') + 1)}, {"slug", "imported"}};
        db_["projects"].push_back(project);
        return jsonReply({{"ok", true}, {"project", project}});
    });
    add("GET", "/mcp/connections", [this](Context&) { return jsonReply({{"ok", true}, {"connections", db_["mcp"]}}); });
    add("POST", "/mcp/connections", [this](Context& c) {
        if (c.text("url").rfind("https://", 0) != 0) return error(400, "invalid_url", "The server URL must use https.");
        json conn = {{"id", newId("mcp")}, {"name", c.text("name")}, {"url", c.text("url")}};
        db_["mcp"].push_back(conn);
        return jsonReply({{"ok", true}, {"connection", conn}, {"tools", json::array({"search"})}});
    });
    add("DELETE", "/mcp/connections/{id}", [this, ok](Context& c) {
        if (!eraseById(db_["mcp"], c.param(0))) return notFound();
        return ok();
    });
    add("POST", "/mcp/connections/{id}/test", [this](Context& c) {
        if (!findById(db_["mcp"], c.param(0))) return notFound();
        return jsonReply({{"ok", true}, {"tools", json::array({"search", "fetch"})}});
    });
    add("GET", "/billing/request", [this](Context&) { return jsonReply({{"requests", db_["billing"]}}); });
    add("POST", "/billing/request", [this](Context& c) {
        json req = {{"id", newId("br")}, {"packageId", c.text("package")}, {"status", "pending"}};
        db_["billing"].push_back(req);
        return jsonReply({{"ok", true}, {"request", req}});
    });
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

    // Admin (every route under /admin needs admin rights; see handle()).
    add("GET", "/admin/alerts", [this](Context& c) {
        json alerts = db_["alerts"];
        std::size_t limit = 50;
        try { limit = std::stoul(c.query["limit"]); } catch (...) {}
        if (alerts.size() > limit) alerts.erase(alerts.begin() + static_cast<long>(limit), alerts.end());
        return jsonReply({{"ok", true}, {"alerts", alerts}});
    });
    add("GET", "/admin/projects", [this](Context&) {
        return jsonReply({{"ok", true}, {"reports", db_["reports"]}, {"projects", db_["adminProjects"]}});
    });
    add("GET", "/admin/users", [this](Context&) {
        json users = json::array();
        for (auto& [email, account] : db_["accounts"].items())
            users.push_back({{"email", email}, {"displayName", account.value("firstName", "")}, {"role", account.value("role", "member")}});
        return jsonReply({{"ok", true}, {"users", users}, {"hasMore", false}});
    });
    add("GET", "/admin/invites", [this](Context&) { return jsonReply({{"ok", true}, {"invites", db_["invites"]}}); });
    add("POST", "/admin/invites", [this](Context& c) {
        json invite = {{"id", newId("inv")}, {"email", c.text("email")}, {"name", c.text("name")}};
        db_["invites"].push_back(invite);
        return jsonReply({{"ok", true}, {"invite", invite}});
    });
    add("DELETE", "/admin/invites", [this, ok](Context& c) {
        if (!eraseById(db_["invites"], c.query["email"], "email")) return notFound();
        return ok();
    });
    add("GET", "/admin/promos", [this](Context&) { return jsonReply({{"ok", true}, {"promos", db_["promos"]}}); });
    add("DELETE", "/admin/promos/{id}", [this, ok](Context& c) {
        if (!eraseById(db_["promos"], c.param(0))) return notFound();
        return ok();
    });

    // Designs, brand kits and images.
    add("GET", "/designs", [this](Context&) { return jsonReply({{"ok", true}, {"designs", db_["designs"]}}); });
    add("POST", "/designs/generate", [this](Context& c) {
        json design = {{"id", newId("des")}, {"title", c.text("prompt").empty() ? "Untitled" : c.text("prompt")}};
        db_["designs"].push_back(design);
        return jsonReply({{"ok", true}, {"design", design}, {"engine", "standin"}});
    });
    add("GET", "/designs/{id}", [this](Context& c) {
        json* d = findById(db_["designs"], c.param(0));
        if (!d) return notFound();
        return jsonReply({{"ok", true}, {"design", *d}, {"document", {{"layers", json::array()}}}});
    });
    add("POST", "/designs/{id}/patch", [this](Context& c) {
        json* d = findById(db_["designs"], c.param(0));
        if (!d) return notFound();
        return jsonReply({{"ok", true}, {"design", *d}, {"notes", json::array({"Applied: " + c.text("text")})}});
    });
    add("DELETE", "/designs/{id}", [this, ok](Context& c) {
        if (!eraseById(db_["designs"], c.param(0))) return notFound();
        return ok();
    });
    add("GET", "/designs/{id}/score", [this](Context& c) {
        if (!findById(db_["designs"], c.param(0))) return notFound();
        return jsonReply({{"ok", true}, {"profile", c.query["profile"]}, {"score", 82}});
    });
    add("GET", "/brand-kits", [this](Context&) { return jsonReply({{"ok", true}, {"kits", db_["kits"]}}); });
    add("POST", "/brand-kits", [this](Context& c) {
        json kit = {{"id", newId("kit")}, {"name", c.text("name")}};
        db_["kits"].push_back(kit);
        return jsonReply({{"ok", true}, {"kit", kit}});
    });
    add("DELETE", "/brand-kits/{id}", [this, ok](Context& c) {
        if (!eraseById(db_["kits"], c.param(0))) return notFound();
        return ok();
    });
    add("GET", "/images/status", [](Context&) {
        return jsonReply({{"ok", true}, {"enabled", true}, {"provider", "standin"}, {"model", "demo-image"}, {"remaining", 40}});
    });
    add("POST", "/images/generate", [this](Context& c) {
        if (c.text("prompt").empty()) return error(400, "missing_prompt", "Describe the image.");
        return jsonReply({{"ok", true}, {"url", "/uploads/demo.png"}, {"threadId", c.text("threadId").empty() ? newId("img") : c.text("threadId")},
                          {"edited", !c.text("baseImageUrl").empty()}, {"latencyMs", 1200}});
    });

    // Employees.
    add("GET", "/employees", [this](Context&) { return jsonReply({{"ok", true}, {"employees", db_["employees"]}}); });
    add("POST", "/employees", [this](Context& c) {
        if (c.text("name").empty()) return error(400, "missing_name", "Give the employee a name.");
        json e = c.body;
        e["id"] = newId("emp");
        db_["employees"].push_back(e);
        return jsonReply({{"ok", true}, {"employee", e}});
    });
    add("GET", "/employees/{id}", [this](Context& c) {
        json* e = findById(db_["employees"], c.param(0));
        if (!e) return notFound();
        return jsonReply({{"ok", true}, {"employee", *e}, {"shifts", json::array()},
                          {"messages", json::array({{{"id", "msg-1"}, {"role", "assistant"}, {"content", "Good morning."}}})},
                          {"runs", json::array()}});
    });
    add("PATCH", "/employees/{id}", [this](Context& c) {
        json* e = findById(db_["employees"], c.param(0));
        if (!e) return notFound();
        if (c.body.is_object())
            for (auto& [key, value] : c.body.items()) (*e)[key] = value;
        return jsonReply({{"ok", true}, {"employee", *e}});
    });
    add("DELETE", "/employees/{id}", [this, ok](Context& c) {
        if (!eraseById(db_["employees"], c.param(0))) return notFound();
        return ok();
    });
    add("POST", "/employees/{id}/chat", [this](Context& c) {
        if (!findById(db_["employees"], c.param(0))) return notFound();
        return jsonReply({{"ok", true}, {"reply", "Noted: " + c.text("content")}, {"credits", 1}});
    });
    add("POST", "/employees/{id}/run", [this](Context& c) {
        if (!findById(db_["employees"], c.param(0))) return notFound();
        return jsonReply({{"ok", true}, {"reply", "Today's brief is ready."}, {"credits", 2}});
    });

    // Explore, profiles and social.
    add("GET", "/explore", [this](Context& c) {
        json items = json::array();
        const std::string category = c.query["category"], q = lowered(c.query["q"]);
        for (const json& item : db_["explore"]) {
            if (!category.empty() && category != "all" && item["category"] != category) continue;
            if (!q.empty() && lowered(item["title"].get<std::string>()).find(q) == std::string::npos) continue;
            items.push_back(item);
        }
        const long total = static_cast<long>(items.size());
        long limit = 40, offset = 0;
        try { limit = std::stol(c.query["limit"]); } catch (...) {}
        try { offset = std::stol(c.query["offset"]); } catch (...) {}
        json page = json::array();
        for (long i = offset; i < total && i < offset + limit; ++i) page.push_back(items[static_cast<std::size_t>(i)]);
        return jsonReply({{"ok", true}, {"category", category.empty() ? "all" : category}, {"sort", c.query["sort"]},
                          {"total", total}, {"limit", limit}, {"offset", offset}, {"items", page}});
    }, true);
    add("GET", "/profiles/{handle}", [this](Context& c) {
        if (!db_["creators"].contains(c.param(0))) return notFound();
        json projects = json::array();
        for (const json& item : db_["explore"])
            if (item["handle"] == c.param(0)) projects.push_back({{"id", item["id"]}, {"slug", item["slug"]}, {"title", item["title"]}});
        return jsonReply({{"ok", true}, {"profile", db_["creators"][c.param(0)]}, {"projects", projects}});
    }, true);
    add("GET", "/profiles/{handle}/followers", [this](Context& c) {
        if (!db_["creators"].contains(c.param(0))) return notFound();
        return jsonReply({{"ok", true}, {"handle", c.param(0)}, {"total", 2},
                          {"followers", json::array({{{"handle", "demo"}}, {{"handle", "sami"}}})}});
    }, true);
    add("GET", "/public/projects/{handle}/{slug}", [this](Context& c) {
        for (const json& item : db_["explore"])
            if (item["handle"] == c.param(0) && item["slug"] == c.param(1))
                return jsonReply({{"ok", true}, {"project", {{"id", item["id"]}, {"slug", item["slug"]}, {"title", item["title"]}}},
                                  {"comments", db_["comments"]}});
        return notFound();
    }, true);
    add("POST", "/projects/{id}/social", [this](Context& c) {
        const std::string action = c.text("action");
        if (action == "comment") {
            db_["comments"].push_back({{"id", newId("com")}, {"body", c.text("body")}, {"handle", "demo"}});
        } else if (action == "delete-comment" || action == "hide-comment") {
            if (!eraseById(db_["comments"], c.text("commentId"))) return notFound();
        } else if (action != "like") {
            return error(400, "invalid_action");
        }
        return jsonReply({{"ok", true}, {"comments", db_["comments"]}});
    });
    add("POST", "/projects/{id}/report", [ok](Context& c) {
        if (c.text("reason").empty()) return error(400, "missing_reason");
        return ok();
    });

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
    add("DELETE", "/projects/{id}", [this, ok](Context& c) {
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
    add("DELETE", "/projects/{id}/assets/{asset}", [this, ok](Context& c) {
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
    add("DELETE", "/projects/{id}/domains", [this, ok](Context& c) {
        if (!eraseById(db_["domains"], c.query["domainId"])) return notFound();
        return ok();
    });
    add("GET", "/projects/{id}/users", [this](Context&) { return jsonReply({{"ok", true}, {"users", db_["projectUsers"]}}); });
    add("DELETE", "/projects/{id}/users/{user}", [this, ok](Context& c) {
        if (!eraseById(db_["projectUsers"], c.param(1))) return notFound();
        return ok();
    });
    add("POST", "/projects/{id}/users/{user}/revoke", [this, ok](Context& c) {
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
    add("DELETE", "/projects/{id}/workspace/file", [this, ok](Context& c) {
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
    add("DELETE", "/projects/{id}/data/{collection}/{document}", [this, ok](Context& c) {
        if (!db_["collections"].contains(c.param(1)) || !eraseById(db_["collections"][c.param(1)], c.param(2))) return notFound();
        return ok();
    });
    add("DELETE", "/projects/{id}/collections/{collection}", [this, ok](Context& c) {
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

    // Studio threads and the two event streams.
    add("GET", "/studio/threads", [this](Context& c) {
        json threads = json::array();
        const std::string q = lowered(c.query["q"]);
        for (const json& t : db_["threads"])
            if (q.empty() || lowered(t["title"].get<std::string>()).find(q) != std::string::npos) threads.push_back(t);
        return jsonReply({{"ok", true}, {"threads", threads}});
    });
    add("GET", "/studio/threads/{id}", [this](Context& c) {
        json* t = findById(db_["threads"], c.param(0));
        if (!t) return notFound();
        return jsonReply({{"ok", true}, {"thread", *t}, {"messages", db_["messages"].value(c.param(0), json::array())}});
    });
    add("PATCH", "/studio/threads/{id}", [this](Context& c) {
        json* t = findById(db_["threads"], c.param(0));
        if (!t) return notFound();
        (*t)["title"] = c.text("title");
        return jsonReply({{"ok", true}, {"thread", *t}});
    });
    add("DELETE", "/studio/threads/{id}", [this, ok](Context& c) {
        if (!eraseById(db_["threads"], c.param(0))) return notFound();
        return ok();
    });
    add("DELETE", "/studio/threads/{id}/lessons", [this, ok](Context& c) {
        if (!findById(db_["threads"], c.param(0))) return notFound();
        return ok({{"removed", true}});
    });
    auto streamTurn = [this](Context& c, const std::string& threadKey) {
        std::string thread = c.text("threadId");
        if (thread.empty()) {
            thread = newId("th");
            db_["threads"].push_back({{"id", thread}, {"title", c.text("content").substr(0, 40)}});
        }
        const std::string content = c.text("content");
        const std::string answer = "Here is a first idea for \"" + content + "\".";
        db_["messages"][thread].push_back({{"id", newId("msg")}, {"role", "user"}, {"content", content}});
        db_["messages"][thread].push_back({{"id", newId("msg")}, {"role", "assistant"}, {"content", answer}});
        Reply r;
        r.headers.emplace_back(threadKey, thread);
        r.events.push_back(json({{"type", "start"}, {"threadId", thread}}).dump());
        for (std::size_t i = 0; i < answer.size(); i += 12)
            r.events.push_back(json({{"type", "delta"}, {"text", answer.substr(i, 12)}}).dump());
        r.events.push_back(json({{"type", "done"}, {"threadId", thread}}).dump());
        return r;
    };
    add("POST", "/studio/chat", [streamTurn](Context& c) {
        if (c.text("content").empty()) return error(400, "missing_content", "Write a message.");
        return streamTurn(c, "X-Talvo-Thread");
    });
    add("POST", "/projects/{id}/agent", [this, streamTurn](Context& c) {
        if (!findById(db_["projects"], c.param(0))) return notFound();
        if (c.text("content").empty()) return error(400, "missing_content", "Write a message.");
        return streamTurn(c, "X-Talvo-Thread");
    });

    // Companion relay pairing.
    add("POST", "/computers/pair", [this](Context& c) {
        if (c.text("code").empty()) return error(400, "missing_code");
        return jsonReply({{"ok", true}, {"computer", {{"id", newId("pc")}, {"name", "Demo computer"}}}});
    });
}

void Routes::add(const std::string& method, const std::string& pattern, Handler handler, bool open) {
    routes_.push_back(Route{method, splitPath(pattern), open, std::move(handler)});
}

Reply Routes::handle(const RecordedRequest& request) {
    std::vector<std::string> raw = splitPath(request.path);
    // Media that service records point at, outside /api.
    if (raw.size() == 2 && raw[0] == "uploads" && request.method == "GET") {
        const std::string id = percentDecode(raw[1]);
        Reply r;
        r.contentType = "image/png";
        if (id == "demo.png") {
            r.body = demoPNG;
        } else if (auto it = uploads_.find(id); it != uploads_.end()) {
            r.body = it->second;
            r.contentType = "application/octet-stream";
        } else {
            return notFound();
        }
        return r;
    }
    if (raw.empty() || raw[0] != "api") return notFound();
    raw.erase(raw.begin());
    std::vector<std::string> segments;
    for (const std::string& s : raw) segments.push_back(percentDecode(s));

    const Route* match = nullptr;
    bool pathKnown = false;
    std::vector<std::string> params;
    for (const Route& route : routes_) {
        if (route.pattern.size() != segments.size()) continue;
        std::vector<std::string> found;
        bool ok = true;
        for (std::size_t i = 0; i < segments.size() && ok; ++i) {
            const std::string& p = route.pattern[i];
            if (!p.empty() && p.front() == '{')
                found.push_back(segments[i]);
            else
                ok = p == segments[i];
        }
        if (!ok) continue;
        pathKnown = true;
        if (route.method != request.method) continue;
        match = &route;
        params = std::move(found);
        break;
    }
    if (!match) return pathKnown ? error(405, "method_not_allowed") : notFound();

    Context c{request, std::move(params), {}, nullptr, {}, false};
    for (auto& [name, value] : request.queryItems()) c.query[name] = value;
    if (!request.body.empty()) c.body = json::parse(request.body, nullptr, false);
    if (c.body.is_discarded()) c.body = nullptr;

    const std::string auth = request.header("Authorization").value_or("");
    if (auth.rfind("Bearer ", 0) == 0) {
        auto it = sessions_.find(auth.substr(7));
        if (it != sessions_.end()) {
            c.email = it->second;
            c.admin = db_["accounts"][c.email]["flags"].value("admin", false);
        }
    }
    if (!match->open && c.email.empty()) return jsonReply({{"error", "unauthorized"}}, 401);
    if (segments[0] == "admin" && !c.admin) return error(403, "forbidden");
    return match->handler(c);
}

void Routes::seed() {
    sessions_[ServiceStandin::memberToken] = ServiceStandin::memberEmail;
    sessions_[ServiceStandin::adminToken] = ServiceStandin::adminEmail;
    db_ = json::parse(R"JSON({
  "accounts": {
    "demo@talvo.example": {"email": "demo@talvo.example", "username": "demo", "firstName": "Dana", "lastName": "Demo",
      "displayName": "Dana", "bio": "Builds small apps.", "memberSince": "2025-03-01T09:00:00Z", "role": "member",
      "plan": "pro", "status": "active", "flags": {"studio": true, "projects": true, "projectsEnabled": true}},
    "admin@talvo.example": {"email": "admin@talvo.example", "username": "staff", "firstName": "Sara", "role": "admin",
      "plan": "team", "flags": {"admin": true, "studio": true, "projects": true, "projectsEnabled": true}}
  },
  "profiles": {
    "demo@talvo.example": {"email": "demo@talvo.example", "firstName": "Dana", "lastName": "Demo", "username": "demo",
      "displayName": "Dana", "bio": "Builds small apps."},
    "admin@talvo.example": {"email": "admin@talvo.example", "username": "staff"}
  },
  "credits": {"plan": "pro", "status": "active",
    "planInfo": {"id": "pro", "name": "Pro", "nameEn": "Pro", "usagePercent": 42.5, "remainingPercent": 57.5,
      "renewsAt": "2027-01-01T00:00:00Z", "active": true, "features": ["Studio", "Projects"]},
    "plans": [{"id": "starter", "name": "Starter", "priceUsd": 9, "features": ["Chat"]},
              {"id": "pro", "name": "Pro", "priceUsd": 29, "highlighted": true, "features": ["Studio", "Projects"]}]},
  "devices": [{"id": "dev-1", "name": "Dana's phone", "platform": "ios", "status": "active",
    "createdAt": "2026-01-02T10:00:00Z", "lastSeenAt": "2026-12-01T08:30:00Z"}],
  "following": [{"handle": "nora", "name": "Nora K", "followers": 120}],
  "creators": {
    "nora": {"handle": "nora", "name": "Nora K", "bio": "Weather and maps.", "followers": 120},
    "sami": {"handle": "sami", "name": "Sami", "bio": "Games.", "followers": 8}
  },
  "release": {"version": "1.4.0", "tag": "v1.4.0", "publishedAt": "2026-11-20T12:00:00Z", "notes": "Faster builds.",
    "releaseUrl": "https://talvo.example/releases/1.4.0"},
  "releases": [{"id": "rel-140", "version": "1.4.0", "tag": "v1.4.0", "latest": true, "publishedAt": "2026-11-20T12:00:00Z"},
               {"id": "rel-130", "version": "1.3.0", "tag": "v1.3.0", "publishedAt": "2026-09-02T12:00:00Z"}],
  "github": {"ok": true, "enabled": true, "connected": false},
  "repos": [{"id": 1001, "name": "site", "fullName": "demo-dev/site", "private": false},
            {"id": 1002, "name": "notes app", "fullName": "demo-dev/notes-app", "private": true}],
  "mcp": [{"id": "mcp-1", "name": "Docs", "url": "https://mcp.talvo.example/docs"}],
  "billing": [{"id": "br-1", "packageId": "pack-small", "packageName": "Small pack", "status": "approved",
    "createdAt": "2026-10-10T10:00:00Z"}],
  "alerts": [{"id": "al-1"}, {"id": "al-2"}],
  "reports": [{"id": "rep-1"}],
  "adminProjects": [{"id": "exp-1"}],
  "invites": [{"id": "inv-1", "email": "new@talvo.example", "name": "New User"}],
  "promos": [{"id": "promo-1", "code": "WELCOME10"}],
  "designs": [{"id": "des-1", "title": "Launch poster"}, {"id": "des-2", "title": "Menu card"}],
  "kits": [{"id": "kit-1", "name": "Talvo"}],
  "employees": [{"id": "emp-1", "name": "Layla", "role": "Researcher"}],
  "explore": [
    {"id": "exp-1", "title": "Weather now", "slug": "weather", "handle": "nora", "category": "apps"},
    {"id": "exp-2", "title": "Trip planner", "slug": "trips", "handle": "nora", "category": "sites"},
    {"id": "exp-3", "title": "Snake", "slug": "snake", "handle": "sami", "category": "apps"}
  ],
  "comments": [{"id": "com-1", "body": "Lovely!", "handle": "sami"}],
  "projects": [{"id": "proj-1", "title": "Demo site", "slug": "demo-site"},
               {"id": "proj-2", "title": "Recipe box", "slug": "recipes"}],
  "assets": [{"id": "asset-1", "name": "cover.png", "role": "cover", "url": "/uploads/demo.png"}],
  "versions": [{"id": "ver-1"}, {"id": "ver-2"}],
  "site": {"ok": true, "published": false, "runtimeReady": true, "liveUrl": "https://demo-site.talvo.example"},
  "designSettings": {"ok": true, "designEffort": "balanced", "designVisionEnabled": false},
  "domains": [{"id": "dom-1", "domain": "demo.example.org"}],
  "projectUsers": [{"id": "usr-1", "email": "reader@example.org"}],
  "files": {"index.html": "<h1>Hello</h1>", "src/app.js": "console.log('hi')"},
  "jobs": [{"id": "job-1", "kind": "build", "status": "succeeded"}],
  "collections": {"notes": [{"id": "doc-1", "data": {"title": "Hello"}}, {"id": "doc-2", "data": {"title": "World"}}]},
  "threads": [{"id": "th-1", "title": "Landing page ideas"}, {"id": "th-2", "title": "Logo colours"}],
  "messages": {"th-1": [{"id": "msg-1", "role": "user", "content": "Ideas for a landing page?"},
                        {"id": "msg-2", "role": "assistant", "content": "Start with one clear promise."}]}
})JSON");
}

}  // namespace talvo::standin
