// The dashboard's lower half: the shortcut grid, the desktop studio release card, the
// observer's audit card and the footer with the account facts and the sign-out button.
#include "TalvoChat/account/account_dashboard_view.h"
#include "TalvoChat/account/account_root_view.h"
#include "TalvoChat/account/account_support.h"
#include "TalvoChat/foundation/app_navigation.h"
#include "TalvoChat/foundation/app_settings.h"
#include "TalvoChat/foundation/components.h"
#include "TalvoChat/foundation/formatting.h"
#include "TalvoChat/identity/account_store.h"
#include "TalvoChat/service/talvo_app_api.h"
#include "platform/ui/navigation.h"

#include <array>
#include <cctype>
#include <variant>

namespace talvo {

using namespace ui;

namespace {

// The desktop platforms a release card offers, in this order.
constexpr std::array<const char*, 3> desktopPlatforms{"windows", "mac", "linux"};
// The audit card lists no more than this many entries.
constexpr std::size_t auditEntriesShown = 10;

// One tile of the grid. Both titles are kept, because the language is known only when the grid is
// built, and tr picks one then. The identifier is just the last part of the accessibility
// identifier, so "projects" ends up as "account.tile.projects".
struct Shortcut {
    const char* symbol;
    const char* english;
    const char* arabic;
    Color tint;
    // The type held here decides how the tile behaves: an AppTab switches the app to another tab,
    // while an AccountScreen is pushed on the account tab's own navigation stack.
    std::variant<AppTab, AccountScreen> target;
    const char* identifier;
};

// The grid's tiles in order; the admin tile follows them for staff only.
const std::array<Shortcut, 13> shortcuts{{
    {"hammer", "My projects", "مشاريعي", Theme::accent, AppTab::projects, "projects"},
    {"sparkles", "Studio", "الاستوديو", Theme::violet, AppTab::studio, "studio"},
    {"paintbrush.pointed", "Design & images", "التصميم والصور", Theme::teal, AppTab::create, "create"},
    {"square.grid.2x2", "Explore", "استكشف", Theme::sky, AppTab::explore, "explore"},
    {"person.2", "My team", "فريقي", Theme::orange, AccountScreen::employees, "team"},
    {"iphone", "Devices", "الأجهزة", Theme::sky, AccountScreen::devices, "devices"},
    {"arrow.down.circle", "Releases", "الإصدارات", Theme::accent, AccountScreen::releases, "releases"},
    {"person.fill.checkmark", "Following", "أتابع", Theme::teal, AccountScreen::following, "following"},
    {"chevron.left.forwardslash.chevron.right", "GitHub", "GitHub", Theme::sky, AccountScreen::github, "github"},
    {"server.rack", "Connections", "الاتصالات", Theme::violet, AccountScreen::connections, "connections"},
    {"person.text.rectangle", "Profile", "الملف", Theme::accent, AccountScreen::profile, "profile"},
    {"creditcard", "Billing", "الفواتير", Theme::warning, AccountScreen::billing, "billing"},
    {"desktopcomputer", "Workspace", "مساحة العمل", Theme::success, AppTab::workspace, "workspace"},
}};
// Kept out of the array so that the array is the same for everyone; shortcutGrid appends this one
// after testing isAdmin().
const Shortcut adminShortcut{"shield.lefthalf.filled", "Admin", "الإدارة", Theme::warning, AccountScreen::admin, "admin"};

// Builds only the look of a tile. The action is added by shortcutButton, which lets tab tiles and
// screen tiles share one face.
View shortcutTile(const std::string& icon, const std::string& title, Color tint) {
    const View content = HStack(VAlign::center, 9, {
               View(ToolIcon{.symbol = icon, .tint = tint, .size = 32, .iconScale = 0.48}),
               Text(title).font(Font::system(12.5, Weight::semibold)).foregroundStyle(Hierarchy::primary).lineLimit(1),
               Spacer(0),
           })
        .padding(10);
    return Theme::surfaceWithHairline(content, continuousRect(15));
}

// Turns a shortcut into a tappable tile. The language is resolved by the caller, so one lookup
// serves the whole grid.
View shortcutButton(const Shortcut& shortcut, ResolvedLanguage lang, AppNavigation* navigation) {
    const View face = shortcutTile(shortcut.symbol, tr(lang, shortcut.english, shortcut.arabic), shortcut.tint);
    View tile;
    // get_if gives null when the target is not a tab, and that sends the AccountScreen case to the
    // else branch. A third type in the variant would make the std::get there throw, so it needs a
    // branch of its own.
    if (const auto* tab = std::get_if<AppTab>(&shortcut.target)) {
        // Copied out so the tap handler holds the tab itself and not a pointer into the shortcut.
        const AppTab target = *tab;
        tile = Button(face, [navigation, target] { navigation->select(target); });
    } else {
        // The value must be wrapped as an AccountScreen, since that is the type AccountRootView
        // registers a destination for. The stack then passes it to accountScreen.
        tile = NavigationLink(face, AnyValue(std::get<AccountScreen>(shortcut.target)));
    }
    // Style and identifier are applied after the branch, so both kinds of tile get them.
    return tile.buttonStyle(accountTilePress).accessibilityIdentifier(std::string("account.tile.") + shortcut.identifier);
}

// Makes a chip's label from its platform key: "windows" becomes "Windows". An empty key is
// returned unchanged, as there is no first character to write to. The cast to unsigned char is
// needed because toupper is undefined for negative char values.
std::string capitalised(std::string key) {
    if (!key.empty()) key[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(key[0])));
    return key;
}

}  // namespace

