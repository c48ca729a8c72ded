/*
 * Builds the bar over the main column from the settings, the stores and the selected tab, and
 * turns its taps into calls on those objects. The body takes what it needs from the environment
 * and hands it, with the resolved language, to free functions that return one piece of the bar at
 * a time. The rename and delete menu items change no conversation themselves: they set flags in
 * the bar's State, and the two alerts bound to those flags do the work. The button closures keep
 * plain pointers to the stores and the State, so these must outlive the bar's views.
 */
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
#include "platform/ui/keyboard.h"

namespace talvo {

using namespace ui;

namespace {

Shape capsule() { return Capsule(RoundedCornerStyle::continuous); }

// The setting is looked up at the tap, through the pointer, so switching haptics off takes effect
// without the buttons being built again.
void lightImpact(const AppSettings* settings) {
    if (settings->hapticsEnabled.peek()) platform::impactHaptic(platform::ImpactStyle::light);
}

// Not kept: a second tap starts another one, which the store ignores while one runs.
platform::Task<void> refreshComputer(ComputerStore* computer) { co_await computer->refresh(false); }

// As wide as one circle button, so a section without actions balances the menu button on the other
// side and the section menu stays centred.
View placeholder() { return Fill(Color::clear).frame(42, 42); }

// The current tab shows a checkmark in place of its own symbol, and choosing an item only calls
// select on the navigation object.
View sectionMenu(AppTab current, AppNavigation* navigation, const AccountStore& session, ResolvedLanguage lang) {
    std::vector<MenuItem> items;
    for (AppTab tab : allCases<AppTab>())
        items.push_back(MenuItem::button(title(tab, lang), [navigation, tab] { navigation->select(tab); },
                                         tab == current ? std::string("checkmark") : std::string(tabSymbol(tab))));
    items.push_back(MenuItem::divider());
    // The token alone decides whether the account item appears. The address merely labels it, so a
    // session without one still gets the item, under the general word for account.
    if (session.token().has_value()) {
        // An empty stored address reads like no address at all.
        const std::optional<std::string> email = session.email();
        items.push_back(MenuItem::button(email && !email->empty() ? *email : tr(lang, "Account", "حسابي"),
                                         [navigation] { navigation->select(AppTab::account); }, "person.crop.circle"));
    }
    // The height is fixed at 36 while the width follows the section's title, which is held to one
    // line so that a long one cannot make the capsule taller.
    View label = Theme::surfaceWithHairline(HStack(VAlign::center, 6, {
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
                     .frame({.height = 36}), capsule());
    return Menu(label, std::move(items))
        .accessibilityLabel(tr(lang, "App section", "قسم التطبيق"))
        .accessibilityIdentifier("topbar.section");
}

// Rename, pin or unpin, delete: each acts on the conversation active when it is chosen.
std::vector<MenuItem> chatOptionItems(ChatStore* chat, const Conversation& active, TopBarView::State* state,
                                      ResolvedLanguage lang) {
    // Shared by the Pin and Unpin items. Their label comes from `active` as it stood when the menu
    // was built, the id from the store at the tap; with no active conversation the tap does
    // nothing.
    auto togglePin = [chat] {
        if (const Conversation* current = chat->activeConversation()) chat->togglePin(current->id);
    };
    return {
        MenuItem::button(tr(lang, "Rename", "إعادة تسمية"),
                         [chat, state] {
                             // The text is filled in before the flag goes up, so the alert's
                             // field, bound to renameText, opens with the present title and not
                             // with what was typed and cancelled last time.
                             const Conversation* current = chat->activeConversation();
                             state->renameText = current ? current->title : std::string();
                             state->showRename = true;
                         },
                         "pencil"),
        active.isPinned ? MenuItem::button(tr(lang, "Unpin", "إلغاء التثبيت"), togglePin, "pin.slash")
                        : MenuItem::button(tr(lang, "Pin", "تثبيت"), togglePin, "pin"),
        MenuItem::divider(),
        MenuItem::button(tr(lang, "Delete", "حذف"), [state] { state->showDelete = true; }, "trash", ButtonRole::destructive),
    };
}

// `active` is read only while the views are being built. No closure keeps the reference, so the
// conversation may go away while the buttons are still on screen.
View chatOptions(AppSettings* settings, ChatStore* chat, const Conversation& active, TopBarView::State& s,
                 ResolvedLanguage lang) {
    View menuLabel = Theme::surfaceWithHairline(Image(Symbol{"ellipsis"})
                         .font(Font::system(17, Weight::semibold))
                         .foregroundStyle(Color::primary)
                         .frame(42, 42), Circle());
    return HStack(VAlign::center, 8, {
        View(GlassCircle{"square.and.pencil", 42, Color::primary,
                         [settings, chat] {
                             lightImpact(settings);
                             chat->newConversation();
                         }})
            .accessibilityLabel(tr(lang, "New chat", "محادثة جديدة"))
            .keyboardShortcut(KeyboardShortcut::newItem),
        Menu(menuLabel, chatOptionItems(chat, active, &s, lang)).accessibilityLabel(tr(lang, "Chat options", "خيارات المحادثة")),
    });
}

// The circle shows a symbol and no text, so the label is what names the button to accessibility
// tools.
View circleAction(std::string symbol, std::string label, std::function<void()> action) {
    return View(GlassCircle{std::move(symbol), 42, Color::primary, std::move(action)}).accessibilityLabel(std::move(label));
}

View sidebarButton(AppSettings* settings, ChatStore* chat, ResolvedLanguage lang) {
    return circleAction("line.3.horizontal", tr(lang, "Menu", "القائمة"), [settings, chat] {
        lightImpact(settings);
        // The new value is the opposite of the one found at the tap, so the same button opens and
        // closes the sidebar.
        chat->showSidebar = !chat->showSidebar.peek();
    });
}

View refreshExplore(AppSettings* settings, ResolvedLanguage lang) {
    return circleAction("arrow.clockwise", tr(lang, "Refresh", "تحديث"), [settings] {
        lightImpact(settings);
        // The request goes out as a notification and not as a call on a store. Its payload carries
        // the tab's raw value, by which a listener can tell which section is to refresh.
        platform::NotificationCenter::defaultCenter().post(
            std::string(refreshSectionNotification),
            {{std::string(refreshSectionTabKey), std::string(rawValue(AppTab::explore))}});
    });
}

// The tap just raises a flag on the chat store; the bar presents no settings of its own. The
// shortcut belongs to this button, which the bar builds for the account section alone.
View openSettings(AppSettings* settings, ChatStore* chat, ResolvedLanguage lang) {
    return circleAction("gearshape", tr(lang, "Settings", "الإعدادات"), [settings, chat] {
               lightImpact(settings);
               chat->settingsRequested = true;
           })
        .keyboardShortcut(KeyboardShortcut::preferences);
}

// Connect while no computer is paired, refresh once one is.
View computerAction(AppSettings* settings, ComputerStore& computer, ResolvedLanguage lang) {
    // Pairing is read while the bar is being built, so the action behind the button is settled
    // then and not at the tap.
    ComputerStore* store = &computer;
    if (!computer.isPaired())
        return circleAction("desktopcomputer", tr(lang, "Connect computer", "ربط الكمبيوتر"), [settings, store] {
            lightImpact(settings);
            store->showPairingSheet = true;
        });
    return circleAction("arrow.clockwise", tr(lang, "Refresh computer", "تحديث الكمبيوتر"), [settings, store] {
        lightImpact(settings);
        // The handler is an ordinary function and cannot await the refresh, so the task is
        // detached to carry on after it returns.
        refreshComputer(store).detach();
    });
}

// The hairline under the bar, left out over the chat home.
View bottomHairline(bool chatHome) {
    // Hidden through opacity, so the view keeps its place and the bar has the same structure in
    // every section.
    return Fill(Theme::faintHairline)
        .frame({.height = 0.5})
        .opacity(chatHome ? 0 : 1)
        .accessibilityIdentifier("topbar.hairline");
}

// The Save action reads the text through the state pointer because the field's binding writes
// there; a copy taken while building would miss what the user typed.
View withRenameAlert(View bar, ChatStore* chat, TopBarView::State& s, ResolvedLanguage lang) {
    TopBarView::State* state = &s;
    return bar.alert(tr(lang, "Rename chat", "إعادة تسمية المحادثة"), Binding<bool>::to(s.showRename),
                     {AlertAction{tr(lang, "Save", "حفظ"), ButtonRole::none,
                                  [chat, state] {
                                      if (const Conversation* current = chat->activeConversation())
                                          chat->renameConversation(current->id, state->renameText);
                                  },
                                  false},
                      AlertAction{tr(lang, "Cancel", "إلغاء"), ButtonRole::cancel, nullptr, false}},
                     {}, {AlertTextField{tr(lang, "Chat name", "اسم المحادثة"), Binding<std::string>::to(s.renameText), false}});
}

// The flag carries no id, so the active conversation is looked up again on confirmation, and
// nothing is deleted when there is none.
View withDeleteAlert(View bar, ChatStore* chat, TopBarView::State& s, ResolvedLanguage lang) {
    return bar.alert(tr(lang, "Delete this chat?", "حذف المحادثة؟"), Binding<bool>::to(s.showDelete),
                     {AlertAction{tr(lang, "Delete", "حذف"), ButtonRole::destructive,
                                  [chat] {
                                      if (const Conversation* current = chat->activeConversation())
                                          chat->deleteConversation(current->id);
                                  },
                                  false},
                      AlertAction{tr(lang, "Cancel", "إلغاء"), ButtonRole::cancel, nullptr, false}},
                     tr(lang, "This cannot be undone.", "لا يمكن التراجع عن هذا الإجراء."));
}

// The current section's actions, at the bar's trailing end.
View sectionActions(Context& c, TopBarView::State& s, AppTab current, ResolvedLanguage lang) {
    AppSettings* settings = &c.env<AppSettings>();
    ChatStore& chat = c.env<ChatStore>();
    switch (current) {
        case AppTab::chat: {
            const Conversation* active = chat.activeConversation();
            // The null test must come first, since there may be no active conversation. It also
            // guards the dereference below: `*active` is reached only when this is true, and a
            // conversation with no messages yet gets the placeholder.
            const bool chatWithMessages = active && !active->messages.empty();
            return chatWithMessages ? chatOptions(settings, &chat, *active, s, lang) : placeholder();
        }
        case AppTab::explore: return refreshExplore(settings, lang);
        case AppTab::account: return openSettings(settings, &chat, lang);
        case AppTab::workspace: return computerAction(settings, c.env<ComputerStore>(), lang);
        // Spelled out instead of left to a default, so that a compiler warning about unhandled
        // enumerators can point here when a tab is added.
        case AppTab::studio:
        case AppTab::create:
        case AppTab::projects: return placeholder();
    }
    return placeholder();
}

}  // namespace

View TopBarView::body(Context& c, State& s) const {
    AppSettings& settings = c.env<AppSettings>();
    ChatStore& chat = c.env<ChatStore>();
    const ResolvedLanguage lang = resolved(settings.language());
    const AppTab current = tab.get();
    const Conversation* active = chat.activeConversation();
    // The opposite of the test in sectionActions, limited to the chat tab; keep the two in step.
    // An active conversation with no messages gives true, one with a single message gives false,
    // and any other tab gives false whatever the conversation holds.
    const bool chatHome = current == AppTab::chat && !(active && !active->messages.empty());

    // The actions get at least 42 so that the trailing side never shrinks below a circle. The chat
    // options need more, 42 + 8 + 42 = 92, and grow past that minimum.
    const View bar = HStack(VAlign::center, 8, {
                         sidebarButton(&settings, &chat, lang),
                         Spacer(2),
                         sectionMenu(current, &c.env<AppNavigation>(), c.env<AccountStore>(), lang),
                         Spacer(2),
                         sectionActions(c, s, current, lang)
                             .frame({.minWidth = 42, .alignment = Alignment::trailing})
                             .accessibilityIdentifier("topbar.actions"),
                     })
                         .padding(Edges::horizontal, 16)
                         .frame({.height = 58})
                         .overlay(bottomHairline(chatHome), Alignment::bottom);
    // Both alerts wrap the same bar, each bound to its own flag, so raising one leaves the other
    // closed.
    return withDeleteAlert(withRenameAlert(bar, &chat, s, lang), &chat, s, lang);
}

}  // namespace talvo
