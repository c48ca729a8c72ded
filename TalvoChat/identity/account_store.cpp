/*
 * Keeps the session and the data that depends on it: fields that hold the current values, and
 * coroutine actions that fill them from the AccountService. An action typically copies
 * generation_, awaits a task through settle(), which hands back a failure or cancellation as a
 * value, and drops the answer if current() no longer accepts the copy. installSession() and
 * clearSession() raise generation_, which is what makes earlier copies stale. The sign-in paths
 * meet in signInWith(), after which refresh() loads the account's data. Failures end in
 * loginError, loadingError or actionError, depending on the kind of action.
 */
#include "TalvoChat/identity/account_store.h"

#include "TalvoChat/identity/device_auth.h"
#include "TalvoChat/model/account_records.h"
#include "TalvoChat/model/billing_records.h"
#include "TalvoChat/model/client_records.h"
#include "TalvoChat/model/explore_records.h"
#include "TalvoChat/model/project_records.h"
#include "TalvoChat/service/request_failure.h"
#include "platform/async/settle.h"
#include "platform/store/defaults.h"
#include "platform/system/haptics.h"
#include "talvo_build_config.h"

#include <algorithm>
#include <chrono>

namespace talvo {
namespace {

using platform::Task;

using platform::settle;

// Whether a sign-in or renewal answer holds a session to install.
bool carriesSession(const LoginResult& result) { return result.token && !result.token->empty(); }

std::optional<std::string> storedText(const std::string& key) {
    return platform::Defaults::standard().storedText(key);
}

// Brings a typed device code into the form that is sent: " ab-12 " becomes "AB-12". Text made up
// of blanks alone gives an empty string, which lookupApproval() treats as nothing to look up.
std::string trimmedUpper(std::string_view text) {
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    std::size_t begin = 0, end = text.size();
    while (begin < end && isSpace(text[begin])) ++begin;
    while (end > begin && isSpace(text[end - 1])) --end;
    std::string out(text.substr(begin, end - begin));
    // The cast to unsigned char is needed because std::toupper is undefined for negative values,
    // which the bytes of non-ASCII text are where char is signed.
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// Runs `done` when the operation that owns it ends, however it ends (a cancelled or
// destroyed task included), unless the store is gone by then.
class WhenDone {
public:
    WhenDone(std::weak_ptr<bool> alive, std::function<void()> done) : alive_(std::move(alive)), done_(std::move(done)) {}
    ~WhenDone() {
        if (!alive_.expired()) done_();
    }
    // A copy would run the callback twice, and the second run could take away the mark of a later
    // operation.
    WhenDone(const WhenDone&) = delete;
    WhenDone& operator=(const WhenDone&) = delete;

private:
    std::weak_ptr<bool> alive_;
    std::function<void()> done_;
};

// Marks `key` as under way; false when it already was.
bool begin(platform::Field<std::set<std::string>>& running, const std::string& key) {
    // No suspension lies between this check and the insert, so another coroutine on the same
    // thread cannot get in between and also be told true.
    if (running.peek().count(key)) return false;
    running.mutate([&](auto& keys) { keys.insert(key); });
    return true;
}

// Builds the callback that takes the key out again, meant for a WhenDone. It holds `running` by
// reference and so relies on the alive check there. The key is a copy, since callers go on to move
// their own string into the request.
std::function<void()> ending(platform::Field<std::set<std::string>>& running, std::string key) {
    return [&running, key] { running.mutate([&](auto& keys) { keys.erase(key); }); };
}

}  // namespace

// Brings back the last session from the keychain and the defaults without making a request;
// restoreSession() does the renewing and loading. The built-in base URL applies when none is
// stored. With a null deviceAuth, no web-issued session is adopted.
AccountStore::AccountStore(std::shared_ptr<AccountService> api, DeviceAuth* deviceAuth) : api_(std::move(api)) {
    token.set(tokenKeychain.read());
    email.set(storedText("talvo.session.email"));
    // Handed over before any request can start, since the service would otherwise send the first
    // ones without a credential.
    api_->setToken(token.peek());
    api_->setBaseURL(storedText("talvo.webBaseURL").value_or(TALVO_DEFAULT_WEB_BASE_URL));

    // Both callbacks below capture `this`, so they test this weak pointer first; it expires with
    // the store's own alive_.
    std::weak_ptr<bool> alive = alive_;
    expiryObserver_ = platform::NotificationCenter::defaultCenter().addObserver(
        sessionExpired, [this, alive](const platform::Notification&) {
            if (alive.lock()) clearSession();
        });
    // Web-issued sessions come only from the device identity in this process,
    // never from the open signal bus.
    if (deviceAuth) {
        webSessionSubscription_ = deviceAuth->onWebSessionIssued(
            [this, alive](const std::string& issued, const std::optional<std::string>& issuedEmail) {
                // An empty token is ignored here. Passed on, it would reach signInWith() and leave
                // a loginError for something the user did not do.
                if (!alive.lock() || issued.empty()) return;
                // The callback is no coroutine and cannot await the adoption, so the task goes to
                // handlerTasks_ instead.
                handlerTasks_.keep(adoptSession(issued, issuedEmail));
            });
    }
}

AccountStore::~AccountStore() { *alive_ = false; }

// ---- derived values

bool AccountStore::isAdmin() const {
    // A missing account, missing flags and a missing admin flag all read as false.
    const auto& a = account();
    return a && a->flags && a->flags->admin.value_or(false);
}

bool AccountStore::isObserver() const {
    const auto& a = account();
    return a && a->role && *a->role == "observer";
}

bool AccountStore::hasStudioAccess() const {
    const auto& a = account();
    return a && a->flags && a->flags->studio.value_or(false);
}

// Open by default, unlike the studio and admin checks: with no account or no flags the answer is
// true. Once there are flags, projectsEnabled outranks projects, so projectsEnabled false with
// projects true gives false. With neither set the answer is false.
bool AccountStore::hasProjectsAccess() const {
    const auto& a = account();
    if (!a || !a->flags) return true;
    if (a->flags->projectsEnabled) return *a->flags->projectsEnabled;
    return a->flags->projects.value_or(false);
}

// Falls back to the e-mail, which clearSession() keeps, and then to an empty string.
std::string AccountStore::displayName() const {
    if (const auto& a = account()) return a->preferredName();
    return email().value_or("");
}

// An empty name counts as none, so callers have a single "no username" case to handle.
std::optional<std::string> AccountStore::username() const {
    const auto& a = account();
    if (a && a->username && !a->username->empty()) return a->username;
    return std::nullopt;
}

// The plan name in the credits wins over the one in the account record; the dash stands until
// either is known.
std::string AccountStore::planName() const {
    const auto& c = credits();
    if (c && c->planInfo && c->planInfo->name) return *c->planInfo->name;
    const auto& a = account();
    if (a && a->plan) return *a->plan;
    return "—";
}

// Turns a percentage into a fraction from 0 to 1: 45 gives 0.45, 130 gives 1 and -5 gives 0.
double AccountStore::planUsageFraction() const {
    const auto& c = credits();
    if (!c || !c->planInfo || !c->planInfo->usagePercent) return 0;
    const double fraction = *c->planInfo->usagePercent / 100.0;
    // Written as a negated comparison so that NaN, for which every ordering comparison is false,
    // also ends as 0.
    if (!(fraction > 0)) return 0;
    return fraction > 1 ? 1 : fraction;
}

// ---- errors

void AccountStore::actionFailed(const std::exception_ptr& error) { showFailure(actionError, error); }

// This is where loads and actions differ: a 401 on a load ends the session, while actionFailed()
// shows the failure and leaves the session alone.
void AccountStore::loadFailed(const std::exception_ptr& error) {
    // The session is over: the sign-in screen says so, not an error text.
    if (statusOf(error) == 401) clearSession();
    else showFailure(loadingError, error);
}

// ---- session lifecycle

void AccountStore::applyLogin(const LoginResult& result) {
    // Comes first because it throws when the token is missing; accountChanges then stays as it
    // was. After a login the counter moves even if the e-mail is the same as before.
    installSession(result);
    accountChanges.set(accountChanges.peek() + 1);
}

void AccountStore::applyRenewal(const LoginResult& result) {
    // Has to be worked out before installSession() overwrites the e-mail. If either side has no
    // e-mail, the account counts as the same, so accountChanges moves only when two known
    // addresses differ.
    const bool sameAccount = !result.email || !email.peek() || *result.email == *email.peek();
    installSession(result);
    if (!sameAccount) accountChanges.set(accountChanges.peek() + 1);
}

// Puts a session into force in the fields, the service, the keychain and the defaults. The token
// check comes before the first change, so a throw leaves the previous session as it was. An answer
// without an e-mail keeps the one already held.
void AccountStore::installSession(const LoginResult& result) {
    if (!carriesSession(result)) throw MissingSessionToken();
    // From here on, requests begun under the earlier session fail their current() check when they
    // come back.
    ++generation_;
    token.set(*result.token);
    if (result.email) email.set(*result.email);
    api_->setToken(*result.token);
    tokenKeychain.save(*result.token);
    auto& defaults = platform::Defaults::standard();
    if (email.peek()) defaults.set("talvo.session.email", *email.peek());
    const auto now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    defaults.set("talvo.session.savedAt", now);
    loginError.set(std::nullopt);
}

// Gives a web-issued token the form of a login answer, so that it runs through the same steps as a
// typed sign-in, including the accountChanges count and the reload.
Task<void> AccountStore::adoptSession(std::string issued, std::optional<std::string> issuedEmail) {
    LoginResult result;
    result.ok = true;
    result.email = std::move(issuedEmail);
    result.token = std::move(issued);
    result.tokenType = "Bearer";
    if (signInWith(result)) co_await refresh();
}

// Ends the session on this side only, with no request. It may be called when nobody is signed in:
// the fields are emptied again, generation_ still rises, but accountChanges does not.
void AccountStore::clearSession() {
    // Every per-account field goes; the last e-mail and the public release
    // information stay for the sign-in screen and the release page.
    ++generation_;
    // Noted before the token is dropped, because the last step needs to know whether there was a
    // session to end.
    const bool ended = token.peek().has_value();
    token.set(std::nullopt);
    account.set(std::nullopt);
    credits.set(std::nullopt);
    profile.set(std::nullopt);
    devices.set({});
    following.set({});
    apiKey.set(std::nullopt);
    billingRequests.set({});
    github.set(std::nullopt);
    githubRepos.set({});
    githubPage.set(1);
    githubHasMore.set(false);
    mcpConnections.set({});
    pendingApproval.set(std::nullopt);
    emailCodeSent.set(false);
    loadingError.set(std::nullopt);
    actionError.set(std::nullopt);
    actionNotice.set(std::nullopt);
    api_->setToken(std::nullopt);
    tokenKeychain.delete_();
    platform::Defaults::standard().remove("talvo.session.savedAt");
    // Comes last, so that code reacting to the counter finds the per-account fields already empty
    // and the token gone from service and keychain.
    if (ended) accountChanges.set(accountChanges.peek() + 1);
}

// Tries to swap the stored token for a new one, then reloads whether or not that worked. If the
// service rejects the old token, the reload gets the 401 and clears the session through
// loadFailed(). A cancelled renewal skips the reload too.
Task<void> AccountStore::restoreSession() {
    if (!token.peek()) co_return;
    const auto generation = generation_;
    auto renewed = co_await settle(api_->refreshSession());
    if (renewed.cancelled()) co_return;
    // Silent at launch: the old token stays unless the service rejected it.
    if (renewed && current(generation) && carriesSession(*renewed)) applyRenewal(*renewed);
    co_await refresh();
}

// The reporting counterpart of restoreSession(): a failed renewal goes to loadFailed(), so a 401
// signs out and other failures are shown, and the reload runs only after a successful swap.
Task<void> AccountStore::renewSession() {
    // One renewal at a time: two would each swap the token, the later one with a token
    // that the earlier renewal has already replaced.
    if (!token.peek() || isRenewing.peek()) co_return;
    isRenewing.set(true);
    // Lives until the coroutine ends, so the flag also covers the closing refresh() and is lowered
    // on each early return.
    const WhenDone renewed{alive_, [this] { isRenewing.set(false); }};
    const auto generation = generation_;
    auto answer = co_await settle(api_->refreshSession());
    if (answer.cancelled() || !current(generation)) co_return;
    if (!answer) {
        loadFailed(answer.failure);
        co_return;
    }
    // applyRenewal() would throw on such an answer. Caught here, it becomes a loadingError and the
    // session in use carries on.
    if (!carriesSession(*answer)) {
        loadingError.set(std::string(MissingSessionToken().what()));
        co_return;
    }
    applyRenewal(*answer);
    co_await refresh();
}

Task<void> AccountStore::signOut() {
    // Local first, so that an offline sign-out is over at once; the service is
    // told afterwards with the token that was in use, and its answer does not matter.
    auto ended = token.peek();
    clearSession();
    platform::notificationHaptic(platform::NotificationFeedback::success);
    // By now clearSession() has taken the token away from the service, so the copy made at the
    // start travels as an argument.
    co_await settle(api_->endSession(std::move(ended)));
}

// ---- sign-in

bool AccountStore::signInWith(const LoginResult& result) {
    // Turns an answer without a token into a loginError instead of the exception that
    // installSession() would throw. A false result tells the caller to skip the reload.
    if (!carriesSession(result)) {
        loginError.set(std::string(MissingSessionToken().what()));
        return false;
    }
    applyLogin(result);
    return true;
}

// Shares isSigningIn with the two e-mail code methods, so a call made while any of the three is
// running returns without effect. The flag stays up through the closing refresh(), because its
// guard lives as long as the coroutine.
Task<void> AccountStore::login(std::string typedEmail, std::string password) {
    if (isSigningIn.peek()) co_return;
    isSigningIn.set(true);
    const WhenDone signedIn{alive_, [this] { isSigningIn.set(false); }};
    loginError.set(std::nullopt);
    // If a session is installed or cleared during the wait, for example one issued through the
    // web, this login's answer is dropped without an error and does not replace it.
    const auto generation = generation_;
    auto result = co_await settle(api_->login(std::move(typedEmail), std::move(password)));
    if (result.cancelled() || !current(generation)) co_return;
    if (!result) {
        showFailure(loginError, result.failure);
        co_return;
    }
    if (signInWith(*result)) co_await refresh();
}

// First step of signing in by code. emailCodeSent is lowered before the request, so asking again
// withdraws the earlier "sent" state until the new request succeeds.
Task<void> AccountStore::startEmailSignIn(std::string typedEmail) {
    if (isSigningIn.peek()) co_return;
    isSigningIn.set(true);
    const WhenDone sent{alive_, [this] { isSigningIn.set(false); }};
    loginError.set(std::nullopt);
    emailCodeSent.set(false);
    auto answer = co_await settle(api_->startEmailSignIn(std::move(typedEmail)));
    if (answer.cancelled()) co_return;
    if (answer) emailCodeSent.set(true);
    else showFailure(loginError, answer.failure);
}

// Second step of signing in by code, with the same guards as login().
Task<void> AccountStore::verifyEmailSignIn(std::string typedEmail, std::string code) {
    if (isSigningIn.peek()) co_return;
    isSigningIn.set(true);
    const WhenDone verified{alive_, [this] { isSigningIn.set(false); }};
    loginError.set(std::nullopt);
    const auto generation = generation_;
    auto result = co_await settle(api_->verifyEmailSignIn(std::move(typedEmail), asciiDigitsOnly(code)));
    if (result.cancelled() || !current(generation)) co_return;
    if (!result) {
        showFailure(loginError, result.failure);
        co_return;
    }
    if (!signInWith(*result)) co_return;
    // Lowered only after the session is installed, so a rejected code leaves the code step open
    // for another try.
    emailCodeSent.set(false);
    co_await refresh();
}

// Loads in two phases. Account and credits are required, and a failure of either ends the reload.
// Devices, following, releases and profile are extras: where one fails, its field keeps the
// earlier value and no error is shown.
Task<void> AccountStore::refresh() {
    if (!token.peek()) co_return;
    // A reload of an older session no longer blocks the new session's reload.
    if (isLoading.peek() && reloadGeneration_ == generation_) co_return;
    const auto generation = generation_;
    reloadGeneration_ = generation;
    // A screen's task may still await this reload when the store goes away: after every
    // suspension, touch nothing of the store once it is gone.
    const std::weak_ptr<bool> alive = alive_;
    isLoading.set(true);
    loadingError.set(std::nullopt);
    // Say a reload starts at generation 4, then a new sign-in makes it 5 and starts its own.
    // reloadGeneration_ is now 5, so the old reload leaves isLoading to the new one. If instead
    // the reload itself meets a 401, clearSession() raises generation_ to 5 but reloadGeneration_
    // is still 4, and the flag is lowered.
    const auto finish = [this, generation] {
        if (reloadGeneration_ == generation) isLoading.set(false);
    };
    // The first phase's failure ends the reload; a cancelled one is silent.
    const auto ended = [&](const std::exception_ptr& failure) {
        // A stale reload ends quietly: its 401 must not sign out the session that has replaced it.
        if (current(generation)) loadFailed(failure);
        finish();
    };

    // Both tasks are created before the first wait, under the same token and generation.
    auto accountLoad = api_->getAccount();
    auto creditsLoad = api_->getCredits();
    auto loadedAccount = co_await settle(std::move(accountLoad));
    if (alive.expired()) co_return;
    if (!loadedAccount || !current(generation)) {
        ended(loadedAccount.failure);
        co_return;
    }
    // Stored before the credits are awaited, so the new account record stays in place even if the
    // credits fail.
    account.set(std::move(loadedAccount->account));
    auto loadedCredits = co_await settle(std::move(creditsLoad));
    if (alive.expired()) co_return;
    if (!loadedCredits || !current(generation)) {
        ended(loadedCredits.failure);
        co_return;
    }
    credits.set(std::move(*loadedCredits));

    // The second phase: a failed load is only a missing answer.
    auto devicesLoad = api_->listDevices();
    auto followingLoad = api_->listFollowing();
    auto releaseLoad = api_->getLatestRelease();
    auto releasesLoad = api_->listReleases();
    auto profileLoad = api_->getProfile();
    // Between these five waits only locals are touched, so one alive check after the last of them
    // is enough.
    auto loadedDevices = co_await settle(std::move(devicesLoad));
    auto loadedFollowing = co_await settle(std::move(followingLoad));
    auto loadedRelease = co_await settle(std::move(releaseLoad));
    auto loadedReleases = co_await settle(std::move(releasesLoad));
    auto loadedProfile = co_await settle(std::move(profileLoad));
    if (alive.expired()) co_return;
    // One cancelled load discards the answers of this whole phase, not just its own.
    const bool cancelled = loadedDevices.cancelled() || loadedFollowing.cancelled() || loadedRelease.cancelled() ||
                           loadedReleases.cancelled() || loadedProfile.cancelled();
    if (!cancelled && current(generation)) {
        // An answer that arrives without a list empties the field, whereas a failed load leaves
        // the old list standing.
        if (loadedDevices) devices.set(loadedDevices->devices.value_or(std::vector<AccountDevice>{}));
        if (loadedFollowing) following.set(loadedFollowing->creators.value_or(std::vector<FollowedCreator>{}));
        if (loadedRelease) release.set(std::move(*loadedRelease));
        if (loadedReleases) releases.set(loadedReleases->releases.value_or(std::vector<ReleaseArchive>{}));
        if (loadedProfile) profile.set(std::move(loadedProfile->profile));
    }
    finish();
}

// ---- account, device and profile actions

Task<void> AccountStore::loadDevices() {
    if (!token.peek()) co_return;
    const auto generation = generation_;
    auto answer = co_await settle(api_->listDevices());
    // Staleness is tested before the failure is looked at, so an error from an earlier session
    // does not appear in the present one.
    if (answer.cancelled() || !current(generation)) co_return;
    if (answer) devices.set(answer->devices.value_or(std::vector<AccountDevice>{}));
    else actionFailed(answer.failure);
}

// True means there is nothing to retry: the list loaded, or nobody is signed in. False covers a
// failure and a cancellation. An answer for an earlier session still gives true, but its list is
// not stored.
Task<bool> AccountStore::loadFollowing() {
    if (!token.peek()) co_return true;
    const auto generation = generation_;
    auto answer = co_await settle(api_->listFollowing());
    if (answer.cancelled()) co_return false;
    if (!answer) {
        if (current(generation)) actionFailed(answer.failure);
        co_return false;
    }
    if (current(generation)) following.set(answer->creators.value_or(std::vector<FollowedCreator>{}));
    co_return true;
}

// Needs no token, and stores the lists even if the session changed during the wait, since
// clearSession() keeps release information as well. Only the error message is tied to the session.
Task<void> AccountStore::loadReleases() {
    const auto generation = generation_;
    auto answer = co_await settle(api_->listReleases());
    if (answer.cancelled()) co_return;
    if (!answer) {
        if (current(generation)) actionFailed(answer.failure);
        co_return;
    }
    releases.set(answer->releases.value_or(std::vector<ReleaseArchive>{}));
    // The latest release is only an extra: its failure leaves it unknown.
    auto latest = co_await settle(api_->getLatestRelease());
    if (latest.cancelled()) co_return;
    release.set(std::move(latest.value));
}

Task<void> AccountStore::unfollow(std::string handle) {
    // The token is tested first on purpose. Were begin() to run before it, a signed-out call would
    // return with the handle still marked, as the guard that removes the mark does not exist yet.
    if (!token.peek() || !begin(unfollowing, handle)) co_return;
    const WhenDone done{alive_, ending(unfollowing, handle)};
    const auto generation = generation_;
    auto answer = co_await settle(api_->toggleFollow(handle));
    if (answer.cancelled() || !current(generation)) co_return;
    if (!answer) {
        actionFailed(answer.failure);
    } else if (answer->following.value_or(false)) {
        // The list was stale: the account no longer followed the creator and
        // the toggle started a following. Undo it, then show the real list.
        auto undone = co_await settle(api_->toggleFollow(handle));
        if (undone.cancelled() || !current(generation)) co_return;
        if (undone) co_await loadFollowing();
        else actionFailed(undone.failure);
    } else {
        // The answer did not report a following, so the creator is removed from the local list
        // without another load.
        following.mutate([&](auto& list) {
            std::erase_if(list, [&](const FollowedCreator& creator) { return creator.handle == handle; });
        });
    }
}

// Replaces the profile field as a whole; an answer without a profile empties it.
Task<void> AccountStore::loadProfile() {
    if (!token.peek()) co_return;
    const auto generation = generation_;
    auto answer = co_await settle(api_->getProfile());
    if (answer.cancelled() || !current(generation)) co_return;
    if (answer) profile.set(std::move(answer->profile));
    else actionFailed(answer.failure);
}

// bio and avatarUrl are sent even when empty, so they can be blanked, while an empty first name,
// last name or username is left out of the request. True requires both the update and the account
// reload to succeed within the same session.
Task<bool> AccountStore::saveProfile(std::string firstName, std::string lastName, std::string newUsername,
                                     std::string bio, std::string avatarUrl) {
    std::map<std::string, std::string> fields{{"bio", bio}, {"avatarUrl", avatarUrl}};
    if (!firstName.empty()) fields["firstName"] = firstName;
    if (!lastName.empty()) fields["lastName"] = lastName;
    if (!newUsername.empty()) fields["username"] = newUsername;
    const auto generation = generation_;
    auto saved = co_await settle(api_->updateProfile(std::move(fields)));
    if (saved.cancelled() || !current(generation)) co_return false;
    if (!saved) {
        actionFailed(saved.failure);
        co_return false;
    }
    profile.set(std::move(saved->profile));
    // displayName() and username() read the account record, which the profile answer does not
    // touch, so that record is fetched again.
    auto reloaded = co_await settle(api_->getAccount());
    if (reloaded.cancelled() || !current(generation)) co_return false;
    if (!reloaded) {
        actionFailed(reloaded.failure);
        co_return false;
    }
    account.set(std::move(reloaded->account));
    // Arabic only, in both interface languages: the design gives no English text.
    actionNotice.set(std::string("تم حفظ الملف."));
    co_return true;
}

// The result tells whether the service accepted the request. The notice and the error are shown
// only while the same session is in force.
Task<bool> AccountStore::startEmailChange(std::string newEmail) {
    const auto generation = generation_;
    auto started = co_await settle(api_->startEmailChange(std::move(newEmail)));
    if (started.cancelled()) co_return false;
    if (!started) {
        if (current(generation)) actionFailed(started.failure);
        co_return false;
    }
    // Arabic only, in both interface languages: the design gives no English text.
    if (current(generation)) actionNotice.set(std::string("أرسلنا رمزًا إلى البريد الجديد."));
    co_return true;
}

Task<bool> AccountStore::verifyEmailChange(std::string newEmail, std::string code) {
    const auto generation = generation_;
    auto verified = co_await settle(api_->verifyEmailChange(std::move(newEmail), asciiDigitsOnly(code)));
    if (verified.cancelled()) co_return false;
    if (!verified) {
        if (current(generation)) actionFailed(verified.failure);
        co_return false;
    }
    // A confirmed change ends the local session, so the caller gets true from a store that is
    // already signed out.
    clearSession();
    co_return true;
}

// The key is fetched on request and is not part of refresh().
Task<void> AccountStore::loadAPIKey() {
    if (!token.peek()) co_return;
    const auto generation = generation_;
    auto answer = co_await settle(api_->getAccountKey());
    if (answer.cancelled() || !current(generation)) co_return;
    if (answer) apiKey.set(std::move(answer->key));
    else actionFailed(answer.failure);
}

// Drops the key from memory rather than just from view; showing it again takes another
// loadAPIKey().
void AccountStore::hideAPIKey() { apiKey.set(std::nullopt); }

// The device comes by value, because the caller may pass an element of `devices`, and that list
// can be replaced during the wait.
Task<void> AccountStore::revokeDevice(AccountDevice device) {
    const auto generation = generation_;
    auto revoked = co_await settle(api_->revokeDevice(device.id));
    if (revoked.cancelled() || !current(generation)) co_return;
    if (!revoked) {
        actionFailed(revoked.failure);
        co_return;
    }
    devices.mutate([&](auto& list) {
        std::erase_if(list, [&](const AccountDevice& d) { return d.id == device.id; });
    });
}

Task<void> AccountStore::revokeAllDevices() {
    const auto generation = generation_;
    auto revoked = co_await settle(api_->revokeAllDevices());
    if (revoked.cancelled() || !current(generation)) co_return;
    // Reads the list back instead of emptying it, so a device that the service still reports stays
    // visible.
    if (revoked) co_await loadDevices();
    else actionFailed(revoked.failure);
}

// Clears the earlier approval and error before looking at the code, so a blank code also leaves a
// clean form.
Task<void> AccountStore::lookupApproval(std::string code) {
    actionError.set(std::nullopt);
    pendingApproval.set(std::nullopt);
    const std::string normalised = trimmedUpper(code);
    if (normalised.empty()) co_return;
    const auto generation = generation_;
    auto answer = co_await settle(api_->getDeviceApproval(normalised));
    if (answer.cancelled() || !current(generation)) co_return;
    if (!answer) {
        actionFailed(answer.failure);
        co_return;
    }
    pendingApproval.set(answer->approval);
    // Arabic only, in both interface languages: the design gives no English text.
    if (!answer->approval) actionError.set(std::string("لم نجد طلب ربط بهذا الرمز."));
}

// Acts on the approval that lookupApproval() found and does nothing without one, without a user
// code, or while another decision is under way. The decision "approve" selects the first notice
// below; any other text selects the refusal.
Task<void> AccountStore::decideApproval(std::string decision) {
    const auto& pending = pendingApproval.peek();
    if (!pending || !pending->userCode || isDecidingApproval.peek()) co_return;
    isDecidingApproval.set(true);
    const WhenDone decided{alive_, [this] { isDecidingApproval.set(false); }};
    // `pending` refers into the field, which a new lookup can reset during the wait, so the code
    // is copied out first.
    const std::string userCode = *pending->userCode;
    const auto generation = generation_;
    auto answer = co_await settle(api_->decideDeviceApproval(userCode, decision));
    if (answer.cancelled() || !current(generation)) co_return;
    if (!answer) {
        actionFailed(answer.failure);
        co_return;
    }
    // Arabic only, in both interface languages: the design gives no English text.
    actionNotice.set(std::string(decision == "approve" ? "تم ربط الجهاز." : "تم رفض الطلب."));
    pendingApproval.set(std::nullopt);
    if (!answer->status.has_value()) co_await loadDevices();
}

// ---- GitHub, MCP and billing

Task<void> AccountStore::loadGitHubStatus() {
    if (!token.peek()) co_return;
    const auto generation = generation_;
    auto status = co_await settle(api_->getGitHubStatus());
    if (status.cancelled() || !current(generation)) co_return;
    if (!status) {
        actionFailed(status.failure);
        co_return;
    }
    // Read before the status is moved into the field on the next line. The repositories are loaded
    // only for a connected account.
    const bool connected = status->connected.value_or(false);
    github.set(std::move(*status));
    if (connected) co_await loadGitHubRepos(true);
}

Task<void> AccountStore::loadGitHubRepos(bool reset, std::string search) {
    // The page moves on only once its load succeeded, so a failed "more" is retried
    // with the same page. Later pages keep the search of the first one.
    const std::int64_t page = reset ? 1 : githubPage.peek() + 1;
    // The search is kept in a member so that a later page asks with the same text; without a reset
    // the `search` argument is not used.
    if (reset) githubSearch_ = std::move(search);
    const auto generation = generation_;
    auto answer = co_await settle(api_->listGitHubRepos(githubSearch_, page));
    if (answer.cancelled() || !current(generation)) co_return;
    if (!answer) {
        actionFailed(answer.failure);
        co_return;
    }
    auto repos = answer->repos.value_or(std::vector<GitHubRepo>{});
    // A reset replaces the list, and a later page is added to its end.
    if (reset) githubRepos.set(std::move(repos));
    else githubRepos.mutate([&](auto& list) { list.insert(list.end(), repos.begin(), repos.end()); });
    // With page 3 loaded, "more" asks for page 4. If that fails, the method has returned above,
    // githubPage is still 3, and the next try asks for 4 again.
    githubPage.set(page);
    githubHasMore.set(answer->hasMore.value_or(false));
}

Task<void> AccountStore::loadMoreGitHubRepos() {
    // An answer that does not say whether there is more counts as the last page, so this stops
    // there.
    if (!githubHasMore.peek()) co_return;
    co_await loadGitHubRepos(false);
}

// Status and repositories are emptied only once the service has confirmed.
Task<void> AccountStore::disconnectGitHub() {
    const auto generation = generation_;
    auto disconnected = co_await settle(api_->disconnectGitHub());
    if (disconnected.cancelled() || !current(generation)) co_return;
    if (disconnected) {
        github.set(std::nullopt);
        githubRepos.set({});
        co_return;
    }
    // Still connected as far as anyone knows: say so and show the real status.
    actionFailed(disconnected.failure);
    co_await loadGitHubStatus();
}

// Runs once per repository name at a time: a second call for the same name returns no value at
// once, while other names can proceed. The project goes to the caller and is not stored here.
Task<std::optional<ProjectSummary>> AccountStore::importGitHubRepo(std::string fullName) {
    if (!begin(importingRepos, fullName)) co_return std::nullopt;
    // The guard takes its own copy of the name, which has to happen before the request below moves
    // fullName away.
    const WhenDone done{alive_, ending(importingRepos, fullName)};
    const auto generation = generation_;
    auto answer = co_await settle(api_->importGitHubRepo(std::move(fullName)));
    if (answer.cancelled()) co_return std::nullopt;
    if (answer) co_return answer->project;
    if (current(generation)) actionFailed(answer.failure);
    co_return std::nullopt;
}

// True means the token was saved. It does not depend on the status load that follows, which
// reports its own failure.
Task<bool> AccountStore::connectGitHubToken(std::string personalToken) {
    const auto generation = generation_;
    auto saved = co_await settle(api_->saveGitHubToken(std::move(personalToken)));
    if (saved.cancelled()) co_return false;
    if (!saved) {
        if (current(generation)) actionFailed(saved.failure);
        co_return false;
    }
    // The saved token changes what the service reports, so the status is read again, and with it
    // the repositories if now connected.
    co_await loadGitHubStatus();
    co_return true;
}

Task<void> AccountStore::loadMCPConnections() {
    if (!token.peek()) co_return;
    const auto generation = generation_;
    auto answer = co_await settle(api_->listMCPConnections());
    if (answer.cancelled() || !current(generation)) co_return;
    if (answer) mcpConnections.set(answer->connections.value_or(std::vector<MCPConnection>{}));
    else actionFailed(answer.failure);
}

Task<bool> AccountStore::addMCPConnection(std::string name, std::string url, std::map<std::string, std::string> headers) {
    const auto generation = generation_;
    auto added = co_await settle(api_->addMCPConnection(std::move(name), std::move(url), std::move(headers)));
    if (added.cancelled()) co_return false;
    if (!added) {
        if (current(generation)) actionFailed(added.failure);
        co_return false;
    }
    // The list is loaded before the notice appears, so the new connection can already be seen. The
    // session is checked once more afterwards because this is another wait.
    co_await loadMCPConnections();
    // Arabic only, in both interface languages: the design gives no English text.
    if (current(generation)) actionNotice.set(std::string("تمت إضافة الاتصال."));
    co_return true;
}

Task<void> AccountStore::deleteMCPConnection(MCPConnection connection) {
    const auto generation = generation_;
    auto deleted = co_await settle(api_->deleteMCPConnection(connection.id));
    if (deleted.cancelled() || !current(generation)) co_return;
    if (!deleted) {
        actionFailed(deleted.failure);
        co_return;
    }
    // Matched by id, so the removal still finds the right entry if the list was reloaded in the
    // meantime.
    mcpConnections.mutate([&](auto& list) {
        std::erase_if(list, [&](const MCPConnection& c) { return c.id == connection.id; });
    });
}

// Has three outcomes: a failed request, an answer that says the test failed, and a working
// connection. The last two both go on to reload the list.
Task<void> AccountStore::testMCPConnection(MCPConnection connection) {
    const auto generation = generation_;
    auto answer = co_await settle(api_->testMCPConnection(connection.id));
    if (answer.cancelled() || !current(generation)) co_return;
    if (!answer) {
        actionFailed(answer.failure);
        co_return;
    }
    const ResolvedLanguage lang = resolvedLanguageFromDefaults();
    // A test the service answers with "ok": false did not work, whatever else it says.
    const JSONValue* okMember = answer->object() ? answer->member("ok") : nullptr;
    // Only a boolean false counts as a failed test. An answer without "ok", or with another type
    // in it, goes to the success branch.
    if (okMember && okMember->boolPayload() && !*okMember->boolPayload()) {
        // The text is taken from "message", then from "error", and the general sentence is used
        // when neither is a string.
        const JSONValue* said = answer->member("message");
        if (!said || !said->string()) said = answer->member("error");
        actionError.set(said && said->string() ? *said->string()
                                               : tr(lang, "The connection test failed.", "فشل اختبار الاتصال."));
    } else {
        // Stays 0 unless "tools" is an array; with three entries the notice reads "Connection
        // works — 3 tools."
        std::size_t count = 0;
        if (answer->object())
            if (const auto* tools = answer->member("tools"); tools && tools->array()) count = tools->array()->size();
        const auto n = std::to_string(count);
        actionNotice.set(tr(lang, "Connection works — " + n + " tools.", "الاتصال يعمل — " + n + " أداة."));
    }
    // The test updates the connection's tools and last error on the service.
    co_await loadMCPConnections();
}

// Fills the billing requests and the credits. The requests are stored before the credits are
// awaited, so a failure of the credits leaves the new request list in place.
Task<void> AccountStore::loadBilling() {
    if (!token.peek()) co_return;
    const auto generation = generation_;
    auto requestsLoad = api_->listBillingRequests();
    auto creditsLoad = api_->getCredits();
    // A failure of the requests drops the credits load with it.
    auto requests = co_await settle(std::move(requestsLoad));
    if (requests.cancelled() || !current(generation)) co_return;
    if (!requests) {
        actionFailed(requests.failure);
        co_return;
    }
    billingRequests.set(requests->requests.value_or(std::vector<BillingRequest>{}));
    auto loaded = co_await settle(std::move(creditsLoad));
    if (loaded.cancelled() || !current(generation)) co_return;
    if (loaded) credits.set(std::move(*loaded));
    else actionFailed(loaded.failure);
}

// Hands the validation to the caller and stores nothing but a possible error. An empty result
// stands for both a failure and a cancellation, and only the failure sets actionError.
Task<std::optional<PromoValidation>> AccountStore::validatePromo(std::string code, std::string target) {
    const auto generation = generation_;
    auto answer = co_await settle(api_->validatePromo(std::move(code), std::move(target)));
    if (answer.cancelled()) co_return std::nullopt;
    if (answer) co_return std::move(answer.value);
    if (current(generation)) actionFailed(answer.failure);
    co_return std::nullopt;
}

// The caller can tell the outcomes apart by the two members: success carries the service's url, a
// failure carries its text, and a cancellation leaves both empty.
Task<CheckoutStart> AccountStore::startPlanCheckout(std::string plan, std::string promo) {
    const auto generation = generation_;
    auto answer = co_await settle(api_->createPlanCheckout(std::move(plan), std::move(promo)));
    if (answer.cancelled()) co_return CheckoutStart{};
    if (answer) co_return CheckoutStart{answer->url, std::nullopt};
    auto text = failureText(answer.failure, resolvedLanguageFromDefaults());
    // The text is also returned below, so the caller can show it even when the session has changed
    // and actionError is left alone.
    if (text && current(generation)) actionError.set(*text);
    co_return CheckoutStart{std::nullopt, std::move(text)};
}

// One request per package at a time: a repeated call for the same package returns false without
// contacting the service, which keeps a double tap from ordering twice.
Task<bool> AccountStore::requestTopUp(std::string package) {
    if (!begin(topUpsInFlight, package)) co_return false;
    const WhenDone done{alive_, ending(topUpsInFlight, package)};
    const auto generation = generation_;
    auto requested = co_await settle(api_->requestTopUp(std::move(package)));
    if (requested.cancelled()) co_return false;
    if (!requested) {
        if (current(generation)) actionFailed(requested.failure);
        co_return false;
    }
    // The package stays marked during this reload, because the guard lives to the end of the
    // coroutine. Its failure is reported by loadBilling() itself and does not change the result,
    // since the request has been accepted.
    co_await loadBilling();
    // Arabic only, in both interface languages: the design gives no English text.
    if (current(generation)) actionNotice.set(std::string("تم إرسال طلب الشحن."));
    co_return true;
}

}  // namespace talvo
