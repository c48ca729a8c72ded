/*
 * Gives chat screen tests a running service world, a store built on it, and helpers to host a
 * view, drain the event loop and inspect haptics. SetUp starts the world before building the store
 * from its settings and API; TearDown runs pending events, then drops the store and stops the
 * world. A test acts on a harness and then settles it or waits for a condition, so that the view
 * has caught up before it is examined. Conversations come from scripted answers or are put
 * straight into the store.
 */
#pragma once
// A chat store on the stand-in service and a harness showing a chat screen with the
// settings and the store in its environment.
#include "TalvoChat/chat/chat_store.h"
#include "TalvoChat/foundation/app_settings.h"
#include "TalvoChat/foundation/theme.h"
#include "TalvoChat/identity/device_auth.h"
#include "platform/async/clock.h"
#include "platform/async/testing.h"
#include "platform/secure/device_key.h"
#include "platform/secure/keychain.h"
#include "platform/store/defaults.h"
#include "platform/system/haptics.h"
#include "platform/system/preferred_languages.h"
#include "platform/ui/testing/harness.h"
#include "tests/support/test_support.h"
#include "tests/TalvoChat/chat/chat_test_support.h"
#include "tools/service-standin/standin.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>

namespace talvo::screens_test {

namespace tp = talvo::platform;
using Role = ChatMessage::Role;

inline constexpr const char* chatPath = "/v1/chat/completions";

using test::done;
using test::MemoryKeyStorage;
using test::piece;
using test::plainAnswer;
using test::streamAnswer;

// A tiny valid PNG (1 x 1).
inline std::vector<std::uint8_t> pngBytes() {
    static const unsigned char png[] = {
        0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52,
        0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1F, 0x15, 0xC4,
        0x89, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0xF8, 0xCF, 0xC0, 0xF0,
        0x1F, 0x00, 0x05, 0x00, 0x01, 0xFF, 0x89, 0x99, 0x3D, 0x1D, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45,
        0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
    // The pointer pair selects the vector's range constructor, and sizeof gives the full length
    // because png is an array here.
    return {png, png + sizeof(png)};
}

// The settings, defaults and server that tests use are not declared here; they come from
// ChatWorld.
struct ScreenTest : ::testing::Test, test::ChatWorld {
    std::shared_ptr<ChatStore> store;
    // Holds the gate of the latest pacedAnswer(). A second call replaces it, so keep a copy to go
    // on controlling the earlier answer.
    std::shared_ptr<standin::ChunkGate> gate;

    void SetUp() override {
        startWorld("sk-test-123456");
        store = std::make_shared<ChatStore>(*settings, makeAPI(), ConversationStore());
        tp::clearRecordedHaptics();
    }
    void TearDown() override {
        // Queued work runs while the store still exists.
        tp::processPendingEvents();
        store.reset();
        stopWorld();
    }

    ui::View hosted(ui::View screen) const {
        return screen.environmentObject(settings).environmentObject(store);
    }
    static ui::HarnessOptions options(bool arabic = false, bool dark = false) { return ui::HarnessOptions::variant(arabic, dark); }
    standin::ScriptedAnswer pacedAnswer(std::vector<std::string> chunks) {
        gate = std::make_shared<standin::ChunkGate>();
        standin::ScriptedAnswer a = streamAnswer(std::move(chunks));
        a.gate = gate;
        return a;
    }
    // Runs what the loop has queued (deferred scrolls, finished transfers) and settles the view.
    static void settle(ui::Harness& h) {
        // Events can change the view and an update can queue more events, so the two alternate.
        // The number of rounds is fixed; work that takes longer needs waitFor().
        for (int i = 0; i < 3; ++i) {
            tp::processPendingEvents();
            h.update();
        }
    }
    // Settles the view even when the condition was not met, and reports which it was.
    bool waitFor(ui::Harness& h, const std::function<bool()>& cond) {
        const bool ok = tp::spinUntil(cond);
        settle(h);
        return ok;
    }
    // Needs an active conversation with at least one message. The reference lasts only until that
    // message list changes.
    const ChatMessage& reply() const { return store->activeConversation()->messages.back(); }
    bool hasHaptic(tp::Haptic kind) const {
        for (auto k : tp::recordedHaptics())
            if (k == kind) return true;
        return false;
    }
    // A conversation made active directly, without the service.
    void showConversation(std::vector<ChatMessage> messages, std::string modelID = "talvo-sorvik") {
        Conversation c;
        c.id = UUID::random();
        c.title = "Test";
        c.createdAt = c.updatedAt = Date::now();
        c.messages = std::move(messages);
        c.modelID = std::move(modelID);
        // The conversation enters the list before its id becomes active, so whoever reacts to the
        // id can find it.
        store->conversations.mutate([&](auto& list) { list.insert(list.begin(), c); });
        store->activeConversationID = std::optional<UUID>(c.id);
    }
    static ChatMessage message(Role role, std::string text) {
        ChatMessage m;
        m.id = UUID::random();
        m.role = role;
        m.text = std::move(text);
        m.createdAt = Date::fromUnixTime(1'700'000'000);
        return m;
    }
};

}  // namespace talvo::screens_test
