// Device linking, the web e-mail sign-in and signed model requests over loopback:
// the real platform transport against the service stand-in.
#include "TalvoChat/foundation/device_link.h"
#include "TalvoChat/identity/device_auth.h"
#include "TalvoChat/identity/net_device_transport.h"
#include "platform/async/clock.h"
#include "platform/async/testing.h"
#include "platform/secure/keychain.h"
#include "platform/store/defaults.h"
#include "tools/service-standin/device_links.h"
#include "tools/service-standin/standin.h"

#include <gtest/gtest.h>

#include <functional>

namespace tp = talvo::platform;
using talvo::AccountAuthError;
using talvo::DeviceAuth;
using talvo::DeviceHttpAnswer;
using talvo::DeviceHttpRequest;
using talvo::standin::DeviceLinks;
using talvo::standin::ServiceStandin;

namespace {

// Joins the real client to an in-process service. Member order matters: keyStorage is built from
// keychain, so keychain has to be declared first and is destroyed later.
struct DeviceStandinTest : ::testing::Test {
    ServiceStandin standin;
    tp::ScriptedKeychain keychain;
    std::unique_ptr<tp::Defaults> defaults = tp::Defaults::inMemory();
    tp::ManualClock clock;
    std::shared_ptr<tp::KeychainDeviceKeyStorage> keyStorage = std::make_shared<tp::KeychainDeviceKeyStorage>(keychain);
    std::shared_ptr<talvo::DeviceAuthTransport> transport = talvo::makeNetDeviceTransport(std::nullopt);
    std::unique_ptr<DeviceAuth> auth;
    std::string apiBase;

    void SetUp() override {
        ASSERT_NE(standin.start(), 0);
        apiBase = standin.baseURL() + "/api";
        // The three process-wide hooks are set before DeviceAuth is built, so it finds the test's
        // keychain, defaults and clock from its construction on.
        tp::setSystemKeychainForTesting(&keychain);
        tp::Defaults::setStandardForTesting(defaults.get());
        tp::setCurrentClock(&clock);
        DeviceAuth::Dependencies deps;
        deps.transport = transport;
        deps.keyStorage = keyStorage;
        deps.deviceName = "Desk";
        deps.appVersion = "1.1";
        auth = std::make_unique<DeviceAuth>(std::move(deps));
    }
    void TearDown() override {
        // The client goes first, while the service and the hooks it may use are still there. The
        // hooks are cleared afterwards because they point at members of this fixture.
        auth.reset();
        standin.stop();
        tp::setCurrentClock(nullptr);
        tp::Defaults::setStandardForTesting(nullptr);
        tp::setSystemKeychainForTesting(nullptr);
    }

    // Runs the task on real loopback I/O while the manual clock runs its sleeps through.
    template <class T> decltype(auto) drive(tp::Task<T>& task) {
        // Each round gives sockets up to 3 ms of real time, then moves the manual clock by 250 ms.
        // The 400 rounds therefore cover up to 100 seconds of client sleeps in about 1.2 real
        // seconds. Neither half is enough alone: I/O needs real time, and sleeps need the manual
        // clock.
        for (int i = 0; i < 400 && !task.done(); ++i) {
            tp::spinUntil([&] { return task.done(); }, std::chrono::milliseconds(3));
            clock.advance(std::chrono::milliseconds(250));
        }
        return tp::runUntilDone(task);
    }
    // A named parameter is an lvalue, so this calls the overload above and does not recurse. The
    // temporary task lives until the end of the calling statement, so keep a result by value.
    template <class T> decltype(auto) drive(tp::Task<T>&& task) { return drive(task); }

    // Spins until the stand-in has answered `polls` device polls in all.
    void awaitPolls(std::size_t polls, tp::Task<void>& task) {
        auto count = [&] {
            std::size_t n = 0;
            for (const auto& r : standin.requests()) n += r.path == "/api/devices/poll";
            return n;
        };
        // Bounded at 100 rounds, which is at most 50 seconds on the manual clock, and left early
        // if the task ends, since no further polls would come from it.
        for (int i = 0; i < 100 && count() < polls && !task.done(); ++i) {
            tp::spinUntil([&] { return count() >= polls; }, std::chrono::milliseconds(3));
            // Time moves only while polls are still lacking, so the client is not pushed on
            // towards further polls once the wanted count is reached.
            if (count() < polls) clock.advance(std::chrono::milliseconds(500));
        }
        // A fatal assertion inside a helper returns from the helper only; the calling test carries
        // on with the failure recorded.
        ASSERT_GE(count(), polls);
    }

