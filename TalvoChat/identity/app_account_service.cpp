/*
 * Adapts the shared service client to the AccountService interface, so the account store can work
 * without knowing the client's type. Each method hands its arguments to a client call, and a
 * failure of that call reaches the caller through the returned task, since nothing is caught here.
 * Calls whose result the caller needs return the client's task as it is, while calls that promise
 * no more than completion await it and drop what it yields. The only state in play is the session
 * token held by the client, which setToken replaces and endSession lends back for one request.
 */
#include "TalvoChat/identity/app_account_service.h"

#include "TalvoChat/model/account_records.h"
#include "TalvoChat/model/admin_records.h"
#include "TalvoChat/model/billing_records.h"
#include "TalvoChat/model/client_records.h"
#include "TalvoChat/model/explore_records.h"
#include "TalvoChat/model/project_records.h"
#include "TalvoChat/service/talvo_app_api.h"

namespace talvo {
namespace {

using platform::Task;

// Hidden in the unnamed namespace, so the one way to get an instance is makeAppAccountService, and
// callers depend on the interface alone.
class AppAccountService final : public AccountService {
public:
    explicit AppAccountService(TalvoAppAPI& api) : api_(api) {}

    void setToken(std::optional<std::string> token) override { api_.setToken(std::move(token)); }
    void setBaseURL(const std::string& url) override { api_.setBaseURL(url); }

    Task<LoginResult> login(std::string e, std::string p) override { return api_.login(std::move(e), std::move(p)); }
    // A coroutine rather than a plain forward: awaiting here discards the client's result and
    // leaves a task of void. The parameters are taken by value because the coroutine keeps them in
    // its own frame, where a reference to a caller's temporary could dangle.
    Task<void> startEmailSignIn(std::string e) override { co_await api_.startEmailSignIn(std::move(e)); }
    Task<LoginResult> verifyEmailSignIn(std::string e, std::string c) override {
        return api_.verifyEmailSignIn(std::move(e), std::move(c));
    }
    Task<LoginResult> refreshSession() override { return api_.refreshSession(); }
    Task<void> endSession(std::optional<std::string> token) override {
        // The store has already dropped the token locally; the request that ends
        // the session on the service still carries it. It is built when the task
        // starts, so the client's token is put back only for that moment.
        api_.setToken(std::move(token));
        // The call comes before the token is cleared and the await after it. This relies on the
        // client taking the token during the call itself; read at the await, it would already be
        // gone. Clearing before the await also keeps other requests sent during the wait from
        // carrying the ended session, and a token installed in that time stays, as nothing touches
        // it afterwards.
        auto ending = api_.endSession();
        api_.setToken(std::nullopt);
        co_await std::move(ending);
    }
    Task<AccountEnvelope> getAccount() override { return api_.getAccount(); }
    Task<CreditsResponse> getCredits() override { return api_.getCredits(); }
    Task<DevicesEnvelope> listDevices() override { return api_.listDevices(); }
    Task<FollowingEnvelope> listFollowing() override { return api_.listFollowing(); }
    Task<ReleaseInfo> getLatestRelease() override { return api_.getLatestRelease(); }
    Task<ReleasesEnvelope> listReleases() override { return api_.listReleases(); }
    Task<ProfileEnvelope> getProfile() override { return api_.getProfile(); }
    Task<ProfileEnvelope> updateProfile(std::map<std::string, std::string> fields) override {
        JSONObject body;
        // Nothing is filtered: a field with an empty value still goes into the body, so a caller
        // that wants a field left alone has to leave its key out of the map.
        for (auto& [key, value] : fields) body.emplace(key, JSONValue(value));
        return api_.updateProfile(std::move(body));
    }
    Task<void> startEmailChange(std::string e) override { co_await api_.startEmailChange(std::move(e)); }
    Task<void> verifyEmailChange(std::string e, std::string c) override {
        co_await api_.verifyEmailChange(std::move(e), std::move(c));
    }
    Task<AccountKeyEnvelope> getAccountKey() override { return api_.getAccountKey(); }
    Task<void> revokeDevice(std::string id) override { co_await api_.revokeDevice(std::move(id)); }
    Task<void> revokeAllDevices() override { co_await api_.revokeAllDevices(); }
    Task<DeviceApprovalEnvelope> getDeviceApproval(std::string c) override { return api_.getDeviceApproval(std::move(c)); }
    Task<DeviceActionResult> decideDeviceApproval(std::string c, std::string d) override {
        return api_.decideDeviceApproval(std::move(c), std::move(d));
    }
    Task<FollowResult> toggleFollow(std::string h) override { return api_.toggleFollow(std::move(h)); }
    Task<GitHubStatus> getGitHubStatus() override { return api_.getGitHubStatus(); }
    Task<GitHubReposEnvelope> listGitHubRepos(std::string q, std::int64_t page) override {
        return api_.listGitHubRepos(std::move(q), page);
    }
    Task<void> disconnectGitHub() override { co_await api_.disconnectGitHub(); }
    Task<ProjectEnvelope> importGitHubRepo(std::string n) override { return api_.importGitHubRepo(std::move(n)); }
    Task<void> saveGitHubToken(std::string t) override { co_await api_.saveGitHubToken(std::move(t)); }
    Task<MCPConnectionsEnvelope> listMCPConnections() override { return api_.listMCPConnections(); }
    Task<void> addMCPConnection(std::string n, std::string u, std::map<std::string, std::string> h) override {
        co_await api_.addMCPConnection(std::move(n), std::move(u), std::move(h));
    }
    Task<void> deleteMCPConnection(std::string id) override { co_await api_.deleteMCPConnection(std::move(id)); }
    Task<JSONValue> testMCPConnection(std::string id) override { return api_.testMCPConnection(std::move(id)); }
    Task<BillingRequestsEnvelope> listBillingRequests() override { return api_.listBillingRequests(); }
    Task<PromoValidation> validatePromo(std::string c, std::string t) override {
        return api_.validatePromo(std::move(c), std::move(t));
    }
    Task<CheckoutEnvelope> createPlanCheckout(std::string p, std::string c) override {
        return api_.createPlanCheckout(std::move(p), std::move(c));
    }
    Task<void> requestTopUp(std::string p) override { co_await api_.requestTopUp(std::move(p)); }

private:
    // Not owned. The client has to outlive this object and the tasks it has handed out, because a
    // running coroutine goes on using it.
    TalvoAppAPI& api_;
};

}  // namespace

// The returned pointer shares ownership of the adapter, not of the client behind it, so the caller
// keeps the client alive.
std::shared_ptr<AccountService> makeAppAccountService(TalvoAppAPI& api) {
    return std::make_shared<AppAccountService>(api);
}

}  // namespace talvo
