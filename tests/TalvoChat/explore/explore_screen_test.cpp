// The explore tab in the whole app on the stand-in: the gallery with its figures, filters,
// search and paging, the public project page with its social bar, comments and report
// sheet, and the creator profile with its followers sheet.
#include "TalvoChat/explore/explore_root_view.h"
#include "platform/ui/bidi.h"
#include "TalvoChat/explore/explore_store.h"
#include "TalvoChat/explore/public_project_view.h"
#include "TalvoChat/foundation/theme.h"
#include "platform/store/notifications.h"
#include "platform/ui/testing/recording.h"
#include "tests/support/signed_in_app.h"
#include "tests/support/standin_answers.h"

#include <nlohmann/json.hpp>

namespace talvo::explore_test {
namespace {

namespace tp = talvo::platform;
using nlohmann::json;
using standin::ScriptedAnswer;
using standin::ServiceStandin;
using test::answer;

struct ExploreScreenTest : test::SignedInAppFixture {
    void SetUp() override {
        SignedInAppFixture::SetUp();
        snapshotArea = "explore";
        idleAdvance = 0.6;
    }
    // Returns once the app is idle, so the first page has been answered and tests can look at the
    // gallery at once.
    ui::Harness& openTab(bool signedIn = true) {
        launchOn(AppTab::explore, {.signedIn = signedIn});
        waitIdle();
        return *harness;
    }
    std::vector<standin::RecordedRequest> sent(const std::string& method, const std::string& path) const {
        std::vector<standin::RecordedRequest> found;
        for (const auto& r : server.requests())
            if (r.method == method && r.path == path) found.push_back(r);
        return found;
    }
    // Counts first-page loads by their offset of 0. Requests for later pages carry 40 or more and
    // add nothing, so a test can tell a reload from paging.
    std::size_t firstPages() const {
        std::size_t n = 0;
        for (const auto& r : sent("GET", "/api/explore"))
            for (const auto& [name, value] : r.queryItems()) n += name == "offset" && value == "0";
        return n;
    }
    std::string lastQuery(const std::string& name) const {
        const auto list = sent("GET", "/api/explore");
        if (list.empty()) return "<none>";
        for (const auto& [n, v] : list.back().queryItems())
            if (n == name) return v;
        return "<absent>";
    }
    // Opens the first gallery card's project.
    void openWeather() {
        tapId("explore.card.exp-1");
        waitIdle();
        ASSERT_TRUE(shows(ui::outsideText("Weather now")));
    }
    // Waits until idle after the scroll, so a page that it asked for is already in the store when
    // the caller looks.
    void scrollDown(double points) {
        harness->scroll({196, 500}, 0, points);
        waitIdle();
    }
};

TEST_F(ExploreScreenTest, TheGalleryShowsItsFiguresCardsAndPagesInWhileScrolling) {
    openTab();
    EXPECT_TRUE(shows("Explore"));
    EXPECT_TRUE(shows("100"));                 // projects: the service's "all" count
    EXPECT_TRUE(shows("1"));                   // following: nora
    EXPECT_TRUE(shows(ui::outsideText("Weather now")));
    EXPECT_TRUE(shows("Nora K"));
    EXPECT_TRUE(shows("New"));
    EXPECT_TRUE(shows("Site"));                // the trip planner's kind
    EXPECT_TRUE(shows("A classic, one thumb."));  // no summary: the meta line
    EXPECT_FALSE(harness->findIdentifier("explore.signIn"));
    EXPECT_EQ(app->explore.items.peek().size(), 40u);
    snapshots("gallery");

    // Scrolling near the end of the first page brings the second.
    for (int i = 0; i < 40 && app->explore.items.peek().size() == 40u; ++i) scrollDown(500);
    // The loop ends as soon as the count leaves 40, or after 40 scrolls if no page ever comes. A
    // count of 80 therefore means that one more page of 40 was added.
    EXPECT_EQ(app->explore.items.peek().size(), 80u);
    EXPECT_EQ(lastQuery("offset"), "40");

    // Coming back to the tab keeps the pages.
    server.clearRequests();
    app->navigation.tab = AppTab::chat;
    settle();
    app->navigation.tab = AppTab::explore;
    waitIdle();
    // The log was emptied before leaving the tab, so a gallery request found here could only come
    // from switching tabs.
    EXPECT_TRUE(sent("GET", "/api/explore").empty());
}

TEST_F(ExploreScreenTest, AGalleryOfThousandsMakesOnlyTheCardsNearTheViewAndArrivingCoversRebuildNoScreen) {
    openTab();
    // As many pages as a busy service hands out over a long scroll.
    const std::vector<ExploreItem> page = app->explore.items.peek();
    // The loop below takes the remainder by the page's size, which must not be zero.
    ASSERT_FALSE(page.empty());
    std::vector<ExploreItem> many;
    for (std::size_t i = 0; i < 3000; ++i) {
        // Repeats the loaded page: with 40 items, many-40 is again a copy of the first. Each copy
        // gets its own id and cover path, so that no two cards count as the same or share a cover.
        ExploreItem item = page[i % page.size()];
        item.id = "many-" + std::to_string(i);
        item.coverUrl = "/uploads/cover-many-" + std::to_string(i) + ".png";
        many.push_back(std::move(item));
    }
    // With the total equal to the list's length the gallery counts as complete, so scrolling asks
    // for no further page. The size has to be read before the list is moved into the store.
    app->explore.total = static_cast<std::int64_t>(many.size());
    app->explore.items = std::move(many);
    waitIdle();
    ASSERT_TRUE(harness->findIdentifier("explore.card.many-0"));
    EXPECT_FALSE(harness->findIdentifier("explore.card.many-2000"));

    // Cards scrolled into view come with their spinners and covers: none of it evaluates the
    // screen (and its thousands of cards) again.
    ui::recording::start(*harness);
    // Recording starts only after the long list has settled, so the counts below cover these 2400
    // points of scrolling and not the first layout.
    for (int step = 0; step < 6; ++step) scrollDown(400);
    EXPECT_TRUE(harness->findIdentifier("explore.card.many-20"));
    EXPECT_EQ(ui::recording::evaluatedCount(*harness, "talvo::ExploreRootView"), 0u);
    // The bound leaves room for the cards that scroll in, but evaluating each of the 3000 cards
    // even once would go far beyond it.
    EXPECT_LT(ui::recording::evaluatedCount(*harness, "talvo::ExploreCard"), 60u) << "the cards that came into view";
}

TEST_F(ExploreScreenTest, ChipsSortSearchAndTheRefreshSignalReloadTheFirstPage) {
    openTab();
    tapId("explore.category.sites");
    waitIdle();
    EXPECT_EQ(lastQuery("category"), "sites");
    EXPECT_EQ(lastQuery("offset"), "0");
    EXPECT_FALSE(shows("Weather now"));
    EXPECT_TRUE(shows(ui::outsideText("Trip planner")));

    tapId("explore.sort");
    settle();
    snapshots("sort-menu");
    ASSERT_TRUE(harness->tapMenuItem("Popular"));
    waitIdle();
    EXPECT_EQ(lastQuery("sort"), "popular");
    // Taken after the first choice of Popular has loaded; the counts further down build on this
    // number.
    const auto before = firstPages();
    tapId("explore.sort");
    settle();
    ASSERT_TRUE(harness->tapMenuItem("Popular"));  // already chosen: reloads anyway
    waitIdle();
    EXPECT_EQ(firstPages(), before + 1);

    tapId("explore.category.all");
    waitIdle();
    // Typed text goes to the focused field, so the test stops here if the search field can't take
    // the focus.
    ASSERT_TRUE(harness->focus(harness->findField("Search projects")));
    harness->type(" snake ");
    settle();
    // The two extra loads are the second choice of Popular and the tap on the "all" chip.
    EXPECT_EQ(firstPages(), before + 2);  // typing sends nothing
    harness->submit();
    waitIdle();
    // The spaces typed around the word are cut off before it is sent.
    EXPECT_EQ(lastQuery("q"), "snake");
    EXPECT_TRUE(shows(ui::outsideText("Snake")));
    EXPECT_FALSE(shows("Weather now"));

    // The top bar's signal reloads whatever object it carries.
    const auto count = firstPages();
    tp::NotificationCenter::defaultCenter().post(refreshSectionNotification, {{"tab", "studio"}});
    waitIdle();
    EXPECT_EQ(firstPages(), count + 1);
}

TEST_F(ExploreScreenTest, SignedOutEmptyAndFailedGalleries) {
    // Scripted before the launch, because opening the tab sends the first gallery request straight
    // away. The script answers that one request only.
    server.script("GET", "/api/explore", answer({{"ok", true}, {"total", 0}, {"items", json::array()}}));
    openTab(false);
    EXPECT_TRUE(shows("No projects here yet"));
    EXPECT_TRUE(harness->findIdentifier("explore.signIn"));
    EXPECT_TRUE(shows("Sign in to interact"));
    snapshots("empty-signed-out");

    server.script("GET", "/api/explore", answer({{"error", "down"}, {"message", "The gallery is resting."}}, 500));
    ExploreRootView::reload(app->explore);
    waitIdle();
    EXPECT_TRUE(shows("The gallery is resting."));
    EXPECT_TRUE(shows("No projects here yet"));  // not the loading card
    const ui::Found retry = harness->findSymbol("arrow.clockwise");
    ASSERT_TRUE(retry);
    harness->tap(retry);
    waitIdle();
    // A first page that loads clears the error text of the one that failed.
    EXPECT_FALSE(shows("The gallery is resting."));
    EXPECT_TRUE(shows(ui::outsideText("Weather now")));
}

// These functions work out their result from their arguments alone, so they are called directly
// and the app is never launched.
TEST_F(ExploreScreenTest, TheDerivedValues) {
    EXPECT_EQ(ExploreCard::kindTitle("apps", ResolvedLanguage::english), "App");
    // A category without a title of its own, like a missing one, is called an app in the chosen
    // language.
    EXPECT_EQ(ExploreCard::kindTitle("games", ResolvedLanguage::arabic), "تطبيق");
    EXPECT_EQ(ExploreCard::kindTitle(std::nullopt, ResolvedLanguage::english), "App");
    EXPECT_EQ(ExploreCard::kindTitle("libraries", ResolvedLanguage::arabic), "مكتبة");
    EXPECT_TRUE(ExploreCard::kindTint("sites") == Theme::sky);
    // Categories are compared with their case: "Sites" is not "sites" and gets another tint.
    EXPECT_TRUE(ExploreCard::kindTint("Sites") == Theme::teal);
    ExploreItem item;
    item.handle = "nora";
    // Without a display name the handle stands in for it, with an @ in front.
    EXPECT_EQ(ExploreCard::creatorText(item), "@nora");
    item.displayName = "";
    EXPECT_EQ(ExploreCard::creatorText(item), "");  // an empty name stays empty
    item.meta = "meta";
    // The meta line is shown only as long as there is no summary; once one is set it wins.
    EXPECT_EQ(ExploreCard::summaryText(item), "meta");
    item.summary = "sum";
    EXPECT_EQ(ExploreCard::summaryText(item), "sum");

    using V = PublicProjectView;
    EXPECT_EQ(V::releaseKindLabel("site", ResolvedLanguage::english).label, "Live site");
    // Release kinds are compared with their case too, so "Site" gets the general label.
    EXPECT_EQ(V::releaseKindLabel("Site", ResolvedLanguage::english).label, "Project");
    EXPECT_EQ(V::releaseKindLabel("code", ResolvedLanguage::arabic).label, "شيفرة");
    EXPECT_EQ(V::releaseKindLabel("site", ResolvedLanguage::english).symbol, "globe");
    const std::vector<std::pair<std::optional<std::int64_t>, std::string>> sizes{
        {std::nullopt, "—"}, {0, "—"}, {-5, "—"}, {1, "1 B"}, {1023, "1023 B"}};
    // A missing, zero or negative size shows a dash, and sizes from 1 to 1023 are written in plain
    // bytes.
    for (const auto& [size, text] : sizes) EXPECT_EQ(V::fileSizeText(size), text);
    // From 1024 on the text must no longer count single bytes; its exact wording is left open
    // here.
    EXPECT_NE(V::fileSizeText(1024), "1024 B");
    PublicProject p;
    p.summary = "Summary";
    // With no description at all the summary takes its place, unlike the empty description tested
    // next.
    EXPECT_EQ(V::descriptionText(p), "Summary");
    p.description = "";
    EXPECT_EQ(V::descriptionText(p), "");  // present but empty hides the card
    // A project without a list of files has nothing to download.
    EXPECT_FALSE(V::downloadFile(p));
    PublicFile a, b;
    a.filename = "a.zip";
    b.filename = "b.zip";
    p.files = std::vector<PublicFile>{a, b};
    // With several files, the first in the list is the one offered.
    EXPECT_EQ(V::downloadFile(p)->filename, "a.zip");
    // A file without a name leaves the title ending right after the separator.
    EXPECT_EQ(V::downloadTitle(PublicFile{}, ResolvedLanguage::english), "Download · ");
    ProjectComment nobody;
    // A comment without an author still yields the bare @ sign.
    EXPECT_EQ(V::authorText(nobody), "@");
    nobody.author = CommentAuthor{"sami", std::nullopt};
    EXPECT_EQ(V::authorText(nobody), "@sami");
}

TEST_F(ExploreScreenTest, TheProjectPageLikesFollowsAndOpensItsLinks) {
    openTab();
    openWeather();
    EXPECT_TRUE(shows("Download · weather.apk"));
    EXPECT_TRUE(shows("App"));
    EXPECT_TRUE(shows("pwa"));
    EXPECT_TRUE(shows("Public"));
    EXPECT_TRUE(shows("Following"));  // the demo account follows nora
    EXPECT_TRUE(shows("Versions"));
    EXPECT_TRUE(shows("Hourly chart."));
    EXPECT_TRUE(shows("Lovely!"));
    EXPECT_TRUE(harness->findTextContaining("512 B"));
    snapshots("project");

    tapId("project.like");
    waitIdle();
    // One tap must lead to exactly one request. The log is read before the follow button is
    // touched, so only the like can be in it.
    EXPECT_EQ(sent("POST", "/api/projects/exp-1/social").size(), 1u);
    EXPECT_TRUE(harness->findSymbol("heart.fill"));
    EXPECT_TRUE(shows("1202"));  // the seeded count, sami's like and ours

    tapId("project.follow");
    waitIdle();
    // The page opened with this creator already followed, so the tap unfollows and the button
    // offers to follow again.
    EXPECT_TRUE(shows("Follow"));

    tapId("project.live");
    settle();
    // Reading the last opened link needs at least one, so the test stops here if the tap opened
    // none.
    ASSERT_FALSE(opened.empty());
    EXPECT_EQ(opened.back(), "https://weather.talvo.example");
    tapId("project.download");
    settle();
    // The download is opened with the service's own address in front, whereas the live link above
    // leads to the project's own host.
    EXPECT_EQ(opened.back(), server.baseURL() + "/downloads/weather.apk");
}

TEST_F(ExploreScreenTest, CommentsAreSentAndModeratedFromTheirMenu) {
    openTab();
    openWeather();
    scrollDown(800);
    ASSERT_TRUE(harness->focus(harness->scrollIntoView(harness->findField("Write a comment…"))));
    harness->type("  Nice one  ");
    settle();
    tapId("project.comment.send");
    waitIdle();
    const auto posts = sent("POST", "/api/projects/exp-1/social");
    ASSERT_EQ(posts.size(), 1u);
    // Comparing parsed JSON leaves the order of the keys open. The spaces typed around the comment
    // must be gone from the body.
    EXPECT_EQ(json::parse(posts[0].body), json({{"action", "comment"}, {"body", "Nice one"}}));
    EXPECT_TRUE(shows("Nice one"));

    // Someone else's comment offers no menu to a visitor who does not own the project.
    const ui::Found theirs = harness->scrollIntoView(harness->findText("Lovely!"));
    ASSERT_TRUE(theirs);
    harness->longPress(theirs.center());
    settle();
    // The tap reports false when no such item is on offer, so this checks that hiding is not
    // available.
    EXPECT_FALSE(harness->tapMenuItem("Hide comment"));
    // Puts away whatever the long press may have left open, so that the next one reaches the page.
    harness->dismissTop();

    const ui::Found mine = harness->scrollIntoView(harness->findText("Nice one"));
    harness->longPress(mine.center());
    settle();
    // Writing a comment gives the right to delete it but not to hide it.
    EXPECT_FALSE(harness->tapMenuItem("Hide comment"));
    ASSERT_TRUE(harness->tapMenuItem("Delete comment"));
    waitIdle();
    EXPECT_FALSE(shows("Nice one"));
    snapshots("comments");
}

TEST_F(ExploreScreenTest, TheReportSheetSendsItsReasonAndAFailureShowsADismissibleBanner) {
    openTab();
    openWeather();
    tapId("project.more");
    settle();
    ASSERT_TRUE(harness->tapMenuItem("Report"));
    // Gives the sheet time to come up before it is counted.
    harness->advance(0.6);
    settle();
    ASSERT_EQ(sheets(), 1u);
    EXPECT_EQ(harness->presentations().back().detent, "medium");
    EXPECT_TRUE(harness->findPresentedText("Report project"));
    snapshots("report");

    // Answers one submit only: the first fails with this text and the second, after the banner is
    // dismissed, goes through.
    server.script("POST", "/api/projects/exp-1/report", answer({{"error", "busy"}, {"message", "Reports are paused."}}, 503));
    tapId("report.submit");
    waitIdle();
    EXPECT_EQ(sheets(), 1u);  // stays open
    EXPECT_TRUE(shows("Reports are paused."));
    tapId("report.error.dismiss");
    settle();
    EXPECT_FALSE(shows("Reports are paused."));

    tapId("report.submit");
    waitIdle();
    EXPECT_EQ(sheets(), 0u);
    const auto reports = sent("POST", "/api/projects/exp-1/report");
    // The failed attempt is in the log as well, which makes two.
    ASSERT_EQ(reports.size(), 2u);
    // Nothing was chosen or typed in the sheet, so this is what it sends by default: the reason
    // "spam" and an empty note, which is sent rather than left out.
    EXPECT_EQ(json::parse(reports.back().body), json({{"reason", "spam"}, {"note", ""}}));

    // A like that fails while the project is shown says so, until put away.
    server.script("POST", "/api/projects/exp-1/social", answer({{"error", "slow"}, {"message", "Slow down."}}, 429));
    tapId("project.like");
    waitIdle();
    EXPECT_TRUE(harness->findIdentifier("project.error"));
    // The failure is shown along with the project and does not replace it.
    EXPECT_TRUE(shows(ui::outsideText("Weather now")));
    tapId("project.error.dismiss");
    settle();
    EXPECT_FALSE(harness->findIdentifier("project.error"));
}

TEST_F(ExploreScreenTest, SignedOutVisitorsSeeNoActions) {
    openTab(false);
    openWeather();
    EXPECT_FALSE(harness->findIdentifier("project.follow"));
    EXPECT_FALSE(harness->findIdentifier("project.more"));
    EXPECT_FALSE(harness->findField("Write a comment…"));
    // Unlike the controls above, the like button is there for signed-out visitors, so the request
    // log has to show that tapping it sends nothing.
    tapId("project.like");
    waitIdle();
    EXPECT_TRUE(sent("POST", "/api/projects/exp-1/social").empty());
}

TEST_F(ExploreScreenTest, TheCreatorProfileFollowsListsFollowersAndOpensProjects) {
    openTab();
    openWeather();
    tapId("project.creator");
    waitIdle();
    // The last title belongs to the page on top, here the profile pushed over the project.
    EXPECT_EQ(harness->navigationTitles().back(), ui::outsideText("@nora"));
    EXPECT_TRUE(shows("Weather and maps."));
    EXPECT_TRUE(shows("Published projects"));
    EXPECT_TRUE(shows("Following"));
    snapshots("profile");

    tapId("profile.follow");
    waitIdle();
    // As on the project page, the creator was followed to begin with, so the first tap unfollows.
    EXPECT_TRUE(shows("Follow"));

    tapId("profile.web");
    settle();
    ASSERT_FALSE(opened.empty());
    // The web profile's address is the service's own, followed by /@ and the handle.
    EXPECT_EQ(opened.back(), server.baseURL() + "/@nora");

    tapId("profile.followers");
    harness->advance(0.6);
    waitIdle();
    ASSERT_EQ(sheets(), 1u);
    EXPECT_TRUE(harness->findPresentedText("@nora followers"));
    EXPECT_TRUE(harness->findPresentedText(ui::outsideText("Lina")));
    EXPECT_TRUE(harness->findPresentedText("@sami"));
    snapshots("followers");
    // Lina's profile opens inside the sheet. Dismissing the sheet once therefore closes it
    // together with the list and leaves nora's profile, whose projects are tapped next.
    tapId("followers.view.lina");
    waitIdle();
    EXPECT_TRUE(shows("Small tools for teachers."));
    harness->dismissTop();
    harness->advance(0.6);
    settle();
    EXPECT_EQ(sheets(), 0u);

    tapId("profile.project.exp-2");
    waitIdle();
    EXPECT_TRUE(shows(ui::outsideText("Trip planner")));
    // The project is fetched by its creator's handle and its own short name, not by the id exp-2
    // that the card carries, and only once.
    EXPECT_EQ(sent("GET", "/api/public/projects/nora/trips").size(), 1u);
}

}  // namespace
}  // namespace talvo::explore_test
