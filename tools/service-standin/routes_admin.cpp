// The admin console (handle() refuses every /admin path without admin rights).
#include "tools/service-standin/route_support.h"

namespace talvo::standin {

using nlohmann::json;

// Serves the admin console from db_: alerts, reported projects, users, balance, deployment,
// invitations and promotions. The seeded lists are changed in place, so a later GET shows what a
// POST or DELETE did. Users are not seeded here: they are the accounts that sign-in uses, so
// seedAccount() must have run for them to appear, and deleting one here also ends its sign-in.
// Handlers do not check rights themselves.
void Routes::seedAdmin() {
    db_.update(json::parse(R"JSON({
  "alerts": [{"id": "al-1", "kind": "deploy", "severity": "critical", "title": "Build queue stalled", "detail": "No build finished in the last 20 minutes.", "state": "open", "occurrences": 3, "lastSeenAt": "2026-12-15T08:00:00Z"},
             {"id": "al-2", "kind": "billing", "severity": "warning", "title": "Provider balance low", "state": "acknowledged"}],
  "reports": [{"id": "rep-1", "projectId": "exp-1", "reason": "spam", "note": "Links to a shop.", "createdAt": "2026-12-14T10:00:00Z"}],
  "adminProjects": [{"id": "exp-1", "title": "Habit tracker", "slug": "habits", "status": "published", "downloadCount": 12, "updatedAt": "2026-12-10T10:00:00Z"}],
  "invites": [{"id": "inv-1", "email": "new@talvo.example", "name": "New User", "note": "beta", "status": "sent"}],
  "promos": [{"id": "promo-1", "code": "WELCOME10", "discountType": "percent", "discountValue": 10, "maxUses": 100, "usedCount": 4, "active": true}],
  "balance": {"provider": "demo", "credits": 1250.5},
  "deploy": {"state": "idle", "version": "2026.12.1"}
})JSON"));
}

void Routes::addAdminRoutes() {
    // Admin (every route under /admin needs admin rights; see handle()).
    add("GET", "/admin/alerts", [this](Context& c) {
        // A copy, so that cutting it to the limit leaves the stored alerts whole.
        json alerts = db_["alerts"];
        std::size_t limit = 50;
        // stoul() throws on a missing, empty or non-numeric limit, and the 50 set above then
        // stands. With limit=1 the two seeded alerts are cut to "al-1".
        try { limit = std::stoul(c.query["limit"]); } catch (...) {}
        if (alerts.size() > limit) alerts.erase(alerts.begin() + static_cast<long>(limit), alerts.end());
        return jsonReply({{"ok", true}, {"alerts", alerts}});
    });
    add("GET", "/admin/projects", [this](Context&) {
        return jsonReply({{"ok", true}, {"reports", db_["reports"]}, {"projects", db_["adminProjects"]}});
    });
    add("GET", "/admin/users", [this](Context& c) {
        json users = json::array();
        const std::string scope = c.query["scope"];
        for (auto& [email, account] : db_["accounts"].items()) {
            // Staff are the admins, observers the observers, members everyone else.
            const std::string role = account.value("role", "member");
            // A missing or unknown scope falls to the last case and lists the members. Of the
            // seeded accounts, "staff" gives the admin, no scope gives the demo member, and
            // "observers" gives none until setRole stores "observer".
            const bool inScope = scope == "staff"       ? role == "admin"
                                 : scope == "observers" ? role == "observer"
                                                        : role != "admin" && role != "observer";
            if (!inScope) continue;
            // Accounts may lack these fields, so defaults fill them: the seeded admin has no
            // status and is listed as "active".
            json user = {{"email", email}, {"role", role}, {"status", account.value("status", "active")},
                         {"earlyAccess", account.value("earlyAccess", false)}};
            // Only fields the account has are copied, and memberSince is sent as createdAt. The
            // std::string makes the comparison one of text; two const char* would compare
            // addresses.
            for (const char* key : {"firstName", "lastName", "username", "memberSince"})
                if (account.contains(key)) user[key == std::string("memberSince") ? "createdAt" : key] = account[key];
            users.push_back(user);
        }
        return jsonReply({{"ok", true}, {"users", users}, {"hasMore", false}});
    });
    add("POST", "/admin/users", [this](Context& c) {
        json& accounts = db_["accounts"];
        const std::string email = c.text("email");
        // Comes before operator[], which would add the unknown account. Finding the e-mail also
        // proves that the body is an object, which value() below requires.
        if (!accounts.contains(email)) return notFound();
        const std::string action = c.text("action");
        json& account = accounts[email];
        // "delete" erases the entry that the reference "account" points to, so nothing may use the
        // reference after this chain.
        if (action == "suspend") account["status"] = "suspended";
        else if (action == "restore") account["status"] = "active";
        else if (action == "setRole") account["role"] = c.text("role");
        else if (action == "setEarlyAccess") account["earlyAccess"] = c.body.value("enabled", false);
        else if (action == "delete") accounts.erase(email);
        else return error(400, "unknown_action");
        return ok();
    });
    add("POST", "/admin/projects", [this](Context& c) {
        const std::string action = c.text("action");
        // These two actions name a report, not a project, so they are handled before the project
        // lookup. Both simply remove the report.
        if (action == "resolve" || action == "dismiss") {
            if (!eraseById(db_["reports"], c.text("reportId"))) return notFound();
            return ok();
        }
        json* project = findById(db_["adminProjects"], c.text("projectId"));
        if (!project) return notFound();
        // "hide" and "restore" change the status and keep the entry; "purge" removes it, after
        // which the pointer "project" must not be used. An unknown action on an unknown project
        // answers not found, because the lookup comes first.
        if (action == "hide") (*project)["status"] = "hidden";
        else if (action == "restore") (*project)["status"] = "published";
        else if (action == "purge") eraseById(db_["adminProjects"], c.text("projectId"));
        else return error(400, "unknown_action");
        return ok();
    });
    add("GET", "/admin/balance", [this](Context&) { return jsonReply(db_["balance"]); });
    add("GET", "/admin/deploy", [this](Context&) { return jsonReply(db_["deploy"]); });
    add("POST", "/admin/deploy", [this](Context&) {
        // Changes the stored record, so GET /admin/deploy sees the new state too.
        db_["deploy"]["state"] = "deploying";
        return jsonReply(db_["deploy"]);
    });
    add("GET", "/admin/invites", [this](Context&) { return jsonReply({{"ok", true}, {"invites", db_["invites"]}}); });
    add("POST", "/admin/invites", [this](Context& c) {
        json invite = {{"id", newId("inv")}, {"email", c.text("email")}, {"name", c.text("name")}};
        db_["invites"].push_back(invite);
        return jsonReply({{"ok", true}, {"invite", invite}});
    });
    add("DELETE", "/admin/invites", [this](Context& c) {
        // An invitation is removed by the e-mail in the query, not by its id; the third argument
        // names the field to compare.
        if (!eraseById(db_["invites"], c.query["email"], "email")) return notFound();
        return ok();
    });
    add("GET", "/admin/promos", [this](Context&) { return jsonReply({{"ok", true}, {"promos", db_["promos"]}}); });
    add("POST", "/admin/promos", [this](Context& c) {
        // Must stay first: a code that is not empty proves the body is an object, and operator[]
        // with a key throws on arrays and plain values.
        if (c.text("code").empty()) return error(400, "missing_code", "A code is needed.");
        // A missing field reads as null here and is refused. A discount of 12.5 passes, while
        // maxUses must be a whole number.
        if (!c.body["discountValue"].is_number() || !c.body["maxUses"].is_number_integer())
            return error(400, "invalid_terms", "The discount and the maximum must be numbers.");
        json promo = c.body;
        // Set after the body is copied, so an id or usedCount sent by the client is overwritten.
        // Other fields, such as discountType, are kept as sent.
        promo["id"] = newId("promo");
        promo["usedCount"] = 0;
        db_["promos"].push_back(promo);
        return jsonReply({{"ok", true}, {"promo", promo}});
    });
    add("DELETE", "/admin/promos/{id}", [this](Context& c) {
        if (!eraseById(db_["promos"], c.param(0))) return notFound();
        return ok();
    });
}

}  // namespace talvo::standin
