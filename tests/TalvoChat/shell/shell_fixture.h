#pragma once
// The holders the app entry creates, for the sidebar and top bar tests, on a manual
// clock, with the views hosted in their environment the way the root view hosts them.
#include "TalvoChat/chat/chat_store.h"
#include "TalvoChat/chat/talvo_api.h"
#include "TalvoChat/computer/computer_store.h"
#include "TalvoChat/foundation/app_navigation.h"
#include "TalvoChat/foundation/app_settings.h"
#include "TalvoChat/foundation/theme.h"
#include "TalvoChat/identity/account_store.h"
#include "TalvoChat/identity/app_account_service.h"
#include "TalvoChat/identity/device_auth.h"
#include "TalvoChat/service/foundation_hooks.h"
#include "TalvoChat/service/talvo_app_api.h"
#include "TalvoChat/shell/sidebar_view.h"
#include "platform/async/clock.h"
#include "platform/async/testing.h"
#include "platform/secure/device_key.h"
#include "platform/secure/keychain.h"
#include "platform/store/defaults.h"
#include "platform/system/haptics.h"
#include "platform/system/preferred_languages.h"
#include "platform/ui/testing/harness.h"
#include "tests/support/app_holders.h"
#include "tests/support/test_support.h"
#include "tests/TalvoChat/chat/chat_test_support.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>

namespace talvo::shell_test {

namespace tp = talvo::platform;
using namespace std::chrono;

inline int countHaptics(tp::Haptic kind) {
    const auto all = tp::recordedHaptics();
    return int(std::count(all.begin(), all.end(), kind));
}

using test::MemoryKeyStorage;

// Unix seconds of a wall time in Asia/Riyadh (UTC+3, no daylight saving).
inline double riyadh(int year, unsigned month, unsigned day, int hour, int minute) {
    const sys_days date = year_month_day{std::chrono::year{year}, std::chrono::month{month}, std::chrono::day{day}};
    return static_cast<double>(duration_cast<seconds>(date.time_since_epoch()).count()) + (hour - 3) * 3600.0 +
           minute * 60.0;
}

inline system_clock::time_point at(double unixSeconds) {
    return system_clock::time_point(duration_cast<system_clock::duration>(duration<double>(unixSeconds)));
}

// A fixed-offset zone in which `now` falls between noon and one o'clock, so that a
// test comparing with the real time cannot straddle midnight.
inline std::string zoneAtNoon(system_clock::time_point now) {
    const auto hour = duration_cast<hours>(now.time_since_epoch()).count() % 24;
    const long offset = 12 - hour;  // hours east of UTC
    if (offset == 0) return "Etc/GMT";
    // The Etc zones count the other way round: Etc/GMT-3 is three hours east.
    return offset > 0 ? "Etc/GMT-" + std::to_string(offset) : "Etc/GMT+" + std::to_string(-offset);
}

struct ShellTest : ::testing::Test {
    test::AppHolders holders;
    std::unique_ptr<tp::Defaults>& defaults = holders.defaults;
    tp::ScriptedKeychain& keychain = holders.keychain;
    test::TempDir dir;
    std::unique_ptr<tp::ManualClock> clock;
    std::string timeZone = "Asia/Riyadh";
    AppSettings* settings = nullptr;
    ChatStore* chat = nullptr;
    AccountStore* account = nullptr;
    ComputerStore* computer = nullptr;
    AppNavigation* navigation = nullptr;
    std::unique_ptr<ui::Harness> harness;

    void SetUp() override {
        ASSERT_TRUE(holders.start());
        tp::setPreferredLanguagesForTesting(std::vector<std::string>{"en-US"});
        setClock(at(riyadh(2026, 3, 10, 12, 0)));
        // The device identity keeps its key in memory; the chat client signs nothing and
        // the conversations live in the test's own folder.
        TalvoChatApp::Dependencies deps;
        deps.wireDeviceIdentity = [] {
            DeviceAuth::Dependencies identity;
            identity.keyStorage = std::make_shared<MemoryKeyStorage>();
            DeviceAuth::configureShared(std::move(identity));
        };
        deps.chatClient = test::AppHolders::unsignedChatClient;
        deps.conversationsFile = dir.path() / "conversations.json";
        TalvoChatApp& app = holders.make(std::move(deps));
        settings = &app.settings;
        chat = &app.chat;
        account = &app.account;
        computer = &app.computer;
        navigation = &app.navigation;
        settings->language = AppLanguage::english;
        tp::clearRecordedHaptics();
    }
    void TearDown() override {
        harness.reset();
        tp::processPendingEvents();
        holders.stop();
        tp::setCurrentClock(nullptr);
        clock.reset();
        tp::setPreferredLanguagesForTesting(std::nullopt);
    }

