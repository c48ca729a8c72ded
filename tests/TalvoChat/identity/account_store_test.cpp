/*
 * Checks the account store alone, with a fake service in place of the network and a manual clock,
 * a scripted keychain and in-memory defaults in place of the system. A test scripts answers and
 * failures by call name, runs a store operation, then compares the store's observable fields with
 * the calls and arguments the fake recorded. Calls named in `hold` stay open until `release`,
 * which lets a test change the session, repeat an action or destroy the store while an answer is
 * outstanding. The tests go from restoring and ending a session, through its reloads and races, to
 * the single account actions and their in-flight flags.
 */
#include "TalvoChat/identity/account_store.h"
#include "tests/TalvoChat/identity/fake_account_service.h"
#include "TalvoChat/model/account_records.h"
#include "TalvoChat/model/billing_records.h"
#include "TalvoChat/model/client_records.h"
#include "TalvoChat/model/explore_records.h"
#include "TalvoChat/model/project_records.h"
#include "TalvoChat/service/app_api_error.h"

#include "TalvoChat/identity/device_auth.h"
#include "platform/async/clock.h"
#include "platform/async/testing.h"
#include "platform/secure/keychain.h"
#include "platform/store/defaults.h"
#include "platform/system/haptics.h"
#include "talvo_build_config.h"

#include <gtest/gtest.h>

#include <deque>
#include <set>

namespace tp = talvo::platform;
using namespace talvo;

namespace {

using test::FakeService;
using test::ServiceError;

AccountDevice device(const std::string& id) {
    AccountDevice d;
    d.id = id;
    return d;
}
FollowedCreator creator(const std::string& handle) {
    FollowedCreator c;
    c.handle = handle;
    return c;
}

// The store holds a plain pointer to `deviceAuth` and is therefore declared after it, so that it
// goes first.
struct AccountStoreTest : ::testing::Test {
    tp::ScriptedKeychain keychain;
    std::unique_ptr<tp::Defaults> defaults = tp::Defaults::inMemory();
    tp::ManualClock clock;
    std::shared_ptr<FakeService> service = std::make_shared<FakeService>();
    std::unique_ptr<DeviceAuth> deviceAuth;
    std::unique_ptr<AccountStore> store;

