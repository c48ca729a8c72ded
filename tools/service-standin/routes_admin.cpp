// The admin console (handle() refuses every /admin path without admin rights).
#include "tools/service-standin/route_support.h"

namespace talvo::standin {

using nlohmann::json;

void Routes::seedAdmin() {
    db_.update(json::parse(R"JSON({
  "alerts": [{"id": "al-1"}, {"id": "al-2"}],
  "reports": [{"id": "rep-1"}],
  "adminProjects": [{"id": "exp-1"}],
  "invites": [{"id": "inv-1", "email": "new@talvo.example", "name": "New User"}],
  "promos": [{"id": "promo-1", "code": "WELCOME10"}]
})JSON"));
}

void Routes::addAdminRoutes() {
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
    add("DELETE", "/admin/invites", [this](Context& c) {
        if (!eraseById(db_["invites"], c.query["email"], "email")) return notFound();
        return ok();
    });
    add("GET", "/admin/promos", [this](Context&) { return jsonReply({{"ok", true}, {"promos", db_["promos"]}}); });
    add("DELETE", "/admin/promos/{id}", [this](Context& c) {
        if (!eraseById(db_["promos"], c.param(0))) return notFound();
        return ok();
    });
}

}  // namespace talvo::standin