    std::string userCode() { return auth->pendingCode.peek().value_or(""); }

    // Takes the request by value and adds no signature, so a test can send the same signed request
    // twice to try a replay.
    DeviceHttpAnswer send(DeviceHttpRequest request) { return drive(transport->send(std::move(request))); }

    // The Authorization header is there so that tests can see whether sign() keeps or removes it.
    DeviceHttpRequest chatRequest(std::string body = R"({"messages":[{"role":"user","content":"hi"}]})") {
        DeviceHttpRequest request;
        request.url = apiBase + "/chat/completions";
        request.headers = {{"Content-Type", "application/json"}, {"Authorization", "Bearer api-key"}};
        request.body = std::move(body);
        return request;
    }

    // The order is fixed: startLink produces the user code, the approval needs that code, and a
    // single poll then picks up the decision. A failed assertion here does not stop the calling
    // test.
    void linkDevice() {
        drive(auth->startLink(apiBase, false));
        ASSERT_TRUE(standin.deviceLinks().approve(userCode(), ServiceStandin::memberEmail));
        ASSERT_EQ(drive(auth->pollLink(apiBase)), talvo::DeviceLinkStatus::approved);
    }
};

TEST_F(DeviceStandinTest, ApprovedLinkStoresTheDeviceTheServiceRegistered) {
    drive(auth->startLink(apiBase, false));
    const std::string code = userCode();
    ASSERT_FALSE(code.empty());
    EXPECT_TRUE(standin.deviceLinks().pendingUserCode() == code);
    EXPECT_TRUE(auth->pendingVerificationURL().has_value());

    // The task is held instead of being driven to its end, because the approval has to arrive
    // while the client is still waiting.
    auto waiting = auth->waitForApproval(apiBase);
    // Two polls show that an undecided answer makes the client ask again instead of giving up.
    awaitPolls(2, waiting);
    EXPECT_FALSE(waiting.done());
    EXPECT_FALSE(auth->linked.peek());

    ASSERT_TRUE(standin.deviceLinks().approve(code, ServiceStandin::memberEmail));
    drive(waiting);
    EXPECT_TRUE(auth->linked.peek());
    EXPECT_EQ(auth->accountEmail.peek(), std::optional<std::string>(ServiceStandin::memberEmail));
    // The id kept in the defaults must be the one the service assigned to this code, as later
    // signed requests are matched by it.
    EXPECT_EQ(defaults->string(talvo::deviceIDDefaultsKey), standin.deviceLinks().deviceID(code));
    EXPECT_FALSE(auth->lastError.peek().has_value());
    EXPECT_FALSE(auth->pendingCode.peek().has_value());
}

// The ways a link request ends without a device.
TEST_F(DeviceStandinTest, DeniedOrExpiredLinkLeavesThePhoneUnlinked) {
    // Here end is the action that closes the request on the service side, state is what the
    // service must record, and error is the Arabic text the client must show.
    struct Case {
        const char* name;
        std::function<void(DeviceLinks&, const std::string&)> end;
        DeviceLinks::State state;
        const char* error;
    };
    const Case cases[] = {
        {"denied", [](DeviceLinks& l, const std::string& c) { ASSERT_TRUE(l.deny(c)); }, DeviceLinks::State::denied,
         "تم رفض طلب ربط الجهاز."},
        {"expired", [](DeviceLinks& l, const std::string& c) { ASSERT_TRUE(l.expire(c)); }, DeviceLinks::State::expired,
         "انتهت صلاحية رمز الموافقة. أعد المحاولة."},
        {"lifetime over",
         [](DeviceLinks& l, const std::string&) {
             const auto later = std::chrono::system_clock::now() + DeviceLinks::linkLifetime + std::chrono::seconds(1);
             l.setClock([later] { return later; });
         },
         DeviceLinks::State::expired, "انتهت صلاحية رمز الموافقة. أعد المحاولة."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All rows share one fixture, so the service is reset before each new link request.
        standin.reset();
        drive(auth->startLink(apiBase, false));
        const std::string code = userCode();
        auto waiting = auth->waitForApproval(apiBase);
        // One poll has to land before the request is ended, so that the client meets the refusal
        // while waiting and not on its first question.
        awaitPolls(1, waiting);
        c.end(standin.deviceLinks(), code);
        drive(waiting);
        EXPECT_FALSE(auth->linked.peek());
        EXPECT_FALSE(defaults->has(talvo::deviceIDDefaultsKey));
        EXPECT_EQ(auth->lastError.peek(), std::optional<std::string>(c.error));
        EXPECT_FALSE(auth->pendingCode.peek().has_value());
        EXPECT_EQ(standin.deviceLinks().state(code), c.state);
        // A decided request cannot be decided again.
        EXPECT_FALSE(standin.deviceLinks().approve(code, ServiceStandin::memberEmail));
    }
}

TEST_F(DeviceStandinTest, StartRefusesAKeyOffTheCurve) {
    DeviceHttpRequest request;
    request.url = apiBase + "/devices/start";
    request.body = R"({"public_key":{"kty":"EC","crv":"P-256","x":"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA","y":"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"}})";
    EXPECT_EQ(send(request).status, 400);
    // The refusal must come before anything is registered: no user code may be left waiting for
    // approval.
    EXPECT_FALSE(standin.deviceLinks().pendingUserCode().has_value());
}

// E-mail sign-in on the web origin: the verification's cookie carries the approval,
// and is gone from the phone once the sign-in is over.
TEST_F(DeviceStandinTest, EmailSignInApprovesWithTheWebSessionCookie) {
    drive(auth->startEmail("  Demo@Talvo.example ", apiBase));
    int delivered = 0;
    // Registered before verifyEmail because the token is handed out during that call. The counter
    // catches a second delivery as well as a missing one.
    auto receiver = auth->onWebSessionIssued(
        [&](const std::string& token, const std::optional<std::string>& email) {
            EXPECT_FALSE(token.empty());
            EXPECT_EQ(email, std::optional<std::string>(ServiceStandin::memberEmail));
            ++delivered;
        });
    const auto token = drive(auth->verifyEmail(ServiceStandin::memberEmail, ServiceStandin::emailCode, apiBase));
    ASSERT_TRUE(token.has_value());
    EXPECT_FALSE(token->empty());
    EXPECT_EQ(delivered, 1);
    EXPECT_TRUE(auth->linked.peek());
    EXPECT_EQ(auth->accountEmail.peek(), std::optional<std::string>(ServiceStandin::memberEmail));

    bool approvedWithCookie = false;
    for (const auto& r : standin.requests())
        if (r.path == "/api/devices/approve")
            approvedWithCookie = r.header("Cookie").value_or("").find("talvo_web=") != std::string::npos;
    EXPECT_TRUE(approvedWithCookie);
    // The service still counts the session as open, so the 401 below comes from the phone sending
    // no cookie and not from the session having been closed.
    EXPECT_EQ(standin.deviceLinks().webSessionCount(), 1u);

    // The phone no longer holds the session: the web origin refuses it.
    DeviceHttpRequest again;
    // This goes through sendWeb, the web-origin route, where a cookie still held by the phone
    // would be attached. The check on the last request confirms that none was.
    again.url = standin.baseURL() + "/api/devices/approve";
    again.headers = {{"Content-Type", "application/json"}};
    again.body = R"({"code":"ANY","decision":"approve"})";
    EXPECT_EQ(drive(transport->sendWeb(again)).status, 401);
    EXPECT_FALSE(standin.lastRequest()->header("Cookie").has_value());
}

TEST_F(DeviceStandinTest, WrongEmailCodeOpensNoSessionAndLinksNothing) {
    // The failure has to surface as AccountAuthError. A normal return reaches FAIL, and an
    // exception of another type escapes the catch and fails the test too.
    try {
        drive(auth->verifyEmail(ServiceStandin::memberEmail, "000000", apiBase));
        FAIL() << "the wrong code was accepted";
    } catch (const AccountAuthError&) {
    }
    EXPECT_FALSE(auth->linked.peek());
    EXPECT_EQ(standin.deviceLinks().webSessionCount(), 0u);
    // With no session there is nothing to approve with, so the client must stop before the
    // approval request.
    for (const auto& r : standin.requests()) EXPECT_NE(r.path, "/api/devices/approve");
}

TEST_F(DeviceStandinTest, ModelEndpointsTakeOnlyFreshSignaturesOfTheLinkedKey) {
    // Not linked: the request keeps its API key, which the model endpoints do not take.
    auto unsigned_ = chatRequest();
    auth->sign(unsigned_);
    EXPECT_EQ(send(unsigned_).status, 401);

    linkDevice();
    auto signed_ = chatRequest();
    auth->sign(signed_);
    // Once linked, signing replaces the API key: the Authorization header must be gone, not merely
    // joined by the signature headers.
    for (const auto& [name, value] : signed_.headers) EXPECT_NE(name, "Authorization");
    const auto accepted = send(signed_);
    EXPECT_EQ(accepted.status, 200);
    EXPECT_NE(accepted.body.find("chat.completion"), std::string::npos);

    DeviceHttpRequest models;
    models.method = "GET";
    // The slash before the query and the encoded space test that client and service derive the
    // same signing target; if they treated either one differently, the signature would not match.
    models.url = apiBase + "/models/?limit=5&q=a%20b";
    models.body.clear();
    auth->sign(models);
    EXPECT_EQ(send(models).status, 200);

    // The same nonce a second time.
    EXPECT_EQ(send(signed_).status, 401);

    // A body changed after signing.
    auto tampered = chatRequest();
    // Each altered request starts from a new signature with its own nonce, so its 401 cannot be
    // put down to the replay check.
    auth->sign(tampered);
    tampered.body = R"({"messages":[{"role":"user","content":"bye"}]})";
    EXPECT_EQ(send(tampered).status, 401);

    // A signature for another path.
    auto moved = chatRequest();
    auth->sign(moved);
    // The path stays the same and only a query is added, which is enough because the query belongs
    // to the signed target.
    moved.url = apiBase + "/chat/completions?x=1";
    EXPECT_EQ(send(moved).status, 401);

    // From here on the headers are built by hand with the app's own id and key, so that one
    // ingredient can be varied at a time.
    const auto deviceID = defaults->string(talvo::deviceIDDefaultsKey).value_or("");
    auto key = tp::DeviceKey::load(*keyStorage);
    ASSERT_TRUE(key.has_value());
    // Sends just a content type and the given headers, without the API key. The body is the
    // chatRequest default, so headers must be made for exactly that body and URL.
    auto withHeaders = [&](std::vector<std::pair<std::string, std::string>> headers) {
        auto request = chatRequest();
        request.headers = {{"Content-Type", "application/json"}};
        for (auto& header : headers) request.headers.push_back(std::move(header));
        return send(std::move(request)).status;
    };
    const auto body = chatRequest().body;
    const auto url = apiBase + "/chat/completions";
    // A timestamp too far from the service's clock, either way.
    for (auto offset : {std::chrono::minutes(-6), std::chrono::minutes(6)}) {
        // Six minutes off is refused in both directions, so a timestamp from the future fares no
        // better than an old one.
        auto stale = talvo::deviceSignatureHeaders(*key, deviceID, "POST", url, body,
                                                   std::chrono::system_clock::now() + offset);
        ASSERT_TRUE(stale.has_value());
        EXPECT_EQ(withHeaders(*stale), 401);
    }
    // A little skew is fine.
    auto skewed = talvo::deviceSignatureHeaders(*key, deviceID, "POST", url, body,
                                                std::chrono::system_clock::now() - std::chrono::minutes(2));
    // Besides allowing two minutes of skew, this shows that hand-built headers are accepted, which
    // ties the refusals around it to the one part that was changed.
    EXPECT_EQ(withHeaders(*skewed), 200);

    // A key the service never registered, and a device id it never issued.
    tp::ScriptedKeychain otherKeychain;
    // A keychain of its own keeps the new key from replacing the linked one, which the last check
    // still needs.
    tp::KeychainDeviceKeyStorage otherStorage(otherKeychain);
    auto otherKey = tp::DeviceKey::create(otherStorage, tp::DeviceKey::Kind::software);
    ASSERT_TRUE(otherKey.has_value());
    // Two halves of one rule: a sound signature by the wrong key under a known id, then the right
    // key under an unknown id. The service has to look up the key by device id and refuse both.
    EXPECT_EQ(withHeaders(*talvo::deviceSignatureHeaders(*otherKey, deviceID, "POST", url, body)), 401);
    EXPECT_EQ(withHeaders(*talvo::deviceSignatureHeaders(*key, "dev-unknown", "POST", url, body)), 401);
}

}  // namespace
