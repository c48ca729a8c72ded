#include "TalvoChat/service/talvo_app_api.h"

#include "platform/store/notifications.h"
#include "tests/TalvoChat/service/service_test_support.h"
#include "tests/support/url_rule_cases.h"

#include <algorithm>
#include <cctype>

using namespace talvo;
using talvo::standin::ScriptedAnswer;
using talvo::standin::ServiceStandin;
using namespace std::chrono_literals;

namespace {

class AppAPICore : public talvo::test::ServiceTest {};

// Leaves delay at its default; tests that need a late answer set it on the returned value.
ScriptedAnswer answer(int status, std::string body, talvo::standin::Headers headers = {}) {
    ScriptedAnswer a;
    a.status = status;
    a.body = std::move(body);
    a.headers = std::move(headers);
    return a;
}

// Counts expiry notices for as long as it lives. The observer captures this, so an instance must
// stay where it was created: a copied or moved one would still count into the old object.
struct ExpiryCounter {
    int count = 0;
    platform::ObserverToken token = platform::NotificationCenter::defaultCenter().addObserver(
        TalvoAppAPI::sessionExpiredNotification, [this](const platform::Notification&) { ++count; });
};

}  // namespace

TEST_F(AppAPICore, URLsAreBuiltUnderTheOriginAndApi) {
    struct Case {
        const char* base;
        const char* path;
        QueryItems query;
        const char* url;
    };
    const Case cases[] = {
        {"https://talvo.example", "projects", {}, "https://talvo.example/api/projects"},
        {"  https://talvo.example///\n", "/projects", {}, "https://talvo.example/api/projects"},
        {"https://talvo.example/x/y", "/api/projects", {}, "https://talvo.example/api/projects"},
        {"https://talvo.example:8443", "/api", {}, "https://talvo.example:8443/api/api"},
        {"https://talvo.example", "/api/computers/pair", {}, "https://talvo.example/api/computers/pair"},
        {"https://talvo.example", "/projects/a%20b", {}, "https://talvo.example/api/projects/a%20b"},
        {"https://talvo.example", "/odd path", {}, "https://talvo.example/api/odd%20path"},
        {"https://talvo.example", "/x", {{"q", "a b&c=d+e#f%"}, {"flag", std::nullopt}},
         "https://talvo.example/api/x?q=a%20b%26c%3Dd%2Be%23f%25&flag"},
        {"https://talvo.example", "/x", {{"q", "\xD9\x85"}}, "https://talvo.example/api/x?q=%D9%85"},
    };
    for (const Case& c : cases) {
        api->setBaseURL(c.base);
        EXPECT_EQ(api->makeURL(c.path, c.query), c.url) << c.base << " " << c.path;
    }
    // A base that cannot be parsed yields no URL at all, which callers must check for.
    api->setBaseURL("not a url");
    EXPECT_FALSE(api->makeURL("/projects"));
}

TEST_F(AppAPICore, PathValuesAreOneSegmentAndDotSegmentsAreRefused) {
    for (const auto& c : test::pathSegmentCases) {
        // A case without an expected segment is one that encodePathValue must refuse by throwing.
        if (c.segment) {
            EXPECT_EQ(TalvoAppAPI::encodePathValue(c.value), *c.segment);
        } else {
            EXPECT_THROW(TalvoAppAPI::encodePathValue(c.value), AppAPIError) << c.value;
        }
    }
    for (const auto& c : test::queryValueCases) {
        const std::string url = api->makeURL("/x", {{"q", std::string(c.value)}}).value_or("");
        // Just the end is compared, because the front comes from the fixture's base URL. A missing
        // URL becomes an empty string and fails the check.
        EXPECT_TRUE(url.ends_with("/api/x?q=" + std::string(c.encoded))) << c.value << ": " << url;
    }
    // Encoding cannot neutralise these three: dot segments are resolved away when a URL is
    // normalised, and an empty id would leave the path of the collection. They are therefore
    // refused before a request is made.
    for (const char* bad : {".", "..", ""}) {
        const AppAPIError e = failure(api->getProject(bad));
        EXPECT_EQ(e.code, "invalid_path") << bad;
    }
    EXPECT_TRUE(standin->requests().empty());  // nothing was sent

    run(api->getProject("proj-1"));
    standin->clearRequests();
    failure(api->getProject("a/../../admin"));  // reaches the service as one unknown id
    // Slashes become %2F, so the dots between them are no longer segments of their own and cannot
    // climb out of /api/projects.
    EXPECT_EQ(standin->lastRequest()->path, "/api/projects/a%2F..%2F..%2Fadmin");
}

