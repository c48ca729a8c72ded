/*
 * Separates the account store from the transport: the store sees awaitable tasks and record types,
 * not requests. setToken() and setBaseURL() act at once and shape the requests that follow, so the
 * store calls them in its constructor before it asks for anything. The remaining operations return
 * a task that yields a record or nothing, and the store awaits them through settle(), where a
 * failure arrives as a value.
 */
#pragma once
// The service operations the account store awaits, one per endpoint, named after
// the service client's. The app backs it with TalvoAppAPI; tests with a stand-in.
#include "TalvoChat/foundation/language.h"
#include "TalvoChat/model/json_value.h"
#include "TalvoChat/model/record_names.h"
#include "platform/async/task.h"

#include <cstdint>
#include <exception>
#include <map>
#include <optional>
#include <string>

namespace talvo {

// The task operations take their arguments by value, so a task awaited later does not depend on
// strings that the caller has since changed or destroyed.
class AccountService {
public:
    virtual ~AccountService() = default;

    // The session credential of every later request; none sends no Bearer credential.
    virtual void setToken(std::optional<std::string> token) = 0;
    virtual void setBaseURL(const std::string& webBaseURL) = 0;

    template <class T> using Task = platform::Task<T>;

    // Auth and session.
    virtual Task<LoginResult> login(std::string email, std::string password) = 0;
    virtual Task<void> startEmailSignIn(std::string email) = 0;
    virtual Task<LoginResult> verifyEmailSignIn(std::string email, std::string code) = 0;
    virtual Task<LoginResult> refreshSession() = 0;
    // Takes the token as an argument because the store clears its session, and with it the token
    // set here, before it makes this call.
    virtual Task<void> endSession(std::optional<std::string> token) = 0;

    // Account, devices, profile, releases.
    virtual Task<AccountEnvelope> getAccount() = 0;
    virtual Task<CreditsResponse> getCredits() = 0;
    virtual Task<DevicesEnvelope> listDevices() = 0;
    virtual Task<FollowingEnvelope> listFollowing() = 0;
    virtual Task<ReleaseInfo> getLatestRelease() = 0;
    virtual Task<ReleasesEnvelope> listReleases() = 0;
    virtual Task<ProfileEnvelope> getProfile() = 0;
    virtual Task<ProfileEnvelope> updateProfile(std::map<std::string, std::string> fields) = 0;
    virtual Task<void> startEmailChange(std::string email) = 0;
    virtual Task<void> verifyEmailChange(std::string email, std::string code) = 0;
    virtual Task<AccountKeyEnvelope> getAccountKey() = 0;
    virtual Task<void> revokeDevice(std::string id) = 0;
    virtual Task<void> revokeAllDevices() = 0;
    virtual Task<DeviceApprovalEnvelope> getDeviceApproval(std::string code) = 0;
    virtual Task<DeviceActionResult> decideDeviceApproval(std::string code, std::string decision) = 0;
    // Flips the state in either direction. The caller has to read `following` in the answer to
    // learn which way it went.
    virtual Task<FollowResult> toggleFollow(std::string handle) = 0;

    // GitHub, MCP, billing.
    virtual Task<GitHubStatus> getGitHubStatus() = 0;
    // The store counts pages from 1 and passes the same query for the later pages of one search.
    virtual Task<GitHubReposEnvelope> listGitHubRepos(std::string query, std::int64_t page) = 0;
    virtual Task<void> disconnectGitHub() = 0;
    virtual Task<ProjectEnvelope> importGitHubRepo(std::string fullName) = 0;
    virtual Task<void> saveGitHubToken(std::string token) = 0;
    virtual Task<MCPConnectionsEnvelope> listMCPConnections() = 0;
    virtual Task<void> addMCPConnection(std::string name, std::string url, std::map<std::string, std::string> headers) = 0;
    virtual Task<void> deleteMCPConnection(std::string id) = 0;
    virtual Task<JSONValue> testMCPConnection(std::string id) = 0;
    virtual Task<BillingRequestsEnvelope> listBillingRequests() = 0;
    virtual Task<PromoValidation> validatePromo(std::string code, std::string target) = 0;
    virtual Task<CheckoutEnvelope> createPlanCheckout(std::string plan, std::string promo) = 0;
    virtual Task<void> requestTopUp(std::string package) = 0;
};

}  // namespace talvo
