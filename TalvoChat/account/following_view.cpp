/*
 * Builds the list of followed creators from the account store and keeps it fresh. The page's task
 * awaits reload, which asks the store to load and notes in the shared Load whether that worked;
 * body then reads the store's list together with that note to choose between an error banner, an
 * empty state and the rows. A row leads to the creator's profile and reloads the list on leaving
 * it, or starts an unfollow through the store. The reloads share ownership of Load, so a detached
 * one can still write its result when the view that started it has been rebuilt.
 */
#include "TalvoChat/account/following_view.h"

#include "TalvoChat/account/account_root_view.h"
#include "TalvoChat/account/account_support.h"
#include "TalvoChat/foundation/app_settings.h"
#include "TalvoChat/foundation/components.h"
#include "TalvoChat/identity/account_store.h"
#include "platform/ui/navigation.h"

namespace talvo {

using namespace ui;
using platform::Task;

namespace {

// The handle is taken by value so that the coroutine owns it: the task is detached and may still
// run after the tap handler and its captures are gone.
Task<void> unfollow(AccountStore* session, std::string handle) { co_await session->unfollow(std::move(handle)); }

}  // namespace

// loadedOnce goes from false to true and never back, so a failure after a success changes nothing
// on screen. Example: the first load fails and sets error, a retry succeeds and clears it, and a
// third load that fails leaves error empty.
Task<void> FollowingView::reload(std::shared_ptr<Load> load, AccountStore* session) {
    const bool loaded = co_await session->loadFollowing();
    if (loaded) {
        load->loadedOnce = true;
        // Without this the message of an earlier failed attempt would still win over the empty
        // state when the retry brings back an empty list.
        load->error.set(std::nullopt);
    } else if (!load->loadedOnce) {
        // An empty list that never loaded is not "not following anyone": say why.
        load->error.set(session->actionError.peek());
    }
}

View FollowingView::body(Context& c, State& s) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    AccountStore& session = c.env<AccountStore>();
    AccountStore* store = &session;
    // The closures below capture this pointer by copy, since they run after body has returned and
    // must not lean on the State reference.
    const std::shared_ptr<Load> load = s.load;

    std::vector<View> content{View(TalvoPageTitle{tr(lang, "Following", "أتابع"),
                                                  tr(lang, "The creators you follow.", "المبدعون الذين تتابعهم."),
                                                  "person.fill.checkmark", std::nullopt})};
    const auto& following = session.following();
    // The error counts only while the store has no creators. Rows it already holds, say from an
    // earlier visit, stay visible even when this screen's first load fails.
    if (following.empty() && load->error()) {
        content.push_back(View(TalvoErrorBanner{*load->error(), [load, store] { reload(load, store).detach(); }}));
    } else if (following.empty()) {
        content.push_back(View(TalvoEmptyState{"person.2", tr(lang, "Not following anyone", "لا متابعات بعد"),
                                               tr(lang, "Follow creators from Explore.", "تابع مبدعين من صفحة الاستكشاف."),
                                               std::nullopt, {}}));
    } else {
        // The handle is the row's identity, so a row keeps its own state when an unfollow above it
        // shifts the list.
        for (const FollowedCreator& creator : following) content.push_back(creatorRow(c, creator, load).id(Id(creator.handle)));
    }
    return accountPage({.navigationTitle = tr(lang, "Following", "أتابع"), .spacing = 12}, std::move(content))
        .task([load, store] { return reload(load, store); });
}

View FollowingView::creatorRow(Context& c, const FollowedCreator& creator, const std::shared_ptr<Load>& load) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    AccountStore& session = c.env<AccountStore>();
    AccountStore* store = &session;
    // A creator without a name is shown by the handle, in the avatar as well as the text. With
    // handle "studio", no name and no follower count, the row reads "studio" over "@studio · 0
    // followers".
    const std::string name = creator.name.value_or(creator.handle);
    // Copied for the closures, because creator refers into the store's list, which a reload may
    // replace before a tap comes.
    const std::string handle = creator.handle;
    // Looked up by handle, so an unfollow under way disables this creator's button and leaves the
    // other rows usable.
    const bool leaving = session.unfollowing().count(handle) > 0;

    const View content = HStack(VAlign::center, 10, {
               View(TalvoAvatar{name, std::nullopt, 40}),
               VStack(HAlign::leading, 2, {
                   Text(name).font(Font::system(13, Weight::semibold)),
                   Text("@" + handle + " · " + std::to_string(creator.followers.value_or(0)) + " " +
                        tr(lang, "followers", "متابع"))
                       .font(Font::system(10.5))
                       .foregroundStyle(Hierarchy::secondary),
               }),
               Spacer(),
               NavigationLink(Text(tr(lang, "View", "عرض")).font(Font::system(11, Weight::semibold)).foregroundStyle(Theme::accent),
                              std::function<View()>([store, load, handle] {
                                  // The stack keeps this screen under the profile, so its own task does
                                  // not run again on the way back: coming back reloads the list here,
                                  // since a follow may have changed on the profile.
                                  return creatorProfile(CreatorProfileRoute{handle}).onDisappear([store, load] {
                                      reload(load, store).detach();
                                  });
                              }))
                   .buttonStyle(ButtonStyle::plain())
                   .accessibilityIdentifier("following.view." + handle),
               // One unfollow at a time per creator: the service toggles, so a second tap
               // would follow again.
               Button(Image(Symbol{"person.badge.minus"}).font(Font::system(12)).foregroundStyle(Theme::danger),
                      [store, handle] { unfollow(store, handle).detach(); }, ButtonRole::destructive)
                   .buttonStyle(ButtonStyle::plain())
                   .disabled(leaving)
                   .accessibilityLabel(tr(lang, "Unfollow", "إلغاء المتابعة"))
                   .accessibilityIdentifier("following.unfollow." + handle),
           })
        .padding(11);
    return Theme::surfaceWithHairline(content, continuousRect(16));
}

}  // namespace talvo
