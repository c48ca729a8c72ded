// The public project and profile pages' operations through the real client against the
// stand-in: loading, like, follow, comments and their moderation, report, the followers
// list, path segments and the links they open.
#include "TalvoChat/explore/explore_support.h"
#include "TalvoChat/explore/public_profile_view.h"
#include "TalvoChat/explore/public_project_view.h"
#include "tests/TalvoChat/explore/explore_fixture.h"

#include "platform/system/open_url.h"

namespace talvo::explore_test {
namespace {

struct PublicPagesTest : ExploreFixture {
    // A failed load still returns the page, so callers look at project() or error themselves. The
    // operations are static and take the page as a shared pointer, which is why it is made with
    // make_shared.
    std::shared_ptr<PublicProjectPage> project(const std::string& handle = "nora", const std::string& slug = "weather") {
        auto page = std::make_shared<PublicProjectPage>(handle, slug, *api);
        run(PublicProjectPage::load(page));
        return page;
    }
    // Walks all recorded requests and overwrites the match each time, so the latest POST to the
    // path wins. That matters where one test posts to the same path several times, as the like and
    // comment tests do.
    std::optional<standin::RecordedRequest> lastPost(const std::string& path) const {
        std::optional<standin::RecordedRequest> found;
        for (const auto& r : server->requests())
            if (r.method == "POST" && r.path == path) found = r;
        return found;
    }
    // With no matching request this is a null JSON value, which equals none of the expected
    // bodies, so the comparison fails instead of the parser.
    static json bodyOf(const std::optional<standin::RecordedRequest>& r) { return r ? json::parse(r->body) : json(); }
    // Needs a loaded envelope that has its social part. A missing count gives -1, which cannot be
    // mistaken for a real number of likes.
    static std::int64_t likes(const PublicProjectPage& page) { return page.envelope.peek()->social->likes.value_or(-1); }
    static std::size_t commentCount(const PublicProjectPage& page) { return page.envelope.peek()->comments->size(); }
};

TEST_F(PublicPagesTest, LoadsAProjectAndKeepsItThroughAFailedReload) {
    auto page = project();
    ASSERT_TRUE(page->project());
    EXPECT_EQ(page->project()->title, "Weather now");
    EXPECT_EQ(page->envelope.peek()->creator->handle, "nora");
    EXPECT_FALSE(page->isLoading.peek());

    // The scripted answer serves one request only: the load at the end of this test reaches the
    // demo project again without any reset.
    server->script("GET", "/api/public/projects/nora/weather", failing(500, "Down for a moment."));
    // The task is held instead of run to its end, so that the loading flag can be read while the
    // reload is still open.
    auto reload = PublicProjectPage::load(page);
    EXPECT_FALSE(page->isLoading.peek());  // the shown project stays while it reloads
    tp::runUntilDone(std::move(reload));
    EXPECT_EQ(page->error.peek(), "Down for a moment.");
    EXPECT_EQ(page->project()->title, "Weather now");
    run(PublicProjectPage::load(page));  // the next load clears the text
    EXPECT_FALSE(page->error.peek());
}

// Two loads of one page overlap. The first gets the title "Old" after 400 ms, the second gets the
// demo project at once, and the late answer must be dropped when it finally arrives.
TEST_F(PublicPagesTest, AnOlderAnswerNeverReplacesANewerOne) {
    auto page = std::make_shared<PublicProjectPage>("nora", "weather", *api);
    server->script("GET", "/api/public/projects/nora/weather",
                   answer({{"project", {{"id", "p"}, {"slug", "weather"}, {"title", "Old"}}}}, 200, 400ms));
    // The wait below takes any recorded request as the first load's, so the record has to start
    // empty.
    server->clearRequests();
    auto older = PublicProjectPage::load(page);
    tp::spinUntil([&] { return !server->requests().empty(); });  // the slow answer goes to the first
    run(PublicProjectPage::load(page));
    // Without waiting for the slow load, the title would be checked before the old answer had a
    // chance to overwrite it.
    tp::runUntilDone(std::move(older));
    EXPECT_EQ(page->project()->title, "Weather now");
}

TEST_F(PublicPagesTest, HandlesAndSlugsGoAsOnePathSegmentAndDotsAreRefused) {
    server->clearRequests();
    auto odd = project("no/ra", "we?ather#1");
    ASSERT_FALSE(server->requests().empty());
    // The slash becomes %2F, the question mark %3F and the hash %23. Left as they are, they would
    // add a path segment, start a query or start a fragment, and the request would ask for
    // something else.
    EXPECT_EQ(server->requests().back().path, "/api/public/projects/no%2Fra/we%3Father%231");
    EXPECT_TRUE(odd->error.peek());  // the stand-in knows no such project

    // Percent-encoding does not help with "." and "..", since URL handling resolves such segments
    // away, and an empty segment names nothing. The load therefore ends with an error text and
    // sends no request.
    for (const auto& [handle, slug] : std::vector<std::pair<std::string, std::string>>{{"..", "weather"}, {"nora", "."}, {"", ""}}) {
        server->clearRequests();
        auto refused = project(handle, slug);
        EXPECT_TRUE(server->requests().empty()) << handle << "/" << slug;
        EXPECT_TRUE(refused->error.peek()) << handle << "/" << slug;
        EXPECT_FALSE(refused->isLoading.peek());
    }
}

TEST_F(PublicPagesTest, LikeAndFollowChangeOnlyWithTheReload) {
    auto page = project();
    // Later counts are compared with this one, so the test does not depend on how many likes the
    // demo project starts with.
    const auto before = likes(*page);
    run(PublicProjectPage::like(page, true));
    // The body says only "like" and carries no wanted state, so the service decides whether the
    // call likes or unlikes.
    EXPECT_EQ(bodyOf(lastPost("/api/projects/exp-1/social")), json({{"action", "like"}}));
    EXPECT_EQ(likes(*page), before + 1);
    EXPECT_TRUE(page->envelope.peek()->viewer->liked.value_or(false));
    EXPECT_FALSE(page->actionBusy.peek());
    run(PublicProjectPage::like(page, true));  // the same body unlikes
    EXPECT_EQ(likes(*page), before);

    server->clearRequests();
    run(PublicProjectPage::like(page, false));  // signed out: nothing is sent
    EXPECT_TRUE(server->requests().empty());

    EXPECT_TRUE(page->envelope.peek()->viewer->following.value_or(false));  // the demo account follows nora
    run(PublicProjectPage::toggleFollow(page, "nora"));
    EXPECT_EQ(bodyOf(lastPost("/api/social/follow")), json({{"handle", "nora"}}));
    // The fallback is true here, so a missing flag fails the check just as a flag that is still
    // set would. The check for liked above uses false for the same reason.
    EXPECT_FALSE(page->envelope.peek()->viewer->following.value_or(true));

    // A refused like must leave the error text, release the busy flag and keep the old count: no
    // like may be counted ahead of the service's answer.
    server->script("POST", "/api/projects/exp-1/social", failing(429, "Slow down."));
    run(PublicProjectPage::like(page, true));
    EXPECT_TRUE(page->error.peek());
    EXPECT_FALSE(page->actionBusy.peek());
    EXPECT_EQ(likes(*page), before);
}

TEST_F(PublicPagesTest, CommentsArePostedTrimmedAndModeratedByThoseAllowed) {
    auto page = project();
    // A draft of nothing but white space is empty after trimming, so no request goes out.
    page->comment = std::string(" \n  ");
    server->clearRequests();
    run(PublicProjectPage::postComment(page));
    EXPECT_TRUE(server->requests().empty());

    page->comment = std::string("  Great work!\n");
    run(PublicProjectPage::postComment(page));
    EXPECT_EQ(bodyOf(lastPost("/api/projects/exp-1/social")), json({{"action", "comment"}, {"body", "Great work!"}}));
    // The draft is emptied once the service has taken the comment; the failed post further down
    // shows the other case.
    EXPECT_EQ(page->comment.peek(), "");
    // The demo project comes with one comment, so the new one makes two and stands last.
    ASSERT_EQ(commentCount(*page), 2u);
    // Taken as a copy, because the actions that follow can replace the envelope and its comment
    // list.
    const ProjectComment mine = page->envelope.peek()->comments->back();
    EXPECT_TRUE(mine.mine.value_or(false));

    // A failed post keeps the draft.
    page->comment = std::string("Again");
    // The failure is scripted for this one post, so the moderation calls below get the demo
    // service's own answers.
    server->script("POST", "/api/projects/exp-1/social", failing(500, "No."));
    run(PublicProjectPage::postComment(page));
    EXPECT_EQ(page->comment.peek(), "Again");
    EXPECT_EQ(page->error.peek(), "No.");

    // Someone else's comment cannot be hidden here: the service refuses and it stays.
    const ProjectComment theirs = page->envelope.peek()->comments->front();
    run(PublicProjectPage::moderate(page, theirs, "hide-comment"));
    EXPECT_EQ(bodyOf(lastPost("/api/projects/exp-1/social")), json({{"action", "hide-comment"}, {"commentId", theirs.id}}));
    EXPECT_EQ(page->error.peek(), "Not allowed.");
    EXPECT_EQ(commentCount(*page), 2u);

    // Deleting your own comment succeeds, which also clears the "Not allowed." left by the refused
    // action before it.
    run(PublicProjectPage::moderate(page, mine, "delete-comment"));
    EXPECT_FALSE(page->error.peek());
    EXPECT_EQ(commentCount(*page), 1u);
}

// A page left while its action is on its way cancels the action: that is no failure to show
// (the text "cancelled" came up on the page before).
TEST_F(PublicPagesTest, ACancelledActionShowsNoText) {
    auto page = project();
    const ProjectComment comment = page->envelope.peek()->comments->front();
    // Each action's answer is slow and scripted for that one call, so that none of them can
    // come back (from the demo data, which refuses hiding someone else's comment) before the cancel.
    const auto slow = answer({{"success", true}}, 200, 400ms);
    // One row of the table: the name for failure messages, the path whose answer is slowed, and a
    // function that starts the action only when its turn comes.
    struct Action {
        std::string name, path;
        std::function<tp::Task<void>()> start;
    };
    // The functions capture page and comment by reference and all work on the same page, so an
    // error text or busy flag left behind by one action would show up in the checks of its row.
    const std::vector<Action> actions = {
        {"like", "/api/projects/exp-1/social", [&] { return PublicProjectPage::like(page, true); }},
        {"follow", "/api/social/follow", [&] { return PublicProjectPage::toggleFollow(page, "nora"); }},
        {"comment", "/api/projects/exp-1/social", [&] { page->comment = std::string("Hi"); return PublicProjectPage::postComment(page); }},
        {"moderate", "/api/projects/exp-1/social", [&] { return PublicProjectPage::moderate(page, comment, "hide-comment"); }},
        {"report", "/api/projects/exp-1/report", [&] { return PublicProjectPage::submitReport(page); }},
    };
    for (const auto& [name, path, start] : actions) {
        server->script("POST", path, slow);
        server->clearRequests();
        auto task = start();
        // The cancel must hit an action whose request is already out. Cancelled earlier, the task
        // might never have reached the code that handles a broken-off request.
        ASSERT_TRUE(tp::spinUntil([&] { return !server->requests().empty(); })) << name;
        task.cancel();
        // Cancelling only asks the task to stop. The busy flag is read after the task has ended,
        // when its clean-up has run.
        tp::spinUntil([&] { return task.done(); });
        EXPECT_FALSE(page->error.peek()) << name << ": " << page->error.peek().value_or("");
        EXPECT_FALSE(page->actionBusy.peek()) << name;
    }
}

TEST_F(PublicPagesTest, CommentMenuEntriesFollowWhoIsLooking) {
    // The viewer is present but not marked as owner, and theirs leaves its mine flag unset, so
    // each permission checked below comes from a single changed input.
    PublicProjectEnvelope envelope;
    envelope.viewer = PublicViewer{};
    ProjectComment theirs, mine;
    mine.mine = true;
    using P = PublicProjectView::CommentPermissions;
    // The pair is (delete, hide). Signed out, nothing is allowed even for an admin's own comment;
    // an author may delete but not hide; an admin or the project's owner may do both to someone
    // else's comment.
    const auto allowed = [&](const ProjectComment& c, bool signedIn, bool admin) {
        const P p = PublicProjectView::commentPermissions(c, envelope, signedIn, admin);
        return std::pair{p.delete_, p.hide};
    };
    EXPECT_EQ(allowed(mine, false, true), std::pair(false, false));
    EXPECT_EQ(allowed(theirs, true, false), std::pair(false, false));
    EXPECT_EQ(allowed(mine, true, false), std::pair(true, false));
    EXPECT_EQ(allowed(theirs, true, true), std::pair(true, true));
    envelope.viewer->owner = true;
    EXPECT_EQ(allowed(theirs, true, false), std::pair(true, true));
}

TEST_F(PublicPagesTest, AReportClosesTheSheetOnlyWhenTheServiceTookIt) {
    auto page = project();
    page->showReportSheet = true;
    // A note of two spaces is sent unchanged, unlike a comment, which is trimmed and then not sent
    // at all if nothing is left.
    page->reportNote = std::string("  ");
    run(PublicProjectPage::submitReport(page));
    // The test has chosen no reason yet, so "spam" is the page's starting value.
    EXPECT_EQ(bodyOf(lastPost("/api/projects/exp-1/report")), json({{"reason", "spam"}, {"note", "  "}}));
    EXPECT_FALSE(page->showReportSheet.peek());
    EXPECT_EQ(page->reportNote.peek(), "  ");  // kept for the next time

    page->showReportSheet = true;
    page->reportReason = std::string("copyright");
    // On failure the sheet has to stay open with the error text set, so that the report can be
    // sent again.
    server->script("POST", "/api/projects/exp-1/report", failing(500, "Try later."));
    run(PublicProjectPage::submitReport(page));
    EXPECT_TRUE(page->showReportSheet.peek());
    EXPECT_EQ(page->error.peek(), "Try later.");
}

TEST_F(PublicPagesTest, AProfileLoadsFollowsAndListsItsFollowers) {
    auto profile = std::make_shared<PublicProfilePage>("sami", *api);
    run(PublicProfilePage::load(profile));
    ASSERT_TRUE(profile->envelope.peek() && profile->envelope.peek()->profile);
    EXPECT_EQ(profile->envelope.peek()->profile->name, "Sami");
    EXPECT_FALSE(PublicProfileView::isFollowing(*profile->envelope.peek()));
    // Read before following, because the toggle brings a new envelope with the raised count.
    const auto followers = profile->envelope.peek()->profile->followers.value_or(0);

    run(PublicProfilePage::toggleFollow(profile, true));
    EXPECT_TRUE(PublicProfileView::isFollowing(*profile->envelope.peek()));
    EXPECT_EQ(profile->envelope.peek()->profile->followers, followers + 1);
    EXPECT_FALSE(profile->followBusy.peek());

    // The followers list keeps its loading flag, error and rows in its own object, apart from the
    // profile page.
    auto list = std::make_shared<FollowersSheet::Load>();
    run(FollowersSheet::load(list, api.get(), "sami"));
    EXPECT_FALSE(list->isLoading.peek());
    std::vector<std::string> handles;
    for (const auto& f : list->followers.peek()) handles.push_back(f.handle);
    // The demo account is in the list because of the toggle above, and it comes last. The
    // comparison checks the order as well as the members.
    EXPECT_EQ(handles, (std::vector<std::string>{"lina", "sami", "demo"}));

    // Your own profile offers no follow button.
    auto self = std::make_shared<PublicProfilePage>("demo", *api);
    run(PublicProfilePage::load(self));
    EXPECT_FALSE(PublicProfileView::showsFollow(*self->envelope.peek(), true));
    // Someone else's profile shows the button when the second argument is true and hides it when
    // it is false, whatever the follow state.
    EXPECT_TRUE(PublicProfileView::showsFollow(*profile->envelope.peek(), true));
    EXPECT_FALSE(PublicProfileView::showsFollow(*profile->envelope.peek(), false));

    // A failed list shows its text; a later load that works shows the list again.
    server->script("GET", "/api/profiles/sami/followers", failing(500, "Nope."));
    run(FollowersSheet::load(list, api.get(), "sami"));
    EXPECT_EQ(list->error.peek(), "Nope.");
    run(FollowersSheet::load(list, api.get(), "sami"));
    EXPECT_FALSE(list->error.peek());
}

TEST_F(PublicPagesTest, CreatorLinksOpenOnlyAsWebAddresses) {
    std::vector<std::string> opened;
    // The recorder takes the place of the real opener, so no browser starts, and its true result
    // stands for a successful opening.
    tp::setURLOpenerForTesting([&](const std::string& url) {
        opened.push_back(url);
        return true;
    });
    const ui::OpenURLAction open{};
    const std::string base = server->baseURL();
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
        {"https://weather.talvo.example/x", "https://weather.talvo.example/x"},
        {"/sites/trips", base + "/sites/trips"},
        {"", std::nullopt},
        {"http://", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        opened.clear();
        EXPECT_EQ(openCreatorLink(*api, text, open), expected.has_value()) << text;
        EXPECT_EQ(opened.empty() ? std::nullopt : std::optional(opened.front()), expected) << text;
    }
    // Whatever a creator writes, nothing but the web is handed on.
    for (const std::string text : {"mailto:a@b.example", "javascript:alert(1)", "file:///etc/passwd"}) {
        opened.clear();
        openCreatorLink(*api, text, open);
        // Passes also when nothing was opened. The rule is only that whatever does reach the
        // opener is a web address.
        for (const std::string& url : opened) EXPECT_TRUE(tp::isWebURL(url)) << url;
    }
    // The recorder refers to the local vector, so it has to be removed before the test returns.
    tp::setURLOpenerForTesting({});
}

}  // namespace
}  // namespace talvo::explore_test
