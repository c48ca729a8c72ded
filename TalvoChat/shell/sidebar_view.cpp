/*
 * Builds the side panel from top to bottom and turns its taps into changes of the chat store, the
 * selected tab and the panel's own state. body gathers the stores from the environment, packs the
 * pointers that tap handlers need into a Holders and calls one function per section. The list
 * takes two steps: listContent decides the rows and their order, then conversationList wraps them
 * so that a conversation's row is built when it is asked for. Rename and delete pass through the
 * state: a row's menu sets a target, the target opens an alert in body, and the alert's button
 * calls the store.
 */
#include "TalvoChat/shell/sidebar_view.h"

#include "TalvoChat/chat/chat_store.h"
#include "TalvoChat/computer/computer_store.h"
#include "TalvoChat/foundation/app_settings.h"
#include "TalvoChat/foundation/brand.h"
#include "TalvoChat/foundation/theme.h"
#include "TalvoChat/identity/account_store.h"
#include "TalvoChat/identity/device_auth.h"
#include "TalvoChat/shell/sidebar_lists.h"
#include "TalvoChat/shell/tab_symbols.h"
#include "platform/async/clock.h"
#include "platform/system/haptics.h"
#include "platform/ui/presentation.h"
#include "platform/ui/keyboard.h"

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace talvo {

using namespace ui;

namespace {

Shape rounded(double radius) { return RoundedRectangle(radius, RoundedCornerStyle::continuous); }
Shape capsule() { return Capsule(RoundedCornerStyle::continuous); }

// Everything a tap needs, copied into its closure; the holders outlive the views.
struct Holders {
    // Neither pointer is owned or checked for null; body fills both from references it took out of
    // the environment. Copying a Holders therefore costs little, and each copy acts on the same
    // stores.
    AppSettings* settings;
    ChatStore* chat;
    Binding<AppTab> tab;

    void lightImpact() const {
        // The setting is read at the moment of the tap, so a handler made before the user switched
        // haptics off still obeys the switch.
        if (settings->hapticsEnabled.peek()) platform::impactHaptic(platform::ImpactStyle::light);
    }
    void selection() const {
        if (settings->hapticsEnabled.peek()) platform::selectionHaptic();
    }
    // Changes the flag in the chat store. Whether the panel shows reaches body separately, as the
    // view's `shown` input.
    void closeSidebar() const { chat->showSidebar = false; }
    // Searches the stored list from the front and gives nullptr when the conversation has gone,
    // for instance when it was deleted while a menu was open. The result points into the store's
    // own vector, so use or copy it at once: a later change of the list can leave it dangling.
    const Conversation* find(const UUID& id) const {
        for (const Conversation& c : chat->conversations.peek())
            if (c.id == id) return &c;
        return nullptr;
    }
};

// The tabs with a chip; the workspace is reached through its card.
constexpr std::array chipTabs{AppTab::chat, AppTab::studio, AppTab::explore, AppTab::create, AppTab::projects, AppTab::account};

// The close button captures the Holders by value, as the other handlers do, because it runs long
// after this function's reference has ended.
View header(const Holders& h, ResolvedLanguage lang) {
    return HStack(VAlign::center, std::nullopt, {
               View(TalvoWordmark{false}),
               Spacer(),
               View(GlassCircle{"xmark", 38, Color::primary,
                                [h] {
                                    h.lightImpact();
                                    h.closeSidebar();
                                }})
                   .accessibilityLabel(tr(lang, "Close", "إغلاق")),
           })
        .padding(EdgeInsets{12, 20, 14, 20});
}

View tabChips(const Holders& h, AppTab selected, ResolvedLanguage lang) {
    std::vector<View> chips;
    for (AppTab tab : chipTabs) {
        // The workspace has no entry in chipTabs, so while it is the selected tab no chip is
        // highlighted.
        const bool isSelected = tab == selected;
        const View chip = HStack(VAlign::center, 4, {
                              Image(Symbol{std::string(tabSymbol(tab))}).font(Font::system(10, Weight::semibold)),
                              Text(title(tab, lang)).font(Font::system(11.5, Weight::semibold)).lineLimit(1),
                          })
                              .foregroundStyle(isSelected ? Color::white : Color::secondary)
                              .padding(Edges::horizontal, 10)
                              .frame({.height = 31});
        const View label = Theme::surfaceWithHairline(chip, capsule(),
                                                      {.fill = isSelected ? Theme::accent : Theme::surface,
                                                       .border = isSelected ? Color::clear : Theme::hairline});
        // The raw value of the tab, not its translated title, goes into both the accessibility
        // identifier and the view's id, so these stay the same when the interface language
        // changes.
        chips.push_back(Button(label,
                               [h, tab] {
                                   h.selection();
                                   h.tab.set(tab);
                                   h.closeSidebar();
                               })
                            .buttonStyle(TalvoPressStyle{})
                            .accessibilityIdentifier("sidebar.chip." + std::string(rawValue(tab)))
                            .id(Id("chip." + std::string(rawValue(tab)))));
    }
    return ScrollView(Axes::horizontal,
                      HStack(VAlign::center, 6, std::move(chips)).padding(Edges::horizontal, 16).padding(Edges::vertical, 2))
        .scrollIndicators(Visibility::hidden)
        .padding(Edge::bottom, 8);
}

View workspaceCard(const Holders& h, const ComputerStore& computer, ResolvedLanguage lang) {
    // Two separate facts drive the card. The text depends on pairing alone: the computer's name,
    // or an invitation to connect one. The icon's gradient depends on the connection alone.
    const bool paired = computer.isPaired();
    const bool connected = computer.isConnected();
    const LinearGradient iconFill =
        connected ? LinearGradient{Gradient({colorFromHex("#34D399"), colorFromHex("#0EA5A4")}), UnitPoint::topLeading,
                                   UnitPoint::bottomTrailing}
                  : LinearGradient{Gradient({Theme::accent, Theme::accentViolet}), UnitPoint::topLeading,
                                   UnitPoint::bottomTrailing};
    // Connection is tested first, then pairing. A computer that is paired but out of reach gives
    // connected = false and paired = true, so the dot is orange; with neither, it is a faint grey.
    const Color dot = connected ? Color::green : paired ? Color::orange : Color::secondary.opacity(0.35);
    View label = Theme::surfaceWithHairline(HStack(VAlign::center, 12, {
                          Image(Symbol{"desktopcomputer"})
                              .font(Font::system(15, Weight::semibold))
                              .foregroundStyle(Color::white)
                              .frame(34, 34)
                              .background(Circle().fill(iconFill))
                              .accessibilityIdentifier("sidebar.workspace.icon"),
                          VStack(HAlign::leading, 2, {
                              Text(tr(lang, "Workspace", "مساحة العمل"))
                                  .font(Font::system(14.5, Weight::semibold))
                                  .foregroundStyle(Color::primary),
                              Text(paired ? computer.computerName() : tr(lang, "Connect your computer", "اربط كمبيوترك"))
                                  .font(Font::system(11.5))
                                  .foregroundStyle(Color::secondary)
                                  .lineLimit(1),
                          }),
                          Spacer(4),
                          Circle().fill(dot).frame(7, 7).accessibilityIdentifier("sidebar.workspace.dot"),
                      })
                     .padding(Edges::horizontal, 12)
                     .frame({.height = 58}), rounded(18));
    // The whole card is one button. It selects the workspace tab, which the chips do not offer,
    // before it closes the panel.
    return Button(label,
                  [h] {
                      h.lightImpact();
                      h.tab.set(AppTab::workspace);
                      h.closeSidebar();
                  })
        .buttonStyle(TalvoPressStyle{.scale = 0.98})
        .accessibilityIdentifier("sidebar.workspace")
        .padding(Edges::horizontal, 16);
}

// Edits the search text in place: the field is bound to s.search, the same string listContent
// reads to choose between results and groups. Focus affects just the colours of the icon and the
// outline.
View searchField(SidebarView::State& s, ResolvedLanguage lang) {
    const bool focused = s.searchFocused();
    std::vector<View> row{
        Image(Symbol{"magnifyingglass"})
            .font(Font::system(13, Weight::medium))
            .foregroundStyle(focused ? Theme::accent : Color::secondary),
        TextField(tr(lang, "Search chats", "ابحث في المحادثات"), Binding<std::string>::to(s.search))
            .font(Font::system(14.5))
            .autocorrectionDisabled()
            .focused(s.searchFocused)
            .keyboardShortcut(KeyboardShortcut::find),
    };
    // The raw text is tested here, while isSearchQuery trims it first. A field holding nothing but
    // spaces thus still gets the button that empties it.
    if (!s.search.empty()) {
        // The handler keeps a pointer to the state, since it runs after this call has returned.
        // The state has to outlive the views made from it.
        SidebarView::State* state = &s;
        row.push_back(Button(Image(Symbol{"xmark.circle.fill"}).font(Font::system(14)).foregroundStyle(Color::tertiary),
                             [state] { state->search.clear(); })
                          .buttonStyle(ButtonStyle::plain())
                          .accessibilityLabel(tr(lang, "Clear search", "مسح البحث")));
    }
    return HStack(VAlign::center, 8, std::move(row))
        .padding(Edges::horizontal, 12)
        .frame({.height = 38})
        .background(capsule().fill(Theme::surface.opacity(0.8)))
        .overlay(capsule().stroke(focused ? Theme::accent.opacity(0.45) : Color::clear, 1))
        .animation(Animation::easeOut(0.18), AnyValue(focused))
        .padding(Edges::horizontal, 20)
        .padding(Edge::top, 10);
}

View sectionHeader(const std::string& text) {
    return Text(text)
        .textCase(TextCase::uppercase)
        .font(Font::system(11.5, Weight::semibold))
        .foregroundStyle(Color::tertiary)
        .tracking(0.5)
        .padding(EdgeInsets{20, 10, 6, 10});
}

// Makes one row with its tap action and its context menu. `conversation` is a reference into the
// store's list and is good for this call only, so the handlers capture the id instead. `showsPin`
// is separate from isPinned: the leading symbol follows the conversation, the small trailing mark
// follows what the section asks for.
View conversationRow(const Holders& h, SidebarView::State& s, const Conversation& conversation, bool showsPin,
                     bool active, ResolvedLanguage lang) {
    std::vector<View> row{
        Image(Symbol{conversation.isPinned ? "pin.fill" : "bubble.left"})
            .font(Font::system(12.5, Weight::medium))
            .foregroundStyle(active ? Theme::accent : Color::secondary)
            .frame({.width = 18}),
        Text(conversation.title)
            .font(Font::system(14, active ? Weight::semibold : Weight::regular))
            .foregroundStyle(Color::primary)
            .lineLimit(1),
        Spacer(4),
    };
    // Appended after the Spacer, so the mark sits at the trailing edge and a row without it keeps
    // the same leading layout.
    if (showsPin)
        row.push_back(Image(Symbol{"pin.fill"})
                          .font(Font::system(9))
                          .foregroundStyle(Color::tertiary)
                          .accessibilityIdentifier("sidebar.row.pinMark"));
    View label = HStack(VAlign::center, 10, std::move(row))
                     .padding(Edges::horizontal, 10)
                     .frame({.height = 40})
                     .contentShape(Rectangle())
                     .background(rounded(12).fill(active ? ShapeStyle(Theme::surface) : ShapeStyle(Color::clear)));
    // The marker is laid over the finished label, 3 wide and 18 high within the row's height of
    // 40, so turning active does not shift the symbol or the title.
    if (active)
        label = label.overlay(capsule().fill(Theme::accentGradient()).frame(3, 18).padding(Edge::leading, 4)
                                  .accessibilityIdentifier("sidebar.row.activeMarker"),
                              Alignment::leading);

    // Copied out of the conversation, because the reference may no longer be valid when a handler
    // runs.
    const UUID id = conversation.id;
    SidebarView::State* state = &s;
    // The menu keeps the id only; the conversation is looked up when an item is chosen.
    std::vector<MenuItem> menu{
        MenuItem::button(tr(lang, "Rename", "إعادة تسمية"),
                         [h, state, id] {
                             // Looked up afresh, so the field starts with the current title even
                             // if it changed after the row was made. If the conversation is gone,
                             // nothing is set and no alert opens.
                             if (const Conversation* found = h.find(id)) {
                                 // A copy of the whole conversation is stored, so the alert does
                                 // not depend on the store's vector. Its presence is what opens
                                 // the rename alert in body; renameText is what the alert's field
                                 // then edits.
                                 state->renameTarget = *found;
                                 state->renameText = found->title;
                             }
                         },
                         "pencil"),
        conversation.isPinned
            ? MenuItem::button(tr(lang, "Unpin", "إلغاء التثبيت"), [h, id] { h.chat->togglePin(id); }, "pin.slash")
            : MenuItem::button(tr(lang, "Pin", "تثبيت"), [h, id] { h.chat->togglePin(id); }, "pin"),
        MenuItem::divider(),
        MenuItem::button(tr(lang, "Delete", "حذف"),
                         [h, state, id] {
                             // Choosing Delete removes nothing yet. It sets the target that opens
                             // the confirmation in body, and the store is called from there.
                             if (const Conversation* found = h.find(id)) state->deleteTarget = *found;
                         },
                         "trash", ButtonRole::destructive),
    };
    // A tap selects the chat tab first and then the conversation, so the choice takes effect even
    // when another tab was in front.
    return Button(label,
                  [h, id] {
                      h.selection();
                      h.tab.set(AppTab::chat);
                      h.chat->selectConversation(id);
                  })
        .buttonStyle(TalvoPressStyle{.scale = 0.99})
        .contextMenu(std::move(menu))
        .accessibilityIdentifier("sidebar.row." + id.uuidString());
}

View emptyState(ResolvedLanguage lang) {
    return VStack(HAlign::leading, 8, {
               Image(Symbol{"bubble.left.and.bubble.right"})
                   .font(Font::system(20, Weight::light))
                   .foregroundStyle(Color::tertiary)
                   .padding(Edge::bottom, 2),
               Text(tr(lang, "No chats yet", "لا توجد محادثات بعد"))
                   .font(Font::system(14, Weight::medium))
                   .foregroundStyle(Color::secondary),
               Text(tr(lang, "Start with a question from the home screen.", "ابدأ بسؤال من الصفحة الرئيسية."))
                   .font(Font::system(12.5))
                   .foregroundStyle(Color::tertiary),
           })
        .padding(EdgeInsets{20, 10, 0, 10});
}

// The list's content, recomputed from the store on every evaluation: what each row shows, a
// header or note (a few, made with the body) or a stored conversation's row, made from the
// store's list only when it comes into view.
struct ListContent {
    // One row in one of two forms. `made` decides which: when it is set, the other two fields mean
    // nothing, and when it is empty, `conversation` counts. The index alone cannot tell, as its
    // default of 0 is also the place of the first conversation.
    struct Entry {
        // Becomes the row's identity in the lazy list. Conversations use their UUID, headers the
        // prefix "header.", and the two notes a fixed word, which keeps the kinds apart.
        std::string id;
        std::optional<View> made;     // a header or a note
        std::size_t conversation = 0;  // else the conversation's place in the store's list
        bool showsPin = false;
    };
    std::vector<Entry> entries;
    // Kept so that a row made later can tell whether the stored places may still be used.
    std::size_t listed = 0;  // how many conversations the store held

    void add(View v, std::string id) { entries.push_back({std::move(id), std::move(v)}); }
    // The place is found by subtracting pointers, so `c` must point into the buffer of `all`, not
    // at a copy. For the third stored conversation the difference is 2, whatever position it has
    // among the rows shown.
    void add(const std::vector<Conversation>& all, const Conversation* c, bool showsPin) {
        entries.push_back({c->id.uuidString(), std::nullopt, std::size_t(c - all.data()), showsPin});
    }
};

// Decides which rows appear and in what order, without building any conversation's row. A search
// replaces the pinned section and the date groups altogether; otherwise pinned conversations come
// first and the groups follow.
ListContent listContent(const ChatStore& chat, SidebarView::State& s, const std::string& timeZone, ResolvedLanguage lang) {
    const std::vector<Conversation>& all = chat.conversations();
    ListContent content;
    content.listed = all.size();
    // Adds a section title under a key of its own. The visible text is translated, so fixed
    // sections pass an untranslated key, such as "results", which becomes "header.results".
    auto header = [&](const std::string& text, const std::string& key) { content.add(sectionHeader(text), "header." + key); };
    if (isSearchQuery(s.search)) {
        const auto results = sidebarSearchResults(chat.orderedConversations(), s.search);
        if (!results.empty()) {
            header(tr(lang, "Results", "النتائج"), "results");
            // Results mix pinned and other conversations under one title, so here each row's mark
            // follows its own conversation.
            for (const Conversation* c : results) content.add(all, c, c->isPinned);
        } else {
            content.add(Text(tr(lang, "No results", "لا توجد نتائج"))
                            .font(Font::system(13.5))
                            .foregroundStyle(Color::secondary)
                            .padding(EdgeInsets{18, 10, 0, 10}),
                        "noResults");
        }
    } else {
        const auto pinned = chat.pinnedConversations();
        if (!pinned.empty()) {
            header(tr(lang, "Pinned", "مثبتة"), "pinned");
            // Every row in this section is pinned, so the mark is simply on. In the date groups
            // below it is off, because conversationGroups leaves pinned conversations out.
            for (const Conversation* c : pinned) content.add(all, c, true);
        }
        const auto groups = conversationGroups(chat.orderedConversations(), platform::currentClock(), timeZone, lang);
        for (const ConversationGroup& group : groups) {
            // A group has no key apart from its title, so the title serves: "Today" gives
            // "header.group.Today". Two groups with the same title would share an identity.
            header(group.title, "group." + group.title);
            for (const Conversation* c : group.conversations) content.add(all, c, false);
        }
        // The note needs both lists empty. If all conversations are pinned, there are no groups,
        // yet the pinned section stands on its own and no note appears.
        if (pinned.empty() && groups.empty()) content.add(emptyState(lang), "empty");
    }
    return content;
}

// Turns the content into a lazy list. The ids are all handed over now, while rows.make is called
// with an index later, so all it needs is captured by value or by a pointer that lasts.
View conversationList(const Holders& h, SidebarView::State& s, const std::string& timeZone, ResolvedLanguage lang) {
    // Shared because rows.make outlives this call and looks its entries up by index. The content
    // is const, so the ids taken from it and the entries behind them cannot drift apart.
    auto content = std::make_shared<const ListContent>(listContent(*h.chat, s, timeZone, lang));
    LazyRows rows;
    rows.ids.reserve(content->entries.size());
    // Same order as the entries: the index given to rows.make has to mean the same row in both
    // lists.
    for (const ListContent::Entry& entry : content->entries) rows.ids.push_back(entry.id);
    // Taken when the list is built, so the highlight in rows made later is that of this build. An
    // empty value highlights no row.
    const std::optional<UUID> activeID = h.chat->activeConversationID();
    SidebarView::State* state = &s;
    rows.make = [h, state, content, activeID, lang](std::size_t i) {
        const ListContent::Entry& entry = content->entries[i];
        if (entry.made) return *entry.made;
        const std::vector<Conversation>& all = h.chat->conversations.peek();
        // The stored places belong to the list as it was counted. If it held 12 conversations and
        // now holds 11, place 11 would lie past the end, so an empty view is returned. With equal
        // counts every stored place is within range.
        if (all.size() != content->listed) return EmptyView();
        const Conversation& c = all[entry.conversation];
        return conversationRow(h, *state, c, entry.showsPin, activeID && *activeID == c.id, lang);
    };
    return ScrollView(LazyVStack(HAlign::leading, 0, std::move(rows))
                          .padding(Edges::horizontal, 14)
                          .padding(Edge::top, 8)
                          .padding(Edge::bottom, 16))
        .scrollIndicators(Visibility::hidden)
        .scrollDismissesKeyboard(ScrollDismissesKeyboardMode::interactively)
        .accessibilityIdentifier("sidebar.list");
}

// Two facts shape the footer. signedIn decides whether the account button and the plan's name
// appear, canChat decides the colour of the status dot, and the ready text needs either one.
View footer(const Holders& h, const AccountStore& session, ResolvedLanguage lang) {
    const bool signedIn = session.token().has_value();
    const bool canChat = h.settings->canChat();

    std::vector<View> actions{
        Button(HStack(VAlign::center, 7, {
                   Image(Symbol{"square.and.pencil"}).font(Font::system(14, Weight::semibold)),
                   Text(tr(lang, "Chat", "محادثة")).font(Font::system(14.5, Weight::semibold)),
               })
                   .foregroundStyle(Color::white)
                   .padding(Edges::horizontal, 16)
                   .frame({.height = 42})
                   .background(capsule().fill(Theme::accentGradient())),
               [h] {
                   h.lightImpact();
                   // The tab is switched and the new conversation begun before the panel closes,
                   // so the main column already has its new content by then.
                   h.tab.set(AppTab::chat);
                   h.chat->newConversation();
                   h.closeSidebar();
               })
            .buttonStyle(TalvoPressStyle{.scale = 0.97})
            .accessibilityIdentifier("sidebar.newChat")
            .keyboardShortcut(KeyboardShortcut::newItem),
        Spacer(),
    };
    // Added between the Spacer and the settings button, so both round buttons sit at the trailing
    // edge. Signed out, the settings button stands there alone.
    if (signedIn)
        actions.push_back(View(GlassCircle{"person.crop.circle", 42, Color::primary,
                                           [h] {
                                               h.lightImpact();
                                               h.closeSidebar();
                                               h.tab.set(AppTab::account);
                                           }})
                              .accessibilityLabel(tr(lang, "Account", "حسابي")));
    actions.push_back(View(GlassCircle{"gearshape", 42, Color::primary,
                                       [h] {
                                           h.lightImpact();
                                           h.closeSidebar();
                                           // The panel does not present the settings itself; it
                                           // raises this flag in the chat store after asking to be
                                           // closed.
                                           h.chat->settingsRequested = true;
                                       }})
                          .accessibilityLabel(tr(lang, "Settings", "الإعدادات"))
                          .keyboardShortcut(KeyboardShortcut::preferences));

    std::vector<View> status{
        Circle().fill(canChat ? Color::green : Color::orange).frame(5, 5).accessibilityIdentifier("sidebar.status.dot"),
        Text(canChat || signedIn ? tr(lang, "Talvo is ready", "تالفو جاهز") : tr(lang, "Link your account", "اربط حسابك"))
            .font(Font::system(10.5, Weight::medium))
            .foregroundStyle(Color::secondary),
        Spacer(),
    };
    if (signedIn)
        status.push_back(Text(session.planName())
                             .font(Font::system(9.5, Weight::medium))
                             .foregroundStyle(Color::tertiary)
                             .lineLimit(1)
                             .accessibilityIdentifier("sidebar.plan"));
    status.push_back(Text("v1.1").font(Font::system(10, Weight::medium, Design::rounded)).foregroundStyle(Color::tertiary));

    // The gradient goes from clear at the top to the full background colour at the centre, so the
    // lower half of the footer has a solid ground and the upper half blends in.
    const LinearGradient fade{Gradient({Theme::background.opacity(0), Theme::background}), UnitPoint::top, UnitPoint::center};
    return VStack(HAlign::center, 10, {
               HStack(VAlign::center, 10, std::move(actions)),
               HStack(VAlign::center, 5, std::move(status)).padding(Edges::horizontal, 4),
           })
        .padding(EdgeInsets{10, 20, 8, 20})
        .background(Fill(fade).ignoresSafeArea(Edges::all));
}

}  // namespace

// Runs on each evaluation, but the list is taken from the state when the panel is closed and a
// list exists. The other sections are made anew each time.
View SidebarView::body(Context& c, State& s) const {
    AppSettings& settings = c.env<AppSettings>();
    ChatStore& chat = c.env<ChatStore>();
    const ComputerStore& computer = c.env<ComputerStore>();
    const AccountStore& session = c.env<AccountStore>();
    // Observed so that a change of the device identity renders the panel again.
    DeviceAuth& device = c.env<DeviceAuth>();
    (void)device.linked();
    (void)device.accountEmail();
    (void)device.pendingCode();
    (void)device.lastError();

    const ResolvedLanguage lang = resolved(settings.language());
    (void)settings.hapticsEnabled();
    // Made once here and passed by reference to the sections, whose handlers take their own
    // copies.
    const Holders h{&settings, &chat, tab};
    const SidebarTimeZone* zone = c.envIf<SidebarTimeZone>();
    const std::string timeZone = zone ? zone->identifier : std::string();

    // The alerts' targets as they stand now; their buttons run after the alert has closed.
    const std::optional<UUID> renameID = s.renameTarget ? std::optional<UUID>(s.renameTarget->id) : std::nullopt;
    const std::optional<UUID> deleteID = s.deleteTarget ? std::optional<UUID>(s.deleteTarget->id) : std::nullopt;
    // Plain pointers for the alerts' handlers, which run after this call and so cannot rely on its
    // local variables.
    State* state = &s;
    ChatStore* store = &chat;
    // Closed, the panel keeps the list it showed, the same view, which nothing builds again.
    if (shown || !s.list) s.list = conversationList(h, s, timeZone, lang);

    // Dereferencing s.list needs no check: the step before builds it whenever it is missing, even
    // for a panel that has not been shown yet.
    return VStack(HAlign::leading, 0, {
               header(h, lang),
               tabChips(h, tab.get(), lang),
               workspaceCard(h, computer, lang),
               searchField(s, lang),
               *s.list,
               footer(h, session, lang),
           })
        .frame({.maxWidth = Infinity, .maxHeight = Infinity, .alignment = Alignment::topLeading})
        .alert(tr(lang, "Rename chat", "إعادة تسمية المحادثة"),
               Binding<bool>([state] { return state->renameTarget.has_value(); },
                             [state](const bool& shown) {
                                 // Closing the alert clears the target, which is the very thing
                                 // that keeps it open. A value of true is ignored, because only a
                                 // row's menu can supply a conversation to rename.
                                 if (!shown) state->renameTarget.reset();
                             }),
               {AlertAction{tr(lang, "Save", "حفظ"), ButtonRole::none,
                            [state, store, renameID] {
                                // By the time Save runs, closing may already have cleared the
                                // target; the id captured when this body was evaluated then takes
                                // its place. A target that is still set wins over it.
                                const std::optional<UUID> id = state->renameTarget ? std::optional<UUID>(state->renameTarget->id) : renameID;
                                // The text goes to the store exactly as the field holds it,
                                // without trimming. With no id from either source, nothing is
                                // renamed.
                                if (id) store->renameConversation(*id, state->renameText);
                                state->renameTarget.reset();
                            },
                            false},
                AlertAction{tr(lang, "Cancel", "إلغاء"), ButtonRole::cancel, [state] { state->renameTarget.reset(); }, false}},
               {}, {AlertTextField{tr(lang, "Chat name", "اسم المحادثة"), Binding<std::string>::to(s.renameText), false}})
        .alert(tr(lang, "Delete this chat?", "حذف المحادثة؟"),
               Binding<bool>([state] { return state->deleteTarget.has_value(); },
                             [state](const bool& shown) {
                                 if (!shown) state->deleteTarget.reset();
                             }),
               {AlertAction{tr(lang, "Delete", "حذف"), ButtonRole::destructive,
                            [state, store, deleteID] {
                                // Same fallback as for renaming: if closing has emptied
                                // deleteTarget, the captured deleteID still names the conversation
                                // the user confirmed.
                                const std::optional<UUID> id = state->deleteTarget ? std::optional<UUID>(state->deleteTarget->id) : deleteID;
                                if (id) store->deleteConversation(*id);
                                // Resetting again does no harm when the target is already empty,
                                // and it closes the alert if the binding has not done so.
                                state->deleteTarget.reset();
                            },
                            false},
                AlertAction{tr(lang, "Cancel", "إلغاء"), ButtonRole::cancel, [state] { state->deleteTarget.reset(); }, false}},
               tr(lang, "This cannot be undone.", "لا يمكن التراجع عن هذا الإجراء."));
}

}  // namespace talvo
