/*
 * Draws the public gallery: title, figures, search, category chips, project cards and, without a
 * session token, a sign-in prompt. ExploreStore holds the query, sort, category and loaded items,
 * so a control writes its choice there first and then calls reload, which passes nothing but the
 * request to load. The body reads the store again and content picks between grid, loading card and
 * empty state. Cards are built lazily from the store's list, and each one's task gives the store
 * the chance to fetch more. ExploreCard draws a single tile from its item alone.
 */
#include "TalvoChat/explore/explore_root_view.h"

#include "TalvoChat/explore/explore_store.h"
#include "TalvoChat/explore/public_project_view.h"
#include "TalvoChat/foundation/app_settings.h"
#include "TalvoChat/foundation/components.h"
#include "TalvoChat/foundation/formatting.h"
#include "TalvoChat/foundation/theme.h"
#include "TalvoChat/identity/account_store.h"
#include "platform/ui/bidi.h"
#include "platform/async/task.h"
#include "platform/ui/lazy_grid.h"
#include "platform/ui/menu.h"
#include "platform/ui/navigation.h"
#include "platform/ui/progress.h"

namespace talvo {

using namespace ui;
using platform::Task;

namespace {

// Tiles at least this wide: two columns on a phone, more on a wider window.
constexpr double tileMinimumWidth = 156;
// Used between columns and between rows. With the page's 18 of padding on each side, two tiles
// need 156 + 12 + 156 + 36 = 360 of width, and three need 528.
constexpr double gridSpacing = 12;
// Shared by the card's surface and the top corners of its cover. If the two differed, the cover's
// corners would no longer follow the card's outline.
constexpr double cardRadius = 18;

// A tag over a cover, shaped as `TalvoTag` but legible on a cover of any colour, its own too:
// white on its tint over black. Black at this strength keeps white text above 4:1 even over a
// white cover; the tint over it still tells the kinds apart.
View coverTag(const std::string& text, const std::optional<std::string>& icon, Color tint) {
    std::vector<View> parts;
    if (icon) parts.push_back(Image(Symbol{*icon}).font(Font::system(8.5, Weight::bold)));
    parts.push_back(Text(text).font(Font::system(10, Weight::semibold)).lineLimit(1));
    const Shape pill = Capsule(RoundedCornerStyle::continuous);
    // The first background lies nearest the text, so the tint is painted over the black. In the
    // other order the black would dull the tint and the kinds would be harder to tell apart.
    return HStack(VAlign::center, 4, std::move(parts))
        .foregroundStyle(Color::white)
        .padding(Edges::horizontal, 7)
        .frame({.height = 20})
        .background(pill.fill(tint.opacity(0.35)))
        .background(pill.fill(Color::black.opacity(0.62)));
}

// Coming back to the tab keeps the loaded pages.
Task<void> loadIfEmpty(ExploreStore* explore) {
    // The test is on the list, not on whether a load ever ran: a search that matched nothing is
    // sent again the next time this task starts.
    if (explore->items.peek().empty()) co_await explore->load(true);
}

}  // namespace

// ---- tables and derived values

const std::vector<ExploreRootView::Choice>& ExploreRootView::categories() {
    // Built once and returned by reference. The key is stored as the chosen category and also ends
    // the chip's accessibility identifier. The symbols are empty because the chips show only
    // titles.
    static const std::vector<Choice> table{
        {"all", "All", "الكل", ""},
        {"apps", "Apps", "تطبيقات", ""},
        {"sites", "Sites", "مواقع", ""},
        {"libraries", "Libraries", "مكتبات", ""},
    };
    return table;
}

const std::vector<ExploreRootView::Choice>& ExploreRootView::sorts() {
    // Here the symbols are used: sortSymbol shows them for the entries that are not chosen.
    static const std::vector<Choice> table{
        {"latest", "Latest", "الأحدث", "clock"},
        {"popular", "Popular", "الأكثر شعبية", "flame"},
    };
    return table;
}

// The check mark replaces the entry's own symbol. With "popular" selected, Latest keeps its clock
// and Popular shows the check mark in place of the flame.
std::string ExploreRootView::sortSymbol(const Choice& entry, const std::string& selected) {
    return entry.key == selected ? "checkmark" : entry.symbol;
}

// Prefers the count over all projects and falls back to the store's total when the counts, or that
// one figure, are absent. Presence decides, not size, so a reported 0 is shown as 0.
std::string ExploreRootView::projectsFigure(const ExploreStore& explore) {
    const auto& counts = explore.counts();
    return compactCountText(counts && counts->all ? *counts->all : explore.total());
}

// Unlike the projects figure this has no second source: missing counts and a missing download
// figure both show as 0.
std::string ExploreRootView::downloadsFigure(const ExploreStore& explore) {
    const auto& counts = explore.counts();
    return compactCountText(counts ? counts->downloads.value_or(0) : 0);
}

// Counts the session's own list, so this figure does not change with the search, sort or category.
std::string ExploreRootView::followingFigure(const AccountStore& session) {
    return compactCountText(static_cast<std::int64_t>(session.following().size()));
}

// Items win over loading. A reload that leaves the old items in place keeps the grid on screen,
// and the loading card appears only when there is nothing to show.
ExploreRootView::Content ExploreRootView::content(const ExploreStore& explore) {
    if (!explore.items().empty()) return Content::grid;
    return explore.isLoading() ? Content::loading : Content::empty;
}

// The key has to be in the store before the load starts, because reload takes no sort of its own.
void ExploreRootView::chooseSort(ExploreStore& explore, const std::string& key) {
    explore.sort = key;  // the same key again still reloads
    reload(explore);
}

// Same order as chooseSort: store the key, then load. Tapping the chip that is already chosen
// therefore loads again too.
void ExploreRootView::chooseCategory(ExploreStore& explore, const std::string& key) {
    explore.category = key;
    reload(explore);
}

// Starts the load and returns at once, which suits taps and notifications. Errors and progress are
// read from the store, as nobody waits for the task.
void ExploreRootView::reload(ExploreStore& explore) { explore.load(true).detach(); }

// ---- the screen

View ExploreRootView::body(Context& c, State& s) const {
    ExploreStore* explore = &c.env<ExploreStore>();
    // The closures below each take a copy of this handle, and the copies reach the same slot. That
    // is how onDisappear can drop the observer that onAppear stored.
    auto observer = s.refreshObserver;
    // Pull to refresh hands back the load's own task instead of calling reload, so the gesture can
    // last until the load ends. The first load goes through loadIfEmpty, which leaves a filled
    // list alone.
    const View page = ScrollView(Axes::vertical, VStack(HAlign::leading, 16, {
                                                     pageTitle(c),
                                                     figures(c),
                                                     search(c),
                                                     categoryChips(c),
                                                     gallery(c),
                                                 })
                                                     .padding(Edges::horizontal, 18)
                                                     .padding(Edge::top, 10)
                                                     .padding(Edge::bottom, 30))
                          .scrollIndicators(Visibility::hidden)
                          .background(Fill(Theme::background).ignoresSafeArea())
                          .navigationBarTitleDisplayMode(TitleDisplayMode::inline_)
                          // The shell's top bar stands above the tab: no bar of our own.
                          .toolbar(Visibility::hidden)
                          .refreshable([explore] { return explore->load(true); })
                          .task([explore] { return loadIfEmpty(explore); })
                          .onAppear([observer, explore] {
                              // A second appearance without a disappearance between would
                              // otherwise register again, replacing the observer already held.
                              // Leaving the screen empties the slot, so the next appearance
                              // registers anew.
                              if (*observer) return;
                              *observer = platform::NotificationCenter::defaultCenter().addObserver(
                                  refreshSectionNotification, [explore](const platform::Notification&) { reload(*explore); });
                          })
                          .onDisappear([observer] { observer->reset(); });
    // The cards are navigation links, so they need this stack around them to open a project.
    return NavigationStack(page).tint(Theme::accent);
}

View ExploreRootView::pageTitle(Context& c) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    return View(TalvoPageTitle{tr(lang, "Explore", "استكشف"),
                               tr(lang, "Projects built with Talvo and published to the world.",
                                  "مشاريع بُنيت مع تالفو ونُشرت للعالم."),
                               "square.grid.2x2", sortMenu(c)});
}