TEST_F(AppAPICore, EveryRequestCarriesTheClientHeadersAndTheTokenWhenSet) {
    run(api->listProjects());
    auto r = *standin->lastRequest();
    EXPECT_EQ(r.header("Accept"), "application/json");
    EXPECT_EQ(r.header("User-Agent"), "TalvoChat/1.1 (iOS)");
    EXPECT_EQ(r.header("X-Talvo-Client"), "ios");
    EXPECT_EQ(r.header("X-Talvo-Client-Version"), "1.1");
    EXPECT_EQ(r.header("Authorization"), std::string("Bearer ") + ServiceStandin::memberToken);
    // A GET without a body declares no content type.
    EXPECT_FALSE(r.header("Content-Type"));

    // An empty token counts as no token, so the header is left out instead of being sent as a bare
    // "Bearer ".
    for (std::optional<std::string> none : {std::optional<std::string>(), std::optional<std::string>("")}) {
        api->setToken(none);
        run(api->listExplore("", "all", "latest", 40, 0));
        EXPECT_FALSE(standin->lastRequest()->header("Authorization"));
    }
}

// Setting the base URL never rejects it; the check comes when a request is made. Settings can thus
// show what was entered, and the error can quote it. There is no status, since no service
// answered.
TEST_F(AppAPICore, AnInsecureBaseURLIsKeptButRefusesRequests) {
    api->setBaseURL("http://talvo.example");
    EXPECT_EQ(api->baseURL(), "http://talvo.example");
    EXPECT_FALSE(api->baseURLIsSecure());
    const AppAPIError e = failure(api->getAccount());
    EXPECT_EQ(e.code, "insecure_url");
    EXPECT_FALSE(e.status);
    EXPECT_NE(e.localizedMessage(ResolvedLanguage::english).find("http://talvo.example"), std::string::npos);
    const std::string arabic = e.localizedMessage(ResolvedLanguage::arabic);
    EXPECT_NE(arabic.find("http://talvo.example"), std::string::npos);
    EXPECT_NE(arabic.find("غير آمن"), std::string::npos);
    EXPECT_TRUE(standin->requests().empty());

    EXPECT_TRUE(TalvoAppAPI::isSecureBaseURL("https://talvo.example"));
    EXPECT_TRUE(TalvoAppAPI::isSecureBaseURL("http://127.0.0.1:8080"));
    EXPECT_TRUE(TalvoAppAPI::isSecureBaseURL("http://localhost:8080"));
    EXPECT_TRUE(TalvoAppAPI::isSecureBaseURL("http://[::1]:8080"));
    EXPECT_FALSE(TalvoAppAPI::isSecureBaseURL("http://192.168.1.2"));
    EXPECT_TRUE(TalvoAppAPI::isSecureBaseURL("http://127.0.0.2:8080"));
    EXPECT_FALSE(TalvoAppAPI::isSecureBaseURL("http://127.300.0.1"));
    EXPECT_FALSE(TalvoAppAPI::isSecureBaseURL("http://localhost."));
    EXPECT_FALSE(TalvoAppAPI::isSecureBaseURL("http://127.1"));  // the network layer's 127.0.0.1, but not as written
    EXPECT_FALSE(TalvoAppAPI::isSecureBaseURL("ftp://talvo.example"));
}

