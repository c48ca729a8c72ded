#pragma once
// The conversation the streaming benchmarks stream into: 200 messages with markdown replies,
// and a 201st, the reply to one more question, streaming from the stand-in service, which
// holds its answer open. The benchmarks put the reply's text in place themselves.
#include <filesystem>
#include <memory>
#include <string>

#include "TalvoChat/chat/chat_store.h"
#include "TalvoChat/chat/conversation_store.h"
#include "TalvoChat/chat/talvo_api.h"
#include "TalvoChat/chat_screens/conversation_view.h"
#include "TalvoChat/foundation/app_settings.h"
#include "TalvoChat/foundation/theme.h"
#include "bench/support/bench_support.h"
#include "platform/ui/view.h"

namespace talvo::bench {

template <class T>
std::shared_ptr<T> borrowed(T& object) {
    return std::shared_ptr<T>(std::shared_ptr<void>(), &object);
}

inline ChatMessage benchMessage(ChatMessage::Role role, std::string text) {
    ChatMessage m;
    m.id = UUID::random();
    m.role = role;
    m.text = std::move(text);
    m.createdAt = Date::fromUnixTime(1'760'000'000);
    return m;
}

// The settings come first, so that the store is made with them in place.
struct BenchSettings {
    AppSettings settings;
    explicit BenchSettings(const std::string& baseURL) {
        settings.language = AppLanguage::english;
        settings.apiKey = std::string("sk-bench");
        settings.baseURL = baseURL + "/v1";
    }
};

struct BenchConversation : BenchSettings {
    ChatStore chat;

    BenchConversation(const std::string& baseURL, const std::filesystem::path& folder)
        : BenchSettings(baseURL),
          chat(settings, std::make_unique<TalvoAPI>(TalvoAPI::Signer([](platform::HttpRequest&) {})),
               ConversationStore(folder / "conversations.json")) {
        Conversation c;
        c.id = UUID::random();
        c.title = "Benchmark";
        c.createdAt = c.updatedAt = Date::fromUnixTime(1'760'000'000);
        c.modelID = "talvo-sorvik";
        for (int i = 0; i < 100; ++i) {
            c.messages.push_back(benchMessage(ChatMessage::Role::user, "Question " + std::to_string(i) + ": how does it work?"));
            c.messages.push_back(benchMessage(ChatMessage::Role::assistant, sampleReply(600 + 37 * (i % 9))));
        }
        chat.conversations = std::vector<Conversation>{c};
        chat.activeConversationID = c.id;
        chat.send("And one more, in detail please.", {});  // the 200th message streams into the 201st
    }
    ~BenchConversation() { chat.stopStreaming(); }
    BenchConversation(const BenchConversation&) = delete;
    BenchConversation& operator=(const BenchConversation&) = delete;

    // The streaming reply's text.
    void setReply(const std::string& text) {
        chat.conversations.mutate([&](std::vector<Conversation>& list) { list[0].messages.back().text = text; });
    }

    ui::View screen() {
        return ui::View(ConversationView{})
            .background(ui::Fill(Theme::background).ignoresSafeArea())
            .environmentObject(borrowed(settings))
            .environmentObject(borrowed(chat));
    }
};

}  // namespace talvo::bench