View ExploreRootView::sortMenu(Context& c) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    ExploreStore* explore = &c.env<ExploreStore>();
    // Read once for the whole menu, so exactly the entries matching this key get the check mark.
    const std::string selected = explore->sort();
    std::vector<MenuItem> entries;
    for (const Choice& entry : sorts()) {
        // The closure runs when the entry is tapped, after this loop is gone, so it keeps its own
        // copy of the key.
        const std::string key = entry.key;
        entries.push_back(MenuItem::button(tr(lang, entry.english, entry.arabic),
                                           [explore, key] { chooseSort(*explore, key); }, sortSymbol(entry, selected)));
    }
    const View button = Theme::surfaceWithHairline(Image(Symbol{"arrow.up.arrow.down"})
                            .font(Font::system(15, Weight::semibold))
                            .foregroundStyle(Color::primary)
                            .frame(40, 40), Circle());
    return Menu(button, std::move(entries))
        .accessibilityLabel(tr(lang, "Sort", "الترتيب"))
        .accessibilityIdentifier("explore.sort");
}

// Two figures come from the explore store and the third from the account, so the row needs both in
// the environment.
View ExploreRootView::figures(Context& c) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    const ExploreStore& explore = c.env<ExploreStore>();
    const AccountStore& session = c.env<AccountStore>();
    return HStack(VAlign::center, 8, {
        View(TalvoStatTile{projectsFigure(explore), tr(lang, "projects", "مشروع"), "square.stack.3d.up", Theme::accent}),
        View(TalvoStatTile{downloadsFigure(explore), tr(lang, "downloads", "تنزيل"), "arrow.down.circle", Theme::sky}),
        View(TalvoStatTile{followingFigure(session), tr(lang, "following", "أتابع"), "person.2", Theme::violet}),
    });
}

