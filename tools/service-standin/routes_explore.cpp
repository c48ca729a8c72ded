// The public gallery, creator profiles and social actions.
#include "tools/service-standin/route_support.h"

namespace talvo::standin {

using nlohmann::json;

void Routes::seedExplore() {
    db_.update(json::parse(R"JSON({
  "explore": [{"id": "exp-1", "title": "Weather now", "slug": "weather", "handle": "nora", "category": "apps"}, {"id": "exp-2", "title": "Trip planner", "slug": "trips", "handle": "nora", "category": "sites"}, {"id": "exp-3", "title": "Snake", "slug": "snake", "handle": "sami", "category": "apps"}],
  "comments": [{"id": "com-1", "body": "Lovely!", "handle": "sami"}]
})JSON"));
}

void Routes::addExploreRoutes() {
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
    add("POST", "/projects/{id}/report", [](Context& c) {
        if (c.text("reason").empty()) return error(400, "missing_reason");
        return ok();
    });
}

}  // namespace talvo::standin
