#pragma once
// What the chat screen tests share: the app's holders as the app entry makes them, the chat
// store talking to the stand-in service, and the screens wrapped in their environment.
#include "TalvoChat/chat/chat_store.h"
#include "TalvoChat/chat_screens/chat_home_view.h"
#include "TalvoChat/chat_screens/composer_view.h"
#include "TalvoChat/foundation/app_navigation.h"
#include "TalvoChat/foundation/app_settings.h"
#include "TalvoChat/foundation/theme.h"
#include "TalvoChat/identity/account_store.h"
#include "TalvoChat/shell/talvo_chat_app.h"
#include "TalvoChat/studio/studio_store.h"
#include "platform/async/testing.h"
#include "platform/store/defaults.h"
#include "platform/system/haptics.h"
#include "platform/system/preferred_languages.h"
#include "platform/system/scene.h"
#include "platform/ui/testing/harness.h"
#include "tests/support/app_holders.h"
#include "tests/support/test_support.h"
#include "tools/service-standin/standin.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QBuffer>
#include <QImage>

#include <algorithm>
#include <filesystem>

namespace talvo::test {

namespace tp = talvo::platform;

// Must match the path the chat client ends up with, or a scripted reply is not the one it gets.
inline constexpr const char* chatPath = "/v1/chat/completions";

// Builds one server-sent event, closed by a blank line. For "Hi" the data is
// {"choices":[{"delta":{"content":"Hi"}}]}.
inline std::string eventPiece(const std::string& text) {
    return "data: " + nlohmann::json{{"choices", nlohmann::json::array({{{"delta", {{"content", text}}}}})}}.dump() +
           "\n\n";
}

// An encoded picture of the given size ("PNG" or "JPG").
inline std::string pictureBytes(int width, int height, const char* format = "PNG") {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(40, 140, 200));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, format));
    return bytes.toStdString();
}

// The stated width and height are those of the encoded picture, and each call gives a new id.
inline ImageAttachment jpegAttachment(int width = 40, int height = 30) {
    const std::string bytes = pictureBytes(width, height, "JPG");
    return {UUID::random(), std::vector<std::uint8_t>(bytes.begin(), bytes.end()), "image/jpeg", width, height};
}

// Counts since the last clear, which SetUp does at its end.
inline int countHaptics(tp::Haptic kind) {
    const auto all = tp::recordedHaptics();
    return int(std::count(all.begin(), all.end(), kind));
}

struct ChatScreensTest : ::testing::Test {
    // Must stay the first member, because the two references below are bound to its fields.
    AppHolders holderSet;
    standin::ServiceStandin& server = holderSet.server;
    std::unique_ptr<tp::Defaults>& defaults = holderSet.defaults;
    AppSettings* settings = nullptr;
    ChatStore* chat = nullptr;
    AccountStore* account = nullptr;
    StudioStore* studio = nullptr;
    AppNavigation* navigation = nullptr;

    void SetUp() override {
        // If the service does not start, SetUp returns here with the pointers still null, and the
        // test framework skips the test body.
        ASSERT_TRUE(holderSet.start());
        // Set before the app is built, so the language of the machine running the tests has no
        // influence.
        tp::setPreferredLanguagesForTesting(std::vector<std::string>{"en-US"});
        TalvoChatApp::Dependencies deps = holderSet.testDependencies();
        deps.chatClient = test::AppHolders::unsignedChatClient;
        TalvoChatApp& app = holderSet.make(std::move(deps));
        settings = &app.settings;
        chat = &app.chat;
        account = &app.account;
        studio = &app.studio;
        navigation = &app.navigation;
        // A key is enough to make chat usable, so this is the state tests start from.
        settings->apiKey = std::string("sk-test-composer");
        // The base already ends in /v1, so adding /chat/completions gives chatPath.
        settings->baseURL = server.baseURL() + "/v1";
        settings->language = AppLanguage::english;
        tp::clearRecordedHaptics();
    }
    void TearDown() override {
        holderSet.stop();
        tp::setPreferredLanguagesForTesting(std::nullopt);
    }

    // The holders as the chat screens' actions find them.
    ui::Environment holders() const { return holderSet.environment(); }

    // Chat not usable on this machine: no key and no linked device.
    void withoutChat() {
        settings->apiKey = std::string();
        settings->deviceLinked = false;
        // A failure here leaves only this helper; the test goes on, marked as failed.
        ASSERT_FALSE(settings->canChat());
    }
    void withSession() { account->token = std::optional<std::string>("session-token"); }

    ui::View inEnvironment(ui::View screen) { return holderSet.withHolders(std::move(screen)); }

    void scriptReply(const std::string& text) {
        standin::ScriptedAnswer a;
        a.contentType = "text/event-stream";
        // The [DONE] event ends the stream after the single piece.
        a.chunks = {eventPiece(text), "data: [DONE]\n\n"};
        server.script("POST", chatPath, a);
    }
    // A paced answer that waits for release(); keeps the reply streaming.
    std::shared_ptr<standin::ChunkGate> scriptPacedReply() {
        auto gate = std::make_shared<standin::ChunkGate>();
        standin::ScriptedAnswer a;
        a.contentType = "text/event-stream";
        a.chunks = {eventPiece("Hi"), "data: [DONE]\n\n"};
        a.gate = gate;
        server.script("POST", chatPath, a);
        // The test must release the gate before waitUntilSettled(), or the reply stays unfinished
        // and the wait fails.
        return gate;
    }
    // Returns at once when nothing is streaming, so it must be called after the message has been
    // sent.
    void waitUntilSettled() { ASSERT_TRUE(tp::spinUntil([&] { return !chat->isStreaming.peek(); })); }

    // Both dates take the same value, and updatedAt is what orders the recent list. One message is
    // included because the home screen leaves out conversations without any.
    Conversation savedConversation(std::string title, double updatedAt, bool pinned = false) {
        Conversation c;
        c.id = UUID::random();
        c.title = std::move(title);
        c.createdAt = Date{updatedAt};
        c.updatedAt = Date{updatedAt};
        c.modelID = "talvo-sorvik";
        c.isPinned = pinned;
        ChatMessage m;
        m.id = UUID::random();
        m.role = ChatMessage::Role::user;
        m.text = "hello";
        c.messages.push_back(m);
        return c;
    }
};

// The default size is tall enough for the recent conversations; pass a lower height to test
// without them.
inline ui::HarnessOptions harnessOptions(bool arabic = false, bool dark = false, ui::Size size = {393, 852}) {
    ui::HarnessOptions o;
    o.size = size;
    o.direction = arabic ? ui::LayoutDirection::rightToLeft : ui::LayoutDirection::leftToRight;
    o.language = arabic ? "ar" : "en";
    o.scheme = dark ? ui::ColorScheme::dark : ui::ColorScheme::light;
    return o;
}

}  // namespace talvo::test