View ExploreRootView::search(Context& c) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    // The field is bound to the store's query, not to view state. The search action carries no
    // text, so the store is the way the typed words reach the load.
    ExploreStore* explore = &c.env<ExploreStore>();
    // Typing sends nothing: only the submit key and the clear button search.
    return View(TalvoSearchField{tr(lang, "Search projects", "ابحث في المشاريع"), Binding<std::string>::of(explore->query),
                                 [explore] { reload(*explore); }})
        .accessibilityIdentifier("explore.search");
}

View ExploreRootView::categoryChips(Context& c) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    ExploreStore* explore = &c.env<ExploreStore>();
    const std::string selected = explore->category();
    std::vector<View> chips;
    for (const Choice& entry : categories()) {
        const std::string key = entry.key;
        chips.push_back(View(TalvoChip{tr(lang, entry.english, entry.arabic), std::nullopt, selected == key, Theme::accent,
                                       [explore, key] { chooseCategory(*explore, key); }})
                            .accessibilityIdentifier("explore.category." + key));
    }
    // The chips scroll sideways on their own, so titles too long for the screen do not wrap or
    // squeeze each other. The small vertical padding leaves room above and below them inside the
    // scroll view.
    return ScrollView(Axes::horizontal, HStack(VAlign::center, 7, std::move(chips)).padding(Edges::vertical, 2))
        .scrollIndicators(Visibility::hidden);
}

View ExploreRootView::gallery(Context& c) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    ExploreStore* explore = &c.env<ExploreStore>();
    const AccountStore& session = c.env<AccountStore>();
    std::vector<View> parts;
    // The banner stands above the content instead of replacing it, so a failed load does not hide
    // projects already listed. Its action loads again.
    if (const auto& error = explore->error())
        parts.push_back(View(TalvoErrorBanner{*error, [explore] { reload(*explore); }}));
    switch (content(*explore)) {
        case Content::loading:
            parts.push_back(View(TalvoLoadingCard{tr(lang, "Gathering projects…", "نجمع المشاريع…")}));
            break;
        case Content::grid:
            parts.push_back(grid(c));
            // The small spinner belongs to the grid case alone: it sits under the cards while
            // further ones are fetched, with a spacer on each side to centre it.
            if (explore->isLoadingMore())
                parts.push_back(HStack(VAlign::center, {Spacer(), ProgressView().controlSize(ControlSize::small), Spacer()})
                                    .padding(Edges::vertical, 10));
            break;
        case Content::empty:
            parts.push_back(View(TalvoEmptyState{"square.grid.2x2", tr(lang, "No projects here yet", "لا مشاريع هنا بعد"),
                                                 tr(lang, "Try another search, or publish your first project from the dashboard.",
                                                    "جرّب بحثًا آخر أو صنّف مشروعك الأول من لوحة التحكم."),
                                                 std::nullopt, {}}));
            break;
    }
    // Added after the switch, so it follows the grid, the loading card and the empty state alike.
    // Browsing itself does not depend on the token.
    if (!session.token()) parts.push_back(signInPrompt(c));
    return VStack(HAlign::leading, 16, std::move(parts));
}

