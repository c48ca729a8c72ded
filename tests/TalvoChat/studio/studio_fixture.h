#pragma once
// The studio store on the real service client, signed in to the service stand-in over
// loopback, with the build activity calls recorded and the follow loop's interval short.
#include "TalvoChat/studio/studio_activity.h"
#include "TalvoChat/studio/studio_store.h"
#include "platform/net/http.h"
#include "tests/support/signed_in_service.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace talvo::studio_test {

namespace tp = talvo::platform;
using nlohmann::json;
using standin::ScriptedAnswer;
using standin::ServiceStandin;
using test::answer;
using test::bodyOf;
using namespace std::chrono_literals;

// The calls that reach a shown build activity, one line of text each: like the live
// activity manager, updates and ends without a started activity do nothing.
class RecordedActivity final : public StudioActivity {
public:
    void start(const std::string& projectID, const std::string& projectName, const std::string& title,
               const std::string& step) override {
        held = true;
        calls.push_back("start " + projectID + " | " + projectName + " | " + title + " | " + step);
    }
    void update(const std::string& step, const std::string& status) override {
        if (held) calls.push_back("update " + step + " | " + status);
    }
    void end(const std::string& status) override {
        if (held) calls.push_back("end " + status);
        held = false;
    }
    bool held = false;
    std::vector<std::string> calls;
};

class StudioFixture : public test::SignedInServiceFixture {
protected:
    static constexpr const char* chatPath = "/api/studio/chat";

    void SetUp() override {
        setStudioActivityForTesting(&activity);
        SignedInServiceFixture::SetUp();
        defaults->set("talvo.language", "english");
        store = std::make_unique<StudioStore>(*account, *api, "talvo-sorvik");
        store->followOptions.interval = 5ms;
    }
    void TearDown() override {
        store.reset();
        SignedInServiceFixture::TearDown();
        setStudioActivityForTesting(nullptr);
    }

    // Waits until no turn streams, nothing is followed and every transfer has ended.
    bool settle(std::chrono::milliseconds limit = 5s) {
        return tp::spinUntil(
            [&] { return !store->isSending.peek() && !store->isFollowingRun.peek() && tp::openHttpTransfers() == 0; },
            limit);
    }
    static StudioThreadSummary summary(const std::string& id, std::optional<std::string> title = std::nullopt) {
        StudioThreadSummary s;
        s.id = id;
        s.title = std::move(title);
        return s;
    }
    void open(const std::string& id) { run(store->selectThread(summary(id))); }

    // The code before the message, as the studio's errors are scripted.
    static ScriptedAnswer failing(int status, const std::string& code, const std::string& message = "Boom.") {
        return SignedInServiceFixture::failing(status, message, code);
    }
    static std::string delta(const std::string& text) {
        return "data: " + json({{"choices", json::array({{{"delta", {{"content", text}}}}})}}).dump() + "\n\n";
    }
    // A stream whose chunks go out only when the gate lets them.
    static ScriptedAnswer gated(std::vector<std::string> chunks, std::shared_ptr<standin::ChunkGate> gate,
                                const std::string& thread = "th-live") {
        ScriptedAnswer a;
        a.contentType = "text/event-stream";
        a.headers = {{"X-Talvo-Thread", thread}};
        a.chunks = std::move(chunks);
        a.gate = std::move(gate);
        return a;
    }

    RecordedActivity activity;
    std::unique_ptr<StudioStore> store;
};

}  // namespace talvo::studio_test
