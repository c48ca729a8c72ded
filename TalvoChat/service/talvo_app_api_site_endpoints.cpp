// The service's REST endpoints: a project's site, assets, domains, users,
// GitHub builds, workspace, jobs, data and SQL.
#include "TalvoChat/model/admin_records.h"
#include "TalvoChat/model/client_records.h"
#include "TalvoChat/model/data_records.h"
#include "TalvoChat/model/project_records.h"
#include "TalvoChat/model/workspace_records.h"
#include "TalvoChat/service/endpoint_calls.h"
#include "platform/net/url_parts.h"

namespace talvo {

using platform::Task;
using namespace std::chrono_literals;
using namespace endpoints;

// Site, assets, domains, users and GitHub of a project.
Task<AssetListEnvelope> TalvoAppAPI::listProjectAssets(std::string id) {
    return call<AssetListEnvelope>({"GET", {"/projects/", P{id}, "/assets"}, {}, {}, {}, {}});
}
// The file's bytes go up as the request's data, with its role and name in headers. It is the one
// coroutine in this file, since it has to await the answer before it can turn it into an envelope.
// The name is checked before the upload starts, so a refused name sends nothing.
Task<AssetEnvelope> TalvoAppAPI::uploadProjectAsset(std::string id, std::string bytes, std::string fileName,
                                                    std::string role) {
    // The unsigned type matters: where char is signed, a UTF-8 byte such as 0xD8 would read as
    // -40, fall below 0x20, and get every Arabic name refused. As unsigned it is 216 and passes,
    // while a line break (0x0A) or 0x7F throws.
    for (unsigned char c : fileName)
        if (c < 0x20 || c == 0x7F) throw AppAPIError::invalidHeader("x-talvo-filename");
    // uploadData takes a finished path, not the list of parts the other requests give, so the id
    // is encoded by hand here.
    const std::string path = "/projects/" + encodePathValue(id) + "/assets";
    // The size has to be read before the bytes are moved into uploadData below; a moved-from
    // string no longer has a dependable length.
    const std::string length = std::to_string(bytes.size());
    // The name as a URL query holds it; control characters were refused above, so no byte of
    // it can shape the header.
    HeaderMap headers = {{"x-talvo-asset-role", role},
                         {"x-talvo-filename", platform::queryEncoded(fileName)},
                         {"Content-Length", length}};
    // The await stands outside the try block, so a failed upload reaches the caller as an
    // exception and never turns into the fallback answer.
    JSONValue answer = co_await uploadData(path, std::move(bytes), std::move(headers), 300s);
    // A readable answer that is not an asset envelope still means the upload worked.
    if (const auto text = answer.encode()) {
        // The JSON is written back to text because decode reads text. Only DecodeError is
        // swallowed; any other exception still leaves the method.
        try {
            co_return decode<AssetEnvelope>(*text);
        } catch (const DecodeError&) {
        }
    }
    // Reached when the answer cannot be encoded or does not decode. Only ok is set, so a caller
    // must not count on asset details even after a successful upload.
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
    // The domain is named in the query here, while assets and users are deleted by an id in the
    // path.
    return call<BoolEnvelope>({"DELETE", {"/projects/", P{id}, "/domains"}, {{"domainId", domainId}}, {}, {}, {}});
}
Task<ProjectUsersEnvelope> TalvoAppAPI::listProjectUsers(std::string id) {
    return call<ProjectUsersEnvelope>({"GET", {"/projects/", P{id}, "/users"}, {}, {}, {}, {}});
}
Task<BoolEnvelope> TalvoAppAPI::deleteProjectUser(std::string id, std::string userId) {
    return call<BoolEnvelope>({"DELETE", {"/projects/", P{id}, "/users/", P{userId}}, {}, {}, {}, {}});
}
// Revoking keeps to a path of its own under the user and sends no body; deleteProjectUser uses
// DELETE on the user itself.
Task<BoolEnvelope> TalvoAppAPI::revokeProjectUser(std::string id, std::string userId) {
    return call<BoolEnvelope>({"POST", {"/projects/", P{id}, "/users/", P{userId}, "/revoke"}, {}, {}, {}, {}});
}
Task<JSONValue> TalvoAppAPI::verifyProjectRooms(std::string id) {
    return callJSON({"POST", {"/projects/", P{id}, "/verify-rooms"}, {}, {}, {}, {}});
}
Task<JSONValue> TalvoAppAPI::listGitHubBuilds(std::string id, bool sync) {
    QueryItems query;
    // False adds no item at all, rather than sync=0, so the plain listing has an empty query.
    if (sync) query.emplace_back("sync", "1");
    return callJSON({"GET", {"/projects/", P{id}, "/github/build"}, std::move(query), {}, {}, {}});
}
Task<JSONValue> TalvoAppAPI::startGitHubBuild(std::string id, std::string target, std::vector<std::string> platforms) {
    // The names are moved out of the by-value parameter in their order. An empty list is still
    // sent, as an empty array under "platforms".
    JSONValue::Array list;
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
    // The file's path travels as a query value, so one with slashes, such as src/main.cpp, does
    // not add segments to the URL's path.
    return call<WorkspaceFileEnvelope>({"GET", {"/projects/", P{id}, "/workspace/file"}, {{"path", path}}, {}, {}, {}});
}
Task<WorkspaceFileEnvelope> TalvoAppAPI::saveWorkspaceFile(std::string id, std::string path, std::string content) {
    // Saving uses the same URL as reading, but the file's path moves into the body beside the
    // content. Empty content is sent as an empty string.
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
    return call<DocumentsEnvelope>(
        {"GET", {"/projects/", P{id}, "/data/", P{collection}}, {{"limit", std::to_string(limit)}}, {}, {}, {}});
}
Task<BoolEnvelope> TalvoAppAPI::deleteDocument(std::string id, std::string collection, std::string documentId) {
    return call<BoolEnvelope>({"DELETE", {"/projects/", P{id}, "/data/", P{collection}, "/", P{documentId}}, {}, {}, {}, {}});
}
Task<BoolEnvelope> TalvoAppAPI::deleteCollection(std::string id, std::string collection) {
    // A whole collection is deleted under /collections/, while its documents are listed and
    // deleted under /data/. With /data/ here, the request would be the listDocuments path with
    // another verb.
    return call<BoolEnvelope>({"DELETE", {"/projects/", P{id}, "/collections/", P{collection}}, {}, {}, {}, {}});
}
Task<JSONValue> TalvoAppAPI::getSQLStatus(std::string id) {
    return callJSON({"GET", {"/projects/", P{id}, "/sql"}, {}, {}, {}, {}});
}
Task<SqlEnvelope> TalvoAppAPI::runSQL(std::string id, std::string statement, bool write) {
    JSONObject body = object({{"sql", statement}, {"write", write}});
    // The confirming word is added only for a write, and by this method itself, so passing write
    // as true is all a caller does to send it. The statement is not inspected: with write false,
    // an UPDATE goes out too, marked "write": false and without "confirm".
    if (write) body.emplace("confirm", "WRITE");
    return call<SqlEnvelope>({"POST", {"/projects/", P{id}, "/sql"}, {}, std::move(body), {}, {}});
}

}  // namespace talvo
