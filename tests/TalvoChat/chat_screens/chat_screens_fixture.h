#pragma once
// What the chat screen tests share: the holders the shell would create, a chat store
// talking to the stand-in service, and the screens wrapped in their environment.
#include "TalvoChat/chat/chat_store.h"
#include "TalvoChat/chat_screens/chat_home_view.h"
#include "TalvoChat/chat_screens/composer_view.h"
#include "TalvoChat/foundation/app_navigation.h"
#include "TalvoChat/foundation/app_settings.h"
#include "TalvoChat/foundation/theme.h"
#include "TalvoChat/identity/account_store.h"
#include "TalvoChat/identity/app_account_service.h"
#include "TalvoChat/service/foundation_hooks.h"
#include "TalvoChat/service/talvo_app_api.h"
#include "TalvoChat/studio/studio_store.h"
#include "platform/async/testing.h"
#include "platform/secure/keychain.h"
#include "platform/store/defaults.h"
#include "platform/system/haptics.h"
#include "platform/system/preferred_languages.h"
#include "platform/system/scene.h"
#include "platform/ui/testing/harness.h"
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

inline constexpr const char* chatPath = "/v1/chat/completions";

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

inline ImageAttachment jpegAttachment(int width = 40, int height = 30) {
    const std::string bytes = pictureBytes(width, height, "JPG");
    return {UUID::random(), std::vector<std::uint8_t>(bytes.begin(), bytes.end()), "image/jpeg", width, height};
}

template <class T>
std::shared_ptr<T> borrowed(T& object) {
    return std::shared_ptr<T>(std::shared_ptr<void>(), &object);
}

inline int countHaptics(tp::Haptic kind) {
    const auto all = tp::recordedHaptics();
    return int(std::count(all.begin(), all.end(), kind));
}

struct ChatScreensTest : ::testing::Test {
    standin::ServiceStandin server;
    std::unique_ptr<tp::Defaults> defaults = tp::Defaults::inMemory();
    tp::ScriptedKeychain keychain;
    std::unique_ptr<TalvoAppAPI> appAPI;
    std::unique_ptr<AppSettings> settings;
    std::unique_ptr<ChatStore> chat;
    std::unique_ptr<AccountStore> account;
    std::unique_ptr<StudioStore> studio;
    std::unique_ptr<AppNavigation> navigation;

    void SetUp() override {
        ASSERT_NE(server.start(), 0);
        tp::Defaults::setStandardForTesting(defaults.get());
        tp::setSystemKeychainForTesting(&keychain);
        tp::setPreferredLanguagesForTesting(std::vector<std::string>{"en-US"});
        std::filesystem::remove_all(ConversationStore::defaultFileURL().parent_path());
        settings = std::make_unique<AppSettings>();
        handWebBaseURL(*settings);
        settings->apiKey = std::string("sk-test-composer");
        settings->baseURL = server.baseURL() + "/v1";
        settings->language = AppLanguage::english;
        auto api = std::make_unique<TalvoAPI>([](tp::HttpRequest&) {});
        chat = std::make_unique<ChatStore>(*settings, std::move(api), ConversationStore());
        appAPI = std::make_unique<TalvoAppAPI>();
        account = std::make_unique<AccountStore>(makeAppAccountService(*appAPI), nullptr);
        studio = std::make_unique<StudioStore>(*account, "talvo-sorvik");
        navigation = std::make_unique<AppNavigation>();
        tp::clearRecordedHaptics();
    }
    void TearDown() override {
        navigation.reset();
        studio.reset();
        account.reset();
        appAPI.reset();
        chat.reset();
        settings.reset();
        server.stop();
        tp::setPreferredLanguagesForTesting(std::nullopt);
        tp::setSystemKeychainForTesting(nullptr);
        tp::Defaults::setStandardForTesting(nullptr);
    }

    ChatScreenHolders holders() { return {*settings, *chat, *account, *studio, *navigation}; }

    // Chat not usable on this machine: no key and no linked device.
    void withoutChat() {
        settings->apiKey = std::string();
        settings->deviceLinked = false;
        ASSERT_FALSE(settings->canChat());
    }
    void withSession() { account->token = std::optional<std::string>("session-token"); }

    ui::View inEnvironment(ui::View screen) {
        return screen.environmentObject(borrowed(tp::Scene::shared()))
            .environmentObject(borrowed(*settings))
            .environmentObject(borrowed(*chat))
            .environmentObject(borrowed(*account))
            .environmentObject(borrowed(*studio))
            .environmentObject(borrowed(*navigation));
    }

    void scriptReply(const std::string& text) {
        standin::ScriptedAnswer a;
        a.contentType = "text/event-stream";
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
        return gate;
    }
    void waitUntilSettled() { ASSERT_TRUE(tp::spinUntil([&] { return !chat->isStreaming.peek(); })); }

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

inline ui::HarnessOptions harnessOptions(bool arabic = false, bool dark = false, ui::Size size = {393, 852}) {
    ui::HarnessOptions o;
    o.size = size;
    o.direction = arabic ? ui::LayoutDirection::rightToLeft : ui::LayoutDirection::leftToRight;
    o.language = arabic ? "ar" : "en";
    o.scheme = dark ? ui::ColorScheme::dark : ui::ColorScheme::light;
    return o;
}

}  // namespace talvo::test
