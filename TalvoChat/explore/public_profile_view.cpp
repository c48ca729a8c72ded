/*
 * Loads a creator's public profile and shows it with its published projects, a follow button and a
 * sheet of followers. The view keeps one shared page object per handle; the static operations
 * write their results into its fields, and the view is built from those fields. Following is not
 * computed here: the service toggles it and the whole profile is loaded again. The followers sheet
 * has its own load state and its own navigation stack, from which a follower's profile opens in
 * this same view.
 */
#include "TalvoChat/explore/public_profile_view.h"

#include "TalvoChat/explore/explore_support.h"
#include "TalvoChat/explore/public_project_view.h"
#include "TalvoChat/foundation/app_settings.h"
#include "TalvoChat/foundation/components.h"
#include "TalvoChat/foundation/theme.h"
#include "TalvoChat/identity/account_store.h"
#include "TalvoChat/service/talvo_app_api.h"
#include "platform/async/settle.h"
#include "platform/ui/bidi.h"
#include "platform/ui/navigation.h"
#include "platform/ui/list.h"
#include "platform/ui/presentation.h"
#include "platform/ui/progress.h"
#include "platform/ui/text_input.h"

namespace talvo {

using namespace ui;
using platform::Task;

namespace {

// The narrowest a project tile may get; the adaptive grid fits as many columns as this and the
// spacing allow.
constexpr double tileMinimumWidth = 156;
constexpr double gridSpacing = 12;
constexpr double cardRadius = 17;

}  // namespace

// ---- state and operations

PublicProfilePage::PublicProfilePage(std::string handle, TalvoAppAPI& api) : handle(std::move(handle)), api(api) {}

// The page is taken by value as a shared pointer, so the suspended coroutine keeps it alive while
// the request is on its way.
Task<void> PublicProfilePage::load(std::shared_ptr<PublicProfilePage> page) {
    // Numbers the loads so that only the latest one may write its answer. If the first load takes
    // 1 and a pull to refresh takes 2, the answer to 1 finds 2 here and returns. It also leaves
    // isLoading alone, because the flag then belongs to load 2.
    const std::uint64_t generation = ++page->loadGeneration_;
    // A profile already shown stays on screen while it reloads.
    page->isLoading = !page->envelope.peek().has_value();
    // Cleared before the request, so a message seen afterwards comes from this attempt or from
    // something later. A failed load doesn't touch the envelope: an earlier profile stays, with
    // the error shown above it.
    page->error = std::nullopt;
    // settle hands a failure back as a value instead of throwing it, so the generation check and
    // the reset of the busy flag are still reached.
    auto answer = co_await platform::settle(page->api.getPublicProfile(page->handle));
    if (generation != page->loadGeneration_) co_return;  // a newer load decides
    if (answer)
        page->envelope = std::move(answer.value);
    else
        showFailure(page->error, answer.failure);
    page->isLoading = false;
}

// Sends the toggle, then reloads the profile, so the button state and the follower count come from
// the service and not from a local guess. Without a signed-in account it does nothing.
Task<void> PublicProfilePage::toggleFollow(std::shared_ptr<PublicProfilePage> page, bool signedIn) {
    if (!signedIn) co_return;
    page->followBusy = true;
    // One request both follows and unfollows: the service decides.
    const auto toggled = co_await platform::settle(page->api.toggleFollow(page->handle));
    // Returns without reloading, because load starts by clearing page->error and would wipe the
    // message just set.
    if (!toggled) {
        showFailure(page->error, toggled.failure);
        page->followBusy = false;
        co_return;
    }
    // The busy flag is held until the reload is over. Dropping it earlier would show the button
    // ready while it still carried the old follow state.
    co_await load(page);
    page->followBusy = false;
}

// ---- decisions

std::string PublicProfileView::displayName(const PublicProfile& profile) {
    // A name that is present but empty is shown as it is; only a missing one falls back to "@" and
    // the handle.
    return profile.name ? *profile.name : "@" + profile.handle;
}

// Falls back to the handle without the "@", unlike the displayed name.
std::string PublicProfileView::avatarName(const PublicProfile& profile) { return profile.name.value_or(profile.handle); }

// The button is hidden only when the service says the viewer is this creator. A missing viewer
// record or a missing isSelf counts as someone else, so a signed-in reader still sees it.
bool PublicProfileView::showsFollow(const ProfileViewEnvelope& envelope, bool signedIn) {
    return signedIn && !(envelope.viewer && envelope.viewer->isSelf.value_or(false));
}

// A missing viewer record or flag counts as not following.
bool PublicProfileView::isFollowing(const ProfileViewEnvelope& envelope) {
    return envelope.viewer && envelope.viewer->following.value_or(false);
}

// ---- the page

View PublicProfileView::body(Context& c, State& s) const {
    // The page is replaced only when the handle differs, so rebuilding the view for the same
    // creator keeps the loaded profile. Operations still running for the previous handle hold the
    // old page and write there, not into the new one.
    if (!s.page || s.page->handle != handle) s.page = std::make_shared<PublicProfilePage>(handle, c.env<TalvoAppAPI>());
    const std::shared_ptr<PublicProfilePage> page = s.page;
    const std::string shownHandle = handle;
    const View column = VStack(HAlign::leading, 16, {content(c, page)})
                            .padding(Edges::horizontal, 18)
                            .padding(Edge::top, 12)
                            .padding(Edge::bottom, 30);
    // The first appearance and a pull to refresh run the same load; if they overlap, the
    // generation number picks the later one. Both return the task instead of detaching it, which
    // leaves its lifetime to the view.
    return ScrollView(Axes::vertical, column)
        .scrollIndicators(Visibility::hidden)
        .background(Fill(Theme::background).ignoresSafeArea())
        .navigationTitle(outsideText("@" + handle))
        .navigationBarTitleDisplayMode(TitleDisplayMode::inline_)
        .refreshable([page] { return PublicProfilePage::load(page); })
        .task([page] { return PublicProfilePage::load(page); })
        .sheet(Binding<bool>::of(page->showFollowers), [shownHandle] {
            return View(FollowersSheet{shownHandle})
                .presentationDetents({PresentationDetent::medium, PresentationDetent::large})
                .presentationDragIndicator(Visibility::visible);
        });
}

// Chooses between the loading card, the failure banner and the profile. A reload of a profile
// already shown leaves isLoading false, so it passes through to the last case and the content does
// not flicker away.
View PublicProfileView::content(Context& c, const std::shared_ptr<PublicProfilePage>& page) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    // This title has one form in both languages.
    if (page->isLoading()) return View(TalvoLoadingCard{"جارٍ التحميل…"});
    const auto& envelope = page->envelope();
    // An answer that arrived without a profile is treated like a failed load. No error is set in
    // that case, hence the fallback text. The banner's action starts a new load.
    if (!envelope || !envelope->profile) {
        const auto& error = page->error();
        return View(TalvoErrorBanner{error ? *error : tr(lang, "Couldn't load the profile.", "تعذّر تحميل الملف."),
                                     [page] { PublicProfilePage::load(page).detach(); }})
            .accessibilityIdentifier("profile.failed");
    }
    // From here on the profile is known to exist, which profileCard, projects and webLink rely on
    // when they dereference it. An error at this point comes from a failed reload or follow
    // request, so it sits above the content and can be dismissed.
    std::vector<View> blocks;
    if (const auto& error = page->error())
        blocks.push_back(dismissibleErrorBanner(lang, *error, [page] { page->error = std::nullopt; }, "profile.error"));
    blocks.push_back(profileCard(c, page));
    blocks.push_back(projects(c, *envelope));
    // The button appears when the address can be resolved. The test for http or https comes only
    // at the tap, in openCreatorLink.
    if (page->api.absoluteURL(envelope->profile->url)) blocks.push_back(webLink(c, page));
    return VStack(HAlign::leading, 16, std::move(blocks));
}

