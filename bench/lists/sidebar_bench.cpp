// The conversations sidebar in the table of lists: 100, 1,000 and 10,000 stored conversations
// (a few pinned, the rest spread over today, yesterday, the last week and older), in the panel
// at the width the root view gives it in a 393 x 852 point window, scale 3. Its first frame
// and scroll steps of 120 points down to an end and back, each checked to have moved what is
// shown.
#include <QGuiApplication>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "TalvoChat/chat/chat_store.h"
#include "TalvoChat/chat/conversation_store.h"
#include "TalvoChat/chat/talvo_api.h"
#include "TalvoChat/computer/computer_store.h"
#include "TalvoChat/foundation/app_navigation.h"
#include "TalvoChat/foundation/app_settings.h"
#include "TalvoChat/foundation/theme.h"
#include "TalvoChat/identity/account_store.h"
#include "TalvoChat/identity/app_account_service.h"
#include "TalvoChat/identity/device_auth.h"
#include "TalvoChat/service/talvo_app_api.h"
#include "TalvoChat/shell/root_view.h"
#include "TalvoChat/shell/sidebar_view.h"
#include "bench/support/bench_process.h"
#include "bench/support/bench_support.h"
#include "bench/support/list_screen.h"

namespace {

using namespace talvo;
using namespace talvo::ui;
using talvo::bench::borrowed;
namespace fs = std::filesystem;

constexpr double windowWidth = 393, windowHeight = 852;

// Newest first, a few hours apart, so that the date groups all have rows; every 40th pinned.
std::vector<Conversation> conversations(int count) {
    const double now = double(std::chrono::duration_cast<std::chrono::seconds>(
                                  std::chrono::system_clock::now().time_since_epoch()).count());
    std::vector<Conversation> list(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        Conversation& c = list[std::size_t(i)];
        c.id = UUID::random();
        c.title = i % 2 ? "Trip plans for the spring " + std::to_string(i) : "خطة الرحلة في الربيع " + std::to_string(i);
        c.createdAt = c.updatedAt = Date::fromUnixTime(now - 60 - i * 5400.0);
        c.modelID = "talvo-sorvik";
        c.isPinned = i % 40 == 7;
        ChatMessage question;
        question.id = UUID::random();
        question.role = ChatMessage::Role::user;
        question.text = "Where should we stay?";
        question.createdAt = c.createdAt;
        ChatMessage reply = question;
        reply.id = UUID::random();
        reply.role = ChatMessage::Role::assistant;
        reply.text = "Near the old town, by the river.";
        c.messages = {question, reply};
    }
    return list;
}

}  // namespace

int main(int argc, char** argv) {
    talvo::bench::BenchProcess process(argc, argv);
    const fs::path folder = fs::temp_directory_path() / ("talvo-sidebar-bench-" + std::to_string(::getpid()));
    TalvoAppAPI api;
    AppSettings settings;
    settings.language = AppLanguage::english;
    AccountStore account(makeAppAccountService(api), nullptr);
    ChatStore chat(settings, std::make_unique<TalvoAPI>(TalvoAPI::Signer([](platform::HttpRequest&) {})),
                   ConversationStore(folder / "conversations.json"));
    ComputerStore computer(settings, account);
    DeviceAuth device({});
    AppNavigation navigation;
    const Binding<AppTab> tab([&] { return navigation.tab(); }, [&](const AppTab& t) { navigation.tab = t; });
    // As the root view shows it: the panel at its width, on the app's background.
    const double panelWidth = SidebarDrag::sidebarWidth(windowWidth);
    const auto screen = [&] {
        return View(SidebarView{tab})
            .frame(panelWidth, windowHeight, Alignment::topLeading)
            .frame({.maxWidth = Infinity, .maxHeight = Infinity, .alignment = Alignment::topLeading})
            .background(Fill(Theme::background).ignoresSafeArea())
            .environmentObject(borrowed(settings))
            .environmentObject(borrowed(account))
            .environmentObject(borrowed(chat))
            .environmentObject(borrowed(computer))
            .environmentObject(borrowed(device))
            .environmentObject(borrowed(navigation));
    };
    const bool moved = talvo::bench::measureListScreen({.name = "sidebar",
                                                        .fill = [&](int n) { chat.conversations = conversations(n); },
                                                        .screen = screen,
                                                        .scrollAt = {panelWidth / 2, 600}});
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    return moved ? 0 : 1;
}
