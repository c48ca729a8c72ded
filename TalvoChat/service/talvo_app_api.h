#pragma once
// The one HTTP client of the service's REST interface. Every request is addressed
// under the web base URL followed by "/api"; relative media paths resolve against it.
// Operations are Tasks on the main thread; a cancelled task aborts its transfer.
// Answers are named here only: a caller includes the record family it reads.
#include "TalvoChat/model/decode.h"
#include "TalvoChat/model/json_value.h"
#include "TalvoChat/model/record_names.h"
#include "TalvoChat/service/app_api_error.h"
#include "platform/async/task.h"
#include "platform/net/http.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace talvo {

using QueryItems = std::vector<std::pair<std::string, std::optional<std::string>>>;
using JSONObject = JSONValue::Object;
using HeaderMap = std::map<std::string, std::string>;
using Timeout = std::chrono::milliseconds;

// A request body that cannot be written as JSON (a non-finite number).
class RequestEncodingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One outside value placed in a path, encoded as exactly one segment.
struct PathValue {
    std::string value;
};
// A path made of fixed parts and outside values: {"/projects/", PathValue{id}, "/site"}.
using PathPart = std::variant<std::string_view, PathValue>;

class AppEventStream;

class TalvoAppAPI final {
public:
    // The signal posted when the service rejects the current session (HTTP 401).
    static constexpr const char* sessionExpiredNotification = "talvo.session.expired";

    // The shared client, created once on first use (thread-safe) and never replaced.
    static TalvoAppAPI& shared();

    TalvoAppAPI();
    ~TalvoAppAPI();
    TalvoAppAPI(const TalvoAppAPI&) = delete;
    TalvoAppAPI& operator=(const TalvoAppAPI&) = delete;

    // Trims white space and line breaks; an empty result sets the built-in web base
    // URL. Never fails: a base URL that is neither https nor plain http to a loopback
    // host is kept, but marked insecure so that requests refuse to carry credentials
    // to it and fail with an error naming it (see baseURLIsSecure).
    void setBaseURL(std::string_view text);
    std::string baseURL() const;

    // Whether the current base URL may carry credentials: https with a host, or
    // http to a loopback host (127.0.0.0/8, ::1, localhost).
    bool baseURLIsSecure() const;
    static bool isSecureBaseURL(std::string_view url);

    // An absent or empty text gives nullopt. A text starting with "http://" or
    // "https://" is taken as it is when it parses as a URL; any other text is a path
    // under the base URL (trimmed, trailing "/" removed, "/" put before the path).
    std::optional<std::string> absoluteURL(const std::optional<std::string>& text) const;

    // The session token, sent as a Bearer credential when present and not empty.
    std::optional<std::string> token() const;
    void setToken(std::optional<std::string> token);

    // The base URL's origin followed by "/api" and the path (already encoded); no
    // value when the base URL does not parse.
    std::optional<std::string> makeURL(std::string_view path, const QueryItems& query = {}) const;
    // One path segment (platform::encodePathSegment); throws AppAPIError "invalid_path"
    // for an empty value, "." and "..", which would change what the path names.
    static std::string encodePathValue(std::string_view value);
    // The picture of a design at the given scale ("/api/designs/<id>/export?format=png&scale=N"),
    // its id one encoded segment; none for an id that cannot be one (never the raw text).
    static std::optional<std::string> designExportPath(std::string_view id, int scale);

    struct Answer {
        std::string body;
        platform::HttpResponseHead head;
    };
    // Sends a prepared request; a 2xx answer, else AppAPIError (Cancelled when the
    // task is cancelled).
    platform::Task<Answer> send(platform::HttpRequest request);
    // Throws AppAPIError "decoding_failed"; an empty body never decodes.
    template <class R>
    static R decodeResponse(const std::string& bytes);
    // The error a failed answer stands for; never fails.
    static AppAPIError parseErrorBody(std::int64_t status, std::string_view body,
                                      const platform::HttpResponseHead* response = nullptr);

    template <class R>
    platform::Task<R> request(std::string path, std::string method, QueryItems query = {},
                              std::optional<JSONObject> body = std::nullopt, HeaderMap headers = {},
                              std::optional<Timeout> timeout = std::nullopt);
    platform::Task<JSONValue> requestJSON(std::string path, std::string method, QueryItems query = {},
                                          std::optional<JSONObject> body = std::nullopt);
    platform::Task<std::string> getData(std::string path, QueryItems query = {}, HeaderMap headers = {},
                                        std::optional<Timeout> timeout = std::nullopt);