// Needs an envelope with a profile in it: both are dereferenced untested, and content checks them
// first.
View PublicProfileView::profileCard(Context& c, const std::shared_ptr<PublicProfilePage>& page) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    const bool signedIn = c.env<AccountStore>().token().has_value();
    const ProfileViewEnvelope& envelope = *page->envelope();
    const PublicProfile& profile = *envelope.profile;
    const std::string locale = lang == ResolvedLanguage::arabic ? "ar" : "en";
    // A missing count reads as 0. The tap only raises the flag that the sheet in body is bound to.
    const View followers = Button(HStack(VAlign::center, 4, {Image(Symbol{"person.2.fill"}),
                                                             Text(std::to_string(profile.followers.value_or(0)))}),
                                  [page] { page->showFollowers = true; })
                               .buttonStyle(ButtonStyle::plain())
                               .accessibilityLabel(tr(lang, "Followers", "المتابعون"))
                               .accessibilityIdentifier("profile.followers");
    const View identity = HStack(VAlign::center, 13, {
        View(TalvoAvatar{avatarName(profile), page->api.absoluteURL(profile.avatarUrl), 64}),
        VStack(HAlign::leading, 3, {
            Text(displayName(profile)).font(Font::system(20, Weight::bold, Design::rounded)),
            Text("@" + profile.handle).font(Font::system(12, Weight::regular, Design::monospaced)).foregroundStyle(Hierarchy::secondary),
            HStack(VAlign::center, 10, {
                followers,
                HStack(VAlign::center, 4, {Image(Symbol{"person.fill.checkmark"}), Text(std::to_string(profile.following.value_or(0)))}),
            })
                .font(Font::system(11))
                .foregroundStyle(Hierarchy::secondary),
        }),
        Spacer(4),
    });
    std::vector<View> rows{identity};
    // An empty bio adds no row at all, since an empty text would still take the stack's spacing of
    // 14 twice.
    if (profile.bio && !profile.bio->empty())
        rows.push_back(Text(*profile.bio).font(Font::system(13.5)).foregroundStyle(Hierarchy::secondary).fixedSize(false, true));
    // The title and icon tell the present state, and the same toggle runs in either state. The
    // loading mark follows followBusy, so it covers both the request and the reload after it.
    if (showsFollow(envelope, signedIn)) {
        const bool following = isFollowing(envelope);
        rows.push_back(View(TalvoPrimaryButton{.title = following ? tr(lang, "Following", "متابع") : tr(lang, "Follow", "متابعة"),
                                               .icon = following ? "checkmark" : "plus", .loading = page->followBusy(),
                                               .action = [page, signedIn] { PublicProfilePage::toggleFollow(page, signedIn).detach(); }})
                           .accessibilityIdentifier("profile.follow"));
    }
    return talvoCardStyle(VStack(HAlign::leading, 14, std::move(rows)).padding(16).frame({.maxWidth = Infinity, .alignment = Alignment::leading}), 22);
}

