#include "TalvoChat/shell/top_bar_view.h"

#include "TalvoChat/chat/chat_store.h"
#include "TalvoChat/computer/computer_store.h"
#include "TalvoChat/foundation/app_settings.h"
#include "TalvoChat/foundation/theme.h"
#include "TalvoChat/identity/account_store.h"
#include "TalvoChat/shell/tab_symbols.h"
#include "platform/async/task.h"
#include "platform/store/notifications.h"
#include "platform/system/haptics.h"
#include "platform/ui/presentation.h"

namespace talvo {

using namespace ui;

namespace {

Shape capsule() { return Capsule(RoundedCornerStyle::continuous); }

void lightImpact(const AppSettings* settings) {
    if (settings->hapticsEnabled.peek()) platform::impactHaptic(platform::ImpactStyle::light);
}

// Not kept: a second tap starts another one, which the store ignores while one runs.
platform::Task<void> refreshComputer(ComputerStore* computer) { co_await computer->refresh(false); }

View placeholder() { return Fill(Color::clear).frame(42, 42); }

View sectionMenu(AppTab current, AppNavigation* navigation, const AccountStore& session, ResolvedLanguage lang) {
    std::vector<MenuItem> items;
    for (AppTab tab : allCases<AppTab>())
        items.push_back(MenuItem::button(title(tab, lang), [navigation, tab] { navigation->select(tab); },
                                         tab == current ? std::string("checkmark") : std::string(tabSymbol(tab))));
    items.push_back(MenuItem::divider());
    if (session.token().has_value()) {
        // An empty stored address reads like no address at all.
        const std::optional<std::string> email = session.email();
        items.push_back(MenuItem::button(email && !email->empty() ? *email : tr(lang, "Account", "حسابي"),
                                         [navigation] { navigation->select(AppTab::account); }, "person.crop.circle"));
    }
    View label = HStack(VAlign::center, 6, {
                          Image(Symbol{std::string(tabSymbol(current))})
                              .font(Font::system(12, Weight::semibold))
                              .foregroundStyle(Theme::accent),
                          Text(title(current, lang))
                              .font(Font::system(13.5, Weight::semibold))
                              .foregroundStyle(Color::primary)
                              .lineLimit(1),
                          Image(Symbol{"chevron.down"}).font(Font::system(8.5, Weight::bold)).foregroundStyle(Color::tertiary),
                      })
                     .padding(Edges::horizontal, 13)
                     .frame({.height = 36})
                     .background(capsule().fill(Theme::surface))
                     .overlay(capsule().stroke(Theme::hairline, 0.8));
    return Menu(label, std::move(items))
        .accessibilityLabel(tr(lang, "App section", "قسم التطبيق"))
        .accessibilityIdentifier("topbar.section");
}

View chatOptions(AppSettings* settings, ChatStore* chat, const Conversation& active, TopBarView::State& s,
                 ResolvedLanguage lang) {
    TopBarView::State* state = &s;
    std::vector<MenuItem> items{
        MenuItem::button(tr(lang, "Rename", "إعادة تسمية"),
                         [chat, state] {
                             const Conversation* current = chat->activeConversation();
                             state->renameText = current ? current->title : std::string();
                             state->showRename = true;
                         },
                         "pencil"),
        active.isPinned ? MenuItem::button(tr(lang, "Unpin", "إلغاء التثبيت"),
                                           [chat] {
                                               if (const Conversation* current = chat->activeConversation())
                                                   chat->togglePin(current->id);
                                           },
                                           "pin.slash")
                        : MenuItem::button(tr(lang, "Pin", "تثبيت"),
                                           [chat] {
                                               if (const Conversation* current = chat->activeConversation())
                                                   chat->togglePin(current->id);
                                           },
                                           "pin"),
        MenuItem::divider(),
        MenuItem::button(tr(lang, "Delete", "حذف"), [state] { state->showDelete = true; }, "trash", ButtonRole::destructive),
    };
    View menuLabel = Image(Symbol{"ellipsis"})
                         .font(Font::system(17, Weight::semibold))
                         .foregroundStyle(Color::primary)
                         .frame(42, 42)
                         .background(Circle().fill(Theme::surface))
                         .overlay(Circle().stroke(Theme::hairline, 0.8));
    return HStack(VAlign::center, 8, {
        View(GlassCircle{"square.and.pencil", 42, Color::primary,
                         [settings, chat] {
                             lightImpact(settings);
                             chat->newConversation();
                         }})
            .accessibilityLabel(tr(lang, "New chat", "محادثة جديدة")),
        Menu(menuLabel, std::move(items)).accessibilityLabel(tr(lang, "Chat options", "خيارات المحادثة")),
    });
}

View circleAction(std::string symbol, std::string label, std::function<void()> action) {
    return View(GlassCircle{std::move(symbol), 42, Color::primary, std::move(action)}).accessibilityLabel(std::move(label));
}

}  // namespace

View TopBarView::body(Context& c, State& s) const {
    AppSettings& settings = c.env<AppSettings>();
    ChatStore& chat = c.env<ChatStore>();
    ComputerStore& computer = c.env<ComputerStore>();
    const AccountStore& session = c.env<AccountStore>();
    AppNavigation& navigation = c.env<AppNavigation>();

    const ResolvedLanguage lang = resolved(settings.language());
    const AppTab current = tab.get();
    const Conversation* active = chat.activeConversation();
    const bool chatWithMessages = active && !active->messages.empty();
    const bool chatHome = current == AppTab::chat && !chatWithMessages;

    AppSettings* settingsPtr = &settings;
    ChatStore* chatPtr = &chat;
    ComputerStore* computerPtr = &computer;

    View actions;
    switch (current) {
        case AppTab::chat:
            actions = chatWithMessages ? chatOptions(settingsPtr, chatPtr, *active, s, lang) : placeholder();
            break;
        case AppTab::explore:
            actions = circleAction("arrow.clockwise", tr(lang, "Refresh", "تحديث"), [settingsPtr] {
                lightImpact(settingsPtr);
                platform::NotificationCenter::defaultCenter().post(
                    std::string(refreshSectionNotification),
                    {{std::string(refreshSectionTabKey), std::string(rawValue(AppTab::explore))}});
            });
            break;
        case AppTab::account:
            actions = circleAction("gearshape", tr(lang, "Settings", "الإعدادات"), [settingsPtr, chatPtr] {
                lightImpact(settingsPtr);
                chatPtr->settingsRequested = true;
            });
            break;
        case AppTab::workspace:
            if (!computer.isPaired()) {
                actions = circleAction("desktopcomputer", tr(lang, "Connect computer", "ربط الكمبيوتر"),
                                       [settingsPtr, computerPtr] {
                                           lightImpact(settingsPtr);
                                           computerPtr->showPairingSheet = true;
                                       });
            } else {
                actions = circleAction("arrow.clockwise", tr(lang, "Refresh computer", "تحديث الكمبيوتر"),
                                       [settingsPtr, computerPtr] {
                                           lightImpact(settingsPtr);
                                           refreshComputer(computerPtr).detach();
                                       });
            }
            break;
        case AppTab::studio:
        case AppTab::create:
        case AppTab::projects:
            actions = placeholder();
            break;
    }

    State* state = &s;
    return HStack(VAlign::center, 8, {
               circleAction("line.3.horizontal", tr(lang, "Menu", "القائمة"),
                            [settingsPtr, chatPtr] {
                                lightImpact(settingsPtr);
                                chatPtr->showSidebar = !chatPtr->showSidebar.peek();
                            }),
               Spacer(2),
               sectionMenu(current, &navigation, session, lang),
               Spacer(2),
               actions.frame({.minWidth = 42, .alignment = Alignment::trailing}).accessibilityIdentifier("topbar.actions"),
           })
        .padding(Edges::horizontal, 16)
        .frame({.height = 58})
        .overlay(Fill(Theme::faintHairline)
                     .frame({.height = 0.5})
                     .opacity(chatHome ? 0 : 1)
                     .accessibilityIdentifier("topbar.hairline"),
                 Alignment::bottom)
        .alert(tr(lang, "Rename chat", "إعادة تسمية المحادثة"), Binding<bool>::to(s.showRename),
               {AlertAction{tr(lang, "Save", "حفظ"), ButtonRole::none,
                            [chatPtr, state] {
                                if (const Conversation* current = chatPtr->activeConversation())
                                    chatPtr->renameConversation(current->id, state->renameText);
                            },
                            false},
                AlertAction{tr(lang, "Cancel", "إلغاء"), ButtonRole::cancel, nullptr, false}},
               {}, {AlertTextField{tr(lang, "Chat name", "اسم المحادثة"), Binding<std::string>::to(s.renameText), false}})
        .alert(tr(lang, "Delete this chat?", "حذف المحادثة؟"), Binding<bool>::to(s.showDelete),
               {AlertAction{tr(lang, "Delete", "حذف"), ButtonRole::destructive,
                            [chatPtr] {
                                if (const Conversation* current = chatPtr->activeConversation())
                                    chatPtr->deleteConversation(current->id);
                            },
                            false},
                AlertAction{tr(lang, "Cancel", "إلغاء"), ButtonRole::cancel, nullptr, false}},
               tr(lang, "This cannot be undone.", "لا يمكن التراجع عن هذا الإجراء."));
}

}  // namespace talvo
