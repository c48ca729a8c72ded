/*
 * Checks how the device identity links a device, signs requests and signs in by e-mail, with a
 * transport that answers from a script. Linking starts with a request that yields a device code
 * and a user code, then polls until the service approves, denies or lets the code expire. The
 * e-mail sign-in builds on that: it starts a link, verifies the e-mailed code, approves the link
 * itself and polls, and hands the session token to an in-process receiver. Time comes from a
 * manual clock that the tests advance. The last tests cover the address and digit helpers, which
 * need no fixture.
 */
#include "TalvoChat/identity/device_auth.h"

#include "TalvoChat/foundation/device_link.h"
#include "platform/async/clock.h"
#include "platform/async/testing.h"
#include "platform/secure/keychain.h"
#include "platform/store/defaults.h"
#include "platform/store/notifications.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <deque>
#include <map>

namespace tp = talvo::platform;
using nlohmann::json;
using talvo::AccountAuthError;
using talvo::DeviceAuth;
using talvo::DeviceAuthError;
using talvo::DeviceHttpAnswer;
using talvo::DeviceHttpRequest;
using talvo::DeviceLinkStatus;

namespace {

std::string pathOf(const std::string& url) {
    const auto start = url.find('/', url.find("://") + 3);
    return start == std::string::npos ? "/" : url.substr(start);
}

// Answers by path from a queue per path; records every request.
struct ScriptedTransport : talvo::DeviceAuthTransport {
    // `web` records which of the two sending methods was used, since the sign-in pages and the
    // device API must not be mixed up.
    struct Sent {
        bool web;
        DeviceHttpRequest request;
    };
    // Keyed by path alone, so the same script serves whatever host or port a test uses.
    std::map<std::string, std::deque<DeviceHttpAnswer>> answers;
    std::vector<Sent> sent;
    std::vector<std::string> clearedHosts;

    // Both sending methods end here. The path is read before the request is moved into the record,
    // and the record is written before the answer is chosen, so requests that fail show up in
    // `sent` too.
    tp::Task<DeviceHttpAnswer> answer(bool web, DeviceHttpRequest request) {
        const std::string path = pathOf(request.url);
        sent.push_back({web, std::move(request)});
        auto& queue = answers[path];
        // A path without a script behaves like a lost connection. Thrown inside a coroutine, the
        // error reaches the caller when it awaits the task, not when it makes the call.
        if (queue.empty()) throw talvo::DeviceTransportError("offline");
        auto next = queue.front();
        // The last answer is never removed and repeats without end: {pending, approved} gives
        // pending, approved, approved and so on, and a single pending answer serves any number of
        // polls.
        if (queue.size() > 1) queue.pop_front();
        co_return next;
    }
    tp::Task<DeviceHttpAnswer> send(DeviceHttpRequest request) override { return answer(false, std::move(request)); }
    tp::Task<DeviceHttpAnswer> sendWeb(DeviceHttpRequest request) override { return answer(true, std::move(request)); }
    void clearWebCookies(const std::string& host) override { clearedHosts.push_back(host); }

    std::vector<std::string> paths() const {
        std::vector<std::string> out;
        for (const auto& s : sent) out.push_back(pathOf(s.request.url));
        return out;
    }
    std::string header(std::size_t i, const std::string& name) const {
        for (const auto& [n, v] : sent.at(i).request.headers)
            if (n == name) return v;
        return "<none>";
    }
};

DeviceHttpAnswer ok(json body) { return {200, body.dump()}; }

// The page address has a query with two parameters on purpose: "?", "=" and "&" all need escaping
// once it becomes a parameter itself.
const json kStart = {{"device_code", "dev-code"}, {"user_code", "ABCD-1234"},
                     {"verification_uri", "https://talvo.example/device?code=ABCD-1234&x=1"}};

struct DeviceAuthTest : ::testing::Test {
    tp::ScriptedKeychain keychain;
    std::unique_ptr<tp::Defaults> defaults = tp::Defaults::inMemory();
    tp::ManualClock clock;
    std::shared_ptr<ScriptedTransport> transport = std::make_shared<ScriptedTransport>();
    std::vector<std::string> opened;
    // Counts the `deviceLinkChanged` notifications; `linkObserver` has to be kept for as long as
    // they are to be counted.
    int linkSignals = 0;
    tp::ObserverToken linkObserver;
    std::unique_ptr<DeviceAuth> auth;