    // The token and the e-mail must be stored before the store is built, because its constructor
    // reads them. The stored address (old@) and the one the service answers with (me@) differ on
    // purpose: a test can tell which source a value came from.
    void SetUp() override {
        tp::setSystemKeychainForTesting(&keychain);
        tp::Defaults::setStandardForTesting(defaults.get());
        tp::setCurrentClock(&clock);
        keychain.putItem("app.talvo.chat", "talvo.session.token", "stored-token");
        defaults->set("talvo.session.email", std::string("old@talvo.example"));
        service->loginAnswer.token = "new-token";
        service->loginAnswer.email = "me@talvo.example";
        service->accountAnswer.account.email = "me@talvo.example";
        service->devicesAnswer.devices = std::vector<AccountDevice>{device("d1")};
        deviceAuth = std::make_unique<DeviceAuth>(DeviceAuth::Dependencies{});
        store = std::make_unique<AccountStore>(service, deviceAuth.get());
    }
    void TearDown() override {
        // The store goes while the clock, defaults and keychain it was built with are still
        // installed.
        store.reset();
        tp::setCurrentClock(nullptr);
        tp::Defaults::setStandardForTesting(nullptr);
        tp::setSystemKeychainForTesting(nullptr);
    }
    // Lets a test run a temporary task in one expression; as a named parameter it is an lvalue,
    // which `runUntilDone` can take. The task dies at the end of that expression, so keep the
    // result by value.
    template <class T> decltype(auto) run(tp::Task<T>&& task) { return tp::runUntilDone(task); }
};

TEST_F(AccountStoreTest, ConstructionRestoresTheStoredSession) {
    EXPECT_EQ(store->token.peek(), "stored-token");
    EXPECT_EQ(store->email.peek(), "old@talvo.example");
    // The restored token goes to the service as well, or the first request would be sent without a
    // session.
    EXPECT_EQ(service->token, "stored-token");
    // No base URL is stored in these defaults, so the built-in one applies.
    EXPECT_EQ(service->baseURL, TALVO_DEFAULT_WEB_BASE_URL);
    // Building the store must not talk to the service; loading is left to `refresh`.
    EXPECT_TRUE(service->calls.empty());
}

// Every field gets a value other than its cleared one first, partly by a real reload and partly by
// hand. A new per-account field belongs in both halves of this test, or one user's data could stay
// visible to the next without a failure here.
TEST_F(AccountStoreTest, ClearSessionClearsEveryPerAccountField) {
    run(store->refresh());
    store->apiKey.set(std::string("sk"));
    store->billingRequests.set({BillingRequest{}});
    store->github.set(GitHubStatus{});
    store->githubRepos.set({GitHubRepo{}});
    store->githubPage.set(3);
    store->githubHasMore.set(true);
    store->mcpConnections.set({MCPConnection{}});
    store->pendingApproval.set(DeviceApproval{});
    store->actionError.set(std::string("e"));
    store->actionNotice.set(std::string("n"));
    store->emailCodeSent.set(true);
    ASSERT_TRUE(store->account.peek());

    store->clearSession();
    EXPECT_FALSE(store->token.peek());
    EXPECT_FALSE(store->account.peek());
    EXPECT_FALSE(store->credits.peek());
    EXPECT_TRUE(store->devices.peek().empty());
    EXPECT_FALSE(store->apiKey.peek());
    EXPECT_TRUE(store->billingRequests.peek().empty());
    EXPECT_FALSE(store->github.peek());
    EXPECT_TRUE(store->githubRepos.peek().empty());
    // Pages count from 1, so the cleared value is 1 and not 0.
    EXPECT_EQ(store->githubPage.peek(), 1);
    EXPECT_FALSE(store->githubHasMore.peek());
    EXPECT_TRUE(store->mcpConnections.peek().empty());
    EXPECT_FALSE(store->pendingApproval.peek());
    EXPECT_FALSE(store->actionError.peek());
    EXPECT_FALSE(store->actionNotice.peek());
    EXPECT_FALSE(store->emailCodeSent.peek());
    EXPECT_FALSE(service->token);
    // The stored copy must go too, or the next launch would restore the ended session.
    EXPECT_FALSE(keychain.item("app.talvo.chat", "talvo.session.token"));
    EXPECT_EQ(store->displayName(), "old@talvo.example");  // the last e-mail stays
}

// A reload has two phases. The first loads the account and the credits, and a failure there is
// reported and ends the reload; the second loads the rest, such as devices and profile, where a
// failure only leaves its own field unfilled.
TEST_F(AccountStoreTest, RefreshPhases) {
    // First phase fails on the credits: account new, nothing of the second phase.
    service->failures["getCredits"] = [] { throw ServiceError(500, "server down"); };
    run(store->refresh());
    EXPECT_TRUE(store->account.peek());
    EXPECT_EQ(store->loadingError.peek(), "server down");
    // The credits failed, so the second phase must not have started, although the account of the
    // first phase is kept.
    EXPECT_EQ(std::count(service->calls.begin(), service->calls.end(), "listDevices"), 0);
    EXPECT_FALSE(store->isLoading.peek());

    // A second-phase failure is only a missing answer.
    service->failures.clear();
    service->failures["listDevices"] = [] { throw ServiceError(500, "x"); };
    service->profileAnswer.profile = ProfileRecord{};
    run(store->refresh());
    // This also shows that the next reload removes the "server down" of the previous one.
    EXPECT_FALSE(store->loadingError.peek());
    EXPECT_TRUE(store->devices.peek().empty());
    EXPECT_TRUE(store->profile.peek());

    // 401 on the account: the session ends without a message.
    service->failures["getAccount"] = [] { throw ServiceError(401, "expired"); };
    // Unlike the 500 above, a 401 means that the token itself is no longer accepted. The store
    // signs out and leaves no loading error behind.
    run(store->refresh());
    EXPECT_FALSE(store->token.peek());
    EXPECT_FALSE(store->loadingError.peek());
    EXPECT_FALSE(store->isLoading.peek());
    const auto count = service->calls.size();
    run(store->refresh());  // no token: nothing
    EXPECT_EQ(service->calls.size(), count);
}

// An answer belongs to the session that asked for it. The test keeps requests of two sessions open
// at the same time and lets them finish in the order they were sent.
TEST_F(AccountStoreTest, ResultsOfAnOlderSessionAreDropped) {
    service->hold = {"getAccount"};
    // The task runs at once up to its first held call, which is why `isLoading` is already set on
    // the next line.
    auto reload = store->refresh();
    ASSERT_TRUE(store->isLoading.peek());
    // One reload per session at a time: the count of `getAccount` stays at 1.
    auto duplicate = store->refresh();  // same session: dropped
    EXPECT_EQ(std::count(service->calls.begin(), service->calls.end(), "getAccount"), 1);

    store->clearSession();
    store->applyLogin(service->loginAnswer);
    auto fresh = store->refresh();  // the new session is not blocked by the old reload
    // Two account requests are now open, the first from the ended session and the second from the
    // new one.
    EXPECT_EQ(std::count(service->calls.begin(), service->calls.end(), "getAccount"), 2);

    service->accountAnswer.account.email = "stale@talvo.example";
    // Releases one call, the oldest. Its stale address must not show up in the account, although a
    // session is active again.
    service->release();  // the old session's account answer
    EXPECT_FALSE(store->account.peek());
    service->accountAnswer.account.email = "me@talvo.example";
    service->release();
    tp::runUntilDone(fresh);
    tp::runUntilDone(reload);
    EXPECT_EQ(store->account.peek()->email, "me@talvo.example");
    // The old reload finishes as well, and must not leave the new session's loading flag in a
    // wrong state.
    EXPECT_FALSE(store->isLoading.peek());

    // A sign-in answer that arrives after the session ended is not applied.
    store->clearSession();
    service->hold = {"login"};
    auto signIn = store->login("me@talvo.example", "pw");
    // There is no session to clear at this point, yet the call must still make the open sign-in
    // obsolete. Otherwise its answer would sign the user in after all.
    store->clearSession();
    service->release();
    tp::runUntilDone(signIn);
    EXPECT_FALSE(store->token.peek());
    // The flag has to fall even when the answer is dropped, or the sign-in would look busy for
    // good.
    EXPECT_FALSE(store->isSigningIn.peek());
}

// The local session ends before the service answers, so a slow or unreachable service can't keep
// anybody signed in on this machine.
TEST_F(AccountStoreTest, SignOutIsLocalFirstAndTellsTheServiceWithTheOldToken) {
    service->hold = {"endSession"};
    tp::clearRecordedHaptics();
    auto signOut = store->signOut();
    EXPECT_FALSE(store->token.peek());  // already signed out while the service has not answered
    EXPECT_FALSE(signOut.done());
    service->failures["endSession"] = [] { throw ServiceError(0, "offline"); };
    service->release();
    tp::runUntilDone(signOut);
    // The store has to take the token aside before it clears the session; afterwards there would
    // be nothing left to end at the service.
    EXPECT_EQ(service->args.back(), "stored-token");
    // Being offline is no error for the user here, since the local sign-out has already happened.
    EXPECT_FALSE(store->actionError.peek());
}

TEST_F(AccountStoreTest, WebSessionsAreAdoptedOnlyFromTheDeviceIdentity) {
    store->clearSession();
    // Anyone in the process can post a notification, so one that carries a token must not sign
    // anybody in.
    tp::NotificationCenter::defaultCenter().post(webSessionIssued, {{"token", "forged"}, {"email", "x@y.z"}});
    // Delivers whatever the post may have queued; without it the check could pass merely because
    // nothing had arrived yet.
    tp::processPendingEvents();
    EXPECT_FALSE(store->token.peek());

    // What the device identity hands over privately is adopted.
    auto adoption = store->adoptSession("web-token", std::nullopt);
    tp::runUntilDone(adoption);
    EXPECT_EQ(store->token.peek(), "web-token");
    EXPECT_EQ(store->email.peek(), "old@talvo.example");  // kept when none came

    // An empty token is refused with a message, and the session that is already there stays as it
    // was.
    auto empty = store->adoptSession("", std::nullopt);
    tp::runUntilDone(empty);
    EXPECT_EQ(store->loginError.peek(), "The server didn't return a session token.");
    EXPECT_EQ(store->token.peek(), "web-token");
}

TEST_F(AccountStoreTest, SignInOperations) {
    store->clearSession();
    // The service names no address this time, so the test can see whether the store falls back to
    // the typed one or to the stored one.
    service->loginAnswer.email.reset();
    run(store->login("typed@talvo.example", "pw"));
    EXPECT_EQ(store->token.peek(), "new-token");
    EXPECT_EQ(store->email.peek(), "old@talvo.example");  // not the typed one
    EXPECT_EQ(keychain.item("app.talvo.chat", "talvo.session.token"), "new-token");
    EXPECT_TRUE(defaults->has("talvo.session.savedAt"));
    // A sign-in also loads the account, without a separate `refresh` by the caller.
    EXPECT_TRUE(store->account.peek());

    run(store->startEmailSignIn("a@b.c"));
    EXPECT_TRUE(store->emailCodeSent.peek());
    service->failures["verifyEmailSignIn"] = [] { throw ServiceError(400, "bad code"); };
    // The code is typed in Arabic-Indic digits, and the service must receive 123456 in ASCII.
    run(store->verifyEmailSignIn("a@b.c", "١٢٣٤٥٦"));
    EXPECT_EQ(service->args.back(), "123456");
    EXPECT_EQ(store->loginError.peek(), "bad code");
    // A wrong code doesn't undo the code step, so another code can be entered without asking for a
    // new e-mail.
    EXPECT_TRUE(store->emailCodeSent.peek());
}

TEST_F(AccountStoreTest, DerivedValues) {
    // Before any account is loaded, projects count as allowed, and the plan name is a dash.
    EXPECT_TRUE(store->hasProjectsAccess());
    EXPECT_EQ(store->planName(), "—");
    AccountRecord a;
    a.email = "e";
    // The role is compared exactly: with a capital letter it doesn't make the user an observer.
    a.role = "Observer";
    a.flags = AccountFlags{};
    // The two flags contradict each other, and `projectsEnabled` wins: false against a true
    // `projects` means no access.
    a.flags->projectsEnabled = false;
    a.flags->projects = true;
    store->account.set(a);
    EXPECT_FALSE(store->isObserver());
    EXPECT_FALSE(store->hasProjectsAccess());
    CreditsResponse c;
    c.planInfo = Plan{};
    // The fraction is capped: 150 percent would be 1.5 and becomes 1.0.
    c.planInfo->usagePercent = 150;
    // An empty name is shown as it is; the dash stands only for missing credits.
    c.planInfo->name = "";
    store->credits.set(c);
    EXPECT_EQ(store->planUsageFraction(), 1.0);
    EXPECT_EQ(store->planName(), "");
}

TEST_F(AccountStoreTest, UnfollowAfterAStaleListDoesNotFollow) {
    // The list holds "a" twice, and a successful unfollow must remove both entries, leaving only
    // "b".
    store->following.set({creator("a"), creator("b"), creator("a")});
    run(store->unfollow("a"));
    ASSERT_EQ(store->following.peek().size(), 1u);
    EXPECT_EQ(store->following.peek()[0].handle, "b");

    // The service call is a toggle, so an unfollow based on an outdated list can turn into a
    // follow. The answer `following = true` reveals it: the store toggles a second time to undo
    // it, then reloads the list to get back in step.
    service->followAnswer.following = true;  // the account no longer followed "b"
    service->calls.clear();
    run(store->unfollow("b"));
    EXPECT_EQ(service->calls, (std::vector<std::string>{"toggleFollow", "toggleFollow", "listFollowing"}));
}

TEST_F(AccountStoreTest, GitHubPagingAdvancesOnlyAfterASuccessfulLoad) {
    service->githubAnswer.connected = true;
    service->reposAnswer.repos = std::vector<GitHubRepo>{GitHubRepo{}};
    service->reposAnswer.hasMore = true;
    // Loading the status of a connected account also fetches the first page, so one repository is
    // present before more are asked for.
    run(store->loadGitHubStatus());
    EXPECT_EQ(store->githubPage.peek(), 1);
    run(store->loadMoreGitHubRepos());
    EXPECT_EQ(store->githubPage.peek(), 2);
    // The second page is appended to the first: 1 + 1 repositories.
    EXPECT_EQ(store->githubRepos.peek().size(), 2u);

    service->failures["listGitHubRepos"] = [] { throw ServiceError(500, "later"); };
    run(store->loadMoreGitHubRepos());
    // The page number moves only when its load has succeeded. Had the failed attempt counted, the
    // retry would ask for page 4 and page 3 would be skipped.
    EXPECT_EQ(store->githubPage.peek(), 2);
    EXPECT_EQ(store->actionError.peek(), "later");
    service->failures.clear();
    run(store->loadMoreGitHubRepos());
    EXPECT_EQ(service->args.back(), "page 3");
    EXPECT_EQ(store->githubPage.peek(), 3);
}

TEST_F(AccountStoreTest, FailedDisconnectReportsAndReloadsTheStatus) {
    service->githubAnswer.connected = true;
    run(store->loadGitHubStatus());
    service->failures["disconnectGitHub"] = [] { throw ServiceError(502, "nope"); };
    // Cleared so that the index below counts from the disconnect.
    service->calls.clear();
    run(store->disconnectGitHub());
    EXPECT_EQ(store->actionError.peek(), "nope");
    EXPECT_TRUE(store->github.peek());
    // After a failed disconnect the store can't know the state at the service, so it asks again at
    // once; the connection stays shown because the service still reports it.
    EXPECT_EQ(service->calls[1], "getGitHubStatus");
    service->failures.clear();
    run(store->disconnectGitHub());
    EXPECT_FALSE(store->github.peek());
    EXPECT_TRUE(store->githubRepos.peek().empty());
}

TEST_F(AccountStoreTest, DeviceApprovalLookupAndDecision) {
    // The typed code is trimmed and upper-cased before it is sent. The fake knows no request yet,
    // which gives the "not found" text and not a service failure.
    run(store->lookupApproval("  abcd-12 "));
    EXPECT_EQ(service->args.back(), "ABCD-12");
    EXPECT_EQ(store->actionError.peek(), "لم نجد طلب ربط بهذا الرمز.");
    service->approvalAnswer.approval = DeviceApproval{};
    service->approvalAnswer.approval->userCode = "ABCD-12";
    run(store->lookupApproval("abcd-12"));
    // A successful lookup must also take away the error of the one before.
    EXPECT_FALSE(store->actionError.peek());
    service->calls.clear();
    run(store->decideApproval("deny"));
    EXPECT_EQ(store->actionNotice.peek(), "تم رفض الطلب.");
    EXPECT_FALSE(store->pendingApproval.peek());
    // The device list is reloaded after the decision, a denial included.
    EXPECT_EQ(service->calls, (std::vector<std::string>{"decideDeviceApproval", "listDevices"}));
}

TEST_F(AccountStoreTest, ProfileSaveAndEmailChange) {
    // Of the four empty arguments two are sent as empty strings, `avatarUrl` and `bio`, so both
    // can be cleared. The other two are left out of the request.
    EXPECT_TRUE(run(store->saveProfile("", "Last", "", "", "")));
    EXPECT_EQ(service->lastProfileFields,
              (std::map<std::string, std::string>{{"avatarUrl", ""}, {"bio", ""}, {"lastName", "Last"}}));
    EXPECT_EQ(store->actionNotice.peek(), "تم حفظ الملف.");
    EXPECT_TRUE(run(store->verifyEmailChange("n@talvo.example", "123456")));
    // A confirmed change of address ends the session, and the user has to sign in again.
    EXPECT_FALSE(store->token.peek());
}

TEST_F(AccountStoreTest, McpTestCountsToolsAndBillingKeepsRequestsWhenCreditsFail) {
    // Set after the store was built: the language is looked up when the text is made, not kept
    // from construction.
    defaults->set("talvo.language", std::string("english"));
    // The number in the notice is the length of the `tools` array, here three elements, whatever
    // they contain.
    service->testAnswer = JSONValue(JSONValue::Object{{"tools", JSONValue(JSONValue::Array{1.0, 2.0, 3.0})}});
    run(store->testMCPConnection(MCPConnection{}));
    EXPECT_EQ(store->actionNotice.peek(), "Connection works — 3 tools.");

    // Billing loads two things, and a failure of the credits must not discard the requests that
    // did arrive.
    service->failures["getCredits"] = [] { throw ServiceError(500, "credits down"); };
    run(store->loadBilling());
    EXPECT_EQ(store->billingRequests.peek().size(), 1u);
    EXPECT_EQ(store->actionError.peek(), "credits down");
}

TEST_F(AccountStoreTest, OneRenewalAtATime) {
    service->hold = {"refreshSession"};
    auto first = store->renewSession();
    auto second = store->renewSession();
    // The second call ends at once without sending anything, as the count of 1 further down
    // confirms.
    EXPECT_TRUE(second.done());
    EXPECT_TRUE(store->isRenewing.peek());
    // Emptied before the release, so that nothing the renewal calls later is held as well.
    service->hold.clear();
    service->release();
    run(std::move(first));
    EXPECT_FALSE(store->isRenewing.peek());
    EXPECT_EQ(std::count(service->calls.begin(), service->calls.end(), "refreshSession"), 1);
    EXPECT_EQ(store->token.peek(), "new-token");
    // A cancelled renewal does not leave the flag behind.
    service->hold = {"refreshSession"};
    auto cancelled = store->renewSession();
    cancelled.cancel();
    // The flag has to be reset on cancellation too; if it stayed set, no renewal could ever start
    // again.
    EXPECT_FALSE(store->isRenewing.peek());
}

// A request whose transfer ends cancelled (the client going away aborts it) is no failure:
// no text, no flag left set, and nothing touched once the store is gone.
TEST_F(AccountStoreTest, ACallEndedCancelledSaysNothing) {
    // Pairs an operation with the service call that it ends on; `call` is the key under which the
    // cancellation is scripted.
    struct Case {
        std::string call;
        std::function<tp::Task<void>()> start;
    };
    // These lambdas are coroutines that reach `store` through their closure, not through the
    // coroutine frame. The closures must therefore outlive the tasks they start, which this vector
    // ensures.
    const std::vector<Case> cases = {
        {"login", [&]() -> tp::Task<void> { co_await store->login("me@talvo.example", "pw"); }},
        {"startEmailSignIn", [&]() -> tp::Task<void> { co_await store->startEmailSignIn("me@talvo.example"); }},
        {"listDevices", [&]() -> tp::Task<void> { co_await store->loadDevices(); }},
        {"toggleFollow", [&]() -> tp::Task<void> { co_await store->unfollow("nora"); }},
        {"updateProfile", [&]() -> tp::Task<void> { co_await store->saveProfile("A", "B", "", "", ""); }},
        {"createPlanCheckout", [&]() -> tp::Task<void> {
             // The checkout returns its failure as a value, so that value has to stay empty as
             // well.
             const CheckoutStart started = co_await store->startPlanCheckout("pro", "");
             EXPECT_FALSE(started.error);
         }},
        {"requestTopUp", [&]() -> tp::Task<void> { co_await store->requestTopUp("small"); }},
    };
    for (const auto& [call, start] : cases) {
        service->failures[call] = [] { throw tp::Cancelled(); };
        run(start());
        EXPECT_FALSE(store->actionError.peek()) << call;
        EXPECT_FALSE(store->loginError.peek()) << call;
        EXPECT_FALSE(store->isSigningIn.peek()) << call;
        // The sets hold the rows whose action is under way. An entry left behind would block that
        // row from then on.
        EXPECT_TRUE(store->unfollowing.peek().empty()) << call;
        EXPECT_TRUE(store->topUpsInFlight.peek().empty()) << call;
    }

    service->failures.clear();
    service->hold = {"login"};
    auto signIn = store->login("me@talvo.example", "pw");
    // The store dies while the login is still held. When the cancellation arrives afterwards, the
    // task must finish without using the store.
    store.reset();
    service->failures["login"] = [] { throw tp::Cancelled(); };
    service->release();
    EXPECT_TRUE(signIn.done());
}

// `accountChanges` tells observers that the data may now belong to somebody else. A renewal of the
// same account must leave it alone, while a change of identity must move it.
TEST_F(AccountStoreTest, OnlyTheEndOfTheSessionOrASignInChangesTheAccount) {
    std::uint64_t seen = store->accountChanges.peek();
    // Compares with the last value seen and moves on to the current one, so each call reports only
    // what happened since the call before.
    const auto changed = [&] {
        const bool different = store->accountChanges.peek() != seen;
        seen = store->accountChanges.peek();
        return different;
    };
    struct Renewal {
        std::optional<std::string> email;
        bool anotherAccount;
    };
    for (const Renewal& r : {Renewal{"old@talvo.example", false}, Renewal{std::nullopt, false},
                             Renewal{"someone@talvo.example", true}}) {
        service->loginAnswer.email = r.email;
        // Every round gets a token of its own, such as "token-for-none", to show that the renewal
        // was applied even where the counter stands still.
        service->loginAnswer.token = "token-for-" + r.email.value_or("none");
        run(store->renewSession());
        EXPECT_EQ(store->token.peek(), service->loginAnswer.token);
        EXPECT_EQ(changed(), r.anotherAccount) << r.email.value_or("no e-mail");
    }
    // A sign-in may be anyone; the end of a session is one; clearing no session is none.
    store->applyLogin(service->loginAnswer);
    EXPECT_TRUE(changed());
    store->clearSession();
    EXPECT_TRUE(changed());
    store->clearSession();
    EXPECT_FALSE(changed());
}

// Four actions are held open at the same time. A decision is blocked as a whole, the others by
// row, so a second tap on one row is dropped while another row can still be used.
TEST_F(AccountStoreTest, RowActionsInFlightAreNotSentTwice) {
    service->hold = {"decideDeviceApproval", "toggleFollow", "requestTopUp", "importGitHubRepo"};
    service->approvalAnswer.approval = DeviceApproval{};
    service->approvalAnswer.approval->userCode = "ABCD-12";
    run(store->lookupApproval("abcd-12"));

    auto decision = store->decideApproval("approve");
    auto unfollow = store->unfollow("nora");
    auto topUp = store->requestTopUp("starter");
    auto import = store->importGitHubRepo("demo-dev/site");
    EXPECT_TRUE(store->isDecidingApproval.peek());
    EXPECT_EQ(store->unfollowing.peek(), std::set<std::string>{"nora"});
    EXPECT_EQ(store->topUpsInFlight.peek(), std::set<std::string>{"starter"});
    EXPECT_EQ(store->importingRepos.peek(), std::set<std::string>{"demo-dev/site"});

    // The same action again returns at once and sends nothing; another row's goes out.
    EXPECT_TRUE(store->decideApproval("deny").done());
    EXPECT_TRUE(store->unfollow("nora").done());
    auto duplicateTopUp = store->requestTopUp("starter");
    ASSERT_TRUE(duplicateTopUp.done());
    // A dropped duplicate gives a false result, so the caller doesn't mistake it for a request
    // that went out.
    EXPECT_FALSE(duplicateTopUp.result());
    auto duplicateImport = store->importGitHubRepo("demo-dev/site");
    ASSERT_TRUE(duplicateImport.done());
    EXPECT_FALSE(duplicateImport.result());
    auto otherTopUp = store->requestTopUp("builder");
    // The four first actions and the "builder" top-up; none of the four duplicates has reached the
    // service.
    EXPECT_EQ(service->held.size(), 5u);

    // Must come before the loop: a held call made by a released action would be added to `held`
    // again.
    service->hold.clear();
    while (!service->held.empty()) service->release();
    run(std::move(decision));
    run(std::move(unfollow));
    run(std::move(topUp));
    run(std::move(otherTopUp));
    run(std::move(import));
    EXPECT_FALSE(store->isDecidingApproval.peek());
    EXPECT_TRUE(store->unfollowing.peek().empty());
    EXPECT_TRUE(store->topUpsInFlight.peek().empty());
    EXPECT_TRUE(store->importingRepos.peek().empty());
}

TEST_F(AccountStoreTest, CheckoutGivesItsOwnFailureAndFollowingSaysWhetherItLoaded) {
    store->actionError.set(std::string("older"));
    auto none = run(store->startPlanCheckout("pro", ""));
    EXPECT_FALSE(none.url);
    // The older text in `actionError` must not leak into the result, which speaks only for this
    // one checkout.
    EXPECT_FALSE(none.error);  // an answer without an address is no failure

    service->failures["createPlanCheckout"] = [] { throw ServiceError(400, "closed"); };
    auto failed = run(store->startPlanCheckout("pro", ""));
    EXPECT_EQ(failed.error, "closed");
    // A real failure appears in both places, in the result and in the shared field.
    EXPECT_EQ(store->actionError.peek(), "closed");

    EXPECT_TRUE(run(store->loadFollowing()));
    service->failures["listFollowing"] = [] { throw ServiceError(503, "later"); };
    // The result tells a failed load from a list that is simply empty.
    EXPECT_FALSE(run(store->loadFollowing()));
}

}  // namespace