    // An event stream: the transfer starts at once; read it with next().
    std::unique_ptr<AppEventStream> streamPost(std::string path, std::string method, std::optional<JSONObject> body,
                                               Timeout timeout,
                                               std::function<void(const platform::HttpResponseHead&)> observer = {});
    // Raw bytes posted as "application/octet-stream"; the answer as JSON.
    platform::Task<JSONValue> uploadData(std::string path, std::string bytes, HeaderMap headers, Timeout timeout);
    // An image's bytes: a "data:" address decoded here, anything else fetched.
    platform::Task<std::string> fetchImageData(std::string address);

    // Studio threads.
    platform::Task<ThreadsEnvelope> listStudioThreads(std::string search);
    platform::Task<StudioThreadEnvelope> getStudioThread(std::string id);
    platform::Task<StudioThreadEnvelope> renameStudioThread(std::string id, std::string title);
    platform::Task<BoolEnvelope> deleteStudioThread(std::string id);
    platform::Task<BoolEnvelope> clearThreadLessons(std::string id);

    // Auth and session.
    platform::Task<LoginResult> login(std::string email, std::string password);
    platform::Task<BoolEnvelope> startEmailSignIn(std::string email);
    platform::Task<LoginResult> verifyEmailSignIn(std::string email, std::string code);
    platform::Task<LoginResult> refreshSession();
    // Best effort: never fails (a cancellation still ends it).
    platform::Task<void> endSession();

    // Account, devices, profile and releases.
    platform::Task<AccountEnvelope> getAccount();
    platform::Task<CreditsResponse> getCredits();
    platform::Task<DevicesEnvelope> listDevices();
    platform::Task<FollowingEnvelope> listFollowing();
    platform::Task<ReleaseInfo> getLatestRelease();
    platform::Task<ReleasesEnvelope> listReleases();
    platform::Task<ProfileEnvelope> getProfile();
    platform::Task<ProfileEnvelope> updateProfile(JSONObject body);
    platform::Task<FollowResult> toggleFollow(std::string handle);
    platform::Task<BoolEnvelope> startEmailChange(std::string email);
    platform::Task<BoolEnvelope> verifyEmailChange(std::string email, std::string code);
    platform::Task<AccountKeyEnvelope> getAccountKey();
    platform::Task<BoolEnvelope> revokeDevice(std::string deviceId);
    platform::Task<BoolEnvelope> revokeAllDevices();
    platform::Task<DeviceApprovalEnvelope> getDeviceApproval(std::string code);
    platform::Task<DeviceActionResult> decideDeviceApproval(std::string code, std::string decision);

    // GitHub, MCP and billing.
    platform::Task<GitHubStatus> getGitHubStatus();
    platform::Task<GitHubReposEnvelope> listGitHubRepos(std::string search, std::int64_t page);
    platform::Task<BoolEnvelope> disconnectGitHub();
    platform::Task<ProjectEnvelope> importGitHubRepo(std::string fullName);
    platform::Task<BoolEnvelope> saveGitHubToken(std::string token);
    platform::Task<MCPConnectionsEnvelope> listMCPConnections();
    platform::Task<MCPCreateEnvelope> addMCPConnection(std::string name, std::string url, HeaderMap headers);
    platform::Task<BoolEnvelope> deleteMCPConnection(std::string id);
    platform::Task<JSONValue> testMCPConnection(std::string id);
    platform::Task<BillingRequestsEnvelope> listBillingRequests();
    platform::Task<JSONValue> requestTopUp(std::string packageId);
    platform::Task<PromoValidation> validatePromo(std::string code, std::string target);
    platform::Task<CheckoutEnvelope> createPlanCheckout(std::string plan, std::string promo);

    // Admin.
    platform::Task<AlertsEnvelope> listAdminAlerts(std::int64_t limit);
    platform::Task<AdminProjectsEnvelope> listAdminProjects();
    platform::Task<AdminUsersEnvelope> listAdminUsers(std::int64_t page, std::string scope);
    platform::Task<InvitesEnvelope> listInvites();
    platform::Task<PromosEnvelope> listPromos();
    platform::Task<JSONValue> createInvite(std::string email, std::string name);
    platform::Task<BoolEnvelope> deleteInvite(std::string email);
    platform::Task<BoolEnvelope> deletePromo(std::string id);

