/*
 * Declares a scripted AccountService whose public fields are both its controls and its log. A test
 * fills hold, failures and the answer fields, runs the code under test, then reads calls and args.
 * hold is read when an operation starts; failures and the answer fields are read when it is
 * answered, which for a held one is during release.
 */
#pragma once
// A fake account service for the account store's tests: it answers each operation from a
// function, and an operation named in `hold` waits until the test releases it. Its answers
// are compiled once, in fake_account_service.cpp, apart from the tests that use them.
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "TalvoChat/identity/account_store.h"
#include "TalvoChat/model/account_records.h"
#include "TalvoChat/model/billing_records.h"
#include "TalvoChat/model/client_records.h"
#include "TalvoChat/model/explore_records.h"
#include "TalvoChat/model/project_records.h"
#include "TalvoChat/service/app_api_error.h"

namespace talvo::test {

// Lets a failures function throw an AppAPIError from two arguments, with nullopt passed for the
// middle one.
struct ServiceError : AppAPIError {
    ServiceError(int s, const std::string& m) : AppAPIError(s, std::nullopt, m) {}
};

struct FakeService : AccountService {
    // Names are logged before hold and failures are looked at, so waiting and failed operations
    // appear here too.
    std::vector<std::string> calls;
    std::optional<std::string> token;
    std::string baseURL;
    std::set<std::string> hold;
    // First in, first out: reply appends at the back and release takes the front. Removing a name
    // from hold does not free an operation already queued here.
    std::deque<std::function<void()>> held;
    // Keyed by the operation's name, for example "getCredits"; a key that matches no operation has
    // no effect.
    std::map<std::string, std::function<void()>> failures;  // throws from here when set

    // Answers the operation held longest.
    void release();

    void setToken(std::optional<std::string> t) override;
    void setBaseURL(const std::string& url) override;

    // Shared by login, verifyEmailSignIn and refreshSession, so a test that wants different
    // results must change it between them.
    LoginResult loginAnswer;
    AccountEnvelope accountAnswer;
    CreditsResponse creditsAnswer;
    DevicesEnvelope devicesAnswer;
    FollowingEnvelope followingAnswer;
    ProfileEnvelope profileAnswer;
    FollowResult followAnswer;
    GitHubReposEnvelope reposAnswer;
    GitHubStatus githubAnswer;
    DeviceApprovalEnvelope approvalAnswer;
    DeviceActionResult decisionAnswer;
    JSONValue testAnswer;
    // Replaced whole by each updateProfile call; nothing is merged.
    std::map<std::string, std::string> lastProfileFields;
    // One list for several operations, without their names, so indexes need not line up with
    // calls: login, getAccount, endSession gives three names there but two entries here.
    std::vector<std::string> args;

    Task<LoginResult> login(std::string e, std::string) override;
    Task<void> startEmailSignIn(std::string) override;
    Task<LoginResult> verifyEmailSignIn(std::string, std::string code) override;
    Task<LoginResult> refreshSession() override;
    Task<void> endSession(std::optional<std::string> t) override;
    Task<AccountEnvelope> getAccount() override;
    Task<CreditsResponse> getCredits() override;
    Task<DevicesEnvelope> listDevices() override;
    Task<FollowingEnvelope> listFollowing() override;
    Task<ReleaseInfo> getLatestRelease() override;
    Task<ReleasesEnvelope> listReleases() override;
    Task<ProfileEnvelope> getProfile() override;
    Task<ProfileEnvelope> updateProfile(std::map<std::string, std::string> f) override;
    Task<void> startEmailChange(std::string) override;
    Task<void> verifyEmailChange(std::string, std::string) override;
    Task<AccountKeyEnvelope> getAccountKey() override;
    Task<void> revokeDevice(std::string) override;
    Task<void> revokeAllDevices() override;
    Task<DeviceApprovalEnvelope> getDeviceApproval(std::string code) override;
    Task<DeviceActionResult> decideDeviceApproval(std::string code, std::string decision) override;
    Task<FollowResult> toggleFollow(std::string) override;
    Task<GitHubStatus> getGitHubStatus() override;
    Task<GitHubReposEnvelope> listGitHubRepos(std::string, std::int64_t page) override;
    Task<void> disconnectGitHub() override;
    Task<ProjectEnvelope> importGitHubRepo(std::string) override;
    Task<void> saveGitHubToken(std::string) override;
    Task<MCPConnectionsEnvelope> listMCPConnections() override;
    Task<void> addMCPConnection(std::string, std::string, std::map<std::string, std::string>) override;
    Task<void> deleteMCPConnection(std::string) override;
    Task<JSONValue> testMCPConnection(std::string) override;
    Task<BillingRequestsEnvelope> listBillingRequests() override;
    Task<PromoValidation> validatePromo(std::string, std::string) override;
    Task<CheckoutEnvelope> createPlanCheckout(std::string, std::string) override;
    Task<void> requestTopUp(std::string) override;

private:
    // Defined in the .cpp file, so the code that instantiates it belongs there; T may be void.
    template <class T>
    Task<T> reply(std::string name, std::function<T()> answer);
    Task<void> replyVoid(std::string name);
};

}  // namespace talvo::test