// A nested error object wins over a top-level message. When error is a string it is the code, and
// the text comes from message, then detail, skipping values that are not strings, such as 7. JSON
// without either is shown raw. Other bodies are trimmed and used as text unless they are HTML,
// invalid UTF-8 or empty.
TEST_F(AppAPICore, ErrorBodies) {
    struct Case {
        std::string body;
        std::optional<std::string> code, message;
    };
    // These two sit on either side of the length limit: 299 bytes are still shown as a message,
    // 300 are dropped.
    const std::string text299(299, 'x'), text300(300, 'x');
    const Case cases[] = {
        {R"({"error":{"code":"quota","message":"Over quota."},"message":"ignored"})", "quota", "Over quota."},
        {R"({"error":"bad_input","message":"Check the name."})", "bad_input", "Check the name."},
        {R"({"error":"bad_input","detail":"Name is empty."})", "bad_input", "Name is empty."},
        {R"({"message":7,"detail":"Details."})", std::nullopt, "Details."},
        {R"({"other":1})", std::nullopt, R"({"other":1})"},
        {"<html><body>Bad gateway</body></html>", std::nullopt, std::nullopt},
        {"  Plain failure.\n", std::nullopt, "Plain failure."},
        {text299, std::nullopt, text299},
        {text300, std::nullopt, std::nullopt},
        {std::string(299, 'x').replace(0, 2, "\xD9\x85"), std::nullopt, std::string(299, 'x').replace(0, 2, "\xD9\x85")},
        {"\xFF\xFE", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        const AppAPIError e = TalvoAppAPI::parseErrorBody(500, c.body);
        EXPECT_EQ(e.status, 500);
        // Code and message are compared as optionals, so an absent value and an empty string count
        // as different results.
        EXPECT_EQ(e.code, c.code) << c.body;
        EXPECT_EQ(e.message, c.message) << c.body;
    }
    platform::HttpResponseHead head;
    head.headers = {{"Retry-After", "120"}};
    // Retry-After is read as a number of seconds. The date form below leaves retryAfter empty.
    EXPECT_EQ(TalvoAppAPI::parseErrorBody(429, "", &head).retryAfter, 120);
    head.headers = {{"Retry-After", "Wed, 21 Oct 2026 07:28:00 GMT"}};
    EXPECT_FALSE(TalvoAppAPI::parseErrorBody(429, "", &head).retryAfter);
}

TEST_F(AppAPICore, UserMessagesInBothLanguages) {
    using L = ResolvedLanguage;
    struct Case {
        AppAPIError error;
        const char* english;
        const char* arabic;
    };
    // A specific text from the service is shown untranslated in both languages, as with "No such
    // thread." The generic "Not found." or the code not_found gives way to the app's own sentence,
    // even over "Gone away." An empty message counts as none. Statuses without a sentence of their
    // own fall back to the code, then to the general text.
    const Case cases[] = {
        {{404, std::nullopt, "Not found."}, "The requested item wasn't found.", "لم يتم العثور على العنصر المطلوب."},
        {{404, "not_found", "Gone away."}, "The requested item wasn't found.", "لم يتم العثور على العنصر المطلوب."},
        {{404, std::nullopt, "No such thread."}, "No such thread.", "No such thread."},
        {{401, std::nullopt, std::nullopt}, "Your session ended. Sign in again.", "انتهت الجلسة. سجّل الدخول مرة أخرى."},
        {{403, "forbidden", std::nullopt}, "This feature isn't available for your account.", "هذه الميزة غير متاحة لحسابك."},
        {{429, std::nullopt, ""}, "Too many requests. Wait a moment and retry.", "طلبات كثيرة الآن. انتظر قليلًا ثم أعد المحاولة."},
        {{503, std::nullopt, std::nullopt}, "The service isn't configured right now. Try later.", "الخدمة غير مهيأة الآن. أعد المحاولة لاحقًا."},
        {{500, "boom", std::nullopt}, "boom", "boom"},
        {{500, std::nullopt, std::nullopt}, "The request couldn't be completed.", "تعذّر إكمال الطلب."},
        {{}, "The request couldn't be completed.", "تعذّر إكمال الطلب."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.error.localizedMessage(L::english), c.english);
        EXPECT_EQ(c.error.localizedMessage(L::arabic), c.arabic);
    }
    // With neither text nor status the description still needs a number, so it reads 0.
    EXPECT_EQ(AppAPIError().errorDescription(), "HTTP 0");
    EXPECT_EQ(AppAPIError(500, "boom", std::nullopt).errorDescription(), "boom");
    EXPECT_STREQ(AppAPIError(500, "boom", "Broken.").what(), "Broken.");
}

TEST_F(AppAPICore, FailedAnswersBecomeErrorsWithTheirStatus) {
    standin->script("GET", "/api/studio/threads/gone", answer(404, R"({"error":"not_found","message":"Not found."})"));
    AppAPIError e = failure(api->getStudioThread("gone"));
    EXPECT_EQ(e.status, 404);
    EXPECT_EQ(e.localizedMessage(ResolvedLanguage::arabic), "لم يتم العثور على العنصر المطلوب.");

    // The HTML body is discarded, which leaves the message empty and lets the sentence for 503
    // apply, while Retry-After still comes through.
    standin->script("GET", "/api/account", answer(503, "<html>maintenance</html>", {{"Retry-After", "30"}}));
    e = failure(api->getAccount());
    EXPECT_EQ(e.status, 503);
    EXPECT_EQ(e.retryAfter, 30);
    EXPECT_EQ(e.localizedMessage(ResolvedLanguage::english), "The service isn't configured right now. Try later.");
}

TEST_F(AppAPICore, AnswersThatDoNotDecode) {
    standin->script("GET", "/api/account", answer(200, ""));
    EXPECT_EQ(failure(api->getAccount()).code, "decoding_failed");
    standin->script("GET", "/api/projects/p/analytics", answer(200, ""));
    EXPECT_EQ(failure(api->getProjectAnalytics("p")).code, "decoding_failed");  // not even JSONValue
    standin->script("GET", "/api/account", answer(200, R"({"ok":true})"));  // "account" is required
    const AppAPIError e = failure(api->getAccount());
    EXPECT_EQ(e.code, "decoding_failed");
    // Searching backwards from position 0 can match only at the start, so this tests the prefix
    // and leaves the decoder's detail free to vary.
    EXPECT_EQ(e.message->rfind("Unreadable response: ", 0), 0u);
    // The service did answer 200, but status stays empty because the failure lies in reading the
    // answer.
    EXPECT_FALSE(e.status);
}

// A 401 announces expiry when the request carried a token and that token is still the current one.
// The announcement does not clear the token, which is why the rejected login below counts as well.
TEST_F(AppAPICore, UnauthorizedSignsOutOnlyTheCurrentSession) {
    ExpiryCounter expired;
    standin->script("GET", "/api/account", answer(401, R"({"error":"unauthorized"})"));
    EXPECT_EQ(failure(api->getAccount()).status, 401);
    EXPECT_EQ(expired.count, 1);

    // A sign-in attempt rejected with 401 carried the current token too.
    EXPECT_EQ(failure(api->login("x@talvo.example", "wrong")).status, 401);
    EXPECT_EQ(expired.count, 2);

    // Without a token nobody is signed out.
    api->setToken(std::nullopt);
    EXPECT_EQ(failure(api->login("x@talvo.example", "wrong")).status, 401);
    EXPECT_EQ(expired.count, 2);

    // A late 401 for a token that has since been replaced changes nothing.
    api->setToken("old-token");
    ScriptedAnswer late = answer(401, R"({"error":"unauthorized"})");
    // The delay leaves time to replace the token before the 401 arrives.
    late.delay = 150ms;
    standin->script("GET", "/api/account", late);
    // The request must take its token at this call. If it read the token later, it would carry
    // new-token and the count would rise to 3.
    auto task = api->getAccount();
    api->setToken("new-token");
    try {
        platform::runUntilDone(task);
        ADD_FAILURE();
    } catch (const AppAPIError& e) {
        EXPECT_EQ(e.status, 401);
    }
    EXPECT_EQ(expired.count, 2);
}

TEST_F(AppAPICore, CancellingATaskAbortsTheTransferSilently) {
    ScriptedAnswer slow = answer(200, R"({"ok":true})");
    slow.delay = 3000ms;
    standin->script("GET", "/api/account", slow);
    auto task = api->getAccount();
    platform::spinUntil([&] { return standin->lastRequest().has_value(); });
    task.cancel();
    // The limit of 1000 ms lies well below the 3000 ms delay, so finishing in time shows that the
    // transfer was aborted and not waited out.
    EXPECT_TRUE(platform::spinUntil([&] { return task.done(); }, 1000ms));
    // Cancellation surfaces as its own type, not as AppAPIError, so callers can tell it from a
    // failure worth showing.
    EXPECT_THROW(task.result(), platform::Cancelled);
}

TEST_F(AppAPICore, TransportFailuresAreNetworkErrors) {
    standin::ServiceStandin closed;
    const int port = closed.start();
    closed.stop();
    api->setBaseURL("http://127.0.0.1:" + std::to_string(port));
    const AppAPIError e = failure(api->getAccount());
    EXPECT_EQ(e.code, "network");
    EXPECT_FALSE(e.status);
    EXPECT_TRUE(e.message && !e.message->empty());
    // The transport's own text names the port and how long it tried: both languages say what
    // happened in a sentence of their own, the same on every run.
    EXPECT_EQ(e.localizedMessage(ResolvedLanguage::english), "Could not connect to the server.");
    const std::string arabic = e.localizedMessage(ResolvedLanguage::arabic);
    EXPECT_EQ(arabic, "تعذّر الاتصال بالخادم: رفض الاتصال أو لا طريق إليه.");
    // Finds Latin letters left over from the transport's text. The cast is needed because isalpha
    // is undefined for negative values, and UTF-8 bytes of Arabic are negative where char is
    // signed.
    EXPECT_FALSE(std::any_of(arabic.begin(), arabic.end(), [](char c) { return std::isalpha(static_cast<unsigned char>(c)); }))
        << arabic;
    // A transport text that is not recognised is passed through in English, while Arabic falls
    // back to a general sentence.
    AppAPIError unknown = AppAPIError::network("Some other failure");
    EXPECT_EQ(unknown.localizedMessage(ResolvedLanguage::arabic), "تعذّر الاتصال بالخدمة. تحقق من الشبكة ثم أعد المحاولة.");
    EXPECT_EQ(unknown.localizedMessage(ResolvedLanguage::english), "Some other failure");
}

// Signing out must complete whatever the service does, so errors are swallowed at both stages:
// first a 500 answer, then a base URL that cannot be used.
TEST_F(AppAPICore, EndSessionNeverFails) {
    standin->script("POST", "/api/auth/session", answer(500, "oops"));
    EXPECT_NO_THROW(run(api->endSession()));
    api->setBaseURL("::bad");
    EXPECT_NO_THROW(run(api->endSession()));
}

// Unlike makeURL, this keeps the base's own path: "uploads/a.png" lands under "/x/", with or
// without a leading slash. A URL that is already absolute passes through unchanged, and an absent
// or empty one gives no URL.
TEST_F(AppAPICore, AbsoluteURLs) {
    api->setBaseURL(" https://talvo.example/x/ ");
    EXPECT_FALSE(api->absoluteURL(std::nullopt));
    EXPECT_FALSE(api->absoluteURL(""));
    EXPECT_EQ(api->absoluteURL("https://cdn.example/a.png"), "https://cdn.example/a.png");
    EXPECT_EQ(api->absoluteURL("uploads/a.png"), "https://talvo.example/x/uploads/a.png");
    EXPECT_EQ(api->absoluteURL("/uploads/a.png"), "https://talvo.example/x/uploads/a.png");
}