// Shows the empty state for a missing list as well as an empty one. Otherwise it dereferences the
// profile for the creator's handle, so the envelope must contain one.
View PublicProfileView::projects(Context& c, const ProfileViewEnvelope& envelope) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    if (!envelope.projects || envelope.projects->empty())
        return View(TalvoEmptyState{"square.stack.3d.up.slash", tr(lang, "No published projects", "لا مشاريع منشورة"),
                                    tr(lang, "This creator's projects will appear here.", "ستظهر مشاريع هذا المبدع هنا."),
                                    std::nullopt, {}});
    const std::string creator = envelope.profile->handle;
    std::vector<View> cells;
    for (const ProfileProject& project : *envelope.projects) {
        // The slug and the creator's handle are copied into the link's closure. It runs when the
        // page is opened, by which time a reload may have replaced the envelope that the loop
        // refers into.
        const std::string slug = project.slug;
        cells.push_back(NavigationLink(View(ProfileProjectCard{project}),
                                       std::function<View()>([creator, slug] { return View(PublicProjectView{creator, slug}); }))
                            .buttonStyle(TalvoPressStyle{.scale = 0.98, .pressedOpacity = 0.86})
                            .accessibilityIdentifier("profile.project." + project.id)
                            .id(Id(project.id)));
    }
    // As an example, a screen 390 wide leaves 354 after the page's padding of 18 on each side. Two
    // tiles need 156 + 12 + 156 = 324 and fit; three would need 492. The two columns then share
    // the remaining width at 171 each.
    GridItem column = GridItem::adaptive(tileMinimumWidth);
    column.spacing = gridSpacing;
    return VStack(HAlign::leading, 16, {
        View(TalvoSectionHeader{.title = tr(lang, "Published projects", "مشاريع نُشرت")}),
        LazyVGrid({column}, gridSpacing, std::move(cells)),
    });
}

