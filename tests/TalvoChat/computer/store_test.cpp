#include "TalvoChat/computer/computer_store.h"
#include "TalvoChat/foundation/app_settings.h"
#include "TalvoChat/identity/account_store.h"
#include "TalvoChat/identity/app_account_service.h"
#include "TalvoChat/service/foundation_hooks.h"
#include "TalvoChat/service/talvo_app_api.h"
#include "platform/async/clock.h"
#include "platform/async/testing.h"
#include "platform/secure/keychain.h"
#include "platform/store/defaults.h"
#include "platform/system/preferred_languages.h"
#include "tools/service-standin/standin.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace talvo {
namespace {

namespace tp = talvo::platform;
using nlohmann::json;
using namespace std::chrono;

// Must match the names under which the store keeps its pairing token, since the tests read and
// write that Keychain item directly.
constexpr const char* keychainService = "app.talvo.chat";
constexpr const char* keychainAccount = "talvo.computer-token";

// Leaves out the optional version, disk and battery fields. The hostname is the part that varies,
// so a test can tell which answer reached the store.
json statusBody(const std::string& hostname) {
    return {{"ok", true},          {"hostname", hostname}, {"platform", "darwin"}, {"osName", "macOS 15.1"},
            {"arch", "arm64"},     {"uptimeSeconds", 10},  {"cpuCount", 8},        {"cpuLoad", 3.5},
            {"memoryTotal", 100},  {"memoryFree", 40},     {"memoryUsed", 60},     {"addresses", json::array()},
            {"readOnly", false},   {"roots", json::array()}, {"now", "2026-12-15T09:00:00Z"}};
}

standin::ScriptedAnswer answer(int status, std::string body) {
    standin::ScriptedAnswer a;
    a.status = status;
    a.body = std::move(body);
    return a;
}

// The service stand-in plays both the companion (its "/v1" paths) and the relay
// (the service's "/api/computers/..." paths).
struct ComputerStoreTest : ::testing::Test {
    standin::ServiceStandin server;
    // The fixture owns the defaults, Keychain and clock, while SetUp installs them process-wide as
    // plain pointers. TearDown must uninstall them before these members are destroyed.
    std::unique_ptr<tp::Defaults> defaults = tp::Defaults::inMemory();
    tp::ScriptedKeychain keychain;
    tp::ManualClock clock;
    std::unique_ptr<AppSettings> settings;
    std::unique_ptr<AccountStore> account;
    std::unique_ptr<ComputerStore> store;

    void SetUp() override {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs against a
        // server that did not start.
        ASSERT_NE(server.start(), 0);
        // The replacements go in before the app objects are built, so whatever those read during
        // construction comes from the test's own data.
        tp::Defaults::setStandardForTesting(defaults.get());
        tp::setSystemKeychainForTesting(&keychain);
        tp::setPreferredLanguagesForTesting(std::vector<std::string>{"en-US"});
        tp::setCurrentClock(&clock);
        settings = std::make_unique<AppSettings>();
        handWebBaseURL(*settings);
        settings->language = AppLanguage::english;
        account = std::make_unique<AccountStore>(makeAppAccountService(TalvoAppAPI::shared()), nullptr);
        settings->webBaseURL = server.baseURL();
    }
    void TearDown() override {
        // Runs queued work while the objects it may refer to still exist. The store goes before
        // the account and settings, because it reads both through references.
        tp::processPendingEvents();
        store.reset();
        account.reset();
        settings.reset();
        server.stop();
        // The shared API object outlives the test, so a token left on it would carry over into the
        // next one.
        TalvoAppAPI::shared().setToken(std::nullopt);
        tp::setCurrentClock(nullptr);
        tp::setPreferredLanguagesForTesting(std::nullopt);
        tp::setSystemKeychainForTesting(nullptr);
        tp::Defaults::setStandardForTesting(nullptr);
    }

