// The service's REST endpoints: Studio threads, sign-in, and the account with its
// devices, profile and releases.
#include "TalvoChat/foundation/text_utils.h"
#include "TalvoChat/model/account_records.h"
#include "TalvoChat/model/admin_records.h"
#include "TalvoChat/model/client_records.h"
#include "TalvoChat/model/explore_records.h"
#include "TalvoChat/model/studio_records.h"
#include "TalvoChat/service/endpoint_calls.h"
#include "platform/async/settle.h"

namespace talvo {

using platform::Task;
using namespace std::chrono_literals;
using namespace endpoints;

// Studio threads.
Task<ThreadsEnvelope> TalvoAppAPI::listStudioThreads(std::string search) {
    // The query list starts empty and the search text under "q" is the one item that can join it,
    // so a caller can't page through the threads from here.
    return call<ThreadsEnvelope>({"GET", {"/studio/threads"}, optionalItem({}, "q", search), {}, {}, {}});
}
Task<StudioThreadEnvelope> TalvoAppAPI::getStudioThread(std::string id) {
    return call<StudioThreadEnvelope>({"GET", {"/studio/threads/", P{id}}, {}, {}, {}, {}});
}
Task<StudioThreadEnvelope> TalvoAppAPI::renameStudioThread(std::string id, std::string title) {
    return call<StudioThreadEnvelope>({"PATCH", {"/studio/threads/", P{id}}, {}, object({{"title", title}}), {}, {}});
}
Task<BoolEnvelope> TalvoAppAPI::deleteStudioThread(std::string id) {
    // Same path as getStudioThread and renameStudioThread; only the HTTP method tells reading,
    // renaming and deleting apart.
    return call<BoolEnvelope>({"DELETE", {"/studio/threads/", P{id}}, {}, {}, {}, {}});
}
Task<BoolEnvelope> TalvoAppAPI::clearThreadLessons(std::string id) {
    // The fixed "/lessons" suffix after the id is what keeps this DELETE from addressing the
    // thread itself, as deleteStudioThread does.
    return call<BoolEnvelope>({"DELETE", {"/studio/threads/", P{id}, "/lessons"}, {}, {}, {}, {}});
}

// Auth and session.
Task<LoginResult> TalvoAppAPI::login(std::string email, std::string password) {
    // Only the address is normalised. The password goes out exactly as typed, since any change
    // would make it a different password.
    return call<LoginResult>(
        {"POST", {"/auth/login"}, {}, object({{"email", normalisedEmail(email)}, {"password", password}}), {}, {}});
}
Task<BoolEnvelope> TalvoAppAPI::startEmailSignIn(std::string email) {
    return call<BoolEnvelope>({"POST", {"/auth/email/start"}, {}, object({{"email", normalisedEmail(email)}}), {}, {}});
}
// Second step of the email sign-in. The address goes through the same normalisedEmail as in
// startEmailSignIn, so both steps name it in the same form, and the code is trimmed so that stray
// space from pasting doesn't count as part of it.
Task<LoginResult> TalvoAppAPI::verifyEmailSignIn(std::string email, std::string code) {
    return call<LoginResult>({"POST", {"/auth/email/verify"}, {},
                              object({{"email", normalisedEmail(email)}, {"code", trimmed(code)}}), {}, {}});
}
// Answers with the same type as login, so a caller can take in a renewed session the way it takes
// in a new one.
Task<LoginResult> TalvoAppAPI::refreshSession() { return call<LoginResult>({"POST", {"/auth/refresh"}, {}, {}, {}, {}}); }
Task<void> TalvoAppAPI::endSession() {
    // A named Call that is moved into the request, as it isn't used again. The reply is dropped,
    // so the caller can't learn from this Task whether the service agreed.
    Call c{"POST", {"/auth/session"}, {}, {}, {}, {}};
    // Signing out goes on locally whatever the service says.
    co_await platform::settle(call<BoolEnvelope>(std::move(c)));
}

// Account, devices, profile and releases.
Task<AccountEnvelope> TalvoAppAPI::getAccount() { return call<AccountEnvelope>({"GET", {"/account"}, {}, {}, {}, {}}); }
Task<CreditsResponse> TalvoAppAPI::getCredits() { return call<CreditsResponse>({"GET", {"/account/credits"}, {}, {}, {}, {}}); }
Task<DevicesEnvelope> TalvoAppAPI::listDevices() { return call<DevicesEnvelope>({"GET", {"/devices"}, {}, {}, {}, {}}); }
Task<FollowingEnvelope> TalvoAppAPI::listFollowing() {
    return call<FollowingEnvelope>({"GET", {"/account/following"}, {}, {}, {}, {}});
}
Task<ReleaseInfo> TalvoAppAPI::getLatestRelease() { return call<ReleaseInfo>({"GET", {"/release"}, {}, {}, {}, {}}); }
Task<ReleasesEnvelope> TalvoAppAPI::listReleases() { return call<ReleasesEnvelope>({"GET", {"/releases"}, {}, {}, {}, {}}); }
Task<ProfileEnvelope> TalvoAppAPI::getProfile() { return call<ProfileEnvelope>({"GET", {"/account/profile"}, {}, {}, {}, {}}); }
Task<ProfileEnvelope> TalvoAppAPI::updateProfile(JSONObject body) {
    return call<ProfileEnvelope>({"POST", {"/account/profile"}, {}, std::move(body), {}, {}});
}
Task<FollowResult> TalvoAppAPI::toggleFollow(std::string handle) {
    return call<FollowResult>({"POST", {"/social/follow"}, {}, object({{"handle", handle}}), {}, {}});
}
Task<BoolEnvelope> TalvoAppAPI::startEmailChange(std::string email) {
    // The address is sent as passed, without the normalisedEmail step of the sign-in calls, so its
    // form is up to the caller.
    return call<BoolEnvelope>({"POST", {"/account/email/start"}, {}, object({{"email", email}}), {}, {}});
}
Task<BoolEnvelope> TalvoAppAPI::verifyEmailChange(std::string email, std::string code) {
    return call<BoolEnvelope>({"POST", {"/account/email/verify"}, {}, object({{"email", email}, {"code", code}}), {}, {}});
}
Task<AccountKeyEnvelope> TalvoAppAPI::getAccountKey() {
    return call<AccountKeyEnvelope>({"GET", {"/account/key"}, {}, {}, {}, {}});
}
Task<BoolEnvelope> TalvoAppAPI::revokeDevice(std::string deviceId) {
    return call<BoolEnvelope>({"POST", {"/devices/revoke"}, {}, object({{"deviceId", deviceId}}), {}, {}});
}
Task<BoolEnvelope> TalvoAppAPI::revokeAllDevices() { return call<BoolEnvelope>({"POST", {"/devices/revoke-all"}, {}, {}, {}, {}}); }
Task<DeviceApprovalEnvelope> TalvoAppAPI::getDeviceApproval(std::string code) {
    return call<DeviceApprovalEnvelope>({"GET", {"/devices/approve"}, {{"code", code}}, {}, {}, {}});
}
Task<DeviceActionResult> TalvoAppAPI::decideDeviceApproval(std::string code, std::string decision) {
    // Answers the request that getDeviceApproval reads: same path, but the code moves from the
    // query to the body. The decision is a plain string that isn't checked here.
    return call<DeviceActionResult>(
        {"POST", {"/devices/approve"}, {}, object({{"code", code}, {"decision", decision}}), {}, {}});
}

}  // namespace talvo
