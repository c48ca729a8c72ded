// The request each endpoint operation sends: method, path, query and body, as the
// stand-in received them. Those of the studio, sign-in, the account and explore; the others are in
// app_api_create_endpoints_test.cpp and app_api_project_endpoints_test.cpp.
#include "tests/TalvoChat/service/request_shape_support.h"

using namespace talvo;
using nlohmann::json;
using talvo::test::Items;
using talvo::test::settle;
using talvo::test::Shape;

namespace {

class AppAPIEndpoints : public talvo::test::ServiceTest {};

// Passed by the "updateProfile empty" row, which expects the body {} and not a missing body. It
// stands at namespace scope so that a lambda without captures can use it and it is still there
// when the lambda runs.
const JSONObject emptyObject;

std::vector<Shape> shapes() {
    // An empty search text drops q, but two spaces are sent as they are: the test for empty does
    // not trim. getPublicProject without a third argument has no query, while an explicit "" sends
    // an empty platform, so the two calls must stay distinct. Operations without input, such as
    // refreshSession, expect no body at all. In the expected bodies the braces decide the type:
    // {"a"} is an array of one string, while {{"k", 1}} is an object.
    return {
        // Studio threads.
        {"listStudioThreads empty", [](auto& a) { settle(a.listStudioThreads("")); }, "GET", "/api/studio/threads", std::nullopt, nullptr},
        {"listStudioThreads", [](auto& a) { settle(a.listStudioThreads("logo ideas")); }, "GET", "/api/studio/threads", Items{{"q", "logo ideas"}}, nullptr},
        {"getStudioThread", [](auto& a) { settle(a.getStudioThread("t 1")); }, "GET", "/api/studio/threads/t%201", std::nullopt, nullptr},
        {"renameStudioThread", [](auto& a) { settle(a.renameStudioThread("th-1", " New ")); }, "PATCH", "/api/studio/threads/th-1", std::nullopt, json{{"title", " New "}}},
        {"deleteStudioThread", [](auto& a) { settle(a.deleteStudioThread("th-1")); }, "DELETE", "/api/studio/threads/th-1", std::nullopt, nullptr},
        {"clearThreadLessons", [](auto& a) { settle(a.clearThreadLessons("th-1")); }, "DELETE", "/api/studio/threads/th-1/lessons", std::nullopt, nullptr},
        // Auth and session.
        {"login", [](auto& a) { settle(a.login("  Demo@Talvo.EXAMPLE\n", " pw ")); }, "POST", "/api/auth/login", std::nullopt, json{{"email", "demo@talvo.example"}, {"password", " pw "}}},
        {"startEmailSignIn", [](auto& a) { settle(a.startEmailSignIn("\tÉMILE@Talvo.example ")); }, "POST", "/api/auth/email/start", std::nullopt, json{{"email", "émile@talvo.example"}}},
        {"verifyEmailSignIn", [](auto& a) { settle(a.verifyEmailSignIn("A@B.C", "  Ab12 \n")); }, "POST", "/api/auth/email/verify", std::nullopt, json{{"email", "a@b.c"}, {"code", "Ab12"}}},
        {"refreshSession", [](auto& a) { settle(a.refreshSession()); }, "POST", "/api/auth/refresh", std::nullopt, nullptr},
        {"endSession", [](auto& a) { platform::runUntilDone(a.endSession()); }, "POST", "/api/auth/session", std::nullopt, nullptr},
        // Account, devices, profile, releases.
        {"getAccount", [](auto& a) { settle(a.getAccount()); }, "GET", "/api/account", std::nullopt, nullptr},
        {"getCredits", [](auto& a) { settle(a.getCredits()); }, "GET", "/api/account/credits", std::nullopt, nullptr},
        {"listDevices", [](auto& a) { settle(a.listDevices()); }, "GET", "/api/devices", std::nullopt, nullptr},
        {"listFollowing", [](auto& a) { settle(a.listFollowing()); }, "GET", "/api/account/following", std::nullopt, nullptr},
        {"getLatestRelease", [](auto& a) { settle(a.getLatestRelease()); }, "GET", "/api/release", std::nullopt, nullptr},
        {"listReleases", [](auto& a) { settle(a.listReleases()); }, "GET", "/api/releases", std::nullopt, nullptr},
        {"getProfile", [](auto& a) { settle(a.getProfile()); }, "GET", "/api/account/profile", std::nullopt, nullptr},
        {"updateProfile", [](auto& a) { settle(a.updateProfile(JSONObject{{"bio", "Hi"}, {"links", JSONValue::Array{"a"}}})); }, "POST", "/api/account/profile", std::nullopt, json{{"bio", "Hi"}, {"links", {"a"}}}},
        {"updateProfile empty", [](auto& a) { settle(a.updateProfile(emptyObject)); }, "POST", "/api/account/profile", std::nullopt, json::object()},
        {"toggleFollow", [](auto& a) { settle(a.toggleFollow("nora")); }, "POST", "/api/social/follow", std::nullopt, json{{"handle", "nora"}}},
        {"startEmailChange", [](auto& a) { settle(a.startEmailChange(" New@X.Example ")); }, "POST", "/api/account/email/start", std::nullopt, json{{"email", " New@X.Example "}}},
        {"verifyEmailChange", [](auto& a) { settle(a.verifyEmailChange("N@X", " 12 ")); }, "POST", "/api/account/email/verify", std::nullopt, json{{"email", "N@X"}, {"code", " 12 "}}},
        {"getAccountKey", [](auto& a) { settle(a.getAccountKey()); }, "GET", "/api/account/key", std::nullopt, nullptr},
        {"revokeDevice", [](auto& a) { settle(a.revokeDevice("dev-1")); }, "POST", "/api/devices/revoke", std::nullopt, json{{"deviceId", "dev-1"}}},
        {"revokeAllDevices", [](auto& a) { settle(a.revokeAllDevices()); }, "POST", "/api/devices/revoke-all", std::nullopt, nullptr},
        {"getDeviceApproval", [](auto& a) { settle(a.getDeviceApproval("abcd-1234")); }, "GET", "/api/devices/approve", Items{{"code", "abcd-1234"}}, nullptr},
        {"decideDeviceApproval", [](auto& a) { settle(a.decideDeviceApproval("ABCD-1234", "deny")); }, "POST", "/api/devices/approve", std::nullopt, json{{"code", "ABCD-1234"}, {"decision", "deny"}}},
        // Explore, profiles, social.
        {"listExplore", [](auto& a) { settle(a.listExplore("", "all", "latest", 40, 80)); }, "GET", "/api/explore", Items{{"category", "all"}, {"sort", "latest"}, {"limit", "40"}, {"offset", "80"}}, nullptr},
        {"listExplore q", [](auto& a) { settle(a.listExplore("  ", "apps", "popular", 40, 0)); }, "GET", "/api/explore", Items{{"category", "apps"}, {"sort", "popular"}, {"limit", "40"}, {"offset", "0"}, {"q", "  "}}, nullptr},
        {"getPublicProfile", [](auto& a) { settle(a.getPublicProfile("No Ra")); }, "GET", "/api/profiles/No%20Ra", std::nullopt, nullptr},
        {"listFollowers", [](auto& a) { settle(a.listFollowers("nora")); }, "GET", "/api/profiles/nora/followers", std::nullopt, nullptr},
        {"getPublicProject", [](auto& a) { settle(a.getPublicProject("nora", "a/b")); }, "GET", "/api/public/projects/nora/a%2Fb", std::nullopt, nullptr},
        {"getPublicProject platform", [](auto& a) { settle(a.getPublicProject("nora", "weather", "")); }, "GET", "/api/public/projects/nora/weather", Items{{"platform", ""}}, nullptr},
        {"postProjectSocial", [](auto& a) { settle(a.postProjectSocial("exp-1", JSONObject{{"action", "comment"}, {"body", "Nice"}, {"meta", JSONObject{{"k", 1}}}})); }, "POST", "/api/projects/exp-1/social", std::nullopt, json{{"action", "comment"}, {"body", "Nice"}, {"meta", {{"k", 1}}}}},
        {"reportProject", [](auto& a) { settle(a.reportProject("exp-1", "spam", "")); }, "POST", "/api/projects/exp-1/report", std::nullopt, json{{"reason", "spam"}, {"note", ""}}},
    };
}

}  // namespace

// The lambdas run here, after shapes() has returned, so a row may refer only to literals, values
// it makes itself or objects at namespace scope. A row added above is covered without a change to
// this line.
TEST_F(AppAPIEndpoints, EveryOperationSendsItsRequestShape) { test::expectRequestShapes(*standin, *api, shapes()); }