    void SetUp() override {
        tp::setSystemKeychainForTesting(&keychain);
        tp::Defaults::setStandardForTesting(defaults.get());
        tp::setCurrentClock(&clock);
        linkObserver = tp::NotificationCenter::defaultCenter().addObserver(
            talvo::deviceLinkChanged, [this](const tp::Notification&) { ++linkSignals; });
        // Last, because a new object reads an existing link from the defaults, which must be
        // replaced by then.
        auth = makeAuth();
    }
    void TearDown() override {
        // Destroyed before the clock, defaults and keychain are taken away again.
        auth.reset();
        tp::setCurrentClock(nullptr);
        tp::Defaults::setStandardForTesting(nullptr);
        tp::setSystemKeychainForTesting(nullptr);
    }
    // No key storage is given, so the key ends up in the system keychain, here the scripted one.
    // Objects made by several calls share transport and defaults, which lets a second one act as a
    // restart.
    std::unique_ptr<DeviceAuth> makeAuth() {
        DeviceAuth::Dependencies deps;
        deps.transport = transport;
        deps.openBrowser = [this](const std::string& url) { opened.push_back(url); };
        deps.deviceName = "Desk";
        deps.appVersion = "1.1";
        return std::make_unique<DeviceAuth>(std::move(deps));
    }
    // Runs the task, moving the manual clock on while it sleeps.
    template <class T> decltype(auto) drive(tp::Task<T>& task) {
        // Covers up to 200 steps of 100 ms, or 20 simulated seconds, and stops as soon as the task
        // is done. `runUntilDone` then returns the result or throws the task's error.
        for (int i = 0; i < 200 && !task.done(); ++i) {
            tp::processPendingEvents();
            clock.advance(std::chrono::milliseconds(100));
        }
        return tp::runUntilDone(task);
    }
    // For temporaries: the parameter has a name and so picks the overload above. The task ends
    // with the calling expression.
    template <class T> decltype(auto) drive(tp::Task<T>&& task) { return drive(task); }
};

TEST_F(DeviceAuthTest, StartLinkSendsThePublicKeyAndWrapsThePageInTheLogin) {
    transport->answers["/v1/devices/start"] = {ok(kStart)};
    // Spaces around the base address and slashes at its end must not reach the request: the result
    // has exactly one slash before "devices".
    drive(auth->startLink("  https://api.talvo.example/v1//  ", true));

    ASSERT_EQ(transport->sent.size(), 1u);
    const auto& request = transport->sent[0].request;
    EXPECT_FALSE(transport->sent[0].web);
    EXPECT_EQ(request.url, "https://api.talvo.example/v1/devices/start");
    // The header is fixed text and doesn't follow `appVersion`, which appears only in the body.
    EXPECT_EQ(transport->header(0, "User-Agent"), "TalvoChat/1.0 (iOS)");
    const auto body = json::parse(request.body);
    EXPECT_EQ(body["platform"], "ios");
    EXPECT_EQ(body["name"], "Desk");
    EXPECT_EQ(body["app_version"], "1.1");
    EXPECT_EQ(body["public_key"]["kty"], "EC");
    // A coordinate of 32 bytes has 256 bits; at 6 bits per character of unpadded base64url that is
    // 42.67, so 43 characters.
    EXPECT_EQ(body["public_key"]["x"].get<std::string>().size(), 43u);
    EXPECT_FALSE(body["public_key"].contains("d"));  // never the private part

    EXPECT_EQ(auth->pendingDeviceCode(), "dev-code");
    EXPECT_EQ(auth->pendingCode.peek(), "ABCD-1234");
    // The path and its whole query become the value of `next`. Unescaped, the "&x=1" would turn
    // into a parameter of the login page and be lost on the way back.
    const std::string login = "https://talvo.example/login?next=%2Fdevice%3Fcode%3DABCD-1234%26x%3D1";
    EXPECT_EQ(auth->pendingVerificationURL(), login);
    EXPECT_EQ(opened, std::vector<std::string>{login});
    // A relink reuses the key made by the first start.
    EXPECT_EQ(keychain.itemCount(), 1u);
}

TEST_F(DeviceAuthTest, StartLinkFailures) {
    struct Case {
        DeviceHttpAnswer answer;
        DeviceAuthError::Kind kind;
        std::string message;
    };
    // Three ways to fail: a status without a body gives a general text with the number, a body
    // with a message gives that message, and a 200 without the user code counts as an unusable
    // answer.
    const std::vector<Case> cases = {
        {{503, ""}, DeviceAuthError::Kind::server, "تعذّر طلب ربط الجهاز (503)."},
        {{400, R"({"error":{"message":"Not allowed"}})"}, DeviceAuthError::Kind::server, "Not allowed"},
        {ok({{"device_code", "d"}}), DeviceAuthError::Kind::invalidResponse, ""},
    };
    for (const auto& c : cases) {
        transport->answers["/v1/devices/start"] = {c.answer};
        try {
            drive(auth->startLink("https://api.talvo.example/v1", false));
            ADD_FAILURE() << "no error";
        } catch (const DeviceAuthError& error) {
            EXPECT_EQ(error.kind(), c.kind);
            EXPECT_EQ(error.serverMessage(), c.message);
        }
        // A failed start leaves no half-made link behind that a later poll could pick up.
        EXPECT_FALSE(auth->pendingDeviceCode());
        EXPECT_FALSE(auth->pendingCode.peek());
    }
    EXPECT_THROW(drive(auth->startLink("ftp://api.talvo.example/v1", false)), DeviceAuthError);
}

TEST_F(DeviceAuthTest, PagesThatAreNotWebPagesAreNeverOpened) {
    transport->answers["/v1/devices/start"] = {
        ok({{"device_code", "d"}, {"user_code", "u"}, {"verification_uri_complete", "javascript://x/alert(1)"}})};
    // The caller asks for the browser, but the address comes from the service and its scheme is
    // not a web one. The start itself still succeeds; only the opening is left out.
    drive(auth->startLink("https://api.talvo.example/v1", true));
    EXPECT_TRUE(opened.empty());
}

TEST_F(DeviceAuthTest, PollOutcomes) {
    transport->answers["/v1/devices/start"] = {ok(kStart)};
    const std::string base = "https://api.talvo.example/v1";
    drive(auth->startLink(base, false));

    // The status code alone is enough here: 202 means pending even with an empty body.
    transport->answers["/v1/devices/poll"] = {{202, ""}};
    EXPECT_EQ(drive(auth->pollLink(base)), DeviceLinkStatus::pending);
    EXPECT_EQ(json::parse(transport->sent.back().request.body), json({{"device_code", "dev-code"}}));

    // An approval without a device id can't be used for signing. It throws, sets no link and keeps
    // the device code, so the next poll can still succeed.
    transport->answers["/v1/devices/poll"] = {ok({{"status", "approved"}})};
    EXPECT_THROW(drive(auth->pollLink(base)), DeviceAuthError);
    EXPECT_FALSE(auth->linked.peek());

    transport->answers["/v1/devices/poll"] = {ok({{"status", "approved"}, {"device_id", "dev-7"}})};
    EXPECT_EQ(drive(auth->pollLink(base)), DeviceLinkStatus::approved);
    EXPECT_TRUE(auth->linked.peek());
    EXPECT_EQ(auth->accountEmail.peek(), "");  // empty, not absent
    EXPECT_EQ(defaults->string("talvo.device.id"), "dev-7");
    EXPECT_EQ(defaults->string("talvo.device.account"), "");
    EXPECT_FALSE(auth->pendingDeviceCode());
    // Only the completed approval is announced, not the pending answer or the broken one before
    // it.
    EXPECT_EQ(linkSignals, 1);

    // No pending code: expired without a request.
    const auto before = transport->sent.size();
    // The approval used up the device code, so there is nothing left to ask the service about.
    EXPECT_EQ(drive(auth->pollLink(base)), DeviceLinkStatus::expired);
    EXPECT_EQ(transport->sent.size(), before);

    transport->answers["/v1/devices/start"] = {ok(kStart)};
    drive(auth->startLink(base, false));
    transport->answers["/v1/devices/poll"] = {{410, ""}};
    EXPECT_EQ(drive(auth->pollLink(base)), DeviceLinkStatus::expired);
    // An expired code is dropped from view as well, since it can't be approved any more.
    EXPECT_FALSE(auth->pendingCode.peek());
}

TEST_F(DeviceAuthTest, BackgroundWaitPollsEveryThreeSecondsUntilDenied) {
    transport->answers["/v1/devices/start"] = {ok(kStart)};
    const std::string base = "https://api.talvo.example/v1";
    drive(auth->startLink(base, false));
    transport->answers["/v1/devices/poll"] = {ok({{"status", "pending"}}), ok({{"status", "pending"}}),
                                              ok({{"status", "denied"}})};
    auto wait = auth->waitForApproval(base);
    // The wait sleeps before its first poll: at 2999 ms the start is still the only request, and
    // the poll goes out at 3000 ms.
    clock.advance(std::chrono::milliseconds(2999));
    EXPECT_EQ(transport->sent.size(), 1u);
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(transport->sent.size(), 2u);
    // Six more seconds bring the polls at 6 s and 9 s. The second of them is denied and ends the
    // wait, so there are 4 requests: one start and three polls.
    clock.advance(std::chrono::seconds(6));
    ASSERT_TRUE(wait.done());
    EXPECT_EQ(transport->sent.size(), 4u);
    EXPECT_EQ(auth->lastError.peek(), "تم رفض طلب ربط الجهاز.");
    EXPECT_FALSE(auth->pendingDeviceCode());
}

TEST_F(DeviceAuthTest, BackgroundWaitCancelledInItsSleepChangesNothing) {
    transport->answers["/v1/devices/start"] = {ok(kStart)};
    drive(auth->startLink("https://api.talvo.example/v1", false));
    auto wait = auth->waitForApproval("https://api.talvo.example/v1");
    // Cancelled while it sleeps. No poll may follow and no error may appear, and the device code
    // stays so that the link can still be completed.
    wait.cancel();
    clock.advance(std::chrono::seconds(10));
    tp::processPendingEvents();
    EXPECT_EQ(transport->sent.size(), 1u);
    EXPECT_EQ(auth->pendingDeviceCode(), "dev-code");
    EXPECT_FALSE(auth->lastError.peek());
}

TEST_F(DeviceAuthTest, SigningFollowsTheLinkAndUnlinkRemovesEverything) {
    DeviceHttpRequest request;
    request.url = "https://api.talvo.example/v1/models";
    request.method = "GET";
    request.headers = {{"Authorization", "Bearer api-key"}};
    // Callers may pass every request through `sign`; without a link it must do nothing.
    auth->sign(request);  // not linked: untouched
    EXPECT_EQ(request.headers.size(), 1u);

    transport->answers["/v1/devices/start"] = {ok(kStart)};
    drive(auth->startLink("https://api.talvo.example/v1", false));
    transport->answers["/v1/devices/poll"] = {ok({{"status", "approved"}, {"device_id", "dev-7"},
                                                  {"account_email", "a@b.c"}})};
    drive(auth->pollLink("https://api.talvo.example/v1"));

    auth->sign(request);
    // The order is checked as well: the device id stands first and the signature at index 3.
    ASSERT_EQ(request.headers.size(), 4u);
    EXPECT_EQ(request.headers[0].first, "x-talvo-device");
    EXPECT_EQ(request.headers[0].second, "dev-7");
    EXPECT_EQ(request.headers[3].first, "x-talvo-signature");

    // A fresh object reads the link back from the defaults.
    auto again = makeAuth();
    EXPECT_TRUE(again->linked.peek());
    EXPECT_EQ(again->accountEmail.peek(), "a@b.c");

    int notified = 0;
    // Observes the `linked` value itself, apart from the notification counted in `linkSignals`,
    // which is set back because the approval had already raised it.
    auto token = auth->linked.observe([&] { ++notified; });
    linkSignals = 0;
    auth->unlink();
    EXPECT_FALSE(auth->linked.peek());
    EXPECT_FALSE(auth->accountEmail.peek());
    EXPECT_FALSE(defaults->has("talvo.device.id"));
    EXPECT_FALSE(defaults->has("talvo.device.account"));
    // Unlinking deletes the key too, so a later link has to make a new one.
    EXPECT_EQ(keychain.itemCount(), 0u);
    EXPECT_EQ(linkSignals, 1);
    EXPECT_EQ(notified, 1);
    auth->linked.set(false);  // published: even an equal write notifies
    EXPECT_EQ(notified, 2);

    // Linked, but the key is gone: the request keeps what the caller set.
    defaults->set("talvo.device.id", std::string("dev-7"));
    DeviceHttpRequest other;
    other.url = "https://api.talvo.example/v1/models";
    other.headers = {{"Authorization", "Bearer k"}};
    try {
        auth->sign(other);
        ADD_FAILURE();
    } catch (const DeviceAuthError& error) {
        EXPECT_EQ(error.kind(), DeviceAuthError::Kind::keyUnavailable);
    }
    // The key has to be fetched before the headers are touched, or a failed call would hand back a
    // half-signed request.
    EXPECT_EQ(other.headers.size(), 1u);
}

// Scripts a sign-in that succeeds up to the polling, so a test adds poll answers and replaces only
// the step it wants to fail.
struct WebSignIn : DeviceAuthTest {
    std::vector<std::pair<std::string, std::optional<std::string>>> issued;
    std::shared_ptr<void> subscription;
    // The port shows what happens to it when the web address is derived from the API address.
    const std::string base = "https://api.talvo.example:8443/v1";
    void SetUp() override {
        DeviceAuthTest::SetUp();
        // The receiver stays registered only through the returned handle, so it has to be stored.
        // It notes every hand-over, which lets tests also prove that none took place.
        subscription = auth->onWebSessionIssued(
            [this](const std::string& token, const std::optional<std::string>& email) { issued.emplace_back(token, email); });
        transport->answers["/v1/devices/start"] = {ok(kStart)};
        transport->answers["/api/auth/email/verify"] = {ok({{"token", "tok-1"}})};
        transport->answers["/api/devices/approve"] = {ok({{"ok", true}})};
    }
};

TEST_F(WebSignIn, VerifyLinksStartsTheLinkApprovesAndPollsUntilApproved) {
    transport->answers["/v1/devices/poll"] = {ok({{"status", "pending"}}),
                                              ok({{"status", "approved"}, {"device_id", "dev-9"}})};
    // Both inputs are as a user might type them: the address with spaces and capitals, the code in
    // Arabic-Indic digits with blanks around it.
    const auto token = drive(auth->verifyEmail("  Ana@Example.COM ", " ١٢٣٤٥٦ ", base));
    EXPECT_EQ(token, "tok-1");
    // The link is started before the code is verified, since the approval needs its user code. The
    // first poll is pending and the second approved, which makes five requests.
    EXPECT_EQ(transport->paths(), (std::vector<std::string>{"/v1/devices/start", "/api/auth/email/verify",
                                                            "/api/devices/approve", "/v1/devices/poll",
                                                            "/v1/devices/poll"}));
    const auto& verify = transport->sent[1];
    EXPECT_TRUE(verify.web);
    // The web host is the API host without its "api." prefix; the port stays and the "/v1" path
    // goes.
    EXPECT_EQ(verify.request.url, "https://talvo.example:8443/api/auth/email/verify");
    EXPECT_EQ(json::parse(verify.request.body), json({{"email", "ana@example.com"}, {"code", "123456"}}));
    EXPECT_EQ(transport->header(1, "Origin"), "https://talvo.example");
    EXPECT_EQ(transport->header(1, "Referer"), "https://talvo.example/login");
    // The approval names the user code, while polling uses the device code.
    EXPECT_EQ(json::parse(transport->sent[2].request.body), json({{"code", "ABCD-1234"}, {"decision", "approve"}}));
    // The token went to the in-process receiver, with the typed e-mail.
    ASSERT_EQ(issued.size(), 1u);
    EXPECT_EQ(issued[0].first, "tok-1");
    EXPECT_EQ(issued[0].second, "ana@example.com");
    EXPECT_TRUE(auth->linked.peek());
    // The cookies of the sign-in are removed even when everything went well; the session continues
    // with the token alone.
    EXPECT_FALSE(transport->clearedHosts.empty());
}

// The e-mail, the codes, the cookies and the token travel as the service client's
// requests do: plain http only to this machine, refused before anything is sent.
TEST_F(WebSignIn, PlainHttpToANamedHostIsRefusedBeforeAnyRequest) {
    transport->answers["/v1/devices/poll"] = {ok({{"status", "approved"}, {"device_id", "dev-9"}})};
    // Near misses matter as much as the named host: a private network address, a loopback address
    // or "localhost" with a dot at the end, and a number above 255 must not pass as this machine.
    for (const std::string plain : {"http://api.talvo.example:8443/v1", "http://192.168.1.2/v1", "http://127.0.0.1.:80/v1",
                                    "http://127.300.0.1/v1", "http://localhost./v1"}) {
        EXPECT_THROW(drive(auth->verifyEmail("a@b.c", "123456", plain)), DeviceAuthError) << plain;
        EXPECT_THROW(drive(auth->startEmail("a@b.c", plain)), DeviceAuthError) << plain;
        EXPECT_THROW(drive(auth->startLink(plain, false)), DeviceAuthError) << plain;
    }
    // The refusal has to come before the first request, not after the link has been started.
    EXPECT_TRUE(transport->sent.empty());
    EXPECT_TRUE(issued.empty());

    // This machine over plain http is the service client's rule too.
    EXPECT_EQ(drive(auth->verifyEmail("a@b.c", "123456", "http://127.0.0.1:8443/v1")), "tok-1");
    // Index 1, because the link start comes first. A numeric host is used unchanged for the web
    // address, port included.
    EXPECT_EQ(transport->sent.at(1).request.url, "http://127.0.0.1:8443/api/auth/email/verify");
}

TEST_F(WebSignIn, TwelvePendingPollsTimeOutAndCookiesStillGo) {
    // One scripted answer is enough, because the transport repeats the last one.
    transport->answers["/v1/devices/poll"] = {ok({{"status", "pending"}})};
    try {
        drive(auth->verifyEmail("a@b.c", "123456", base));
        ADD_FAILURE();
    } catch (const AccountAuthError& error) {
        EXPECT_EQ(error.kind(), AccountAuthError::Kind::timeout);
    }
    const auto paths = transport->paths();
    EXPECT_EQ(std::count(paths.begin(), paths.end(), "/v1/devices/poll"), 12);
    EXPECT_EQ(auth->pendingDeviceCode(), "dev-code");  // the wait can still settle it
    // The host is given without its port, and it is the web host, not the API host.
    EXPECT_NE(std::find(transport->clearedHosts.begin(), transport->clearedHosts.end(), "talvo.example"),
              transport->clearedHosts.end());
}

TEST_F(WebSignIn, RefusedVerificationAndExpiredApproval) {
    // The error code in the body decides: "invalid_otp" becomes `invalidCode` and not a general
    // server failure.
    transport->answers["/api/auth/email/verify"] = {{400, R"({"error":"invalid_otp"})"}};
    try {
        drive(auth->verifyEmail("a@b.c", "000000", base));
        ADD_FAILURE();
    } catch (const AccountAuthError& error) {
        EXPECT_EQ(error.kind(), AccountAuthError::Kind::invalidCode);
    }
    EXPECT_TRUE(issued.empty());
    EXPECT_FALSE(transport->clearedHosts.empty());

    // Emptied so that the check at the end can only be met by the second attempt.
    transport->clearedHosts.clear();
    transport->answers["/api/auth/email/verify"] = {ok({{"token", ""}})};
    // With an empty token the flow still goes on to the approval, and it is that step which fails
    // here: the 410 becomes `expired`.
    transport->answers["/api/devices/approve"] = {{410, R"({"error":"device_code_expired"})"}};
    try {
        drive(auth->verifyEmail("a@b.c", "000000", base));
        ADD_FAILURE();
    } catch (const AccountAuthError& error) {
        EXPECT_EQ(error.kind(), AccountAuthError::Kind::expired);
    }
    EXPECT_TRUE(issued.empty());  // an empty token is never handed on
    // Unlike after the timeout, the code is given up, because the service has said that it is
    // expired.
    EXPECT_FALSE(auth->pendingDeviceCode());
    EXPECT_FALSE(auth->pendingCode.peek());
    EXPECT_FALSE(transport->clearedHosts.empty());
}

TEST_F(WebSignIn, StartEmailSendsTheTrimmedLowerCasedAddress) {
    // A 5xx answer and no answer at all are told apart: the first gives `serviceUnavailable`, the
    // second below gives `network`.
    transport->answers["/api/auth/email/start"] = {{500, ""}};
    try {
        drive(auth->startEmail(" A@B.C ", base));
        ADD_FAILURE();
    } catch (const AccountAuthError& error) {
        EXPECT_EQ(error.kind(), AccountAuthError::Kind::serviceUnavailable);
    }
    EXPECT_EQ(json::parse(transport->sent[0].request.body), json({{"email", "a@b.c"}}));
    transport->answers["/api/auth/email/start"] = {};  // nothing answers: offline
    try {
        drive(auth->startEmail("a@b.c", base));
        ADD_FAILURE();
    } catch (const AccountAuthError& error) {
        EXPECT_EQ(error.kind(), AccountAuthError::Kind::network);
    }
}

TEST(DeviceAuthURLs, ApiAndWebOrigins) {
    // Surrounding blanks, the line break and the slash at the end are removed before the path is
    // added.
    EXPECT_EQ(DeviceAuth::apiURL(" https://api.talvo.example/v1/ \n", "/devices/poll"),
              "https://api.talvo.example/v1/devices/poll");
    // An address without a scheme is refused rather than completed with a guess.
    EXPECT_THROW(DeviceAuth::apiURL("api.talvo.example/v1", "/devices/poll"), DeviceAuthError);
    // The scheme is recognised in any case and comes out in lower case.
    EXPECT_EQ(DeviceAuth::webURL("HTTPS://api.talvo.example/v1", "/api/x"), "https://talvo.example/api/x");
    // Nothing is cut from a numeric host, and plain http is accepted for this machine.
    EXPECT_EQ(DeviceAuth::webURL("http://127.0.0.1:9000/v1", "/api/x"), "http://127.0.0.1:9000/api/x");
    EXPECT_THROW(DeviceAuth::webURL("file:///etc", "/api/x"), DeviceAuthError);
    EXPECT_THROW(DeviceAuth::apiURL("http://api.talvo.example/v1", "/devices/poll"), DeviceAuthError);
    EXPECT_THROW(DeviceAuth::webURL("http://api.talvo.example/v1", "/api/x"), DeviceAuthError);
    EXPECT_EQ(DeviceAuth::webLoginURL("https://talvo.example"), "https://talvo.example/login?next=%2F");
    // Text that isn't an address comes back unchanged here, where the two functions above throw.
    EXPECT_EQ(DeviceAuth::webLoginURL("not a url"), "not a url");
}

TEST(DeviceAuthCodes, DecimalDigitsOfAnyScriptBecomeAscii) {
    // Two scripts in one string, Arabic-Indic and Persian digits; the space between them is
    // dropped.
    EXPECT_EQ(talvo::asciiDigitsOnly("١٢٣ ۴۵۶"), "123456");
    // Anything that isn't a digit is skipped and doesn't end the conversion: letter and hyphen
    // vanish, and the digits around them move together.
    EXPECT_EQ(talvo::asciiDigitsOnly("12a-3\xE0\xA5\xAA"), "1234");  // Devanagari four
    EXPECT_EQ(talvo::asciiDigitsOnly("½²x"), "");  // numbers that are not decimal digits
}

}  // namespace