    // Designs, brand kits and images.
    platform::Task<DesignsEnvelope> listDesigns(std::int64_t limit);
    platform::Task<DesignEnvelope> getDesign(std::string id);
    platform::Task<DesignEnvelope> patchDesign(std::string id, std::string text, std::vector<std::string> selection,
                                               std::optional<std::int64_t> revision);
    platform::Task<BoolEnvelope> deleteDesign(std::string id);
    platform::Task<JSONValue> scoreDesign(std::string id, std::string profile);
    platform::Task<BrandKitsEnvelope> listBrandKits();
    platform::Task<BrandKitEnvelope> createBrandKit(std::string name, JSONValue tokens);
    platform::Task<BoolEnvelope> deleteBrandKit(std::string id);
    platform::Task<ImageStatusEnvelope> getImageStatus();
    platform::Task<ImageGenerationEnvelope> generateImage(std::string prompt, std::string quality, std::string size,
                                                          std::optional<std::string> baseImageURL = std::nullopt,
                                                          std::optional<std::string> basePrompt = std::nullopt,
                                                          std::optional<std::string> threadId = std::nullopt);

    // Employees.
    platform::Task<EmployeesEnvelope> listEmployees();
    platform::Task<EmployeeDetailEnvelope> getEmployee(std::string id);
    platform::Task<EmployeeEnvelope> createEmployee(JSONObject body);
    platform::Task<EmployeeEnvelope> updateEmployee(std::string id, JSONObject body);
    platform::Task<BoolEnvelope> deleteEmployee(std::string id);
    platform::Task<EmployeeChatResult> chatWithEmployee(std::string id, std::string message);
    platform::Task<EmployeeChatResult> runEmployee(std::string id);

    // Explore, profiles and social.
    platform::Task<ExploreEnvelope> listExplore(std::string search, std::string category, std::string sort,
                                                std::int64_t limit, std::int64_t offset);
    platform::Task<ProfileViewEnvelope> getPublicProfile(std::string handle);
    platform::Task<FollowersEnvelope> listFollowers(std::string handle);
    platform::Task<PublicProjectEnvelope> getPublicProject(std::string handle, std::string slug,
                                                           std::optional<std::string> platform = std::nullopt);
    platform::Task<SocialEnvelope> postProjectSocial(std::string id, JSONObject action);
    platform::Task<BoolEnvelope> reportProject(std::string id, std::string reason, std::string note);

    // Projects.
    platform::Task<ProjectListEnvelope> listProjects();
    platform::Task<ProjectEnvelope> createProject(JSONObject body);
    platform::Task<ProjectDetailEnvelope> getProject(std::string id);
    platform::Task<ProjectEnvelope> updateProject(std::string id, JSONObject body);
    platform::Task<BoolEnvelope> deleteProject(std::string id);
    platform::Task<JSONValue> publishProject(std::string id, JSONObject body);
    platform::Task<JSONValue> unpublishProject(std::string id);
    platform::Task<JSONValue> getProjectAnalytics(std::string id);
    platform::Task<VersionListEnvelope> listProjectVersions(std::string id);
    platform::Task<JSONValue> restoreProjectVersion(std::string id, std::string versionId);

    // Site, assets, domains, users and GitHub of a project.
    platform::Task<AssetListEnvelope> listProjectAssets(std::string id);
    platform::Task<AssetEnvelope> uploadProjectAsset(std::string id, std::string bytes, std::string fileName,
                                                     std::string role);
    platform::Task<BoolEnvelope> deleteProjectAsset(std::string id, std::string assetId);
    platform::Task<SiteEnvelope> getProjectSite(std::string id);
    platform::Task<SiteEnvelope> ingestSiteBuild(std::string id, std::string jobId);
    platform::Task<JSONValue> getDesignSettings(std::string id);
    platform::Task<JSONValue> saveDesignSettings(std::string id, JSONObject body);
    platform::Task<DomainEnvelope> listProjectDomains(std::string id);
    platform::Task<JSONValue> addProjectDomain(std::string id, std::string domain);
    platform::Task<BoolEnvelope> removeProjectDomain(std::string id, std::string domainId);
    platform::Task<ProjectUsersEnvelope> listProjectUsers(std::string id);
    platform::Task<BoolEnvelope> deleteProjectUser(std::string id, std::string userId);
    platform::Task<BoolEnvelope> revokeProjectUser(std::string id, std::string userId);
    platform::Task<JSONValue> verifyProjectRooms(std::string id);
    platform::Task<JSONValue> listGitHubBuilds(std::string id, bool sync);
    platform::Task<JSONValue> startGitHubBuild(std::string id, std::string target, std::vector<std::string> platforms);
    platform::Task<JSONValue> pushToGitHub(std::string id, std::string branch, std::string message);