    void setClock(system_clock::time_point wall) {
        tp::setCurrentClock(nullptr);
        clock = std::make_unique<tp::ManualClock>(wall);
        tp::setCurrentClock(clock.get());
    }
    double nowUnix() const {
        return duration<double>(clock->wallTime().time_since_epoch()).count();
    }

    // The tab binding the root view hands down: reads the navigation's tab, writes it
    // directly when it differs.
    ui::Binding<AppTab> tabBinding() {
        AppNavigation* nav = navigation;
        return ui::Binding<AppTab>([nav] { return nav->tab(); },
                                   [nav](const AppTab& next) {
                                       if (nav->tab.peek() != next) nav->tab = next;
                                   });
    }

    ui::View hosted(ui::View screen) {
        return holders.withHolders(screen.background(ui::Fill(Theme::background).ignoresSafeArea())
                                       .environmentObject(std::make_shared<SidebarTimeZone>(SidebarTimeZone{timeZone})));
    }
    static ui::HarnessOptions options(bool arabic = false, bool dark = false, ui::Size size = {393, 852}) {
        return ui::HarnessOptions::variant(arabic, dark, size);
    }
    ui::Harness& open(ui::View screen, ui::HarnessOptions o) {
        harness = std::make_unique<ui::Harness>(hosted(std::move(screen)), o);
        harness->update();
        return *harness;
    }

    // A stored conversation with one exchange, changed at the given instant.
    UUID addConversation(std::string title, double updatedUnix, bool pinned = false, std::string reply = "Sure.") {
        Conversation c;
        c.id = UUID::random();
        c.title = std::move(title);
        c.createdAt = c.updatedAt = Date::fromUnixTime(updatedUnix);
        c.isPinned = pinned;
        ChatMessage question;
        question.id = UUID::random();
        question.role = ChatMessage::Role::user;
        question.text = "A question";
        question.createdAt = c.createdAt;
        c.messages.push_back(question);
        if (!reply.empty()) {
            ChatMessage answer;
            answer.id = UUID::random();
            answer.role = ChatMessage::Role::assistant;
            answer.text = std::move(reply);
            answer.createdAt = c.createdAt;
            c.messages.push_back(answer);
        }
        chat->conversations.mutate([&](auto& list) { list.push_back(c); });
        return c.id;
    }
    // Replaces the text of the focused field.
    void retype(const std::string& text) {
        harness->keyChord(ui::Key::a, ui::KeyModifier::control);
        harness->key(ui::Key::backspace);
        if (!text.empty()) harness->type(text);
    }
    // With a menu open that offers "Rename": chooses it, types `typed` over the field
    // that shows `current`, and answers the alert with `button`. True when the alert
    // went away.
    bool renameInAlert(const std::string& current, const std::string& typed, const std::string& button) {
        if (!harness->tapMenuItem("Rename")) return false;
        harness->advance(0.5);
        if (harness->presentations().empty() || harness->presentations().back().title != "Rename chat") return false;
        if (!harness->focus(harness->findField(current))) return false;
        EXPECT_EQ(harness->focusedField()->placeholder, "Chat name");
        retype(typed);
        if (!harness->tapMenuItem(button)) return false;
        harness->advance(0.5);
        return harness->presentations().empty();
    }
    // The colour drawn at a point of the screen, read back from a snapshot.
    QColor pixelAt(ui::Point p) {
        const auto file = dir.path() / "pixels.png";
        EXPECT_TRUE(harness->snapshot(file.string()));
        const QImage image(QString::fromStdString(file.string()));
        const double scale = harness->options().scale;
        return image.pixelColor(int(p.x * scale), int(p.y * scale));
    }
    const Conversation* stored(const std::string& title) const {
        for (const auto& c : chat->conversations.peek())
            if (c.title == title) return &c;
        return nullptr;
    }
    void signIn(std::optional<std::string> email = std::nullopt) {
        account->email = email;
        account->token = std::optional<std::string>("session-token");
    }
};

}  // namespace talvo::shell_test