View ExploreRootView::grid(Context& c) const {
    ExploreStore* explore = &c.env<ExploreStore>();
    const auto& items = explore->items();
    // A body keeps only the cards' identities: a card is made from the list when its row comes
    // into view, and the body runs again before a changed list is laid out.
    LazyRows cells;
    cells.ids.reserve(items.size());
    for (const ExploreItem& item : items) cells.ids.push_back(item.id);
    // The length the identities were taken from. A row can be asked for after the list has
    // changed: if 20 items were listed and the list is now empty, row 5 would read past its end.
    // The check on the length turns that into an empty view until the body runs again.
    const std::size_t listed = items.size();
    cells.make = [explore, listed](std::size_t i) {
        const auto& list = explore->items.peek();
        if (list.size() != listed) return EmptyView();
        return card(*explore, list[i]);
    };
    // Adaptive columns take the number of tiles from the width available, so no column count is
    // set anywhere.
    GridItem column = GridItem::adaptive(tileMinimumWidth);
    column.spacing = gridSpacing;
    return LazyVGrid({column}, gridSpacing, std::move(cells));
}

View ExploreRootView::card(ExploreStore& explore, const ExploreItem& item) {
    ExploreStore* store = &explore;
    // Copied out of the item because the link's destination is a function called later, when the
    // item reference may no longer be valid. Passing a function also means the project page need
    // not be built along with every card.
    const std::string handle = item.handle.value_or("");
    const std::string slug = item.slug.value_or("");
    // The card's task drives paging: it hands its own item to loadMoreIfNeeded, and the store
    // decides whether more is due. Since rows are made only as they come into view, scrolling down
    // is what triggers it.
    return NavigationLink(View(ExploreCard{item}),
                          std::function<View()>([handle, slug] { return View(PublicProjectView{handle, slug}); }))
        .buttonStyle(TalvoPressStyle{.scale = 0.98, .pressedOpacity = 0.86})
        .task([store, item] { return store->loadMoreIfNeeded(item); })
        .accessibilityIdentifier("explore.card." + item.id);
}

// A notice, not a button: it has no action, and its text sends the reader to the Account tab.
View ExploreRootView::signInPrompt(Context& c) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    const View badge = Image(Symbol{"person.crop.circle.badge.plus"})
                           .font(Font::system(16, Weight::semibold))
                           .foregroundStyle(Color::white)
                           .frame(36, 36)
                           .background(Circle().fill(Theme::accentGradient()));
    const View row = HStack(VAlign::center, 11, {
                         badge,
                         VStack(HAlign::leading, 2, {
                             Text(tr(lang, "Sign in to interact", "سجّل الدخول للتفاعل")).font(Font::system(13.5, Weight::semibold)),
                             Text(tr(lang, "Like, comment and follow creators from the Account tab.",
                                     "أعجب، علّق، وتابع المبدعين من تبويب حسابي."))
                                 .font(Font::system(11.5))
                                 .foregroundStyle(Hierarchy::secondary),
                         }),
                         Spacer(),
                     })
                         .padding(12);
    return talvoCardStyle(row, 20).accessibilityIdentifier("explore.signIn");
}

// ---- one tile

std::string ExploreCard::kindTitle(const std::optional<std::string>& category, ResolvedLanguage lang) {
    // An absent category equals neither text, so it falls through to App, as do "apps" and any key
    // not tested here.
    if (category == "sites") return tr(lang, "Site", "موقع");
    if (category == "libraries") return tr(lang, "Library", "مكتبة");
    return tr(lang, "App", "تطبيق");
}