    // Workspace, jobs, data and SQL.
    platform::Task<WorkspaceEnvelope> getWorkspace(std::string id);
    platform::Task<WorkspaceFileEnvelope> getWorkspaceFile(std::string id, std::string path);
    platform::Task<WorkspaceFileEnvelope> saveWorkspaceFile(std::string id, std::string path, std::string content);
    platform::Task<BoolEnvelope> deleteWorkspaceFile(std::string id, std::string path);
    platform::Task<JobsEnvelope> listWorkspaceJobs(std::string id);
    platform::Task<JobEnvelope> startWorkspaceJob(std::string id, std::string kind);
    platform::Task<DataSummaryEnvelope> getDataSummary(std::string id);
    platform::Task<DocumentsEnvelope> listDocuments(std::string id, std::string collection, std::int64_t limit);
    platform::Task<BoolEnvelope> deleteDocument(std::string id, std::string collection, std::string documentId);
    platform::Task<BoolEnvelope> deleteCollection(std::string id, std::string collection);
    platform::Task<JSONValue> getSQLStatus(std::string id);
    platform::Task<SqlEnvelope> runSQL(std::string id, std::string statement, bool write);

    // The client's connection pool, created on first use on the main thread.
    platform::HttpClient& session();
    // After a 401: posts the expiry signal when the rejected request carried the token
    // that is current now.
    void noteUnauthorized(const platform::HttpRequest& sent) const;

private:
    struct Call {
        std::string method;
        std::vector<PathPart> path;
        QueryItems query;
        std::optional<JSONObject> body;
        HeaderMap headers;
        std::optional<Timeout> timeout;
    };
    // Builds the request: invalid_url, insecure_url, invalid_path and
    // RequestEncodingError are thrown here, before anything is sent.
    platform::HttpRequest prepare(const std::string& path, const std::string& method, const QueryItems& query,
                                  const std::optional<JSONObject>& body, const HeaderMap& headers,
                                  std::optional<Timeout> timeout) const;
    static std::string joinPath(const std::vector<PathPart>& parts);
    template <class R>
    platform::Task<R> call(Call c);
    platform::Task<JSONValue> callJSON(Call c);
    // Requests read the base URL and token while the settings and the account store
    // write them; the lock is held only while a value is copied or assigned.
    mutable std::mutex mutex_;
    std::string baseURL_;
    bool baseURLIsSecure_ = true;
    std::optional<std::string> token_;
    std::unique_ptr<platform::HttpClient> session_;
};

// The events of one streamed answer, read in order.
class AppEventStream {
public:
    ~AppEventStream();
    AppEventStream(const AppEventStream&) = delete;
    AppEventStream& operator=(const AppEventStream&) = delete;

    // The next event (a JSON object), or no value at the end. Throws AppAPIError,
    // platform::HttpError for a transport failure, or the request's own error.
    platform::Task<std::optional<JSONValue>> next();
    // Ends the stream and aborts the transfer; next() then gives no value.
    void cancel();

    struct State;

private:
    friend class TalvoAppAPI;
    explicit AppEventStream(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
};

// One line of an event stream: a "data:" line with a JSON object gives an event;
// "[DONE]" marks the end; everything else is skipped.
enum class EventLine { skipped, event, done };
EventLine readEventLine(std::string_view line, JSONValue& event);

template <class R>
R TalvoAppAPI::decodeResponse(const std::string& bytes) {
    if (bytes.empty()) throw AppAPIError::decodingFailed("The answer is empty.");
    try {
        return decode<R>(bytes);
    } catch (const DecodeError& e) {
        throw AppAPIError::decodingFailed(e.what());
    }
}

template <class R>
platform::Task<R> TalvoAppAPI::request(std::string path, std::string method, QueryItems query,
                                       std::optional<JSONObject> body, HeaderMap headers,
                                       std::optional<Timeout> timeout) {
    platform::HttpRequest prepared = prepare(path, method, query, body, headers, timeout);
    Answer answer = co_await send(std::move(prepared));
    co_return decodeResponse<R>(answer.body);
}

template <class R>
platform::Task<R> TalvoAppAPI::call(Call c) {
    platform::HttpRequest prepared = prepare(joinPath(c.path), c.method, c.query, c.body, c.headers, c.timeout);
    Answer answer = co_await send(std::move(prepared));
    co_return decodeResponse<R>(answer.body);
}

}  // namespace talvo
