// The service's REST endpoints over seeded demo data. Answers carry the keys of the
// service's records; the checks a real service makes (a session for every private
// path, admin rights under /admin, read-only SQL unless a write is confirmed) are made
// here too, so that clients meet the same refusals. Each family of endpoints, with its
// demo data, lives in a routes_<family>.cpp of its own.
#include "tools/service-standin/route_support.h"

#include "tools/service-standin/project_database.h"

namespace talvo::standin {

using nlohmann::json;

Routes::Routes(std::string dataFolder) : dataFolder_(std::move(dataFolder)) {
    seed();
    addAuthRoutes();
    addAccountRoutes();
    addIntegrationRoutes();
    addAdminRoutes();
    addCreateRoutes();
    addEmployeeRoutes();
    addExploreRoutes();
    addProjectRoutes();
    addProjectSettingsRoutes();
    addProjectDataRoutes();
    addProjectAgentRoutes();
    addStudioRoutes();
    addComputerRoutes();
}

Routes::~Routes() = default;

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
        } else if (id.rfind("cover-", 0) == 0) {
            r.body = coverPNG(id);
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
    db_ = json::object();
    seedAccount();
    seedIntegrations();
    seedAdmin();
    seedCreate();
    seedExplore();
    seedProjects();
    seedStudio();
    seedComputers();
}

}  // namespace talvo::standin