// Captures the address as the record gives it and resolves it again at the tap. The result is
// ignored, so an address that is refused simply leaves the tap without effect. The service client
// is held by plain pointer and must outlive the button.
View PublicProfileView::webLink(Context& c, const std::shared_ptr<PublicProfilePage>& page) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    const OpenURLAction open = c.environment().openURL;
    const std::optional<std::string> url = page->envelope()->profile->url;
    TalvoAppAPI* api = &page->api;
    return Button(HStack(VAlign::center, 5, {Image(Symbol{"safari"}), Text(tr(lang, "Open in browser", "فتح في المتصفح"))})
                      .font(Font::system(12.5, Weight::semibold))
                      .foregroundStyle(Theme::accent),
                  [api, url, open] { openCreatorLink(*api, url, open); })
        .buttonStyle(ButtonStyle::plain())
        .accessibilityIdentifier("profile.web");
}

// ---- one project card

View ProfileProjectCard::body(Context&) const {
    const Shape shape = Theme::rounded(cardRadius);
    const auto label = [](const std::string& symbol, std::int64_t count) {
        return HStack(VAlign::center, 3, {Image(Symbol{symbol}), Text(std::to_string(count))});
    };
    // The cover's height is pinned to 110 by equal minimum and maximum, so tiles line up whatever
    // the image's proportions. The image fills that frame and spills over it, which is why it is
    // clipped. The minimum width of 0 keeps a wide image from stretching the column.
    const View content = VStack(HAlign::leading, 0, {
               View(TalvoRemoteImage{project.coverUrl, ContentMode::fill}).frame({.minWidth = 0, .maxWidth = Infinity, .minHeight = 110, .maxHeight = 110}).clipped(),
               VStack(HAlign::leading, 4, {
                   Text(outsideText(project.title)).font(Font::system(13.5, Weight::semibold)).foregroundStyle(Color::primary).lineLimit(2),
                   Text(project.summary.value_or("")).font(Font::system(11)).foregroundStyle(Hierarchy::secondary).lineLimit(2),
                   HStack(VAlign::center, 8, {
                       label("heart", project.likes.value_or(0)),
                       label("bubble.left", project.comments.value_or(0)),
                       label("arrow.down", project.downloads.value_or(0)),
                   })
                       .font(Font::system(9.5))
                       .foregroundStyle(Hierarchy::tertiary),
               })
                   .frame({.maxWidth = Infinity, .alignment = Alignment::leading})
                   .padding(11),
           });
    // Clipping the whole card rounds the cover's upper corners too; the clip on the image itself
    // is square.
    return Theme::surfaceWithHairline(content, shape)
        .clipShape(shape);
}

// ---- the followers sheet

std::string FollowersSheet::title(const std::string& handle, ResolvedLanguage lang) {
    return tr(lang, "@" + handle + " followers", "متابعو @" + handle);
}

