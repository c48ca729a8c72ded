#pragma once
// AccountStore: the account session (token lifecycle) and the signed-in
// account's records and actions. One instance, on the main thread.
#include "TalvoChat/foundation/keychain_store.h"
#include "TalvoChat/identity/account_service.h"
#include "TalvoChat/model/account_records.h"
#include "TalvoChat/model/billing_records.h"
#include "platform/async/observation.h"
#include "platform/async/settle.h"
#include "platform/store/notifications.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace talvo {

class DeviceAuth;

inline constexpr char sessionExpired[] = "talvo.session.expired";

// What starting a plan checkout gave: the checkout page's address, or this call's own
// failure text; neither when the service answered without an address.
struct CheckoutStart {
    std::optional<std::string> url;
    std::optional<std::string> error;
};

class AccountStore : public platform::Observable {
public:
    using Always = platform::NotifyPolicy;
    template <class T> using Field = platform::Field<T>;
    template <class T> using Task = platform::Task<T>;

    // deviceAuth: the only source of web-issued sessions (none: not wired).
    AccountStore(std::shared_ptr<AccountService> api, DeviceAuth* deviceAuth);
    ~AccountStore();

    AccountService& api() { return *api_; }
    const KeychainStore tokenKeychain{"app.talvo.chat", "talvo.session.token"};

    Field<std::optional<std::string>> token;
    // Whose session it is: changes when the session ends or an account signs in, never
    // when a renewal gives the same account a new token. Stores that keep one account's
    // work start over on its change, and only then.
    Field<std::uint64_t> accountChanges{0};
    Field<std::optional<std::string>> email;
    Field<std::optional<AccountRecord>> account{std::nullopt, Always::always};
    Field<std::optional<CreditsResponse>> credits{std::nullopt, Always::always};
    Field<std::optional<ProfileRecord>> profile{std::nullopt, Always::always};
    Field<std::vector<AccountDevice>> devices{{}, Always::always};
    Field<std::vector<FollowedCreator>> following{{}, Always::always};
    Field<std::optional<ReleaseInfo>> release{std::nullopt, Always::always};
    Field<std::vector<ReleaseArchive>> releases{{}, Always::always};
    Field<std::optional<std::string>> apiKey;
    Field<std::vector<BillingRequest>> billingRequests{{}, Always::always};
    Field<bool> isLoading{false};
    Field<bool> isSigningIn{false};
    Field<std::optional<std::string>> loginError;
    Field<std::optional<std::string>> loadingError;
    Field<std::optional<std::string>> actionError;
    Field<std::optional<std::string>> actionNotice;
    Field<bool> emailCodeSent{false};
    Field<std::optional<GitHubStatus>> github{std::nullopt, Always::always};
    Field<std::vector<GitHubRepo>> githubRepos{{}, Always::always};
    Field<std::int64_t> githubPage{1};
    Field<bool> githubHasMore{false};
    Field<std::vector<MCPConnection>> mcpConnections{{}, Always::always};
    Field<std::optional<DeviceApproval>> pendingApproval{std::nullopt, Always::always};

    // Work under way, so that one tap cannot send the same request twice: a call made
    // while its own is still running returns at once and sends nothing.
    Field<bool> isRenewing{false};
    Field<bool> isDecidingApproval{false};
    Field<std::set<std::string>> unfollowing;     // creator handles
    Field<std::set<std::string>> topUpsInFlight;  // package ids
    Field<std::set<std::string>> importingRepos;  // repository full names

    // Derived values.
    bool isAdmin() const;
    bool isObserver() const;
    bool hasStudioAccess() const;
    bool hasProjectsAccess() const;
    std::string displayName() const;
    std::optional<std::string> username() const;
    std::string planName() const;
    double planUsageFraction() const;

    // Session lifecycle.
    // A sign-in: the account may be another one. Throws MissingSessionToken.
    void applyLogin(const LoginResult& result);
    Task<void> adoptSession(std::string token, std::optional<std::string> email);
    void clearSession();
    Task<void> restoreSession();
    Task<void> renewSession();
    Task<void> signOut();

    // Sign-in and reload.
    Task<void> login(std::string email, std::string password);
    Task<void> startEmailSignIn(std::string email);
    Task<void> verifyEmailSignIn(std::string email, std::string code);
    Task<void> refresh();

    // Account, device and profile actions.
    Task<void> loadDevices();
    // False when the request failed (its text is in actionError).
    Task<bool> loadFollowing();
    Task<void> loadReleases();
    Task<void> unfollow(std::string handle);
    Task<void> loadProfile();
    Task<bool> saveProfile(std::string firstName, std::string lastName, std::string username, std::string bio,
                           std::string avatarUrl);
    Task<bool> startEmailChange(std::string email);
    Task<bool> verifyEmailChange(std::string email, std::string code);
    Task<void> loadAPIKey();
    void hideAPIKey();
    Task<void> revokeDevice(AccountDevice device);
    Task<void> revokeAllDevices();
    Task<void> lookupApproval(std::string code);
    Task<void> decideApproval(std::string decision);

    // GitHub, MCP and billing actions.
    Task<void> loadGitHubStatus();
    // The search is sent when not empty; "more" pages keep the first page's search.
    Task<void> loadGitHubRepos(bool reset, std::string search = {});
    Task<void> loadMoreGitHubRepos();
    Task<void> disconnectGitHub();
    Task<std::optional<ProjectSummary>> importGitHubRepo(std::string fullName);
    Task<bool> connectGitHubToken(std::string personalToken);
    Task<void> loadMCPConnections();
    Task<bool> addMCPConnection(std::string name, std::string url, std::map<std::string, std::string> headers);
    Task<void> deleteMCPConnection(MCPConnection connection);
    Task<void> testMCPConnection(MCPConnection connection);
    Task<void> loadBilling();
    Task<std::optional<PromoValidation>> validatePromo(std::string code, std::string target);
    Task<CheckoutStart> startPlanCheckout(std::string plan, std::string promo);
    Task<bool> requestTopUp(std::string package);

    // Changes whenever the session does (sign-in, adoption, clear): results that
    // were asked for under an older generation are dropped.
    std::uint64_t sessionGeneration() const { return generation_; }

private:
    // A reload's failure: a 401 ends the session, anything else is the loading error.
    void loadFailed(const std::exception_ptr& error);
    // Installs a sign-in's answer, or says in the sign-in error that it holds no session.
    bool signInWith(const LoginResult& result);
    void actionFailed(const std::exception_ptr& error);
    bool current(std::uint64_t generation) const { return generation == generation_; }
    // A renewed token of the signed-in account; another e-mail in the answer is a sign-in.
    void applyRenewal(const LoginResult& result);
    void installSession(const LoginResult& result);

    std::shared_ptr<AccountService> api_;
    std::uint64_t generation_ = 1;
    std::uint64_t reloadGeneration_ = 0;
    std::string githubSearch_;
    platform::ObserverToken expiryObserver_;
    std::shared_ptr<void> webSessionSubscription_;
    platform::KeptTasks handlerTasks_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// A login answer without a usable token.
struct MissingSessionToken : std::runtime_error {
    MissingSessionToken() : std::runtime_error("The server didn't return a session token.") {}
};

}  // namespace talvo
