// The service's REST endpoints: designs, brand kits, images, explore, public
// profiles and social, and projects.
#include "TalvoChat/model/admin_records.h"
#include "TalvoChat/model/design_records.h"
#include "TalvoChat/model/explore_records.h"
#include "TalvoChat/model/project_records.h"
#include "TalvoChat/service/endpoint_calls.h"

namespace talvo {

using platform::Task;
using namespace std::chrono_literals;
using namespace endpoints;

// Designs, brand kits and images.
Task<DesignsEnvelope> TalvoAppAPI::listDesigns(std::int64_t limit) {
    // The number goes out as decimal text exactly as given: 50 becomes limit=50, and a zero or a
    // negative value is sent too, because no range is checked here.
    return call<DesignsEnvelope>({"GET", {"/designs"}, {{"limit", std::to_string(limit)}}, {}, {}, {}});
}
// This is no coroutine, and neither is any other method of the file: it builds the whole request,
// then hands back the task that call returns. The parameters end with the function, so that task
// has to work from what the request carries.
Task<DesignEnvelope> TalvoAppAPI::getDesign(std::string id) {
    return call<DesignEnvelope>({"GET", {"/designs/", P{id}}, {}, {}, {}, {}});
}
// The edit goes as a POST to the design's /patch path, not with the PATCH verb that updateProject
// uses.
Task<DesignEnvelope> TalvoAppAPI::patchDesign(std::string id, std::string text, std::vector<std::string> selection,
                                              std::optional<std::int64_t> revision) {
    // The selection came in by value, so its strings can be moved out one by one, in order. An
    // empty selection still sends "selected" as an empty array instead of leaving the key out.
    JSONValue::Array selected;
    for (auto& s : selection) selected.emplace_back(std::move(s));
    JSONObject body = object({{"text", text}, {"selected", JSONValue(std::move(selected))}});
    // The test is for a value being present, not for a nonzero one: revision 0 is sent, and only
    // an absent revision leaves the key out of the body.
    if (revision) body.emplace("revision", JSONValue(*revision));
    return call<DesignEnvelope>({"POST", {"/designs/", P{id}, "/patch"}, {}, std::move(body), {}, 240s});
}
Task<BoolEnvelope> TalvoAppAPI::deleteDesign(std::string id) {
    return call<BoolEnvelope>({"DELETE", {"/designs/", P{id}}, {}, {}, {}, {}});
}
// The answer comes back as plain JSON through callJSON, with no envelope type to shape it, so the
// caller has to pick the fields out itself. The profile is sent even when it is empty.
Task<JSONValue> TalvoAppAPI::scoreDesign(std::string id, std::string profile) {
    return callJSON({"GET", {"/designs/", P{id}, "/score"}, {{"profile", profile}}, {}, {}, {}});
}
Task<BrandKitsEnvelope> TalvoAppAPI::listBrandKits() { return call<BrandKitsEnvelope>({"GET", {"/brand-kits"}, {}, {}, {}, {}}); }
Task<BrandKitEnvelope> TalvoAppAPI::createBrandKit(std::string name, JSONValue tokens) {
    JSONObject body = object({{"name", name}});
    // Only an object or an array goes along; other tokens are left out, not an error.
    if (tokens.object() || tokens.array()) body.emplace("tokens", std::move(tokens));
    return call<BrandKitEnvelope>({"POST", {"/brand-kits"}, {}, std::move(body), {}, {}});
}
Task<BoolEnvelope> TalvoAppAPI::deleteBrandKit(std::string id) {
    return call<BoolEnvelope>({"DELETE", {"/brand-kits/", P{id}}, {}, {}, {}, {}});
}
Task<ImageStatusEnvelope> TalvoAppAPI::getImageStatus() {
    return call<ImageStatusEnvelope>({"GET", {"/images/status"}, {}, {}, {}, {}});
}
Task<ImageGenerationEnvelope> TalvoAppAPI::generateImage(std::string prompt, std::string quality, std::string size,
                                                         std::optional<std::string> baseImageURL,
                                                         std::optional<std::string> basePrompt,
                                                         std::optional<std::string> threadId) {
    // These three fields are sent whatever they hold. The three below go along only when present
    // and not empty, so an absent base image and an empty string give the same body: just prompt,
    // quality and size.
    JSONObject body = object({{"prompt", prompt}, {"quality", quality}, {"size", size}});
    if (baseImageURL && !baseImageURL->empty()) body.emplace("baseImageUrl", *baseImageURL);
    if (basePrompt && !basePrompt->empty()) body.emplace("basePrompt", *basePrompt);
    if (threadId && !threadId->empty()) body.emplace("threadId", *threadId);
    // Like patchDesign, this sets 240s where the file's other requests leave that slot empty.
    return call<ImageGenerationEnvelope>({"POST", {"/images/generate"}, {}, std::move(body), {}, 240s});
}

// Explore, profiles and social.
Task<ExploreEnvelope> TalvoAppAPI::listExplore(std::string search, std::string category, std::string sort,
                                               std::int64_t limit, std::int64_t offset) {
    // Category and sort are sent even when empty; only the search text is left to optionalItem,
    // under the key "q". With limit 20 and offset 40 the list built here ends in limit=20,
    // offset=40.
    QueryItems query = {{"category", category}, {"sort", sort}, {"limit", std::to_string(limit)},
                        {"offset", std::to_string(offset)}};
    return call<ExploreEnvelope>({"GET", {"/explore"}, optionalItem(std::move(query), "q", search), {}, {}, {}});
}
Task<ProfileViewEnvelope> TalvoAppAPI::getPublicProfile(std::string handle) {
    return call<ProfileViewEnvelope>({"GET", {"/profiles/", P{handle}}, {}, {}, {}, {}});
}
Task<FollowersEnvelope> TalvoAppAPI::listFollowers(std::string handle) {
    return call<FollowersEnvelope>({"GET", {"/profiles/", P{handle}, "/followers"}, {}, {}, {}, {}});
}
Task<PublicProjectEnvelope> TalvoAppAPI::getPublicProject(std::string handle, std::string slug,
                                                          std::optional<std::string> platform) {
    QueryItems query;
    // Only presence counts here, so an empty platform is still sent as an item, unlike the
    // optional strings of generateImage.
    if (platform) query.emplace_back("platform", *platform);
    return call<PublicProjectEnvelope>({"GET", {"/public/projects/", P{handle}, "/", P{slug}}, std::move(query), {}, {}, {}});
}
// The caller's object is the whole body; nothing here checks or adds a key, so the caller must
// name the action in the form the service expects.
Task<SocialEnvelope> TalvoAppAPI::postProjectSocial(std::string id, JSONObject action) {
    return call<SocialEnvelope>({"POST", {"/projects/", P{id}, "/social"}, {}, std::move(action), {}, {}});
}
Task<BoolEnvelope> TalvoAppAPI::reportProject(std::string id, std::string reason, std::string note) {
    // Both keys are sent every time; a report without a note carries "note" as an empty string.
    return call<BoolEnvelope>(
        {"POST", {"/projects/", P{id}, "/report"}, {}, object({{"reason", reason}, {"note", note}}), {}, {}});
}

// Projects.
Task<ProjectListEnvelope> TalvoAppAPI::listProjects() { return call<ProjectListEnvelope>({"GET", {"/projects"}, {}, {}, {}, {}}); }
Task<ProjectEnvelope> TalvoAppAPI::createProject(JSONObject body) {
    return call<ProjectEnvelope>({"POST", {"/projects"}, {}, std::move(body), {}, {}});
}
Task<ProjectDetailEnvelope> TalvoAppAPI::getProject(std::string id) {
    return call<ProjectDetailEnvelope>({"GET", {"/projects/", P{id}}, {}, {}, {}, {}});
}
Task<ProjectEnvelope> TalvoAppAPI::updateProject(std::string id, JSONObject body) {
    return call<ProjectEnvelope>({"PATCH", {"/projects/", P{id}}, {}, std::move(body), {}, {}});
}
Task<BoolEnvelope> TalvoAppAPI::deleteProject(std::string id) {
    return call<BoolEnvelope>({"DELETE", {"/projects/", P{id}}, {}, {}, {}, {}});
}
// Publishing and unpublishing share this path and verb, and only the body tells them apart. A body
// holding just "action": "unpublish" would make the very request that unpublishProject sends.
Task<JSONValue> TalvoAppAPI::publishProject(std::string id, JSONObject body) {
    return callJSON({"POST", {"/projects/", P{id}, "/publish"}, {}, std::move(body), {}, {}});
}
Task<JSONValue> TalvoAppAPI::unpublishProject(std::string id) {
    return callJSON({"POST", {"/projects/", P{id}, "/publish"}, {}, object({{"action", "unpublish"}}), {}, {}});
}
Task<JSONValue> TalvoAppAPI::getProjectAnalytics(std::string id) {
    return callJSON({"GET", {"/projects/", P{id}, "/analytics"}, {}, {}, {}, {}});
}
Task<VersionListEnvelope> TalvoAppAPI::listProjectVersions(std::string id) {
    return call<VersionListEnvelope>({"GET", {"/projects/", P{id}, "/versions"}, {}, {}, {}, {}});
}
Task<JSONValue> TalvoAppAPI::restoreProjectVersion(std::string id, std::string versionId) {
    // Restoring posts to the same path that listProjectVersions reads, with the version named in
    // the body and not in the path.
    return callJSON({"POST", {"/projects/", P{id}, "/versions"}, {}, object({{"versionId", versionId}}), {}, {}});
}

}  // namespace talvo