// Writes into a shared load state, which the suspended request keeps alive if the sheet is closed
// first. The handle is taken by value for the same reason. The client is a plain pointer and must
// outlive the request.
Task<void> FollowersSheet::load(std::shared_ptr<Load> load, TalvoAppAPI* api, std::string handle) {
    load->isLoading = true;
    load->error = std::nullopt;  // a new load is judged on its own answer
    auto answer = co_await platform::settle(api->listFollowers(std::move(handle)));
    // An answer without a list counts as no followers, which leads to the empty state. A failure
    // leaves the earlier list in place, but body tests the error first and shows that instead.
    if (answer) load->followers = answer->followers.value_or(std::vector<PublicFollower>{});
    else showFailure(load->error, answer.failure);
    load->isLoading = false;
}

// Shows exactly one of four things, tested in this order: the spinner, the error, the followers,
// the empty state. The order matters, because an empty list says "no followers" only after a load
// has ended without an error.
View FollowersSheet::body(Context& c, State& s) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    const std::shared_ptr<Load> state = s.load;
    const EnvironmentAction dismiss = c.environment().dismiss;
    std::vector<View> rows;
    // The spinner, the banner and the empty state get a clear row background, so they don't sit on
    // a list cell like the follower rows do.
    const View clear = Fill(Color::clear);
    if (state->isLoading()) {
        rows.push_back(HStack(VAlign::center, {Spacer(), ProgressView(), Spacer()}).listRowBackground(clear));
    } else if (const auto& error = state->error()) {
        rows.push_back(View(TalvoErrorBanner{*error, {}}).listRowBackground(clear));
    } else if (!state->followers().empty()) {
        for (const PublicFollower& follower : state->followers()) rows.push_back(followerRow(c, follower).id(Id(follower.handle)));
    } else {
        rows.push_back(View(TalvoEmptyState{"person.2", tr(lang, "No followers yet", "لا متابعين بعد"),
                                            tr(lang, "They appear here when people follow this creator.",
                                               "ستظهر هنا عندما يتابع المبدع أشخاص."),
                                            std::nullopt, {}})
                           .listRowBackground(clear));
    }
    // The task captures the client, the state and a copy of the handle, not this sheet value,
    // which may be rebuilt while the load runs.
    TalvoAppAPI* api = &c.env<TalvoAppAPI>();
    const std::string shown = handle;
    const View list = List({Section(std::move(rows))})
                          .listStyle(ListStyle::insetGrouped)
                          .scrollContentBackground(Visibility::hidden)
                          .background(Fill(Theme::background).ignoresSafeArea())
                          .navigationTitle(title(handle, lang))
                          .navigationBarTitleDisplayMode(TitleDisplayMode::inline_)
                          .toolbar({ToolbarItem{ToolbarPlacement::topBarLeading,
                                                Button(tr(lang, "Close", "إغلاق"), [dismiss] { dismiss(); })
                                                    .accessibilityIdentifier("followers.close")}})
                          .task([state, api, shown] { return load(state, api, shown); });
    // The sheet brings its own stack, so the profile links in its rows open inside the sheet and
    // leave the page underneath where it was.
    return NavigationStack(list).tint(Theme::accent);
}

// Without a name, the title line shows "@" and the handle while the avatar gets the bare handle.
// The link opens the follower's profile in PublicProfileView, from where that creator's own
// followers can be opened in turn.
View FollowersSheet::followerRow(Context& c, const PublicFollower& follower) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    const std::string handle = follower.handle;
    return HStack(VAlign::center, 9, {
        View(TalvoAvatar{follower.name.value_or(handle), std::nullopt, 34}),
        VStack(HAlign::leading, 1, {
            Text(outsideText(follower.name ? *follower.name : "@" + handle)).font(Font::system(13, Weight::medium)),
            Text("@" + handle).font(Font::system(10)).foregroundStyle(Hierarchy::secondary),
        }),
        Spacer(),
        NavigationLink(Text(tr(lang, "View", "عرض")).font(Font::system(11, Weight::semibold)).foregroundStyle(Theme::accent),
                       std::function<View()>([handle] { return View(PublicProfileView{handle}); }))
            .buttonStyle(ButtonStyle::plain())
            .accessibilityIdentifier("followers.view." + handle),
    })
        .frame({.maxWidth = Infinity});
}

}  // namespace talvo