// Walks the fixed platform list instead of the release's own map, so the order does not depend on
// the map and keys outside the list are left out. With addresses for linux and windows and a mac
// entry that has none, the result is windows, linux.
std::vector<std::string> AccountDashboardView::platformChips(const ReleaseInfo& release) {
    std::vector<std::string> keys;
    // A release without a platform table gives an empty list, which leaves the card without chips.
    if (!release.platforms) return keys;
    for (const char* key : desktopPlatforms) {
        const auto found = release.platforms->find(key);
        // The order of the tests matters: the key must be found before its entry is read, and the
        // entry must be present before its address is.
        if (found != release.platforms->end() && found->second && found->second->url) keys.emplace_back(key);
    }
    return keys;
}

// Doubles as the guard for observerAuditCard, which reads the account and its audit list without
// testing them. Loosening a condition here means adding a check there.
bool AccountDashboardView::showsObserverAudit(const AccountStore& session) {
    const auto& account = session.account();
    return session.isObserver() && account && account->observerAudit && !account->observerAudit->empty();
}

// Lays out the fixed shortcuts and, for an admin, one tile more: 13 tiles or 14.
View AccountDashboardView::shortcutGrid(Context& c) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    AccountStore& session = c.env<AccountStore>();
    // A pointer, because the tab tiles keep it in handlers that run after this method has
    // returned.
    AppNavigation* navigation = &c.env<AppNavigation>();
    std::vector<View> tiles;
    for (const Shortcut& shortcut : shortcuts) tiles.push_back(shortcutButton(shortcut, lang, navigation));
    if (session.isAdmin()) tiles.push_back(shortcutButton(adminShortcut, lang, navigation));
    GridItem column = GridItem::adaptive(150);
    // The same 9 is passed to the grid below; change both together to keep the gaps even.
    column.spacing = 9;
    return LazyVGrid({column}, 9, std::move(tiles));
}

// Builds the download button for one key. It looks the address up again in the store's current
// release, since platformChips hands over keys only.
View AccountDashboardView::platformChip(Context& c, const std::string& key) const {
    AccountStore& session = c.env<AccountStore>();
    const OpenURLAction openURL = c.environment().openURL;
    const TalvoAppAPI* api = &c.env<TalvoAppAPI>();
    // Stays empty if the release, its platform table or the entry is missing. The button is still
    // built then, and openReleaseFile receives the empty value.
    std::optional<std::string> address;
    if (const auto& release = session.release(); release && release->platforms) {
        const auto found = release->platforms->find(key);
        if (found != release->platforms->end() && found->second) address = found->second->url;
    }
    const View label = Theme::surfaceWithHairline(HStack(VAlign::center, 4, {
                           Image(Symbol{desktopPlatformSymbol(key)}).font(Font::system(10)),
                           Text(capitalised(key)).font(Font::system(10, Weight::semibold)),
                       })
                           .foregroundStyle(Hierarchy::primary)
                           .padding(Edges::horizontal, 9)
                           .frame({.height = 28}), continuousCapsule());
    // The handler owns copies of the address and the open action, so it does not refer to the
    // release once the card is built. The API object is held by pointer and has to outlive the
    // button.
    return Button(label, [api, openURL, address] { openReleaseFile(*api, openURL, address); })
        .buttonStyle(ButtonStyle::plain())
        .accessibilityIdentifier("account.release." + key);
}

