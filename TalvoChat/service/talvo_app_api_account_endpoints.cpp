// The service's REST endpoints: Studio threads, sign-in, the account with its devices,
// profile and releases, GitHub, MCP connections, billing and admin.
#include "TalvoChat/service/endpoint_calls.h"
#include "TalvoChat/foundation/text_utils.h"

namespace talvo {

using platform::Task;
using namespace std::chrono_literals;
using namespace endpoints;

// Studio threads.
Task<ThreadsEnvelope> TalvoAppAPI::listStudioThreads(std::string search) {
    return call<ThreadsEnvelope>({"GET", {"/studio/threads"}, optionalItem({}, "q", search), {}, {}, {}});
}
Task<StudioThreadEnvelope> TalvoAppAPI::getStudioThread(std::string id) {
    return call<StudioThreadEnvelope>({"GET", {"/studio/threads/", P{id}}, {}, {}, {}, {}});
}
Task<StudioThreadEnvelope> TalvoAppAPI::renameStudioThread(std::string id, std::string title) {
    return call<StudioThreadEnvelope>({"PATCH", {"/studio/threads/", P{id}}, {}, object({{"title", title}}), {}, {}});
}
Task<BoolEnvelope> TalvoAppAPI::deleteStudioThread(std::string id) {
    return call<BoolEnvelope>({"DELETE", {"/studio/threads/", P{id}}, {}, {}, {}, {}});
}
Task<BoolEnvelope> TalvoAppAPI::clearThreadLessons(std::string id) {
    return call<BoolEnvelope>({"DELETE", {"/studio/threads/", P{id}, "/lessons"}, {}, {}, {}, {}});
}

// Auth and session.
Task<LoginResult> TalvoAppAPI::login(std::string email, std::string password) {
    return call<LoginResult>(
        {"POST", {"/auth/login"}, {}, object({{"email", normalisedEmail(email)}, {"password", password}}), {}, {}});
}
Task<BoolEnvelope> TalvoAppAPI::startEmailSignIn(std::string email) {
    return call<BoolEnvelope>({"POST", {"/auth/email/start"}, {}, object({{"email", normalisedEmail(email)}}), {}, {}});
}
Task<LoginResult> TalvoAppAPI::verifyEmailSignIn(std::string email, std::string code) {
    return call<LoginResult>({"POST", {"/auth/email/verify"}, {},
                              object({{"email", normalisedEmail(email)}, {"code", trimmed(code)}}), {}, {}});
}
Task<LoginResult> TalvoAppAPI::refreshSession() { return call<LoginResult>({"POST", {"/auth/refresh"}, {}, {}, {}, {}}); }
Task<void> TalvoAppAPI::endSession() {
    Call c{"POST", {"/auth/session"}, {}, {}, {}, {}};
    try {
        co_await call<BoolEnvelope>(std::move(c));
    } catch (const platform::Cancelled&) {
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
    return call<ProfileEnvelope>({"POST", {"/account/profile"}, {}, std::move(body), {}, {}});
}
Task<FollowResult> TalvoAppAPI::toggleFollow(std::string handle) {
    return call<FollowResult>({"POST", {"/social/follow"}, {}, object({{"handle", handle}}), {}, {}});
}
Task<BoolEnvelope> TalvoAppAPI::startEmailChange(std::string email) {
    return call<BoolEnvelope>({"POST", {"/account/email/start"}, {}, object({{"email", email}}), {}, {}});
}
Task<BoolEnvelope> TalvoAppAPI::verifyEmailChange(std::string email, std::string code) {
    return call<BoolEnvelope>({"POST", {"/account/email/verify"}, {}, object({{"email", email}, {"code", code}}), {}, {}});
}
Task<AccountKeyEnvelope> TalvoAppAPI::getAccountKey() {
    return call<AccountKeyEnvelope>({"GET", {"/account/key"}, {}, {}, {}, {}});
}
Task<BoolEnvelope> TalvoAppAPI::revokeDevice(std::string deviceId) {
    return call<BoolEnvelope>({"POST", {"/devices/revoke"}, {}, object({{"deviceId", deviceId}}), {}, {}});
}
Task<BoolEnvelope> TalvoAppAPI::revokeAllDevices() { return call<BoolEnvelope>({"POST", {"/devices/revoke-all"}, {}, {}, {}, {}}); }
Task<DeviceApprovalEnvelope> TalvoAppAPI::getDeviceApproval(std::string code) {
    return call<DeviceApprovalEnvelope>({"GET", {"/devices/approve"}, {{"code", code}}, {}, {}, {}});
}
Task<DeviceActionResult> TalvoAppAPI::decideDeviceApproval(std::string code, std::string decision) {
    return call<DeviceActionResult>(
        {"POST", {"/devices/approve"}, {}, object({{"code", code}, {"decision", decision}}), {}, {}});
}

// GitHub, MCP and billing.
Task<GitHubStatus> TalvoAppAPI::getGitHubStatus() { return call<GitHubStatus>({"GET", {"/github/status"}, {}, {}, {}, {}}); }
Task<GitHubReposEnvelope> TalvoAppAPI::listGitHubRepos(std::string search, std::int64_t page) {
    return call<GitHubReposEnvelope>(
        {"GET", {"/github/repos"}, optionalItem({{"page", std::to_string(page)}}, "q", search), {}, {}, {}});
}
Task<BoolEnvelope> TalvoAppAPI::disconnectGitHub() { return call<BoolEnvelope>({"DELETE", {"/github/status"}, {}, {}, {}, {}}); }
Task<ProjectEnvelope> TalvoAppAPI::importGitHubRepo(std::string fullName) {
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
    for (auto& [key, value] : headers) headerObject.emplace(key, JSONValue(value));
    return call<MCPCreateEnvelope>({"POST", {"/mcp/connections"}, {},
                                    object({{"name", name}, {"url", url}, {"headers", JSONValue(std::move(headerObject))}}),
                                    {}, 60s});
}
Task<BoolEnvelope> TalvoAppAPI::deleteMCPConnection(std::string id) {
    return call<BoolEnvelope>({"DELETE", {"/mcp/connections/", P{id}}, {}, {}, {}, {}});
}
Task<JSONValue> TalvoAppAPI::testMCPConnection(std::string id) {
    return callJSON({"POST", {"/mcp/connections/", P{id}, "/test"}, {}, {}, {}, {}});
}
Task<BillingRequestsEnvelope> TalvoAppAPI::listBillingRequests() {
    return call<BillingRequestsEnvelope>({"GET", {"/billing/request"}, {}, {}, {}, {}});
}
Task<JSONValue> TalvoAppAPI::requestTopUp(std::string packageId) {
    return callJSON({"POST", {"/billing/request"}, {}, object({{"package", packageId}}), {}, {}});
}
Task<PromoValidation> TalvoAppAPI::validatePromo(std::string code, std::string target) {
    return call<PromoValidation>(
        {"POST", {"/billing/promo/validate"}, {}, object({{"code", code}, {"target", target}}), {}, {}});
}
Task<CheckoutEnvelope> TalvoAppAPI::createPlanCheckout(std::string plan, std::string promo) {
    return call<CheckoutEnvelope>(
        {"POST", {"/billing/whop/plan-checkout"}, {}, object({{"plan", plan}, {"promo", promo}}), {}, {}});
}

// Admin.
Task<AlertsEnvelope> TalvoAppAPI::listAdminAlerts(std::int64_t limit) {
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
    return call<BoolEnvelope>({"DELETE", {"/admin/invites"}, {{"email", email}}, {}, {}, {}});
}
Task<BoolEnvelope> TalvoAppAPI::deletePromo(std::string id) {
    return call<BoolEnvelope>({"DELETE", {"/admin/promos/", P{id}}, {}, {}, {}, {}});
}

}  // namespace talvo