// Tests the same keys as kindTitle. A new kind has to be added to both, or its tag would carry the
// right title on the teal of an app.
Color ExploreCard::kindTint(const std::optional<std::string>& category) {
    if (category == "sites") return Theme::sky;
    if (category == "libraries") return Theme::warning;
    return Theme::teal;
}

// The meta text stands in only when the summary is absent. A summary that is present but empty is
// returned as it is.
std::string ExploreCard::summaryText(const ExploreItem& item) {
    if (item.summary) return *item.summary;
    return item.meta.value_or("");
}

// The display name is used whenever it is present; otherwise a handle such as "studio" becomes
// "@studio".
std::string ExploreCard::creatorText(const ExploreItem& item) {
    if (item.displayName) return *item.displayName;
    return "@" + item.handle.value_or("");
}

// No spacing between the two parts, so the text block starts right where the cover's square bottom
// edge ends.
View ExploreCard::body(Context& c) const {
    const Shape shape = Theme::rounded(cardRadius);
    const View content = VStack(HAlign::leading, 0, {cover(c), textBlock(c)});
    return Theme::surfaceWithHairline(content, shape);
}

View ExploreCard::coverTags(const ExploreItem& item, ResolvedLanguage lang) {
    // The kind comes first and is always there; the New tag follows only when the flag is present
    // and true. The spacer at the end stretches the row and keeps the tags at its leading side.
    std::vector<View> tags{coverTag(kindTitle(item.category, lang), std::nullopt, kindTint(item.category))};
    if (item.isNew.value_or(false)) tags.push_back(coverTag(tr(lang, "New", "جديد"), "sparkles", Theme::accentViolet));
    tags.push_back(Spacer());
    return HStack(VAlign::center, std::nullopt, std::move(tags)).padding(9);
}

View ExploreCard::cover(Context& c) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    // The image fills its frame and may be larger than it. The zero minimum width lets the tile
    // shrink to its column, the equal minimum and maximum fix the height at 128, and clipping cuts
    // off the rest. Only the top corners are rounded, because the bottom edge meets the text.
    return ZStack(Alignment::topLeading, {
               View(TalvoRemoteImage{item.coverUrl, ContentMode::fill}).frame({.minWidth = 0, .maxWidth = Infinity, .minHeight = 128, .maxHeight = 128}).clipped(),
               coverTags(item, lang),
           })
        .clipShape(UnevenRoundedRectangle({.topLeading = cardRadius, .bottomLeading = 0, .bottomTrailing = 0, .topTrailing = cardRadius},
                                          RoundedCornerStyle::continuous));
}

View ExploreCard::textBlock(Context&) const {
    // Pairs a symbol with a figure and sets no font or colour. It takes both from the row's own
    // modifiers, while the creator's name beside it overrides them.
    const auto label = [](const std::string& symbol, const std::string& text) {
        return HStack(VAlign::center, 3, {Image(Symbol{symbol}), Text(text)});
    };
    // The outer frame takes the full width and aligns to the leading side, so a short title does
    // not end up centred. Title and summary stop at two lines each, the creator at one, and absent
    // likes or downloads show as 0.
    return VStack(HAlign::leading, 5, {
               Text(outsideText(item.title))
                   .font(Font::system(14.5, Weight::semibold))
                   .foregroundStyle(Color::primary)
                   .lineLimit(2)
                   .multilineTextAlignment(TextAlignment::leading),
               Text(summaryText(item))
                   .font(Font::system(11.5))
                   .foregroundStyle(Hierarchy::secondary)
                   .lineLimit(2)
                   .multilineTextAlignment(TextAlignment::leading),
               HStack(VAlign::center, 7, {
                   Text(creatorText(item)).font(Font::system(10.5, Weight::medium)).foregroundStyle(Hierarchy::secondary).lineLimit(1),
                   Spacer(0),
                   label("heart", compactCountText(item.likes.value_or(0))),
                   label("arrow.down", compactCountText(item.downloads.value_or(0))),
               })
                   .font(Font::system(10))
                   .foregroundStyle(Hierarchy::tertiary),
           })
        .frame({.maxWidth = Infinity, .alignment = Alignment::leading})
        .padding(12);
}

}  // namespace talvo