    // Signs in without a request by setting the token on the account and on its API client, which
    // hold it separately.
    void signIn(const std::string& token) {
        account->token = token;
        account->api().setToken(token);
    }
    // The old name and platform show whether a refresh has replaced them with what the status
    // reports.
    static ComputerConnection directConnection(std::string baseURL) {
        ComputerConnection c;
        c.baseURL = std::move(baseURL);
        c.name = "old-name";
        c.platform = "old-platform";
        c.pairedAt = system_clock::time_point(seconds(1'765'000'000));
        c.mode = ComputerConnectionMode::local;
        return c;
    }
    // Starts from the direct connection, so the two kinds differ just in the mode and the computer
    // id, which are both needed for relay mode.
    ComputerConnection relayConnection(std::string id = "cmp_1") const {
        ComputerConnection c = directConnection(server.baseURL());
        c.mode = ComputerConnectionMode::cloud;
        c.cloudComputerID = std::move(id);
        return c;
    }
    // Writes past the store, as raw bytes of the encoded JSON, so a store built afterwards
    // restores it.
    void storeConnection(const ComputerConnection& c) {
        const std::string text = encodeConnection(c);
        defaults->set(ComputerStore::connectionKey, tp::Defaults::Bytes(text.begin(), text.end()));
    }
    void storePairingToken(const std::string& token) { keychain.putItem(keychainService, keychainAccount, token); }
    // Reads what is persisted rather than what the store holds in memory. Nothing stored gives
    // nullopt, while unreadable data throws.
    std::optional<ComputerConnection> storedConnection() const {
        const auto data = defaults->data(ComputerStore::connectionKey);
        if (!data) return std::nullopt;
        return decodeConnection(std::string(data->begin(), data->end()));
    }
    // Counts exact path matches whatever the method, since the log was last cleared.
    std::size_t requestsTo(const std::string& path) const {
        std::size_t n = 0;
        for (const auto& r : server.requests()) n += r.path == path;
        return n;
    }
    // The new store is built before the old one is destroyed, so two exist for a moment.
    // References from an earlier call dangle afterwards.
    ComputerStore& makeStore() {
        store = std::make_unique<ComputerStore>(*settings, *account);
        return *store;
    }
    // A paired direct store whose start-up refresh has finished.
    ComputerStore& pairedDirectStore() {
        // The connection, token and answer must be ready before the store is built, as its refresh
        // starts right there. That refresh leaves one "/v1/status" request in the log, which later
        // counts include unless the test clears it.
        storeConnection(directConnection(server.baseURL()));
        storePairingToken("pair-token");
        server.script("GET", "/v1/status", answer(200, statusBody("studio-mac").dump()));
        ComputerStore& s = makeStore();
        // An ASSERT macro returns without a value and so cannot be used in a function that returns
        // a reference; EXPECT lets the test go on instead.
        EXPECT_TRUE(tp::spinUntil([&] { return !s.isRefreshing.peek(); }));
        return s;
    }
};

TEST_F(ComputerStoreTest, StartsUnpairedWithNothingStored) {
    ComputerStore& s = makeStore();
    EXPECT_FALSE(s.connection.peek());
    EXPECT_FALSE(s.isPaired());
    EXPECT_FALSE(s.isConnected());
    EXPECT_FALSE(s.isRelayMode());
    EXPECT_EQ(s.computerName(), "No computer");
    EXPECT_EQ(s.connectionAddress(), "");
    EXPECT_FALSE(s.isRefreshing.peek());
    // The same store answers in the new language, so the text is worked out on each call and not
    // fixed at construction.
    settings->language = AppLanguage::arabic;
    EXPECT_EQ(s.computerName(), "كمبيوتر غير مربوط");
    EXPECT_EQ(s.lastError.peek(), std::nullopt);
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(ComputerStoreTest, RestoresADirectPairingAndRefreshesItQuietlyAtStart) {
    defaults->set(ComputerStore::selectedWorkspaceKey, std::string("ws-2"));
    ComputerStore& s = pairedDirectStore();
    EXPECT_EQ(s.token.peek(), "pair-token");
    EXPECT_EQ(s.selectedWorkspaceID.peek(), "ws-2");
    EXPECT_TRUE(s.isPaired());
    EXPECT_FALSE(s.isRelayMode());
    EXPECT_EQ(s.connectionAddress(), server.baseURL());
    EXPECT_EQ(requestsTo("/v1/status"), 1u);
    EXPECT_EQ(server.lastRequest()->header("Authorization"), "Bearer pair-token");

    // The status names the computer; the stored connection takes its host and OS names.
    EXPECT_TRUE(s.isConnected());
    EXPECT_EQ(s.computerName(), "studio-mac");
    EXPECT_EQ(s.status.peek()->cpuCount, 8);
    // The manual clock stands still unless it is moved, so the sync time can be compared exactly.
    EXPECT_EQ(s.lastSyncedAt.peek(), clock.wallTime());
    EXPECT_EQ(s.connection.peek()->name, "studio-mac");
    EXPECT_EQ(s.connection.peek()->platform, "macOS 15.1");
    // The new names must reach the defaults as well, or the next start would show the old ones.
    EXPECT_EQ(storedConnection(), s.connection.peek());
}

TEST_F(ComputerStoreTest, ACredentialIsNeededToCountAsPaired) {
    // Direct pairing whose Keychain item is gone: restored, shown unpaired, no request.
    storeConnection(directConnection(server.baseURL()));
    {
        ComputerStore& s = makeStore();
        EXPECT_TRUE(s.connection.peek());
        EXPECT_FALSE(s.isPaired());
        EXPECT_EQ(s.computerName(), "old-name");
        EXPECT_FALSE(s.isRefreshing.peek());
        // Even a reported refresh stays silent when there is no credential: no error is set.
        tp::runUntilDone(s.refresh(false));
        EXPECT_EQ(s.lastError.peek(), std::nullopt);
    }
    // A relay pairing needs the account's session; the pairing token does not count.
    storeConnection(relayConnection());
    storePairingToken("pair-token");
    {
        ComputerStore& s = makeStore();
        EXPECT_TRUE(s.isRelayMode());
        EXPECT_FALSE(s.isPaired());
        // The store is not rebuilt here, so isPaired() must follow the account's current session.
        signIn("demo-member-token");
        EXPECT_TRUE(s.isPaired());
        account->clearSession();
        EXPECT_FALSE(s.isPaired());
    }
    // A cloud mode without a computer id is a direct pairing.
    ComputerConnection noID = relayConnection();
    noID.cloudComputerID.reset();
    storeConnection(noID);
    EXPECT_FALSE(makeStore().isRelayMode());
    // The Keychain still holds the token from the relay step above, so once the connection counts
    // as direct it is paired at once.
    EXPECT_TRUE(store->isPaired());
    EXPECT_EQ(store->resolvedEndpoint(), (ComputerEndpoint{server.baseURL(), "pair-token"}));
}

TEST_F(ComputerStoreTest, AStoredConnectionThatNoLongerDecodesLeavesTheStoreUnpaired) {
    // The rest of the record stays valid, so the mode name alone makes it unreadable.
    json broken = json::parse(encodeConnection(relayConnection()));
    broken["mode"] = "Cloud";
    const std::string text = broken.dump();
    defaults->set(ComputerStore::connectionKey, tp::Defaults::Bytes(text.begin(), text.end()));
    // With a session present, the unpaired result cannot be blamed on a missing credential.
    signIn("demo-member-token");
    ComputerStore& s = makeStore();
    EXPECT_FALSE(s.connection.peek());
    EXPECT_FALSE(s.isPaired());
    EXPECT_TRUE(server.requests().empty());
    EXPECT_TRUE(defaults->data(ComputerStore::connectionKey));  // kept until overwritten
}

TEST_F(ComputerStoreTest, RelayAddressAndEndpointComeFromTheCurrentWebBaseURL) {
    // The slash in the id shows that it is encoded as "%2F" and does not split the path.
    storeConnection(relayConnection("cmp/1"));
    ComputerStore& s = makeStore();
    // Surrounding spaces and trailing slashes are cut before the address is shown or joined with a
    // path.
    settings->webBaseURL = " " + server.baseURL() + "// ";
    EXPECT_EQ(s.connectionAddress(), server.baseURL() + " · cloud");
    settings->language = AppLanguage::arabic;
    EXPECT_EQ(s.connectionAddress(), server.baseURL() + " · عبر السحابة");

    // A try block is used instead of EXPECT_THROW so that the kind of the error can be checked
    // too.
    try {
        (void)s.resolvedEndpoint();
        ADD_FAILURE() << "no endpoint while signed out";
    } catch (const CompanionError& e) {
        EXPECT_EQ(e.kind(), CompanionError::Kind::notConnected);
    }
    signIn("demo-member-token");
    // The id is one path segment.
    EXPECT_EQ(s.resolvedEndpoint(),
              (ComputerEndpoint{server.baseURL() + "/api/computers/cmp%2F1/proxy", "demo-member-token"}));
    // The session never goes over plain http to another machine.
    settings->webBaseURL = std::string("http://talvo.example");
    EXPECT_THROW((void)s.resolvedEndpoint(), CompanionError);
}

TEST_F(ComputerStoreTest, RelayedRefreshGoesThroughTheProxyWithTheAccountToken) {
    storeConnection(relayConnection());
    signIn("demo-member-token");
    // The path joins the relay prefix, the computer id, "proxy" and the companion's own
    // "/v1/status".
    server.script("GET", "/api/computers/cmp_1/proxy/v1/status", answer(200, statusBody("relay-box").dump()));
    ComputerStore& s = makeStore();
    ASSERT_TRUE(tp::spinUntil([&] { return !s.isRefreshing.peek(); }));
    EXPECT_TRUE(s.isConnected());
    EXPECT_EQ(s.computerName(), "relay-box");
    EXPECT_EQ(server.lastRequest()->header("Authorization"), "Bearer demo-member-token");
    // The refresh rewrites the stored connection with new names, and the computer id has to
    // survive that, or the pairing would turn into a direct one.
    EXPECT_EQ(storedConnection()->cloudComputerID, "cmp_1");
}

TEST_F(ComputerStoreTest, FailedRefreshKeepsTheLastStatusAndReportsOnlyWhenNotQuiet) {
    ComputerStore& s = pairedDirectStore();
    // One failed answer takes the store offline without dropping the status, so isConnected()
    // turns false while the name still comes from the last good answer.
    server.script("GET", "/v1/status", answer(503, ""));
    tp::runUntilDone(s.refresh(true));
    EXPECT_FALSE(s.isOnline.peek());
    EXPECT_FALSE(s.isConnected());
    EXPECT_EQ(s.lastError.peek(), std::nullopt);
    EXPECT_EQ(s.computerName(), "studio-mac");  // the last known status stays for display

    // The same kind of failure in a reported refresh does set lastError, here with the text for a
    // direct pairing.
    server.script("GET", "/v1/status", answer(401, R"({"error":{"code":"bad_token"}})"));
    tp::runUntilDone(s.refresh(false));
    EXPECT_EQ(s.lastError.peek(), "The pairing token is invalid. Copy the token shown in the computer's terminal.");
    EXPECT_FALSE(s.isRefreshing.peek());

    // A later success does not clear the error, and the stored name follows the host.
    server.script("GET", "/v1/status", answer(200, statusBody("renamed-mac").dump()));
    tp::runUntilDone(s.refresh(true));
    EXPECT_TRUE(s.isConnected());
    EXPECT_TRUE(s.lastError.peek());
    EXPECT_EQ(storedConnection()->name, "renamed-mac");

    server.script("GET", "/v1/status", answer(200, statusBody("x").dump()));
    tp::runUntilDone(s.refresh(false));
    EXPECT_EQ(s.lastError.peek(), std::nullopt);  // a reported refresh starts clean
}

TEST_F(ComputerStoreTest, RefreshWhileRefreshingDoesNothing) {
    ComputerStore& s = pairedDirectStore();
    standin::ScriptedAnswer slow = answer(200, "");
    slow.chunks = {statusBody("slow-mac").dump()};
    // The gate holds back the body, which keeps the first refresh in flight until release() is
    // called.
    slow.gate = std::make_shared<standin::ChunkGate>();
    server.script("GET", "/v1/status", slow);
    // Drops the start-up request from the log, so the count of one below covers just these two
    // refreshes.
    server.clearRequests();
    auto first = s.refresh(false);
    EXPECT_TRUE(s.isRefreshing.peek());
    auto second = s.refresh(false);
    // The second call ends at once without waiting for the first one, whose answer is still held
    // back.
    EXPECT_TRUE(second.done());
    slow.gate->release();
    tp::runUntilDone(first);
    EXPECT_EQ(requestsTo("/v1/status"), 1u);
    EXPECT_EQ(s.computerName(), "slow-mac");
    EXPECT_FALSE(s.isRefreshing.peek());
}

TEST_F(ComputerStoreTest, ACancelledReportedRefreshSaysCancelled) {
    ComputerStore& s = pairedDirectStore();
    standin::ScriptedAnswer slow = answer(200, "");
    slow.chunks = {"{}"};
    slow.gate = std::make_shared<standin::ChunkGate>();
    server.script("GET", "/v1/status", slow);
    // Without this, the start-up request would satisfy the wait below and the cancel could come
    // before the new request was sent.
    server.clearRequests();
    auto task = s.refresh(false);
    // Waits until the request has arrived, so that the cancel hits a refresh in flight. The gate
    // stays closed for the rest of the test.
    ASSERT_TRUE(tp::spinUntil([&] { return server.lastRequest().has_value(); }));
    task.cancel();
    ASSERT_TRUE(tp::spinUntil([&] { return task.done(); }));
    EXPECT_EQ(s.lastError.peek(), "Cancelled.");
    // A cancelled refresh counts as offline even though the computer did not refuse anything.
    EXPECT_FALSE(s.isOnline.peek());
    EXPECT_FALSE(s.isRefreshing.peek());
}

TEST_F(ComputerStoreTest, ARelay401SignsTheAccountOutADirectOneDoesNot) {
    storeConnection(relayConnection());
    signIn("demo-member-token");
    server.script("GET", "/api/computers/cmp_1/proxy/v1/status", answer(401, ""));
    ComputerStore& s = makeStore();
    ASSERT_TRUE(tp::spinUntil([&] { return !s.isRefreshing.peek(); }));
    // A quiet refresh reports nothing, so it asks for no text either.
    EXPECT_EQ(account->token.peek(), "demo-member-token");
    EXPECT_FALSE(s.lastError.peek());
    EXPECT_FALSE(s.isOnline.peek());

    // The same answer now goes to a reported refresh, which asks errorMessage() for a text; for a
    // relay 401 that call also ends the account's session.
    server.script("GET", "/api/computers/cmp_1/proxy/v1/status", answer(401, ""));
    tp::runUntilDone(s.refresh(false));
    EXPECT_EQ(s.lastError.peek(), "Your session expired. Sign in again and retry.");
    EXPECT_FALSE(account->token.peek());
    EXPECT_TRUE(s.connection.peek());  // the relay pairing stays for the next sign-in
    EXPECT_FALSE(s.isPaired());
    // The session is already gone here, so the text depends on the connection still being a relay
    // one.
    EXPECT_EQ(s.errorMessage(std::make_exception_ptr(CompanionError::http(401))),
              "Your session expired. Sign in again and retry.");
    settings->language = AppLanguage::arabic;
    EXPECT_EQ(s.errorMessage(std::make_exception_ptr(tp::Cancelled())), "تم الإلغاء.");
    EXPECT_EQ(s.errorMessage(std::make_exception_ptr(CompanionError::notConnected())), "لم يتم ربط أي كمبيوتر بعد.");
}

TEST_F(ComputerStoreTest, ADirect401KeepsTheAccountSignedIn) {
    // The account is signed in just to show that a refused pairing token leaves its session alone.
    signIn("demo-member-token");
    ComputerStore& s = pairedDirectStore();
    // The same 401 gives another text than for a relay pairing: the store's mode decides which
    // credential is meant.
    EXPECT_EQ(s.errorMessage(std::make_exception_ptr(CompanionError::http(401))),
              "The pairing token is invalid. Copy the token shown in the computer's terminal.");
    EXPECT_EQ(account->token.peek(), "demo-member-token");
}

TEST_F(ComputerStoreTest, DisconnectOfADirectPairingClearsEverythingAndSendsNothing) {
    defaults->set(ComputerStore::selectedWorkspaceKey, std::string("ws-1"));
    ComputerStore& s = pairedDirectStore();
    // These three are set by hand to tell what disconnect() resets: the error goes, while the
    // sheet and the pending pairing stay, so an open pairing can continue.
    s.showPairingSheet = true;
    s.pendingPairing = ComputerPairingPayload::cloud("abc123");
    s.lastError = std::string("old");
    server.clearRequests();
    s.disconnect();
    // Gives a request queued by disconnect() the chance to start before the log is checked for
    // being empty.
    tp::processPendingEvents();
    EXPECT_FALSE(s.connection.peek());
    EXPECT_EQ(s.token.peek(), "");
    EXPECT_FALSE(s.status.peek());
    EXPECT_FALSE(s.selectedWorkspaceID.peek());
    EXPECT_FALSE(s.isOnline.peek());
    EXPECT_FALSE(s.lastError.peek());
    EXPECT_FALSE(s.lastSyncedAt.peek());
    EXPECT_TRUE(s.showPairingSheet.peek());
    EXPECT_TRUE(s.pendingPairing.peek());
    EXPECT_FALSE(keychain.item(keychainService, keychainAccount));
    EXPECT_FALSE(defaults->has(ComputerStore::connectionKey));
    EXPECT_FALSE(defaults->has(ComputerStore::selectedWorkspaceKey));
    EXPECT_EQ(s.computerName(), "No computer");
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(ComputerStoreTest, DisconnectOfARelayPairingUnlinksItOnTheServiceWithoutWaiting) {
    storeConnection(relayConnection());
    signIn("demo-member-token");
    server.script("GET", "/api/computers/cmp_1/proxy/v1/status", answer(200, statusBody("relay-box").dump()));
    // The service fails on purpose, to show that its answer has no effect on the local state.
    server.script("DELETE", "/api/computers/cmp_1", answer(500, ""));
    ComputerStore& s = makeStore();
    ASSERT_TRUE(tp::spinUntil([&] { return !s.isRefreshing.peek(); }));
    s.disconnect();
    EXPECT_FALSE(s.connection.peek());  // cleared before the service answers
    // The count compares whole paths, so the earlier status request through the proxy, which
    // shares this prefix, is not included.
    ASSERT_TRUE(tp::spinUntil([&] { return requestsTo("/api/computers/cmp_1") == 1; }));
    const auto sent = server.lastRequest();
    EXPECT_EQ(sent->method, "DELETE");
    EXPECT_EQ(sent->header("Authorization"), "Bearer demo-member-token");
    // The condition is never true, so this just pumps events for 100 ms. That gives the failed
    // answer time to arrive before the checks that nothing changed.
    tp::spinUntil([] { return false; }, milliseconds(100));
    EXPECT_FALSE(s.lastError.peek());  // its failure is dropped
    EXPECT_EQ(account->token.peek(), "demo-member-token");
}

TEST_F(ComputerStoreTest, AStoreDestroyedDuringItsStartUpRefreshIsNeverTouched) {
    storeConnection(directConnection(server.baseURL()));
    storePairingToken("pair-token");
    standin::ScriptedAnswer slow = answer(200, "");
    slow.chunks = {statusBody("late").dump()};
    slow.gate = std::make_shared<standin::ChunkGate>();
    server.script("GET", "/v1/status", slow);
    makeStore();
    // The refresh has to be in flight when the store goes, otherwise there would be no late answer
    // to test.
    ASSERT_TRUE(tp::spinUntil([&] { return server.lastRequest().has_value(); }));
    store.reset();
    slow.gate->release();
    // Pumps events so the released answer can arrive after the store is gone.
    tp::spinUntil([] { return false; }, milliseconds(100));
    // With the store gone, the persisted name is what can still be checked. It must not have taken
    // the late hostname.
    EXPECT_FALSE(storedConnection()->name == "late");
}

// Uses the id as the name and in the path. Starting from json::array() makes an empty list come
// out as "[]" and not as null, which a plain json value would be.
json workspacesBody(std::vector<std::string> ids) {
    json list = json::array();
    for (const auto& id : ids)
        list.push_back({{"id", id}, {"name", id}, {"path", "/p/" + id}, {"isGit", false}, {"scripts", json::object()},
                        {"modifiedAt", "t"}});
    return {{"workspaces", list}};
}

TEST_F(ComputerStoreTest, ConnectValidatesTrimsPairsAndLoadsTheWorkspaces) {
    ComputerStore& s = makeStore();
    // A URL of spaces is empty once trimmed, so the call fails before anything is sent.
    EXPECT_FALSE(tp::runUntilDone(s.connect("  ", "tok")));
    EXPECT_EQ(s.lastError.peek(), "Enter the computer URL and pairing token.");
    EXPECT_FALSE(s.isConnecting.peek());
    EXPECT_TRUE(server.requests().empty());

    server.script("GET", "/v1/status", answer(200, statusBody("studio-mac").dump()));
    server.script("GET", "/v1/workspaces", answer(200, workspacesBody({"w1", "w2"}).dump()));
    // The outer whitespace is cut from both values, but the trailing slash is part of the address
    // and stays, as the stored baseURL shows below.
    auto task = s.connect(" " + server.baseURL() + "/ \n", " tok ");
    // The flag is set before connect() first waits, so it already blocks other pairings when the
    // call returns.
    EXPECT_TRUE(s.isConnecting.peek());
    // A second pairing cannot start while this one runs.
    EXPECT_FALSE(tp::runUntilDone(s.pairThroughCloud("ABCDEF")));
    EXPECT_TRUE(tp::runUntilDone(task));
    EXPECT_FALSE(s.isConnecting.peek());
    EXPECT_EQ(s.connection.peek()->baseURL, server.baseURL() + "/");
    EXPECT_EQ(s.connection.peek()->name, "studio-mac");
    EXPECT_EQ(s.connection.peek()->platform, "macOS 15.1");
    EXPECT_EQ(s.connection.peek()->mode, ComputerConnectionMode::local);
    EXPECT_EQ(s.token.peek(), "tok");
    EXPECT_EQ(keychain.item(keychainService, keychainAccount), "tok");
    EXPECT_EQ(storedConnection(), s.connection.peek());
    EXPECT_TRUE(s.isConnected());
    EXPECT_EQ(s.workspaces.peek().size(), 2u);
    // Nothing was selected before, so the first listed workspace is taken and also stored.
    EXPECT_EQ(s.selectedWorkspaceID.peek(), "w1");
    EXPECT_EQ(defaults->storedText(ComputerStore::selectedWorkspaceKey), "w1");
    // Confirms that the pairing refused above sent no request to the service.
    EXPECT_EQ(requestsTo("/api/computers/pair"), 0u);
}

TEST_F(ComputerStoreTest, AFailedConnectKeepsThePreviousPairing) {
    ComputerStore& s = pairedDirectStore();
    const auto before = s.connection.peek();
    // Plain http to a public address is refused, because the token would travel unencrypted.
    EXPECT_FALSE(tp::runUntilDone(s.connect("http://8.8.8.8:4317", "other")));
    EXPECT_EQ(s.lastError.peek(),
              "This address would send the pairing token unencrypted over the internet. Use https, or an http address on "
              "your local or private network (LAN or Tailscale).");
    EXPECT_EQ(s.connection.peek(), before);
    EXPECT_EQ(s.token.peek(), "pair-token");
    // The old connection and token stay, but the failed attempt leaves the store marked offline
    // until a later refresh succeeds.
    EXPECT_FALSE(s.isOnline.peek());
}

TEST_F(ComputerStoreTest, PairThroughCloudChecksSignInAndCodeThenStoresTheRelayPairing) {
    ComputerStore& s = makeStore();
    // The session is checked before the code: this code is well formed, yet the message is about
    // signing in.
    EXPECT_FALSE(tp::runUntilDone(s.pairThroughCloud("ABCDEF")));
    EXPECT_EQ(s.lastError.peek(), "Sign in first to link a computer through Talvo.");
    signIn("demo-member-token");
    // Without the hyphen and spaces this leaves five characters and is refused before any request.
    // "abc-def" further down gives the six of "ABCDEF" and is sent.
    EXPECT_FALSE(tp::runUntilDone(s.pairThroughCloud("ab-c d e")));
    EXPECT_EQ(s.lastError.peek(), "Enter the pairing code shown in the computer's terminal.");
    EXPECT_TRUE(server.requests().empty());

    // A leftover token from a direct pairing, which linking through the cloud has to remove from
    // the Keychain.
    storePairingToken("stale");
    server.script("POST", "/api/computers/pair",
                  answer(200, R"({"ok":true,"computer":{"id":"pc/9","name":"Box","platform":"linux","online":true}})"));
    // The service answers with the id "pc/9", so the follow-up requests must carry it as the
    // single segment "pc%2F9".
    server.script("GET", "/api/computers/pc%2F9/proxy/v1/status", answer(200, statusBody("box").dump()));
    server.script("GET", "/api/computers/pc%2F9/proxy/v1/workspaces", answer(200, workspacesBody({"w"}).dump()));
    EXPECT_TRUE(tp::runUntilDone(s.pairThroughCloud("abc-def")));
    // The first logged request is the pairing itself; it carries the cleaned code, without the
    // hyphen and in capitals.
    EXPECT_EQ(json::parse(server.requests().front().body), json({{"code", "ABCDEF"}}));
    EXPECT_TRUE(s.isRelayMode());
    EXPECT_EQ(s.connection.peek()->cloudComputerID, "pc/9");
    EXPECT_EQ(s.connection.peek()->baseURL, server.baseURL());
    EXPECT_FALSE(keychain.item(keychainService, keychainAccount));
    EXPECT_TRUE(s.isConnected());
    EXPECT_EQ(s.selectedWorkspaceID.peek(), "w");
    // Covers the pairing call as well as the proxied ones: they share the account's token, and the
    // stale pairing token is not sent.
    for (const auto& r : server.requests()) EXPECT_EQ(r.header("Authorization"), "Bearer demo-member-token") << r.path;

    // "ok": false is a refusal, whatever the status.
    server.script("POST", "/api/computers/pair",
                  answer(200, R"({"ok":false,"computer":{"id":"pc-2","name":"B","platform":"linux"}})"));
    EXPECT_FALSE(tp::runUntilDone(s.pairThroughCloud("ABCDEF")));
    EXPECT_EQ(s.lastError.peek(), "The service did not link the computer. Check the code and try again.");
    // The refusal names another computer, "pc-2", but the earlier pairing stays in place.
    EXPECT_EQ(s.connection.peek()->cloudComputerID, "pc/9");
}

TEST_F(ComputerStoreTest, LateAnswersNeverLandOnAChangedPairing) {
    ComputerStore& s = pairedDirectStore();
    standin::ScriptedAnswer slow = answer(200, "");
    slow.chunks = {statusBody("late-mac").dump()};
    slow.gate = std::make_shared<standin::ChunkGate>();
    server.script("GET", "/v1/status", slow);
    auto refreshing = s.refresh(false);
    // The start-up refresh made the first status request, so a count of two means that this
    // refresh has reached the server.
    ASSERT_TRUE(tp::spinUntil([&] { return s.isRefreshing.peek() && requestsTo("/v1/status") == 2; }));
    // Disconnects while the answer is held back, so the answer belongs to a pairing that no longer
    // exists when it arrives.
    s.disconnect();
    slow.gate->release();
    tp::runUntilDone(refreshing);
    EXPECT_FALSE(s.status.peek());
    EXPECT_FALSE(s.connection.peek());
    // A late success would otherwise write the connection back to the defaults and restore the
    // pairing at the next start.
    EXPECT_FALSE(defaults->has(ComputerStore::connectionKey));

    // A pairing whose answer comes after a disconnect is dropped too.
    standin::ScriptedAnswer slowPair = answer(200, "");
    slowPair.chunks = {statusBody("late-pair").dump()};
    slowPair.gate = std::make_shared<standin::ChunkGate>();
    server.script("GET", "/v1/status", slowPair);
    auto pairing = s.connect(server.baseURL(), "tok");
    // The third status request is the one connect() uses to check the computer before it stores
    // anything.
    ASSERT_TRUE(tp::spinUntil([&] { return requestsTo("/v1/status") == 3; }));
    // No connection is stored at this point, yet disconnect() must still make the running attempt
    // give up its result.
    s.disconnect();
    slowPair.gate->release();
    EXPECT_FALSE(tp::runUntilDone(pairing));
    EXPECT_FALSE(s.connection.peek());
    EXPECT_FALSE(s.isConnecting.peek());
}

TEST_F(ComputerStoreTest, WorkspaceListingKeepsTheSelectionValid) {
    // A selection that the listing below does not contain.
    defaults->set(ComputerStore::selectedWorkspaceKey, std::string("gone"));
    ComputerStore& s = pairedDirectStore();
    server.script("GET", "/v1/workspaces", answer(200, workspacesBody({"a", "b"}).dump()));
    tp::runUntilDone(s.refreshWorkspaces(false));
    // As "gone" is not listed, the selection falls back to the first workspace.
    EXPECT_EQ(s.selectedWorkspaceID.peek(), "a");
    s.selectWorkspace(s.workspaces.peek()[1]);
    server.script("GET", "/v1/workspaces", answer(200, workspacesBody({"a", "b"}).dump()));
    tp::runUntilDone(s.refreshWorkspaces(false));
    // Still listed, so the user's choice is kept and does not jump back to the first one.
    EXPECT_EQ(s.selectedWorkspaceID.peek(), "b");
    // An empty listing leaves nothing to select, so the selection is removed from memory and from
    // the defaults.
    server.script("GET", "/v1/workspaces", answer(200, workspacesBody({}).dump()));
    tp::runUntilDone(s.refreshWorkspaces(false));
    EXPECT_FALSE(s.selectedWorkspaceID.peek());
    EXPECT_FALSE(defaults->has(ComputerStore::selectedWorkspaceKey));

    // A quiet listing that fails sets no error, as with a quiet refresh.
    server.script("GET", "/v1/workspaces", answer(500, ""));
    tp::runUntilDone(s.refreshWorkspaces(true));
    EXPECT_FALSE(s.lastError.peek());
    server.script("GET", "/v1/workspaces", answer(200, R"({"workspaces":[{"id":".."}]})"));
    tp::runUntilDone(s.refreshWorkspaces(false));
    // Just the fixed opening is compared, because the message goes on with details of the decoding
    // error.
    EXPECT_TRUE(s.lastError.peek()->starts_with("The computer companion returned an unreadable response. "));
}

}  // namespace
}  // namespace talvo
