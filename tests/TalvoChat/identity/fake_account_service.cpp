/*
 * Answers account operations for tests from values held in memory. An operation first records any
 * arguments it keeps, then passes its name and an answer function to reply, which logs the name
 * and either answers at once or, when the name is in hold, queues a closure for release to run.
 * Both routes look up failures and read the answer only when it is due, so a test can change them
 * while an operation waits. setToken and setBaseURL store their value directly and leave no entry
 * in calls.
 */
#include "tests/TalvoChat/identity/fake_account_service.h"

#include <type_traits>
#include <utility>

#include "platform/async/testing.h"

namespace tp = talvo::platform;

namespace talvo::test {

using platform::Task;

// This is a coroutine, so name and answer are taken by value: they live in its frame across the
// await, where a reference to a caller's temporary would dangle.
template <class T>
Task<T> FakeService::reply(std::string name, std::function<T()> answer) {
    calls.push_back(name);
    // Looks failures up when it runs, not when it is made. A failure function that returns
    // normally lets the answer through, and its entry stays, so later calls meet it as well.
    auto run = [this, name, answer]() -> T {
        if (auto failure = failures.find(name); failure != failures.end()) failure->second();
        return answer();
    };
    // The name stays in hold after a release. With hold = {"login"}, two login calls leave two
    // closures in held, and each needs its own release.
    if (hold.count(name)) {
        // Named before the await: GCC 12 mishandles capturing lambda temporaries there.
        std::function<void(tp::Completion<T>)> start = [this, run](tp::Completion<T> done) {
            // The closure keeps copies of done and run, because std::function needs a copyable
            // target. run holds a bare this, so the fake must outlive its queue's last release.
            held.push_back([done, run] {
                try {
                    if constexpr (std::is_void_v<T>) {
                        run();
                        done.resolve();
                    } else {
                        done.resolve(run());
                    }
                } catch (...) {
                    // An exception from the failure function goes to the waiting operation through
                    // reject and does not escape into the test that called release.
                    done.reject(std::current_exception());
                }
            });
        };
        if constexpr (std::is_void_v<T>) {
            co_await tp::awaitCallback<T>(std::move(start));
            co_return;
        } else {
            co_return co_await tp::awaitCallback<T>(std::move(start));
        }
    }
    if constexpr (std::is_void_v<T>) {
        run();
        co_return;
    } else {
        co_return run();
    }
}

// The empty answer returns nothing, yet the name is still logged, and hold and failures still
// apply.
Task<void> FakeService::replyVoid(std::string name) { return reply<void>(std::move(name), [] {}); }

void FakeService::release() {
    // The closure leaves the queue before it runs, so the queue is already consistent if answering
    // leads to another held call or another release. held must not be empty here, since front on
    // an empty deque is undefined.
    auto next = std::move(held.front());
    held.pop_front();
    next();
}

void FakeService::setToken(std::optional<std::string> t) { token = std::move(t); }
void FakeService::setBaseURL(const std::string& url) { baseURL = url; }

Task<LoginResult> FakeService::login(std::string e, std::string) { args.push_back(e); return reply<LoginResult>("login", [this] { return loginAnswer; }); }
Task<void> FakeService::startEmailSignIn(std::string) { return replyVoid("startEmailSignIn"); }
Task<LoginResult> FakeService::verifyEmailSignIn(std::string, std::string code) {
    args.push_back(code);
    return reply<LoginResult>("verifyEmailSignIn", [this] { return loginAnswer; });
}
Task<LoginResult> FakeService::refreshSession() { return reply<LoginResult>("refreshSession", [this] { return loginAnswer; }); }
Task<void> FakeService::endSession(std::optional<std::string> t) {
    args.push_back(t.value_or("<none>"));
    return replyVoid("endSession");
}
Task<AccountEnvelope> FakeService::getAccount() { return reply<AccountEnvelope>("getAccount", [this] { return accountAnswer; }); }
Task<CreditsResponse> FakeService::getCredits() { return reply<CreditsResponse>("getCredits", [this] { return creditsAnswer; }); }
Task<DevicesEnvelope> FakeService::listDevices() { return reply<DevicesEnvelope>("listDevices", [this] { return devicesAnswer; }); }
Task<FollowingEnvelope> FakeService::listFollowing() { return reply<FollowingEnvelope>("listFollowing", [this] { return followingAnswer; }); }
Task<ReleaseInfo> FakeService::getLatestRelease() { return reply<ReleaseInfo>("getLatestRelease", [] { return ReleaseInfo{}; }); }
Task<ReleasesEnvelope> FakeService::listReleases() { return reply<ReleasesEnvelope>("listReleases", [] { return ReleasesEnvelope{}; }); }
Task<ProfileEnvelope> FakeService::getProfile() { return reply<ProfileEnvelope>("getProfile", [this] { return profileAnswer; }); }
Task<ProfileEnvelope> FakeService::updateProfile(std::map<std::string, std::string> f) {
    // Recorded before the reply, so the fields are kept even when the update is held or fails.
    // They do not change profileAnswer, which getProfile returns too.
    lastProfileFields = f;
    return reply<ProfileEnvelope>("updateProfile", [this] { return profileAnswer; });
}
Task<void> FakeService::startEmailChange(std::string) { return replyVoid("startEmailChange"); }
Task<void> FakeService::verifyEmailChange(std::string, std::string) { return replyVoid("verifyEmailChange"); }
Task<AccountKeyEnvelope> FakeService::getAccountKey() { return reply<AccountKeyEnvelope>("getAccountKey", [] { AccountKeyEnvelope k; k.key = "sk-1"; return k; }); }
Task<void> FakeService::revokeDevice(std::string) { return replyVoid("revokeDevice"); }
Task<void> FakeService::revokeAllDevices() { return replyVoid("revokeAllDevices"); }
Task<DeviceApprovalEnvelope> FakeService::getDeviceApproval(std::string code) {
    args.push_back(code);
    return reply<DeviceApprovalEnvelope>("getDeviceApproval", [this] { return approvalAnswer; });
}
Task<DeviceActionResult> FakeService::decideDeviceApproval(std::string code, std::string decision) {
    args.push_back(code + ":" + decision);
    return reply<DeviceActionResult>("decideDeviceApproval", [this] { return decisionAnswer; });
}
Task<FollowResult> FakeService::toggleFollow(std::string) { return reply<FollowResult>("toggleFollow", [this] { return followAnswer; }); }
Task<GitHubStatus> FakeService::getGitHubStatus() { return reply<GitHubStatus>("getGitHubStatus", [this] { return githubAnswer; }); }
Task<GitHubReposEnvelope> FakeService::listGitHubRepos(std::string, std::int64_t page) {
    args.push_back("page " + std::to_string(page));
    return reply<GitHubReposEnvelope>("listGitHubRepos", [this] { return reposAnswer; });
}
Task<void> FakeService::disconnectGitHub() { return replyVoid("disconnectGitHub"); }
Task<ProjectEnvelope> FakeService::importGitHubRepo(std::string) { return reply<ProjectEnvelope>("importGitHubRepo", [] { return ProjectEnvelope{}; }); }
Task<void> FakeService::saveGitHubToken(std::string) { return replyVoid("saveGitHubToken"); }
Task<MCPConnectionsEnvelope> FakeService::listMCPConnections() { return reply<MCPConnectionsEnvelope>("listMCPConnections", [] { return MCPConnectionsEnvelope{}; }); }
Task<void> FakeService::addMCPConnection(std::string, std::string, std::map<std::string, std::string>) { return replyVoid("addMCPConnection"); }
Task<void> FakeService::deleteMCPConnection(std::string) { return replyVoid("deleteMCPConnection"); }
Task<JSONValue> FakeService::testMCPConnection(std::string) { return reply<JSONValue>("testMCPConnection", [this] { return testAnswer; }); }
// Creates the optional list, then adds one default record, so the answer has a list of size one
// and not an absent or empty one.
Task<BillingRequestsEnvelope> FakeService::listBillingRequests() { return reply<BillingRequestsEnvelope>("listBillingRequests", [] { BillingRequestsEnvelope b; b.requests.emplace(); b.requests->emplace_back(); return b; }); }
Task<PromoValidation> FakeService::validatePromo(std::string, std::string) { return reply<PromoValidation>("validatePromo", [] { return PromoValidation{}; }); }
Task<CheckoutEnvelope> FakeService::createPlanCheckout(std::string, std::string) { return reply<CheckoutEnvelope>("createPlanCheckout", [] { return CheckoutEnvelope{}; }); }
Task<void> FakeService::requestTopUp(std::string) { return replyVoid("requestTopUp"); }

}  // namespace talvo::test
