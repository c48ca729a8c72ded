// The service's REST endpoints: GitHub, MCP connections, billing, admin and employees.
#include "TalvoChat/model/admin_records.h"
#include "TalvoChat/model/billing_records.h"
#include "TalvoChat/model/employee_records.h"
#include "TalvoChat/model/project_records.h"
#include "TalvoChat/service/endpoint_calls.h"

namespace talvo {

using platform::Task;
using namespace std::chrono_literals;
using namespace endpoints;

// GitHub, MCP and billing.
Task<GitHubStatus> TalvoAppAPI::getGitHubStatus() { return call<GitHubStatus>({"GET", {"/github/status"}, {}, {}, {}, {}}); }
Task<GitHubReposEnvelope> TalvoAppAPI::listGitHubRepos(std::string search, std::int64_t page) {
    // The page is sent even when there is no search, and it isn't range-checked here, so a zero or
    // negative number goes out as given.
    return call<GitHubReposEnvelope>(
        {"GET", {"/github/repos"}, optionalItem({{"page", std::to_string(page)}}, "q", search), {}, {}, {}});
}
// Disconnecting is a DELETE on the very path that getGitHubStatus reads, so a change to that path
// has to be made in both methods.
Task<BoolEnvelope> TalvoAppAPI::disconnectGitHub() { return call<BoolEnvelope>({"DELETE", {"/github/status"}, {}, {}, {}, {}}); }
Task<ProjectEnvelope> TalvoAppAPI::importGitHubRepo(std::string fullName) {
    // The last field holds 300 seconds, where most calls in this file leave it empty. The
    // parameter fullName travels as "repoFullName".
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
    // These headers are data for the connection being added. They become a nested JSON object in
    // the body and aren't put among the headers of this request itself.
    for (auto& [key, value] : headers) headerObject.emplace(key, JSONValue(value));
    // An empty header map still sends "headers" as an empty object, so the member is present in
    // each request. The last field holds 60 seconds.
    return call<MCPCreateEnvelope>({"POST", {"/mcp/connections"}, {},
                                    object({{"name", name}, {"url", url}, {"headers", JSONValue(std::move(headerObject))}}),
                                    {}, 60s});
}
Task<BoolEnvelope> TalvoAppAPI::deleteMCPConnection(std::string id) {
    return call<BoolEnvelope>({"DELETE", {"/mcp/connections/", P{id}}, {}, {}, {}, {}});
}
Task<JSONValue> TalvoAppAPI::testMCPConnection(std::string id) {
    // Uses callJSON, so the caller gets a plain JSONValue and has to find and check the fields
    // itself, with no envelope type to rely on.
    return callJSON({"POST", {"/mcp/connections/", P{id}, "/test"}, {}, {}, {}, {}});
}
Task<BillingRequestsEnvelope> TalvoAppAPI::listBillingRequests() {
    return call<BillingRequestsEnvelope>({"GET", {"/billing/request"}, {}, {}, {}, {}});
}
Task<JSONValue> TalvoAppAPI::requestTopUp(std::string packageId) {
    // The id goes out under the key "package", and the path is the one listBillingRequests reads
    // with GET.
    return callJSON({"POST", {"/billing/request"}, {}, object({{"package", packageId}}), {}, {}});
}
Task<PromoValidation> TalvoAppAPI::validatePromo(std::string code, std::string target) {
    return call<PromoValidation>(
        {"POST", {"/billing/promo/validate"}, {}, object({{"code", code}, {"target", target}}), {}, {}});
}
Task<CheckoutEnvelope> TalvoAppAPI::createPlanCheckout(std::string plan, std::string promo) {
    // The promo member is always in the body. Without a code the caller passes an empty string,
    // which is sent as an empty string and not left out.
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
    // Both items are always in the query; an empty scope is sent as an empty value, not dropped.
    return call<AdminUsersEnvelope>(
        {"GET", {"/admin/users"}, {{"page", std::to_string(page)}, {"scope", scope}}, {}, {}, {}});
}
Task<InvitesEnvelope> TalvoAppAPI::listInvites() { return call<InvitesEnvelope>({"GET", {"/admin/invites"}, {}, {}, {}, {}}); }
Task<PromosEnvelope> TalvoAppAPI::listPromos() { return call<PromosEnvelope>({"GET", {"/admin/promos"}, {}, {}, {}, {}}); }
Task<JSONValue> TalvoAppAPI::createInvite(std::string email, std::string name) {
    return callJSON({"POST", {"/admin/invites"}, {}, object({{"email", email}, {"name", name}}), {}, {}});
}
Task<BoolEnvelope> TalvoAppAPI::deleteInvite(std::string email) {
    // An invite is addressed by email, not by an id. The address goes into the query because this
    // DELETE has no body, while createInvite sends it in the body.
    return call<BoolEnvelope>({"DELETE", {"/admin/invites"}, {{"email", email}}, {}, {}, {}});
}
Task<BoolEnvelope> TalvoAppAPI::deletePromo(std::string id) {
    return call<BoolEnvelope>({"DELETE", {"/admin/promos/", P{id}}, {}, {}, {}, {}});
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
    // The message travels as "content", and the last field gives the call 180 seconds, the same as
    // runEmployee.
    return call<EmployeeChatResult>({"POST", {"/employees/", P{id}, "/chat"}, {}, object({{"content", message}}), {}, 180s});
}
Task<EmployeeChatResult> TalvoAppAPI::runEmployee(std::string id) {
    // Differs from chatWithEmployee in sending no body at all, but answers with the same result
    // type, so callers can handle both replies alike.
    return call<EmployeeChatResult>({"POST", {"/employees/", P{id}, "/run"}, {}, {}, {}, 180s});
}

}  // namespace talvo
