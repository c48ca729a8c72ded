// One operation per endpoint of the service's REST interface. Outside values that go
// into a path are PathValue parts, encoded as one segment when the request is built.
#include "TalvoChat/service/talvo_app_api.h"

#include "TalvoChat/foundation/text_utils.h"
#include "platform/net/url_parts.h"

namespace talvo {

using platform::Task;
using namespace std::chrono_literals;

namespace {

using P = PathValue;

// Gives the braced lists in the calls below a definite type, so that {{"title", title}} is read as
// one member named "title". The elements of an initializer_list are const, so values are copied
// into the JSONObject even where the caller moved them into the list.
JSONObject object(std::initializer_list<std::pair<const std::string, JSONValue>> members) { return JSONObject(members); }

// Appends the item at the end, and only if the value isn't empty. With {{"page", "2"}}, "q" and
// "chess" the result is page=2 followed by q=chess; with an empty search it is page=2 alone. A
// single space counts as a value. The list is taken by value, so the caller's own list stays as it
// was unless it is moved in.
QueryItems optionalItem(QueryItems items, const char* name, const std::string& value) {
    if (!value.empty()) items.emplace_back(name, value);
    return items;
}

}  // namespace

// Studio threads.
Task<ThreadsEnvelope> TalvoAppAPI::listStudioThreads(std::string search) {
    // The method has no co_await and so isn't a coroutine itself: the request is put together at
    // once, when the method is called, and the Task from call is handed straight back. Most
    // methods below work this way.
    return call<ThreadsEnvelope>({"GET", {"/studio/threads"}, optionalItem({}, "q", search), {}, {}, {}});
}
Task<StudioThreadEnvelope> TalvoAppAPI::getStudioThread(std::string id) {
    // The id is a separate part and not joined to the literal by hand. Joining it would skip the
    // encoding, and an id holding "/" could then add a path level.
    return call<StudioThreadEnvelope>({"GET", {"/studio/threads/", P{id}}, {}, {}, {}, {}});
}
Task<StudioThreadEnvelope> TalvoAppAPI::renameStudioThread(std::string id, std::string title) {
    // The new title is the only member sent. It isn't checked here, so an empty title goes out as
    // an empty string.
    return call<StudioThreadEnvelope>({"PATCH", {"/studio/threads/", P{id}}, {}, object({{"title", title}}), {}, {}});
}
Task<BoolEnvelope> TalvoAppAPI::deleteStudioThread(std::string id) {
    return call<BoolEnvelope>({"DELETE", {"/studio/threads/", P{id}}, {}, {}, {}, {}});
}
Task<BoolEnvelope> TalvoAppAPI::clearThreadLessons(std::string id) {
    // The path goes one level below the thread; without the last part this would be the same
    // request as deleteStudioThread.
    return call<BoolEnvelope>({"DELETE", {"/studio/threads/", P{id}, "/lessons"}, {}, {}, {}, {}});
}

// Auth and session.
Task<LoginResult> TalvoAppAPI::login(std::string email, std::string password) {
    // The password is deliberately left out of the normalising that the address gets, because
    // spaces and letter case are part of it.
    return call<LoginResult>(
        {"POST", {"/auth/login"}, {}, object({{"email", normalisedEmail(email)}, {"password", password}}), {}, {}});
}
Task<BoolEnvelope> TalvoAppAPI::startEmailSignIn(std::string email) {
    return call<BoolEnvelope>({"POST", {"/auth/email/start"}, {}, object({{"email", normalisedEmail(email)}}), {}, {}});
}
// Takes the address again along with the code, because nothing is kept here from startEmailSignIn.
// Both methods apply the same normalisedEmail, so the same input yields the same address in both
// steps.
Task<LoginResult> TalvoAppAPI::verifyEmailSignIn(std::string email, std::string code) {
    return call<LoginResult>({"POST", {"/auth/email/verify"}, {},
                              object({{"email", normalisedEmail(email)}, {"code", trimmed(code)}}), {}, {}});
}
// Sends neither query nor body. The result type is that of login and verifyEmailSignIn, so all
// three replies can go through one handler.
Task<LoginResult> TalvoAppAPI::refreshSession() { return call<LoginResult>({"POST", {"/auth/refresh"}, {}, {}, {}, {}}); }
Task<void> TalvoAppAPI::endSession() {
    Call c{"POST", {"/auth/session"}, {}, {}, {}, {}};
    // The await has to be inside the try, since a failed request surfaces there. The envelope that
    // comes back is not looked at, so even a refusal in a readable reply ends the method normally.
    try {
        co_await call<BoolEnvelope>(std::move(c));
    } catch (const platform::Cancelled&) {
        // Cancellation is passed on and must be caught ahead of the catch-all. Otherwise it would
        // be swallowed there, and a cancelled caller would carry on as if the sign-out had
        // finished.
        throw;
    } catch (...) {
        // Signing out goes on locally whatever the service says.
    }
}

// Account, devices, profile and releases.
Task<AccountEnvelope> TalvoAppAPI::getAccount() { return call<AccountEnvelope>({"GET", {"/account"}, {}, {}, {}, {}}); }
Task<CreditsResponse> TalvoAppAPI::getCredits() { return call<CreditsResponse>({"GET", {"/account/credits"}, {}, {}, {}, {}}); }
Task<DevicesEnvelope> TalvoAppAPI::listDevices() { return call<DevicesEnvelope>({"GET", {"/devices"}, {}, {}, {}, {}}); }
Task<FollowingEnvelope> TalvoAppAPI::listFollowing() {
    return call<FollowingEnvelope>({"GET", {"/account/following"}, {}, {}, {}, {}});
}
Task<ReleaseInfo> TalvoAppAPI::getLatestRelease() { return call<ReleaseInfo>({"GET", {"/release"}, {}, {}, {}, {}}); }
Task<ReleasesEnvelope> TalvoAppAPI::listReleases() { return call<ReleasesEnvelope>({"GET", {"/releases"}, {}, {}, {}, {}}); }
Task<ProfileEnvelope> TalvoAppAPI::getProfile() { return call<ProfileEnvelope>({"GET", {"/account/profile"}, {}, {}, {}, {}}); }
Task<ProfileEnvelope> TalvoAppAPI::updateProfile(JSONObject body) {
    // The caller's object is moved in whole and unchecked, so the caller decides which profile
    // members are sent.
    return call<ProfileEnvelope>({"POST", {"/account/profile"}, {}, std::move(body), {}, {}});
}
Task<FollowResult> TalvoAppAPI::toggleFollow(std::string handle) {
    // Only the handle is sent, not the state that is wanted, so a caller can't ask for one
    // particular outcome and should read it from the result.
    return call<FollowResult>({"POST", {"/social/follow"}, {}, object({{"handle", handle}}), {}, {}});
}
Task<BoolEnvelope> TalvoAppAPI::startEmailChange(std::string email) {
    return call<BoolEnvelope>({"POST", {"/account/email/start"}, {}, object({{"email", email}}), {}, {}});
}
Task<BoolEnvelope> TalvoAppAPI::verifyEmailChange(std::string email, std::string code) {
    // Address and code are sent exactly as passed. The trimming and normalising of
    // verifyEmailSignIn don't happen here, so a caller who wants them does them first, and in the
    // same way for both steps of the change.
    return call<BoolEnvelope>({"POST", {"/account/email/verify"}, {}, object({{"email", email}, {"code", code}}), {}, {}});
}
Task<AccountKeyEnvelope> TalvoAppAPI::getAccountKey() {
    return call<AccountKeyEnvelope>({"GET", {"/account/key"}, {}, {}, {}, {}});
}
Task<BoolEnvelope> TalvoAppAPI::revokeDevice(std::string deviceId) {
    // The device id is a body member, which is why the path has no outside part here.
    return call<BoolEnvelope>({"POST", {"/devices/revoke"}, {}, object({{"deviceId", deviceId}}), {}, {}});
}
// No body is sent, so the request can't single out a device to keep.
Task<BoolEnvelope> TalvoAppAPI::revokeAllDevices() { return call<BoolEnvelope>({"POST", {"/devices/revoke-all"}, {}, {}, {}, {}}); }
Task<DeviceApprovalEnvelope> TalvoAppAPI::getDeviceApproval(std::string code) {
    // Reading and deciding share this path. Here the code is a query item because the GET has no
    // body; decideDeviceApproval sends the same code as a body member.
    return call<DeviceApprovalEnvelope>({"GET", {"/devices/approve"}, {{"code", code}}, {}, {}, {}});
}
Task<DeviceActionResult> TalvoAppAPI::decideDeviceApproval(std::string code, std::string decision) {
    return call<DeviceActionResult>(
        {"POST", {"/devices/approve"}, {}, object({{"code", code}, {"decision", decision}}), {}, {}});
}

// GitHub, MCP and billing.
Task<GitHubStatus> TalvoAppAPI::getGitHubStatus() { return call<GitHubStatus>({"GET", {"/github/status"}, {}, {}, {}, {}}); }
Task<GitHubReposEnvelope> TalvoAppAPI::listGitHubRepos(std::string search, std::int64_t page) {
    // The page goes first and the search follows only if there is one: a search of "ui" on page 2
    // gives page=2, then q=ui.
    return call<GitHubReposEnvelope>(
        {"GET", {"/github/repos"}, optionalItem({{"page", std::to_string(page)}}, "q", search), {}, {}, {}});
}
Task<BoolEnvelope> TalvoAppAPI::disconnectGitHub() { return call<BoolEnvelope>({"DELETE", {"/github/status"}, {}, {}, {}, {}}); }
Task<ProjectEnvelope> TalvoAppAPI::importGitHubRepo(std::string fullName) {
    // The last field sets 300 seconds for the import, the longest value used for a call here and
    // the same as for an asset upload. The reply has the same type as that of createProject.
    return call<ProjectEnvelope>({"POST", {"/github/import"}, {}, object({{"repoFullName", fullName}}), {}, 300s});
}
Task<BoolEnvelope> TalvoAppAPI::saveGitHubToken(std::string token) {
    return call<BoolEnvelope>({"POST", {"/github/token"}, {}, object({{"token", token}}), {}, {}});
}
Task<MCPConnectionsEnvelope> TalvoAppAPI::listMCPConnections() {
    return call<MCPConnectionsEnvelope>({"GET", {"/mcp/connections"}, {}, {}, {}, {}});
}
Task<MCPCreateEnvelope> TalvoAppAPI::addMCPConnection(std::string name, std::string url, HeaderMap headers) {
    JSONObject headerObject;
    // Copies each pair into a JSON object for the body. The entries describe the connection to be
    // stored and don't become headers of this request.
    for (auto& [key, value] : headers) headerObject.emplace(key, JSONValue(value));
    // The filled object is moved in only now, after the loop, and nothing reads it afterwards.
    // With no headers the body still holds "headers" as an empty object.
    return call<MCPCreateEnvelope>({"POST", {"/mcp/connections"}, {},
                                    object({{"name", name}, {"url", url}, {"headers", JSONValue(std::move(headerObject))}}),
                                    {}, 60s});
}
Task<BoolEnvelope> TalvoAppAPI::deleteMCPConnection(std::string id) {
    return call<BoolEnvelope>({"DELETE", {"/mcp/connections/", P{id}}, {}, {}, {}, {}});
}
Task<JSONValue> TalvoAppAPI::testMCPConnection(std::string id) {
    // The answer stays a plain JSONValue. Unlike a call with an envelope type, it gives the caller
    // no named fields, so each one must be looked up and checked before use.
    return callJSON({"POST", {"/mcp/connections/", P{id}, "/test"}, {}, {}, {}, {}});
}
Task<BillingRequestsEnvelope> TalvoAppAPI::listBillingRequests() {
    return call<BillingRequestsEnvelope>({"GET", {"/billing/request"}, {}, {}, {}, {}});
}
Task<JSONValue> TalvoAppAPI::requestTopUp(std::string packageId) {
    // The parameter is packageId but the member on the wire is "package". Renaming the parameter
    // changes nothing for the service; renaming the key does.
    return callJSON({"POST", {"/billing/request"}, {}, object({{"package", packageId}}), {}, {}});
}
Task<PromoValidation> TalvoAppAPI::validatePromo(std::string code, std::string target) {
    return call<PromoValidation>(
        {"POST", {"/billing/promo/validate"}, {}, object({{"code", code}, {"target", target}}), {}, {}});
}
Task<CheckoutEnvelope> TalvoAppAPI::createPlanCheckout(std::string plan, std::string promo) {
    // Unlike an optional query item, an empty promo is not dropped but sent as an empty string.
    return call<CheckoutEnvelope>(
        {"POST", {"/billing/whop/plan-checkout"}, {}, object({{"plan", plan}, {"promo", promo}}), {}, {}});
}

// Admin.
Task<AlertsEnvelope> TalvoAppAPI::listAdminAlerts(std::int64_t limit) {
    // The number is turned into text as it stands, with no lower or upper bound applied here.
    return call<AlertsEnvelope>({"GET", {"/admin/alerts"}, {{"limit", std::to_string(limit)}}, {}, {}, {}});
}
Task<AdminProjectsEnvelope> TalvoAppAPI::listAdminProjects() {
    return call<AdminProjectsEnvelope>({"GET", {"/admin/projects"}, {}, {}, {}, {}});
}
Task<AdminUsersEnvelope> TalvoAppAPI::listAdminUsers(std::int64_t page, std::string scope) {
    return call<AdminUsersEnvelope>(
        {"GET", {"/admin/users"}, {{"page", std::to_string(page)}, {"scope", scope}}, {}, {}, {}});
}
Task<InvitesEnvelope> TalvoAppAPI::listInvites() { return call<InvitesEnvelope>({"GET", {"/admin/invites"}, {}, {}, {}, {}}); }
Task<PromosEnvelope> TalvoAppAPI::listPromos() { return call<PromosEnvelope>({"GET", {"/admin/promos"}, {}, {}, {}, {}}); }
Task<JSONValue> TalvoAppAPI::createInvite(std::string email, std::string name) {
    return callJSON({"POST", {"/admin/invites"}, {}, object({{"email", email}, {"name", name}}), {}, {}});
}
Task<BoolEnvelope> TalvoAppAPI::deleteInvite(std::string email) {
    // The address serves as the key of the invite. With no body on this DELETE it travels in the
    // query, whereas deletePromo puts its id into the path.
    return call<BoolEnvelope>({"DELETE", {"/admin/invites"}, {{"email", email}}, {}, {}, {}});
}
Task<BoolEnvelope> TalvoAppAPI::deletePromo(std::string id) {
    return call<BoolEnvelope>({"DELETE", {"/admin/promos/", P{id}}, {}, {}, {}, {}});
}

// Designs, brand kits and images.
Task<DesignsEnvelope> TalvoAppAPI::listDesigns(std::int64_t limit) {
    return call<DesignsEnvelope>({"GET", {"/designs"}, {{"limit", std::to_string(limit)}}, {}, {}, {}});
}
Task<DesignEnvelope> TalvoAppAPI::getDesign(std::string id) {
    return call<DesignEnvelope>({"GET", {"/designs/", P{id}}, {}, {}, {}, {}});
}
Task<DesignEnvelope> TalvoAppAPI::patchDesign(std::string id, std::string text, std::vector<std::string> selection,
                                              std::optional<std::int64_t> revision) {
    // The selection was taken by value, so its strings can be moved out without touching the
    // caller's own vector. Order and repeated entries are kept, and an empty selection is sent as
    // an empty array.
    JSONValue::Array selected;
    for (auto& s : selection) selected.emplace_back(std::move(s));
    JSONObject body = object({{"text", text}, {"selected", JSONValue(std::move(selected))}});
    // Tests whether a revision was given, not its value, so revision 0 is sent. Without one the
    // member is missing from the body and not null. For text "bigger", selection "a" and "b" and
    // revision 7, the body holds text "bigger", selected ["a", "b"] and revision 7.
    if (revision) body.emplace("revision", JSONValue(*revision));
    return call<DesignEnvelope>({"POST", {"/designs/", P{id}, "/patch"}, {}, std::move(body), {}, 240s});
}
Task<BoolEnvelope> TalvoAppAPI::deleteDesign(std::string id) {
    return call<BoolEnvelope>({"DELETE", {"/designs/", P{id}}, {}, {}, {}, {}});
}
Task<JSONValue> TalvoAppAPI::scoreDesign(std::string id, std::string profile) {
    // The profile is always in the query, also when it is empty; only the id is part of the path.
    return callJSON({"GET", {"/designs/", P{id}, "/score"}, {{"profile", profile}}, {}, {}, {}});
}
Task<BrandKitsEnvelope> TalvoAppAPI::listBrandKits() { return call<BrandKitsEnvelope>({"GET", {"/brand-kits"}, {}, {}, {}, {}}); }
Task<BrandKitEnvelope> TalvoAppAPI::createBrandKit(std::string name, JSONValue tokens) {
    // The name is set unconditionally and the tokens join afterwards if they have a fitting shape.
    // Tokens that are a string such as "blue" thus give a body with the name alone, and the caller
    // gets no sign that they were dropped.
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
    // These three members are always sent, even when empty. The optional ones are added below only
    // if they hold text, so nothing and an empty string mean the same to this method.
    JSONObject body = object({{"prompt", prompt}, {"quality", quality}, {"size", size}});
    // The presence test has to come first, because looking into an empty optional is undefined
    // behaviour. The key is spelled "baseImageUrl", unlike the parameter, and must keep that
    // spelling.
    if (baseImageURL && !baseImageURL->empty()) body.emplace("baseImageUrl", *baseImageURL);
    if (basePrompt && !basePrompt->empty()) body.emplace("basePrompt", *basePrompt);
    if (threadId && !threadId->empty()) body.emplace("threadId", *threadId);
    // Like patchDesign, this call sets 240 seconds in the last field.
    return call<ImageGenerationEnvelope>({"POST", {"/images/generate"}, {}, std::move(body), {}, 240s});
}

// Employees.
Task<EmployeesEnvelope> TalvoAppAPI::listEmployees() { return call<EmployeesEnvelope>({"GET", {"/employees"}, {}, {}, {}, {}}); }
Task<EmployeeDetailEnvelope> TalvoAppAPI::getEmployee(std::string id) {
    return call<EmployeeDetailEnvelope>({"GET", {"/employees/", P{id}}, {}, {}, {}, {}});
}
Task<EmployeeEnvelope> TalvoAppAPI::createEmployee(JSONObject body) {
    return call<EmployeeEnvelope>({"POST", {"/employees"}, {}, std::move(body), {}, {}});
}
Task<EmployeeEnvelope> TalvoAppAPI::updateEmployee(std::string id, JSONObject body) {
    return call<EmployeeEnvelope>({"PATCH", {"/employees/", P{id}}, {}, std::move(body), {}, {}});
}
Task<BoolEnvelope> TalvoAppAPI::deleteEmployee(std::string id) {
    return call<BoolEnvelope>({"DELETE", {"/employees/", P{id}}, {}, {}, {}, {}});
}
Task<EmployeeChatResult> TalvoAppAPI::chatWithEmployee(std::string id, std::string message) {
    // The parameter message is sent as the member "content", and the call gets 180 seconds.
    return call<EmployeeChatResult>({"POST", {"/employees/", P{id}, "/chat"}, {}, object({{"content", message}}), {}, 180s});
}
Task<EmployeeChatResult> TalvoAppAPI::runEmployee(std::string id) {
    // The id in the path is all that the request says; there is no body for instructions, unlike
    // in chatWithEmployee.
    return call<EmployeeChatResult>({"POST", {"/employees/", P{id}, "/run"}, {}, {}, {}, 180s});
}

// Explore, profiles and social.
Task<ExploreEnvelope> TalvoAppAPI::listExplore(std::string search, std::string category, std::string sort,
                                               std::int64_t limit, std::int64_t offset) {
    // These four items are sent each time, with the numbers as text and unchecked. A limit of 20
    // and an offset of 40 appear as limit=20 and offset=40, and an empty category still appears as
    // an empty value.
    QueryItems query = {{"category", category}, {"sort", sort}, {"limit", std::to_string(limit)},
                        {"offset", std::to_string(offset)}};
    // The list is moved into optionalItem and comes back with the search at its end, if there is
    // one.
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
    // Only a missing platform is left out. One that is present but empty is still sent, which
    // differs from the optional values in generateImage.
    if (platform) query.emplace_back("platform", *platform);
    // Handle and slug are two parts with a literal "/" between them. Put into one part, the slash
    // would be encoded with them and the path would lose a level.
    return call<PublicProjectEnvelope>({"GET", {"/public/projects/", P{handle}, "/", P{slug}}, std::move(query), {}, {}, {}});
}
Task<SocialEnvelope> TalvoAppAPI::postProjectSocial(std::string id, JSONObject action) {
    // The object built by the caller is the whole message, so this method doesn't know which
    // action it carries.
    return call<SocialEnvelope>({"POST", {"/projects/", P{id}, "/social"}, {}, std::move(action), {}, {}});
}
Task<BoolEnvelope> TalvoAppAPI::reportProject(std::string id, std::string reason, std::string note) {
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
    // The body is sent as given, and the id stands only in the path, so the caller needn't repeat
    // it among the members.
    return call<ProjectEnvelope>({"PATCH", {"/projects/", P{id}}, {}, std::move(body), {}, {}});
}
Task<BoolEnvelope> TalvoAppAPI::deleteProject(std::string id) {
    return call<BoolEnvelope>({"DELETE", {"/projects/", P{id}}, {}, {}, {}, {}});
}
Task<JSONValue> TalvoAppAPI::publishProject(std::string id, JSONObject body) {
    return callJSON({"POST", {"/projects/", P{id}, "/publish"}, {}, std::move(body), {}, {}});
}
Task<JSONValue> TalvoAppAPI::unpublishProject(std::string id) {
    // Publishing and unpublishing share one POST path, and the "action" member alone marks this as
    // the reverse. A publishProject body with that same member would make the same request.
    return callJSON({"POST", {"/projects/", P{id}, "/publish"}, {}, object({{"action", "unpublish"}}), {}, {}});
}
Task<JSONValue> TalvoAppAPI::getProjectAnalytics(std::string id) {
    return callJSON({"GET", {"/projects/", P{id}, "/analytics"}, {}, {}, {}, {}});
}
Task<VersionListEnvelope> TalvoAppAPI::listProjectVersions(std::string id) {
    return call<VersionListEnvelope>({"GET", {"/projects/", P{id}, "/versions"}, {}, {}, {}, {}});
}
Task<JSONValue> TalvoAppAPI::restoreProjectVersion(std::string id, std::string versionId) {
    // Restoring is a POST on the path that listProjectVersions reads, with the version named in
    // the body and not in the path.
    return callJSON({"POST", {"/projects/", P{id}, "/versions"}, {}, object({{"versionId", versionId}}), {}, {}});
}

// Site, assets, domains, users and GitHub of a project.
Task<AssetListEnvelope> TalvoAppAPI::listProjectAssets(std::string id) {
    return call<AssetListEnvelope>({"GET", {"/projects/", P{id}, "/assets"}, {}, {}, {}, {}});
}
Task<AssetEnvelope> TalvoAppAPI::uploadProjectAsset(std::string id, std::string bytes, std::string fileName,
                                                    std::string role) {
    // Refuses control characters before anything is sent: a line feed, 0x0A, throws. The unsigned
    // type matters. In "é" the first UTF-8 byte is 0xC3, which as a signed char would be -61, fall
    // below 0x20 and be refused as well. As the method is a coroutine, the error reaches the
    // caller through the Task.
    for (unsigned char c : fileName)
        if (c < 0x20 || c == 0x7F) throw AppAPIError::invalidHeader("x-talvo-filename");
    // uploadData takes the path as one finished string, so the id must be encoded by hand here;
    // there are no PathValue parts to do it.
    const std::string path = "/projects/" + encodePathValue(id) + "/assets";
    // Must be read before the bytes are moved into uploadData below, since a moved-from string no
    // longer has a dependable size.
    const std::string length = std::to_string(bytes.size());
    // The name as a URL query holds it, with "&" escaped too so that it reads as one value.
    HeaderMap headers = {{"x-talvo-asset-role", role},
                         {"x-talvo-filename", platform::queryEncoded(fileName, "&")},
                         {"Content-Length", length}};
    // Stands outside the try, so a failed upload reaches the caller as an error and can't turn
    // into the fallback success below.
    JSONValue answer = co_await uploadData(path, std::move(bytes), std::move(headers), 300s);
    // A readable answer that is not an asset envelope still means the upload worked.
    if (const auto text = answer.encode()) {
        // The answer is turned back into text because decode works on text. Only DecodeError is
        // caught; other errors still get through. If there is no text at all, this step is skipped
        // and the fallback is used.
        try {
            co_return decode<AssetEnvelope>(*text);
        } catch (const DecodeError&) {
        }
    }
    // Only ok is set. The other members keep their default values, so a caller must not take ok as
    // proof that asset details are there.
    AssetEnvelope fallback;
    fallback.ok = true;
    co_return fallback;
}
Task<BoolEnvelope> TalvoAppAPI::deleteProjectAsset(std::string id, std::string assetId) {
    return call<BoolEnvelope>({"DELETE", {"/projects/", P{id}, "/assets/", P{assetId}}, {}, {}, {}, {}});
}
Task<SiteEnvelope> TalvoAppAPI::getProjectSite(std::string id) {
    return call<SiteEnvelope>({"GET", {"/projects/", P{id}, "/site"}, {}, {}, {}, {}});
}
Task<SiteEnvelope> TalvoAppAPI::ingestSiteBuild(std::string id, std::string jobId) {
    // Sends the job id on the same path that getProjectSite reads, and both answer with a
    // SiteEnvelope.
    return call<SiteEnvelope>({"POST", {"/projects/", P{id}, "/site"}, {}, object({{"jobId", jobId}}), {}, {}});
}
Task<JSONValue> TalvoAppAPI::getDesignSettings(std::string id) {
    return callJSON({"GET", {"/projects/", P{id}, "/design/settings"}, {}, {}, {}, {}});
}
Task<JSONValue> TalvoAppAPI::saveDesignSettings(std::string id, JSONObject body) {
    return callJSON({"PUT", {"/projects/", P{id}, "/design/settings"}, {}, std::move(body), {}, {}});
}
Task<DomainEnvelope> TalvoAppAPI::listProjectDomains(std::string id) {
    return call<DomainEnvelope>({"GET", {"/projects/", P{id}, "/domains"}, {}, {}, {}, {}});
}
Task<JSONValue> TalvoAppAPI::addProjectDomain(std::string id, std::string domain) {
    return callJSON({"POST", {"/projects/", P{id}, "/domains"}, {}, object({{"domain", domain}}), {}, {}});
}
Task<BoolEnvelope> TalvoAppAPI::removeProjectDomain(std::string id, std::string domainId) {
    // The domain is named by its id in the query, not by a path part as with assets and users. The
    // id is a different value from the domain text given to addProjectDomain.
    return call<BoolEnvelope>({"DELETE", {"/projects/", P{id}, "/domains"}, {{"domainId", domainId}}, {}, {}, {}});
}
Task<ProjectUsersEnvelope> TalvoAppAPI::listProjectUsers(std::string id) {
    return call<ProjectUsersEnvelope>({"GET", {"/projects/", P{id}, "/users"}, {}, {}, {}, {}});
}
Task<BoolEnvelope> TalvoAppAPI::deleteProjectUser(std::string id, std::string userId) {
    return call<BoolEnvelope>({"DELETE", {"/projects/", P{id}, "/users/", P{userId}}, {}, {}, {}, {}});
}
Task<BoolEnvelope> TalvoAppAPI::revokeProjectUser(std::string id, std::string userId) {
    // Lies one level below the path of deleteProjectUser and uses POST. Without the suffix and the
    // method, the two requests would be the same.
    return call<BoolEnvelope>({"POST", {"/projects/", P{id}, "/users/", P{userId}, "/revoke"}, {}, {}, {}, {}});
}
Task<JSONValue> TalvoAppAPI::verifyProjectRooms(std::string id) {
    return callJSON({"POST", {"/projects/", P{id}, "/verify-rooms"}, {}, {}, {}, {}});
}
Task<JSONValue> TalvoAppAPI::listGitHubBuilds(std::string id, bool sync) {
    QueryItems query;
    // The item is there only when sync is wanted. With false there is no sync=0; the query stays
    // empty.
    if (sync) query.emplace_back("sync", "1");
    return callJSON({"GET", {"/projects/", P{id}, "/github/build"}, std::move(query), {}, {}, {}});
}
Task<JSONValue> TalvoAppAPI::startGitHubBuild(std::string id, std::string target, std::vector<std::string> platforms) {
    JSONValue::Array list;
    // Moves the strings out of the method's own copy, in the order given. An empty vector ends up
    // as an empty array in the body, so "platforms" is always present.
    for (auto& p : platforms) list.emplace_back(std::move(p));
    return callJSON({"POST", {"/projects/", P{id}, "/github/build"}, {},
                     object({{"target", target}, {"platforms", JSONValue(std::move(list))}}), {}, {}});
}
Task<JSONValue> TalvoAppAPI::pushToGitHub(std::string id, std::string branch, std::string message) {
    return callJSON({"POST", {"/projects/", P{id}, "/github/push"}, {}, object({{"branch", branch}, {"message", message}}), {}, {}});
}

// Workspace, jobs, data and SQL.
Task<WorkspaceEnvelope> TalvoAppAPI::getWorkspace(std::string id) {
    return call<WorkspaceEnvelope>({"GET", {"/projects/", P{id}, "/workspace"}, {}, {}, {}, {}});
}
Task<WorkspaceFileEnvelope> TalvoAppAPI::getWorkspaceFile(std::string id, std::string path) {
    // The file path is a query value and not part of the URL path, so "src/main.cpp" stays one
    // value with its slash and adds no levels.
    return call<WorkspaceFileEnvelope>({"GET", {"/projects/", P{id}, "/workspace/file"}, {{"path", path}}, {}, {}, {}});
}
Task<WorkspaceFileEnvelope> TalvoAppAPI::saveWorkspaceFile(std::string id, std::string path, std::string content) {
    // The same endpoint as getWorkspaceFile, but here the file path moves into the body beside the
    // content. The content is sent whole, not as a change to what is stored.
    return call<WorkspaceFileEnvelope>(
        {"PUT", {"/projects/", P{id}, "/workspace/file"}, {}, object({{"path", path}, {"content", content}}), {}, {}});
}
Task<BoolEnvelope> TalvoAppAPI::deleteWorkspaceFile(std::string id, std::string path) {
    return call<BoolEnvelope>({"DELETE", {"/projects/", P{id}, "/workspace/file"}, {{"path", path}}, {}, {}, {}});
}
Task<JobsEnvelope> TalvoAppAPI::listWorkspaceJobs(std::string id) {
    return call<JobsEnvelope>({"GET", {"/projects/", P{id}, "/workspace/jobs"}, {}, {}, {}, {}});
}
Task<JobEnvelope> TalvoAppAPI::startWorkspaceJob(std::string id, std::string kind) {
    return call<JobEnvelope>({"POST", {"/projects/", P{id}, "/workspace/jobs"}, {}, object({{"kind", kind}}), {}, {}});
}
Task<DataSummaryEnvelope> TalvoAppAPI::getDataSummary(std::string id) {
    return call<DataSummaryEnvelope>({"GET", {"/projects/", P{id}, "/data"}, {}, {}, {}, {}});
}
Task<DocumentsEnvelope> TalvoAppAPI::listDocuments(std::string id, std::string collection, std::int64_t limit) {
    // The collection name is a path part of its own, so it is encoded apart from the project id,
    // and the limit goes out unchecked.
    return call<DocumentsEnvelope>(
        {"GET", {"/projects/", P{id}, "/data/", P{collection}}, {{"limit", std::to_string(limit)}}, {}, {}, {}});
}
Task<BoolEnvelope> TalvoAppAPI::deleteDocument(std::string id, std::string collection, std::string documentId) {
    // Each of the three outside values is its own part with literal slashes between, so none of
    // them can run over into the next level.
    return call<BoolEnvelope>({"DELETE", {"/projects/", P{id}, "/data/", P{collection}, "/", P{documentId}}, {}, {}, {}, {}});
}
Task<BoolEnvelope> TalvoAppAPI::deleteCollection(std::string id, std::string collection) {
    // Uses "/collections/" where the document calls use "/data/", so the two path families have to
    // be kept apart when editing.
    return call<BoolEnvelope>({"DELETE", {"/projects/", P{id}, "/collections/", P{collection}}, {}, {}, {}, {}});
}
Task<JSONValue> TalvoAppAPI::getSQLStatus(std::string id) {
    return callJSON({"GET", {"/projects/", P{id}, "/sql"}, {}, {}, {}, {}});
}
Task<SqlEnvelope> TalvoAppAPI::runSQL(std::string id, std::string statement, bool write) {
    // The caller's flag alone decides what is sent; the statement text isn't examined. With false
    // the body holds sql and write=false, with true it also gets confirm="WRITE".
    JSONObject body = object({{"sql", statement}, {"write", write}});
    // The confirming word is added without asking anyone, so a question to the user has to come
    // before this method is called.
    if (write) body.emplace("confirm", "WRITE");
    return call<SqlEnvelope>({"POST", {"/projects/", P{id}, "/sql"}, {}, std::move(body), {}, {}});
}

}  // namespace talvo