// The header and the link to all releases are there in either case; what lies between them depends
// on whether the store has a release.
View AccountDashboardView::releaseCard(Context& c) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    AccountStore& session = c.env<AccountStore>();
    const auto& release = session.release();

    std::optional<std::string> subtitle;
    // A version of "2.1" reads as "v2.1". Without a version the header gets no subtitle.
    if (release && release->version) subtitle = "v" + *release->version;
    std::vector<View> rows{View(TalvoSectionHeader{.title = tr(lang, "Talvo desktop studio", "استوديو تالفو لسطح المكتب"), .subtitle = subtitle})};
    if (!release) {
        rows.push_back(Text(tr(lang, "No release available right now.", "لا إصدار متاح الآن."))
                           .font(Font::system(11))
                           .foregroundStyle(Hierarchy::secondary));
    } else {
        // Missing and empty notes are treated alike, so no blank row is added; longer notes are
        // cut to three lines.
        if (release->notes && !release->notes->empty())
            rows.push_back(Text(*release->notes).font(Font::system(11.5)).foregroundStyle(Hierarchy::secondary).lineLimit(3));
        std::vector<View> chips;
        for (const std::string& key : platformChips(*release)) chips.push_back(platformChip(c, key));
        // Takes up the remaining width so the chips stay together at the leading edge.
        chips.push_back(Spacer());
        rows.push_back(HStack(VAlign::center, 7, std::move(chips)));
    }
    // Added outside the branch, so the list can be reached even when there is no current release.
    // It leads to the same screen as the Releases tile.
    rows.push_back(NavigationLink(Text(tr(lang, "All releases", "كل الإصدارات"))
                                      .font(Font::system(11.5, Weight::semibold))
                                      .foregroundStyle(Theme::accent),
                                  AnyValue(AccountScreen::releases))
                       .buttonStyle(ButtonStyle::plain())
                       .accessibilityIdentifier("account.allReleases"));
    return View(TalvoCard{16, VStack(HAlign::leading, 8, std::move(rows))});
}

// Call this only after showsObserverAudit has returned true, as body does.
View AccountDashboardView::observerAuditCard(Context& c) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    // Both the account and its audit list are dereferenced unchecked here, which is why that
    // condition has to hold.
    const auto& entries = *c.env<AccountStore>().account()->observerAudit;
    std::vector<View> rows{View(TalvoSectionHeader{.title = tr(lang, "Admin audit (observer)", "سجل الإدارة (مراقب)")})};
    // Stops at whichever limit comes first: 3 entries give 3 rows, 25 give the first 10. The
    // entries are taken in the order the store holds them, with no sorting here.
    for (std::size_t i = 0; i < entries.size() && i < auditEntriesShown; ++i) {
        const AuditEntry& entry = entries[i];
        // A row is identified by the entry's own id, or by its position when it has none. A
        // missing action shows the placeholder text, and a missing target an empty one.
        rows.push_back(HStack(VAlign::top, 6, {
                           Text(entry.action.value_or(std::string(missingValueText))).font(Font::system(10, Weight::semibold)),
                           Text(entry.target.value_or(""))
                               .font(Font::system(10, Weight::regular, Design::monospaced))
                               .foregroundStyle(Hierarchy::secondary)
                               .lineLimit(1),
                           Spacer(),
                           Text(relativeDateText(entry.createdAt)).font(Font::system(9)).foregroundStyle(Hierarchy::tertiary),
                       })
                           .id(entry.id ? Id(*entry.id) : Id(int(i))));
    }
    return View(TalvoCard{16, VStack(HAlign::leading, 7, std::move(rows))});
}

// Each tag depends on its own field, so the row may hold two tags, one or none.
View AccountDashboardView::accountFacts(Context& c) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    const auto& account = c.env<AccountStore>().account();
    std::vector<View> facts;
    if (account && account->memberSince)
        facts.push_back(View(TalvoTag{tr(lang, "Member since ", "عضو منذ ") + mediumDateText(account->memberSince),
                                      "calendar", Theme::accent}));
    // Comparing with true shows the tag only for a value that is set and true; an unset flag
    // counts as not locked.
    if (account && account->emailLocked == true)
        facts.push_back(View(TalvoTag{tr(lang, "Email locked", "البريد مقفل"), "lock", Theme::warning}));
    facts.push_back(Spacer());
    return HStack(VAlign::center, 8, std::move(facts));
}

// The button here does not sign out by itself. It raises showSignOut, and the confirmation dialog
// attached in body does the rest.
View AccountDashboardView::footer(Context& c, State& s) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    // The handler runs after this method has returned, so it keeps a pointer to the view's state.
    State* state = &s;
    const View signOut = HStack(VAlign::center, 5, {
                             Image(Symbol{"rectangle.portrait.and.arrow.right"}),
                             Text(tr(lang, "Sign out", "تسجيل الخروج")),
                         })
                             .font(Font::system(12, Weight::semibold))
                             .foregroundStyle(Theme::danger);
    return VStack(HAlign::center, 8, {
               accountFacts(c),
               Button(signOut, [state] { requestSignOut(*state); })
                   .buttonStyle(ButtonStyle::plain())
                   .accessibilityIdentifier("account.signOut"),
           })
        .padding(Edges::top, 6)
        .frame({.maxWidth = Infinity});
}

}  // namespace talvo
