// Projects: details, site, assets, domains and users.
#include "tools/service-standin/route_support.h"

#include "tools/service-standin/project_database.h"

#include <filesystem>

namespace talvo::standin {

using nlohmann::json;

// update replaces whole top-level values and leaves the other keys of db_ alone, so it can share
// the store with other seeds. Every id under "projects" has its entry in "projectData". The
// "collections" here are just a starting point: projectDatabase moves them into the database on
// first use.
void Routes::seedProjects() {
    // Each project keeps its own resources under "projectData", so that two projects
    // never show each other's site, files, jobs or data.
    db_.update(json::parse(R"JSON({
  "projects": [
    {"id": "proj-1", "title": "Demo site", "slug": "demo-site", "summary": "A landing page with a booking form.",
     "status": "published", "visibility": "public", "kind": "multi", "releaseKind": "site", "downloadCount": 42,
     "updatedAt": "2026-12-14T09:30:00Z", "workspaceStatus": "ready"},
    {"id": "proj-2", "title": "Recipe box", "slug": "recipes", "status": "draft", "visibility": "unlisted",
     "kind": "multi", "downloadCount": 3, "updatedAt": "2026-12-01T18:00:00Z", "workspaceStatus": "empty"},
    {"id": "proj-3", "title": "Pixel runner", "slug": "pixel-runner", "summary": "A small desktop game.",
     "status": "hidden", "visibility": "public", "kind": "multi", "releaseKind": "desktop", "downloadCount": 1280,
     "updatedAt": "2026-11-20T12:00:00Z", "workspaceStatus": "building"}
  ],
  "projectLimits": {"maxProjects": 10, "maxFileBytes": 52428800, "maxTotalBytes": 524288000, "plan": "pro",
                    "planName": "Pro"},
  "projectData": {
    "proj-1": {
      "assets": [{"id": "asset-1", "filename": "cover.png", "role": "cover", "mime": "image/png", "size": 67}],
      "versions": [{"id": "ver-1", "label": "First", "status": "published", "createdAt": "2026-12-01T10:00:00Z"},
                   {"id": "ver-2", "label": "Booking form", "status": "draft", "createdAt": "2026-12-10T10:00:00Z"}],
      "site": {"ok": true, "published": true, "runtimeReady": true, "liveUrl": "https://demo-site.talvo.example",
               "site": {"status": "live", "entryPath": "index.html", "sizeBytes": 2048}},
      "designSettings": {"ok": true, "designEffort": "balanced", "designVisionEnabled": false},
      "domains": [{"id": "dom-1", "domain": "demo.example.org", "status": "verified"}],
      "projectUsers": [{"id": "usr-1", "email": "reader@example.org", "username": "reader", "emailVerified": true}],
      "analytics": {"ok": true, "views": 1280, "visitors": 311, "views7": 214, "views30": 1280, "likes": 37},
      "files": {"index.html": "<h1>Hello</h1>", "src/app.js": "console.log('hi')"},
      "jobs": [{"id": "job-1", "kind": "build_site", "status": "passed", "createdAt": "2026-12-14T09:00:00Z"}],
      "collections": {"notes": [{"id": "doc-1", "data": {"title": "Hello"}}, {"id": "doc-2", "data": {"title": "World"}}],
                      "bookings": [{"id": "bk-1", "data": {"name": "Sara", "day": "Monday"}}]},
      "policies": {"notes": {"read": "public", "write": "owner"}, "bookings": {"read": "owner", "write": "users"}},
      "chat": {"threadId": "pth-1", "messages": [
        {"id": "pm-1", "role": "user", "content": "Add a booking form."},
        {"id": "pm-2", "role": "assistant", "content": "Done: the form saves into the bookings collection."}]}
    },
    "proj-2": {
      "assets": [], "versions": [{"id": "ver-9", "label": "Start", "status": "draft"}],
      "site": {"ok": true, "published": false, "runtimeReady": false},
      "designSettings": {"ok": true, "designEffort": "low", "designVisionEnabled": true},
      "domains": [], "projectUsers": [], "analytics": {"ok": true, "views": 0, "visitors": 0},
      "files": {"README.md": "# Recipes"}, "jobs": [],
      "collections": {"recipes": [{"id": "rc-1", "data": {"name": "Soup"}}]}, "policies": {}
    },
    "proj-3": {
      "assets": [], "versions": [], "site": {"ok": true, "published": false},
      "designSettings": {"ok": true}, "domains": [], "projectUsers": [], "analytics": {"ok": true},
      "files": {}, "jobs": [], "collections": {}, "policies": {}
    }
  }
})JSON"));
}

// A new project's resources: all empty.
json Routes::emptyProjectData() {
    // Each list and map is present from the start with its right type, because a missing key read
    // with operator[] would turn into null and be answered as null instead of an empty list.
    // "chat" and "githubBuilds" are left out on purpose of this rule: their handlers cope with a
    // missing key.
    return {{"assets", json::array()},  {"versions", json::array()},     {"site", {{"ok", true}, {"published", false}}},
            {"designSettings", {{"ok", true}}}, {"domains", json::array()}, {"projectUsers", json::array()},
            {"analytics", {{"ok", true}}},    {"files", json::object()},    {"jobs", json::array()},
            {"collections", json::object()},  {"policies", json::object()}};
}

// The resources of the project the path names, or nothing when there is no such project.
json* Routes::projectData(Context& c) {
    // The "projects" list alone decides whether a project exists. Testing it first keeps a request
    // with an unknown id from creating an entry below.
    if (!findById(db_["projects"], c.param(0))) return nullptr;
    // operator[] inserts null for a listed project that has no resources yet, and the next line
    // fills it in.
    json& data = db_["projectData"][c.param(0)];
    if (data.is_null()) data = emptyProjectData();
    // The caller gets a pointer into db_, not a copy. It stays valid until the project's entry is
    // erased, so it should not be kept beyond the request.
    return &data;
}

// Opens a project's database on first use and returns the same one afterwards. The map in
// databases_ owns it; the raw pointer is good until dropProjectDatabase removes the entry. Null
// means that the project does not exist.
ProjectDatabase* Routes::projectDatabase(Context& c) {
    json* data = projectData(c);
    if (!data) return nullptr;
    const std::string id = c.param(0);
    // The reference is to the slot in the map, so the assignment below fills the cache. If opening
    // throws, the slot stays empty and the next call tries again.
    auto& db = databases_[id];
    if (!db) {
        // The ids are the stand-in's own ("proj-N"), so the name stays inside the folder.
        std::string path;
        // The path stays empty when no data folder is set or the id does not fit as a file name.
        // The empty test must stand before id.front(), which is undefined on an empty string. With
        // the folder "data", proj-1 gets "data/proj-1.sqlite".
        if (!dataFolder_.empty() && !id.empty() && id.find('/') == std::string::npos && id.front() != '.') {
            // SQLite creates a missing file but not a missing folder. A folder that already exists
            // is no error here.
            std::filesystem::create_directories(dataFolder_);
            path = dataFolder_ + "/" + id + ".sqlite";
        }
        db = std::make_unique<ProjectDatabase>(path);
        // From now on the database holds the collections.
        for (auto& [name, docs] : (*data)["collections"].items()) db->seedCollection(name, docs);
        // With the JSON copy gone there is one source for the collections, and no stale second
        // one. It can go only after the loop above, which reads from it.
        data->erase("collections");
    }
    return db.get();
}

void Routes::dropProjectDatabase(const std::string& project) {
    // Erasing the entry destroys the database object before its file is removed; the order matters
    // on systems such as Windows, where an open file usually cannot be deleted. erase returns 0
    // when no database was open, and then the folder is left alone.
    if (databases_.erase(project) && !dataFolder_.empty()) {
        std::error_code ignored;
        // The error_code overload reports a failed removal through its argument instead of
        // throwing, so deleting a project still gets its normal answer.
        std::filesystem::remove(dataFolder_ + "/" + project + ".sqlite", ignored);
    }
}

// A project lives in two places, its entry in "projects" and its resources under "projectData"
// with the same id. The handlers that create and delete projects have to change both.
void Routes::addProjectRoutes() {
    // Projects.
    add("GET", "/projects", [this](Context&) {
        long long total = 0;
        // The total is taken anew on each request from all projects' assets; workspace files do
        // not count. The seed has one asset of 67 bytes, so it starts at 67. The default is 0LL
        // because value() returns the type of its default, and a plain 0 would narrow large sizes
        // to int.
        for (auto& [id, data] : db_["projectData"].items())
            for (auto& a : data["assets"]) total += a.value("size", 0LL);
        const json usage = {{"projectCount", db_["projects"].size()}, {"assetBytes", total}, {"totalBytes", total}};
        return jsonReply({{"ok", true}, {"handle", "demo"}, {"origin", "https://talvo.example"},
                          {"limits", db_["projectLimits"]}, {"usage", usage}, {"projects", db_["projects"]}});
    });
    add("POST", "/projects", [this](Context& c) {
        if (!c.body.is_object()) return error(400, "invalid_body");
        // Trimming serves the check alone: a title of blanks is refused, but an accepted one is
        // stored as sent, with its outer spaces.
        if (trimmed(c.text("title")).empty()) return error(400, "missing_title", "Give the project a title.");
        json p = {{"id", newId("proj")}, {"title", c.text("title")}, {"summary", c.text("summary")},
                  {"description", c.text("description")}, {"visibility", c.text("visibility")},
                  {"kind", c.text("kind")}, {"status", "draft"}, {"downloadCount", 0},
                  {"updatedAt", "2026-12-15T12:00:00Z"}, {"workspaceStatus", "empty"}};
        // An empty summary is left out instead of stored as "", in the shape of the seeded proj-2,
        // which has no such key.
        if (c.text("summary").empty()) p.erase("summary");
        db_["projects"].push_back(p);
        // p is still whole here because push_back stored a copy. Creating the resources now gives
        // the new project its entry even before anything asks for them.
        db_["projectData"][p["id"].get<std::string>()] = emptyProjectData();
        return jsonReply({{"ok", true}, {"project", p}});
    });
    add("GET", "/projects/{id}", [this](Context& c) {
        json* p = findById(db_["projects"], c.param(0));
        if (!p) return notFound();
        // projectData cannot return null here, since the same id was found just above. It does not
        // touch the "projects" list, so p stays valid too.
        return jsonReply({{"ok", true}, {"project", *p}, {"assets", (*projectData(c))["assets"]},
                          {"origin", "https://talvo.example"}});
    });
    add("PATCH", "/projects/{id}", [this](Context& c) {
        json* p = findById(db_["projects"], c.param(0));
        if (!p) return notFound();
        // Fields in the body replace or add to the stored ones and the rest stay. "id" is skipped
        // because "projectData" and databases_ use it as their key, and a changed id would cut the
        // project off from its resources. A body that is not an object changes nothing.
        if (c.body.is_object())
            for (auto& [key, value] : c.body.items())
                if (key != "id") (*p)[key] = value;
        return jsonReply({{"ok", true}, {"project", *p}});
    });
    add("DELETE", "/projects/{id}", [this](Context& c) {
        // The project leaves the list first, then its resources and its database go. Resources
        // left behind would still be counted in the asset total of GET /projects, and the database
        // would stay open.
        if (!eraseById(db_["projects"], c.param(0))) return notFound();
        db_["projectData"].erase(c.param(0));
        dropProjectDatabase(c.param(0));
        return ok();
    });
    add("POST", "/projects/{id}/publish", [this](Context& c) {
        json* data = projectData(c);
        if (!data) return notFound();
        // The dereference needs no check: projectData found this id in the same list.
        json& p = *findById(db_["projects"], c.param(0));
        // Any action other than "unpublish" publishes, a missing one included.
        const bool unpublish = c.text("action") == "unpublish";
        p["status"] = unpublish ? "draft" : "published";
        (*data)["site"]["published"] = !unpublish;
        // Withdrawing a project ends here, so it adds no version.
        if (unpublish) return jsonReply({{"ok", true}, {"published", false}});
        // The slug forms the host name, "demo-site" for proj-1. A project created through POST
        // /projects has no slug unless one is patched in, and then its id takes that place.
        const std::string live = "https://" + p.value("slug", c.param(0)) + ".talvo.example";
        (*data)["site"]["liveUrl"] = live;
        json version = {{"id", newId("ver")}, {"label", c.text("label")}, {"notes", c.text("notes")}, {"status", "published"}};
        (*data)["versions"].push_back(version);
        return jsonReply({{"ok", true}, {"published", true}, {"liveUrl", live}});
    });
    add("GET", "/projects/{id}/analytics", [this](Context& c) {
        json* data = projectData(c);
        // The stored object is sent as it is, because it already carries its own "ok".
        return data ? jsonReply((*data)["analytics"]) : notFound();
    });
    add("GET", "/projects/{id}/versions", [this](Context& c) {
        json* data = projectData(c);
        return data ? jsonReply({{"ok", true}, {"versions", (*data)["versions"]}}) : notFound();
    });
    add("POST", "/projects/{id}/versions", [this](Context& c) {
        json* data = projectData(c);
        // data is tested first because the second test dereferences it. An unknown project and an
        // unknown version both give 404.
        if (!data || !findById((*data)["versions"], c.text("versionId"))) return notFound();
        return jsonReply({{"ok", true}, {"restored", c.text("versionId")}});
    });
}

// Handlers that need a project's resources get them from projectData and must test for null before
// they dereference. What they change through the pointer is stored at once, with no separate save
// step.
void Routes::addProjectSettingsRoutes() {
    // Site, assets, domains, users and GitHub of a project.
    add("GET", "/projects/{id}/assets", [this](Context& c) {
        json* data = projectData(c);
        return data ? jsonReply({{"ok", true}, {"assets", (*data)["assets"]}}) : notFound();
    });
    add("POST", "/projects/{id}/assets", [this](Context& c) {
        json* data = projectData(c);
        if (!data) return notFound();
        // The server has already decoded the header value.
        const std::string name = c.request.header("x-talvo-filename").value_or("");
        // A missing header has become "" through value_or, so it gets the same 400 as an empty
        // one.
        if (name.empty()) return error(400, "missing_filename");
        json asset = {{"id", newId("asset")}, {"filename", name}, {"name", name},
                      {"role", c.request.header("x-talvo-asset-role").value_or("")},
                      {"size", static_cast<long long>(c.request.body.size())}};
        // The address is built from the generated id, so it can be added only once the record
        // exists.
        asset["url"] = "/uploads/" + asset["id"].get<std::string>();
        // The bytes go to uploads_ under the asset's id, while the project's record holds just
        // their size, which the total in GET /projects adds up.
        uploads_[asset["id"].get<std::string>()] = c.request.body;
        (*data)["assets"].push_back(asset);
        return jsonReply({{"ok", true}, {"asset", asset}});
    });
    add("DELETE", "/projects/{id}/assets/{asset}", [this](Context& c) {
        json* data = projectData(c);
        if (!data || !eraseById((*data)["assets"], c.param(1))) return notFound();
        return ok();
    });
    add("GET", "/projects/{id}/site", [this](Context& c) {
        json* data = projectData(c);
        return data ? jsonReply((*data)["site"]) : notFound();
    });
    add("POST", "/projects/{id}/site", [this](Context& c) {
        json* data = projectData(c);
        if (!data) return notFound();
        // The job is looked up among this project's own jobs, so a job id from another project
        // gives 404.
        json* job = findById((*data)["jobs"], c.text("jobId"));
        if (!job) return notFound();
        // Both conditions must hold. The seeded job-1 is a passed "build_site" and is accepted; a
        // job still "queued" gets 409, as does a passed "test". A missing field counts as "" and
        // fails as well.
        if (job->value("kind", "") != "build_site" || job->value("status", "") != "passed")
            return error(409, "build_not_ready", "Only a passed site build can be taken into the site.");
        (*data)["site"]["site"] = {{"status", "live"}, {"entryPath", "index.html"}};
        // The answer is the outer site object, with "published" and any live address untouched.
        // Its inner "site" was replaced as a whole, so details of the earlier build, such as the
        // seeded "sizeBytes", are gone.
        return jsonReply((*data)["site"]);
    });
    // The settings answer names each value twice: under its stored key and under the key
    // the client sends it with.
    const auto designAnswer = [](const json& settings) {
        // Working on a copy keeps the extra names out of the stored settings.
        json answer = settings;
        // The contains test is required: operator[] on a const json must not be given a missing
        // key. proj-3 has neither setting, so its answer gains neither name.
        if (settings.contains("designEffort")) answer["effort"] = settings["designEffort"];
        if (settings.contains("designVisionEnabled")) answer["enabled"] = settings["designVisionEnabled"];
        return answer;
    };
    // designAnswer is captured by value because it is a local of this method, and the handler runs
    // after the method has returned.
    add("GET", "/projects/{id}/design/settings", [this, designAnswer](Context& c) {
        json* data = projectData(c);
        return data ? jsonReply(designAnswer((*data)["designSettings"])) : notFound();
    });
    add("PUT", "/projects/{id}/design/settings", [this, designAnswer](Context& c) {
        json* data = projectData(c);
        if (!data) return notFound();
        if (!c.body.is_object()) return error(400, "invalid_body");
        json& settings = (*data)["designSettings"];
        // Each setting is changed only if it was sent: a body with just "effort" leaves
        // "designVisionEnabled" as it was. Other keys in the body are ignored.
        if (c.body.contains("effort")) settings["designEffort"] = c.body["effort"];
        if (c.body.contains("enabled")) settings["designVisionEnabled"] = c.body["enabled"];
        return jsonReply(designAnswer(settings));
    });
    add("GET", "/projects/{id}/domains", [this](Context& c) {
        json* data = projectData(c);
        return data ? jsonReply({{"ok", true}, {"domains", (*data)["domains"]}}) : notFound();
    });
    add("POST", "/projects/{id}/domains", [this](Context& c) {
        json* data = projectData(c);
        if (!data) return notFound();
        // A dot is all that is asked of the name: "example" is refused and "demo.example.org"
        // passes. An empty name has no dot and fails too.
        if (c.text("domain").find('.') == std::string::npos) return error(400, "invalid_domain", "Enter a domain name.");
        json d = {{"id", newId("dom")}, {"domain", c.text("domain")}, {"status", "pending"}};
        (*data)["domains"].push_back(d);
        return jsonReply({{"ok", true}, {"domain", d}});
    });
    add("DELETE", "/projects/{id}/domains", [this](Context& c) {
        json* data = projectData(c);
        // The domain's id comes from the query string, not from the path as with assets and users.
        if (!data || !eraseById((*data)["domains"], c.query["domainId"])) return notFound();
        return ok();
    });
    add("GET", "/projects/{id}/users", [this](Context& c) {
        json* data = projectData(c);
        return data ? jsonReply({{"ok", true}, {"users", (*data)["projectUsers"]}}) : notFound();
    });
    add("DELETE", "/projects/{id}/users/{user}", [this](Context& c) {
        json* data = projectData(c);
        if (!data || !eraseById((*data)["projectUsers"], c.param(1))) return notFound();
        return ok();
    });
    add("POST", "/projects/{id}/users/{user}/revoke", [this](Context& c) {
        json* data = projectData(c);
        // The lookup runs only if the project exists, so one null test covers both an unknown
        // project and an unknown user.
        json* u = data ? findById((*data)["projectUsers"], c.param(1)) : nullptr;
        if (!u) return notFound();
        (*u)["status"] = "revoked";
        // The user stays in the list, now marked "revoked"; the DELETE route above removes the
        // entry instead.
        return ok();
    });
    // A fixed answer that reads no state, so it is the same for any project id.
    add("POST", "/projects/{id}/verify-rooms", [](Context&) { return jsonReply({{"ok", true}, {"passed", true}}); });
    add("GET", "/projects/{id}/github/build", [this](Context& c) {
        json* data = projectData(c);
        if (!data) return notFound();
        // The presence of "sync" in the query is what counts, not its value, so "sync=0" also
        // answers true. A project with no builds yet has no "githubBuilds" key, and the default
        // turns that into an empty list.
        return jsonReply({{"ok", true}, {"synced", c.query.count("sync") > 0},
                          {"builds", data->value("githubBuilds", json::array())}});
    });
    add("POST", "/projects/{id}/github/build", [this](Context& c) {
        json* data = projectData(c);
        if (!data) return notFound();
        // The first build needs no prepared list: operator[] creates a null "githubBuilds", and
        // push_back turns null into an array.
        json build = {{"id", newId("build")}, {"target", c.text("target")}, {"status", "queued"},
                      {"platforms", c.body.value("platforms", json::array())}};
        (*data)["githubBuilds"].push_back(build);
        return jsonReply({{"ok", true}, {"build", build}});
    });
    add("POST", "/projects/{id}/github/push", [](Context& c) {
        // The branch name is the one thing checked. The handler stores nothing and sends the name
        // back.
        if (c.text("branch").empty()) return error(400, "missing_branch", "Enter a branch.");
        return jsonReply({{"ok", true}, {"branch", c.text("branch")}});
    });
}

}  // namespace talvo::standin
