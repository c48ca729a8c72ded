// The projects store through the real client against the stand-in: the list, opening a
// project, its workspace, publishing, data and SQL, and the settings operations.
#include "TalvoChat/model/client_records.h"
#include "TalvoChat/model/data_records.h"
#include "TalvoChat/model/project_records.h"
#include "tests/TalvoChat/projects/projects_fixture.h"

namespace talvo::projects_test {
namespace {

using ProjectsStoreTest = ProjectsFixture;

TEST_F(ProjectsStoreTest, LoadsTheListWithItsLimitsAndUsage) {
    run(store->loadProjects());
    ASSERT_EQ(store->projects.peek().size(), 3u);
    EXPECT_EQ(store->projects.peek()[0].id, "proj-1");
    ASSERT_TRUE(store->limits.peek());
    EXPECT_EQ(store->limits.peek()->maxProjects, 10);
    ASSERT_TRUE(store->usage.peek());
    EXPECT_EQ(store->usage.peek()->projectCount, 3);
    EXPECT_EQ(store->handle.peek(), "demo");
    EXPECT_EQ(store->origin.peek(), "https://talvo.example");
    EXPECT_FALSE(store->isLoading.peek());
    EXPECT_FALSE(store->error.peek());

    // An answer without "projects" empties the list; the other members follow the answer.
    server->script("GET", "/api/projects", answer({{"ok", true}}));
    // The first load filled the limits and the handle, so finding them absent below shows that an
    // answer replaces them and isn't merged into the old values.
    run(store->loadProjects());
    EXPECT_TRUE(store->projects.peek().empty());
    EXPECT_FALSE(store->limits.peek());
    EXPECT_FALSE(store->handle.peek());
}

TEST_F(ProjectsStoreTest, ListFailuresKeepTheListAndA401EndsTheSessionQuietly) {
    run(store->loadProjects());
    server->script("GET", "/api/projects", failing(500, "Database down."));
    // A 500 is only reported: the message and the three rows stand side by side, and the loading
    // flag drops.
    run(store->loadProjects());
    EXPECT_EQ(store->error.peek(), "Database down.");
    EXPECT_EQ(store->projects.peek().size(), 3u);
    EXPECT_FALSE(store->isLoading.peek());

    server->script("GET", "/api/projects", failing(401, "Session expired."));
    // A 401 goes another way: the account loses its token, the store empties with it, and even the
    // message left by the 500 is gone.
    run(store->loadProjects());
    EXPECT_FALSE(account->token.peek());
    EXPECT_FALSE(store->error.peek());
    EXPECT_FALSE(store->isLoading.peek());
    // Nothing of the signed-out account stays on the device.
    EXPECT_TRUE(store->projects.peek().empty());

    // Without a session nothing is asked.
    server->clearRequests();
    // The token is gone by now, so the load ends without a request, and run still returns.
    run(store->loadProjects());
    EXPECT_TRUE(server->requests().empty());
}

TEST_F(ProjectsStoreTest, ARenewalKeepsTheListAndAnotherAccountStartsFromNothing) {
    // The delay must outlast the renewal below, so that the token changes while this request is
    // still waiting for its answer.
    server->script("GET", "/api/projects", slow({{"ok", true}, {"projects", json::array({{{"id", "p-late"}, {"title", "Late"}}})}}, 700ms));
    auto load = store->loadProjects();
    run(account->renewSession());
    ASSERT_NE(account->token.peek(), std::optional<std::string>(ServiceStandin::memberToken));
    // Proves the overlap: if the load had already ended, the rest would say nothing about a
    // renewal during a load.
    ASSERT_FALSE(load.done());
    run(std::move(load));
    // The request went out under the old token, yet its answer is taken, because the account is
    // still the same.
    ASSERT_EQ(store->projects.peek().size(), 1u);
    EXPECT_EQ(store->projects.peek()[0].id, "p-late");

    // Another account signing in over this one sees none of it, and no late answer of it.
    server->script("GET", "/api/projects", slow({{"ok", true}, {"projects", json::array({{{"id", "p-old"}, {"title", "Old"}}})}}, 500ms));
    auto late = store->loadProjects();
    LoginResult other;
    other.token = ServiceStandin::adminToken;
    other.email = "someone-else@example.com";
    // The renewal above changed the token and kept the list, so a new token alone doesn't count as
    // another account; this login brings another email as well.
    account->applyLogin(other);
    // Checked before the late answer is in: the login itself empties the list, without waiting for
    // a new load.
    EXPECT_TRUE(store->projects.peek().empty());
    // Runs the old load to its end, so the next check really comes after its answer, which would
    // have put "p-old" in the list.
    run(std::move(late));
    EXPECT_TRUE(store->projects.peek().empty());
}

TEST_F(ProjectsStoreTest, ACancelledLoadIsSilent) {
    server->script("GET", "/api/projects", slow({{"ok", true}, {"projects", json::array()}}, 800ms));
    auto load = store->loadProjects();
    // The flag is up as soon as the call returns, before any answer, so a view can show its
    // loading state at once.
    EXPECT_TRUE(store->isLoading.peek());
    load.cancel();
    tp::spinUntil([&] { return load.done(); });
    // Cancelling has to lower the flag too. With an empty list and the flag left up,
    // ProjectsRootView::content would stay on the loading card.
    EXPECT_FALSE(store->isLoading.peek());
    EXPECT_FALSE(store->error.peek());
}

TEST_F(ProjectsStoreTest, CreatesWithTheTitleAsTypedAndReloads) {
    // Spaces, a newline and a tab count as blank. The refusal comes before any request and leaves
    // no mutation flag behind.
    EXPECT_FALSE(run(store->createProject(" \n\t ", "", "", "public")));
    EXPECT_TRUE(server->requests().empty());
    EXPECT_FALSE(store->isMutating.peek());

    const auto created = run(store->createProject("  My game  ", "One line", "", "unlisted"));
    ASSERT_TRUE(created);
    EXPECT_EQ(created->title, "  My game  ");
    const json sent = bodyOf(*last("POST", "/api/projects"));
    // The third argument travels as "description" even when empty, and "kind" is filled in by the
    // store, since the caller gives none.
    EXPECT_EQ(sent, json({{"title", "  My game  "}, {"summary", "One line"}, {"description", ""},
                          {"kind", "multi"}, {"visibility", "unlisted"}}));
    // Three seeded projects and the new one.
    EXPECT_EQ(store->projects.peek().size(), 4u);  // the list was reloaded
    EXPECT_FALSE(store->isMutating.peek());

    run(store->createProject("Thread", "", "", "public", std::string("th-7")));
    EXPECT_EQ(bodyOf(*last("POST", "/api/projects"))["studioThread"], "th-7");
    // An empty thread id is treated like a missing one: the key is left out of the body, not sent
    // as "".
    run(store->createProject("No thread", "", "", "public", std::string()));
    EXPECT_FALSE(bodyOf(*last("POST", "/api/projects")).contains("studioThread"));

    server->script("POST", "/api/projects", failing(403, "Projects are off for this plan."));
    // Clears only the record of requests; the refusal scripted just above still applies to the
    // next POST.
    server->clearRequests();
    EXPECT_FALSE(run(store->createProject("Refused", "", "", "public")));
    EXPECT_EQ(store->error.peek(), "Projects are off for this plan.");
    EXPECT_EQ(count("GET", "/api/projects"), 0u);  // no reload after a failure
}

TEST_F(ProjectsStoreTest, DeletesRemoveTheRowOnlyWhenTheServiceDidIt) {
    run(store->loadProjects());
    // The opened project must be another one than the first to be deleted, so that the detail can
    // be seen to survive that deletion.
    open("proj-1");
    // "ok": false is a refusal: the row stays and the failure shows.
    server->script("DELETE", "/api/projects/proj-2", answer({{"ok", false}, {"message", "Project is locked."}}));
    run(store->deleteProject(store->projects.peek()[1]));
    EXPECT_EQ(store->projects.peek().size(), 3u);
    EXPECT_EQ(store->error.peek(), "Project is locked.");

    run(store->deleteProject(store->projects.peek()[1]));
    EXPECT_EQ(store->projects.peek().size(), 2u);
    EXPECT_TRUE(store->detail.peek());  // another project than the opened one

    // Index 0 is proj-1, the opened project, so its detail closes along with the row.
    run(store->deleteProject(store->projects.peek()[0]));
    EXPECT_EQ(store->projects.peek().size(), 1u);
    EXPECT_FALSE(store->detail.peek());
    // With nothing opened, project operations send nothing.
    server->clearRequests();
    run(store->loadWorkspace());
    run(store->reloadSite());
    EXPECT_TRUE(server->requests().empty());

    // An id that isn't in the list ends in an error, and the mutation flag still drops.
    run(store->deleteProject(summary("missing")));
    EXPECT_EQ(store->error.peek(), "The requested item wasn't found.");
    EXPECT_FALSE(store->isMutating.peek());
}

TEST_F(ProjectsStoreTest, OpeningLoadsEveryResourceAndTheWorkspace) {
    // This one call has to fill all the fields checked below, as nothing else is loaded in
    // between.
    open("proj-1");
    ASSERT_TRUE(store->detail.peek() && store->detail.peek()->project);
    EXPECT_EQ(store->detail.peek()->project->title, "Demo site");
    EXPECT_EQ(store->assets.peek().size(), 1u);
    ASSERT_TRUE(store->site.peek());
    EXPECT_EQ(store->site.peek()->liveUrl, "https://demo-site.talvo.example");
    EXPECT_EQ(store->versions.peek().size(), 2u);
    EXPECT_EQ(store->domains.peek().size(), 1u);
    EXPECT_EQ(store->projectUsers.peek().size(), 1u);
    ASSERT_TRUE(store->analytics.peek());
    EXPECT_TRUE(store->designSettings.peek());
    EXPECT_EQ(store->workspaceFiles.peek().size(), 2u);
    EXPECT_EQ(store->workspaceMessages.peek().size(), 2u);
    EXPECT_EQ(store->workspaceThreadID.peek(), "pth-1");
    // This stands at 1 after the workspace load that comes with opening; WorkspaceAndJobs finds 2
    // after a job's reload.
    EXPECT_EQ(store->scrollRevision.peek(), 1);
    EXPECT_FALSE(store->detailBusy.peek());

    // A failed reload empties its field only; the others still load.
    server->script("GET", "/api/projects/proj-1/site", failing());
    // A successful answer without its list counts as an empty list, so two kinds of loss are tried
    // at once: a failed request and a missing member.
    server->script("GET", "/api/projects/proj-1/versions", answer({{"ok", true}}));
    run(store->reloadDetail());
    EXPECT_FALSE(store->site.peek());
    EXPECT_TRUE(store->versions.peek().empty());
    EXPECT_EQ(store->domains.peek().size(), 1u);
    // Losing a part of the detail isn't reported here. When the project's own request fails, as in
    // the next test, the message does show.
    EXPECT_FALSE(store->error.peek());
}

TEST_F(ProjectsStoreTest, OpeningAnotherProjectEmptiesThePreviousOnesFields) {
    open("proj-1");
    run(store->loadData());
    run(store->runSQL("select * from notes", false));
    store->agentDraft = std::string("for project one");
    // These guard the checks further down: a field that was never filled would also be found empty
    // there.
    ASSERT_TRUE(store->selectedCollection.peek());
    ASSERT_TRUE(store->sqlResult.peek());

    // The new project's own request fails, so it can't overwrite anything. Fields found empty
    // below were emptied by the switch itself.
    server->script("GET", "/api/projects/proj-2", failing(500, "Not now."));
    run(store->loadDetail(summary("proj-2")));
    EXPECT_FALSE(store->detail.peek());
    EXPECT_EQ(store->error.peek(), "Not now.");
    EXPECT_TRUE(store->assets.peek().empty());
    EXPECT_FALSE(store->designSettings.peek());
    EXPECT_FALSE(store->workspace.peek());
    EXPECT_TRUE(store->workspaceMessages.peek().empty());
    EXPECT_FALSE(store->workspaceThreadID.peek());
    EXPECT_FALSE(store->selectedCollection.peek());
    EXPECT_TRUE(store->documents.peek().empty());
    EXPECT_FALSE(store->dataSummary.peek());
    EXPECT_FALSE(store->sqlResult.peek());
    // The draft was typed for the first project and must not be carried over to another one.
    EXPECT_TRUE(store->agentDraft.peek().empty());

    // B opens; its own resources, never A's.
    open("proj-2");
    // The scripted failure was used up above, so this time the same project opens normally.
    EXPECT_EQ(store->detail.peek()->project->id, "proj-2");
    EXPECT_EQ(store->workspaceFiles.peek().size(), 1u);
    // proj-2 has no thread of its own, so a left-over "pth-1" from the first project would show
    // here.
    EXPECT_FALSE(store->workspaceThreadID.peek());
}

TEST_F(ProjectsStoreTest, AnAnswerForThePreviousProjectIsDropped) {
    open("proj-1");
    server->script("GET", "/api/projects/proj-1/workspace", slow({{"ok", true}, {"files", json::array({{{"path", "a.txt"}}})}}));
    server->script("GET", "/api/projects/proj-1/data", slow({{"ok", true}, {"collections", json::array({{{"collection", "old"}}})}}));
    // Both loads start while proj-1 is open and are held back by their slow answers, so they are
    // still waiting when the next line opens proj-2.
    auto workspaceLoad = store->loadWorkspace();
    auto dataLoad = store->loadData();
    open("proj-2");
    // Both old loads are run to their end before anything is checked; otherwise their answers
    // could still come in after the expectations.
    run(std::move(workspaceLoad));
    run(std::move(dataLoad));
    ASSERT_EQ(store->workspaceFiles.peek().size(), 1u);
    // The file is proj-2's own; the stale answer would have put "a.txt" here.
    EXPECT_EQ(store->workspaceFiles.peek()[0].path, "README.md");
    // No data was loaded for proj-2, so a summary here could only be the old one with its "old"
    // collection.
    EXPECT_FALSE(store->dataSummary.peek());
}

// Two jobs started one after the other each reload the workspace; the first reload's answer,
// coming last, does not put back the jobs as they were before the second.
TEST_F(ProjectsStoreTest, AnOlderWorkspaceAnswerNeverReplacesANewerOne) {
    open("proj-1");
    server->script("GET", "/api/projects/proj-1/workspace", slow({{"ok", true}, {"files", json::array({{{"path", "old.txt"}}})}}));
    server->clearRequests();
    auto older = store->loadWorkspace();
    ASSERT_TRUE(tp::spinUntil([&] { return !server->requests().empty(); }));
    run(store->loadWorkspace());
    run(std::move(older));
    ASSERT_EQ(store->workspaceFiles.peek().size(), 2u);
    EXPECT_NE(store->workspaceFiles.peek()[0].path, "old.txt");
    // One of the two answers was dropped, and the flag must come down all the same.
    EXPECT_FALSE(store->workspaceLoading.peek());
}

// Every change to the open project, failing after a while: when another project opened
// meanwhile, or the change was cancelled, no error shows (nor would its reload run).
TEST_F(ProjectsStoreTest, ALateOrCancelledChangeSaysNothing) {
    // One change to try: the method and path whose answer is scripted to fail, and the call that
    // sends that request.
    struct Case {
        std::string method, path;
        std::function<tp::Task<void>(ProjectsStore&)> change;
    };
    // The records carry just the fields that the requests are built from, for example id "ast-1"
    // for ".../assets/ast-1".
    ProjectAsset asset;
    asset.id = "ast-1";
    ProjectDomain domain;
    domain.id = "dom-1";
    ProjectUser user;
    user.id = "usr-1";
    ProjectVersion version;
    version.id = "ver-1";
    DataCollection collection;
    collection.collection = "notes";
    const std::string base = "/api/projects/proj-1";
    // Method and path must match what the change sends, or it won't meet the late failure. A
    // domain is removed by an id in the query, so its path stops at "/domains". The lambdas hold
    // the records above by reference, which works because the records outlive this list.
    const std::vector<Case> cases = {
        {"POST", base + "/workspace/jobs", [](ProjectsStore& s) { return s.runJob("build_site"); }},
        {"POST", base + "/site", [](ProjectsStore& s) { return s.ingestBuild("job-1"); }},
        {"POST", base + "/versions", [&](ProjectsStore& s) { return s.restoreVersion(version); }},
        {"DELETE", base + "/collections/notes", [&](ProjectsStore& s) { return s.deleteCollection(collection); }},
        {"PUT", base + "/collections", [&](ProjectsStore& s) { return s.setCollectionPolicy(collection, "public", "owner"); }},
        {"DELETE", base + "/assets/ast-1", [&](ProjectsStore& s) { return s.deleteAsset(asset); }},
        {"POST", base + "/domains", [](ProjectsStore& s) { return s.addDomain("shop.example.org"); }},
        {"DELETE", base + "/domains", [&](ProjectsStore& s) { return s.removeDomain(domain); }},
        {"POST", base + "/users/usr-1/revoke", [&](ProjectsStore& s) { return s.revokeUser(user); }},
        {"DELETE", base + "/users/usr-1", [&](ProjectsStore& s) { return s.deleteUser(user); }},
        {"POST", base + "/github/build", [](ProjectsStore& s) { return s.startGitHubBuild("release"); }},
        {"POST", base + "/github/push", [](ProjectsStore& s) { return s.pushToGitHub("main", "Ship it"); }},
        {"PUT", base + "/design/settings", [](ProjectsStore& s) { return s.saveDesignSettings("high", true); }},
    };
    // Changes report in different fields, collections in dataError and jobs in workspaceError for
    // example, so all three have to be empty.
    const auto silent = [&] { return !store->error.peek() && !store->dataError.peek() && !store->workspaceError.peek(); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method + " " + c.path);
        ScriptedAnswer late = failing(500, "Too late.");
        // Long enough for the failure to come after the switch to the other project or after the
        // cancel.
        late.delay = 300ms;

        open("proj-1");
        server->script(c.method, c.path, late);
        // Starts the change for proj-1 without waiting for it; the project is switched before the
        // task is run to its end.
        auto stale = c.change(*store);
        open("proj-2");
        run(std::move(stale));
        EXPECT_TRUE(silent());

        open("proj-1");
        // Scripted again, since one scripted answer serves one request and the first half has used
        // it.
        server->script(c.method, c.path, late);
        auto cancelled = c.change(*store);
        cancelled.cancel();
        // A cancelled change must still come to an end, so the wait itself is checked before the
        // error fields are.
        EXPECT_TRUE(tp::spinUntil([&] { return cancelled.done(); }));
        EXPECT_TRUE(silent());
    }
}

TEST_F(ProjectsStoreTest, WorkspaceAndJobs) {
    open("proj-1");
    // Sends the job and then reloads the workspace, which is where the new job in the list below
    // comes from.
    run(store->runJob("build_site"));
    EXPECT_EQ(bodyOf(*last("POST", "/api/projects/proj-1/workspace/jobs")), json({{"kind", "build_site"}}));
    EXPECT_EQ(store->workspaceJobs.peek().size(), 2u);  // through the workspace reload
    EXPECT_EQ(store->scrollRevision.peek(), 2);

    server->clearRequests();
    // A refused kind puts its message in workspaceError and stops there: the count of zero below
    // shows that no reload follows a failed job.
    run(store->runJob("format_disk"));
    EXPECT_EQ(store->workspaceError.peek(), "Unknown job kind.");
    EXPECT_EQ(count("GET", "/api/projects/proj-1/workspace"), 0u);

    // A failed workspace load keeps the old snapshot beside its error.
    server->script("GET", "/api/projects/proj-1/workspace", failing(502, "Workspace asleep."));
    run(store->loadWorkspace());
    EXPECT_EQ(store->workspaceError.peek(), "Workspace asleep.");
    // The two files are those from opening the project; the failed load neither emptied nor
    // replaced them.
    EXPECT_EQ(store->workspaceFiles.peek().size(), 2u);
    EXPECT_FALSE(store->workspaceLoading.peek());

    // The job list alone: a failure keeps the list and says why in its own field.
    run(store->loadJobs());
    EXPECT_EQ(store->workspaceJobs.peek().size(), 2u);
    server->script("GET", "/api/projects/proj-1/workspace/jobs", failing(500, "Jobs asleep."));
    // Removes the message left by the failed workspace load, so that the check below shows
    // loadJobs doesn't write to this field.
    store->workspaceError = std::nullopt;
    run(store->loadJobs());
    EXPECT_EQ(store->workspaceJobs.peek().size(), 2u);
    EXPECT_EQ(store->jobsError.peek(), "Jobs asleep.");
    EXPECT_FALSE(store->workspaceError.peek());
    EXPECT_FALSE(store->error.peek());
    run(store->loadJobs());
    // The next successful load takes the message away again.
    EXPECT_FALSE(store->jobsError.peek());
}

TEST_F(ProjectsStoreTest, PublishingAndDetails) {
    // The list is needed later: updateDetails is checked against its second row, which is proj-2.
    run(store->loadProjects());
    open("proj-2");
    const auto address = run(store->publish("site", "public", "v1", "First"));
    EXPECT_EQ(address, "https://recipes.talvo.example");
    EXPECT_EQ(bodyOf(*last("POST", "/api/projects/proj-2/publish")),
              json({{"releaseKind", "site"}, {"visibility", "public"}, {"label", "v1"}, {"notes", "First"}}));
    EXPECT_EQ(store->detail.peek()->project->status, "published");  // the detail was reloaded
    // The flag may be absent, and the fallback is picked so that absence fails the check: false
    // here, where true is expected, and true after unpublishing, where false is.
    EXPECT_TRUE(store->site.peek()->published.value_or(false));
    EXPECT_FALSE(store->isMutating.peek());

    // The address: "liveUrl" first, then "url", else none.
    const std::vector<std::pair<json, std::optional<std::string>>> answers = {
        {{{"liveUrl", "https://a"}, {"url", "https://b"}}, "https://a"},
        {{{"url", "https://b"}}, "https://b"},
        {{{"liveUrl", nullptr}, {"url", "https://b"}}, "https://b"},
        {{{"liveUrl", ""}}, ""},
        {{{"liveUrl", 7}}, "7"},
        {{{"ok", true}}, std::nullopt},
    };
    for (const auto& [reply, expected] : answers) {
        server->script("POST", "/api/projects/proj-2/publish", answer(reply));
        EXPECT_EQ(run(store->publish("site", "public", "", "")), expected) << reply.dump();
    }

    // Uses the same path as publishing; the "action" member in the body is what sets the two
    // apart.
    run(store->unpublish());
    EXPECT_EQ(bodyOf(*last("POST", "/api/projects/proj-2/publish")), json({{"action", "unpublish"}}));
    EXPECT_FALSE(store->site.peek()->published.value_or(true));

    server->script("POST", "/api/projects/proj-2/publish", failing(500, "Publishing is paused."));
    run(store->unpublish());
    EXPECT_EQ(store->error.peek(), "Publishing is paused.");

    EXPECT_TRUE(run(store->updateDetails("Recipes 2", "Soups", "All of them")));
    EXPECT_EQ(store->detail.peek()->project->title, "Recipes 2");
    // The row in the list follows the change as well. It was loaded before the project was opened,
    // at index 1.
    EXPECT_EQ(store->projects.peek()[1].title, "Recipes 2");
    server->script("PATCH", "/api/projects/proj-2", failing(400, "Title too long."));
    // A failure is told twice: false for the caller and the service's message in error.
    EXPECT_FALSE(run(store->updateDetails("x", "", "")));
    EXPECT_EQ(store->error.peek(), "Title too long.");

    server->clearRequests();
    run(store->restoreVersion(store->versions.peek().front()));
    // Restoring a version loads the project again, once, so the detail shows the restored state.
    EXPECT_EQ(count("GET", "/api/projects/proj-2"), 1u);
    run(store->verifyRooms());
    EXPECT_EQ(count("POST", "/api/projects/proj-2/verify-rooms"), 1u);
}

TEST_F(ProjectsStoreTest, TakingABuildIntoTheSite) {
    open("proj-1");
    // Starts from no message, so what is found after the take-in comes from the take-in.
    store->error = std::nullopt;
    run(store->ingestBuild("job-1"));
    EXPECT_EQ(bodyOf(*last("POST", "/api/projects/proj-1/site")), json({{"jobId", "job-1"}}));
    EXPECT_FALSE(store->error.peek());
    run(store->ingestBuild("job-404"));
    EXPECT_EQ(store->error.peek(), "The requested item wasn't found.");
    // The take-in worked but the site reload failed: the site is absent, no error.
    store->error = std::nullopt;
    // Answers are scripted by method and path together, so the POST to this same path still works
    // and only the reload after it fails.
    server->script("GET", "/api/projects/proj-1/site", failing());
    run(store->ingestBuild("job-1"));
    EXPECT_FALSE(store->site.peek());
    EXPECT_FALSE(store->error.peek());
}

TEST_F(ProjectsStoreTest, DataCollectionsAndDocuments) {
    open("proj-1");
    // With no collection selected, this one call also selects "bookings" and loads its documents.
    run(store->loadData());
    EXPECT_EQ(store->selectedCollection.peek(), "bookings");
    EXPECT_EQ(store->documents.peek().size(), 1u);
    EXPECT_TRUE(store->sqlStatusValue.peek());
    EXPECT_EQ(last("GET", "/api/projects/proj-1/data/bookings")->query, "limit=100");
    EXPECT_FALSE(store->dataLoading.peek());

    run(store->selectCollection("notes"));
    ASSERT_EQ(store->documents.peek().size(), 2u);
    // The collection isn't passed: the store knows which one its documents belong to, here
    // "notes", and builds the path from that and the document's id.
    run(store->deleteDocument(store->documents.peek()[0]));
    EXPECT_EQ(store->documents.peek().size(), 1u);
    EXPECT_EQ(count("DELETE", "/api/projects/proj-1/data/notes/doc-1"), 1u);

    // Refused by the service with "ok": false: the document stays.
    server->script("DELETE", "/api/projects/proj-1/data/notes/doc-2", answer({{"ok", false}}));
    // doc-1 is gone, so index 0 is now doc-2, the one whose refusal is scripted.
    run(store->deleteDocument(store->documents.peek()[0]));
    EXPECT_EQ(store->documents.peek().size(), 1u);
    // The answer brought no message of its own, so the store puts in a general one.
    EXPECT_EQ(store->dataError.peek(), "The service didn't carry out the change.");

    DataCollection bookings;
    bookings.collection = "bookings";
    run(store->setCollectionPolicy(bookings, "public", "users"));
    EXPECT_EQ(bodyOf(*last("PUT", "/api/projects/proj-1/collections")),
              json({{"collection", "bookings"}, {"read", "public"}, {"write", "users"}}));
    // The summary shows the new policy without a call to loadData from here.
    EXPECT_EQ(store->dataSummary.peek()->collections->front().read, "public");
    // "everyone" isn't one of the three policies, and the refusal goes to dataError, the field for
    // this area, not to error.
    run(store->setCollectionPolicy(bookings, "everyone", "users"));
    EXPECT_EQ(store->dataError.peek(), "A policy is public, owner or users.");

    // Deleting the selected collection moves the selection to the first one left.
    DataCollection notes;
    notes.collection = "notes";
    run(store->deleteCollection(notes));
    EXPECT_EQ(store->selectedCollection.peek(), "bookings");
    // This was the last collection, so there is nothing left to move to: the selection is cleared
    // and its documents go with it.
    run(store->deleteCollection(bookings));
    EXPECT_FALSE(store->selectedCollection.peek());
    EXPECT_TRUE(store->documents.peek().empty());
}

TEST_F(ProjectsStoreTest, NamesThatWouldChangeThePathAreRefused) {
    open("proj-1");
    server->clearRequests();
    // In a URL "." and ".." are steps, not names: ".../data/.." would lead back to the project
    // itself. Percent-encoding can't be relied on to prevent that, since a dot needs no encoding
    // and "%2E" means the same.
    for (const std::string name : {".", ".."}) {
        store->dataError = std::nullopt;
        // The error is cleared before each of the three calls, so a message left by one can't pass
        // for the refusal of the next.
        run(store->selectCollection(name));
        EXPECT_TRUE(store->dataError.peek()) << name;
        DataCollection c;
        c.collection = name;
        store->dataError = std::nullopt;
        run(store->deleteCollection(c));
        EXPECT_TRUE(store->dataError.peek()) << name;
        DataDocument d;
        d.id = name;
        // Set by hand to a good name, so the document's id is the one thing that can be refused.
        store->documentsCollection = std::string("notes");
        store->dataError = std::nullopt;
        run(store->deleteDocument(d));
        EXPECT_TRUE(store->dataError.peek()) << name;
    }
    // Two names through three operations make six refusals, all of them before a request is sent.
    EXPECT_TRUE(server->requests().empty());
    // Anything else is one encoded segment.
    run(store->selectCollection("my notes/2024"));
    // The space becomes %20 and the slash %2F, so the name stays one segment and can't be taken
    // for a document "2024" in "my notes".
    EXPECT_EQ(count("GET", "/api/projects/proj-1/data/my%20notes%2F2024"), 1u);
}

TEST_F(ProjectsStoreTest, SQLWritesOnlyWithTheConfirmingWord) {
    open("proj-1");
    run(store->runSQL("delete from notes", false));
    EXPECT_FALSE(store->sqlResult.peek());
    EXPECT_EQ(store->sqlError.peek(), "The console is read-only. Confirm write mode to change data.");
    // The statement went out with "write" false although it changes data: the store doesn't judge
    // the SQL itself, and the refusal follows the request.
    EXPECT_EQ(bodyOf(*last("POST", "/api/projects/proj-1/sql")), json({{"sql", "delete from notes"}, {"write", false}}));

    run(store->runSQL("delete from notes", true));
    // The message from the refused attempt is gone once the write succeeds.
    EXPECT_FALSE(store->sqlError.peek());
    ASSERT_TRUE(store->sqlResult.peek());
    // The caller passes just true; the store adds the confirming word, and it is absent from the
    // read-only body above.
    EXPECT_EQ(bodyOf(*last("POST", "/api/projects/proj-1/sql")),
              json({{"sql", "delete from notes"}, {"write", true}, {"confirm", "WRITE"}}));

    // The confirmed delete took effect: the notes are gone.
    run(store->runSQL("select * from notes", false));
    EXPECT_EQ(store->sqlResult.peek()->rowCount, 0);
}

TEST_F(ProjectsStoreTest, AssetsDomainsAndUsers) {
    EXPECT_FALSE(run(store->uploadAsset("bytes", "a.png", "cover")));  // nothing opened
    open("proj-1");
    EXPECT_TRUE(run(store->uploadAsset(std::string(2048, 'x'), "screen one.png", "screenshot")));
    EXPECT_EQ(store->assets.peek().size(), 2u);
    const auto upload = *last("POST", "/api/projects/proj-1/assets");
    EXPECT_EQ(upload.header("x-talvo-asset-role"), "screenshot");
    // The length equals the file's 2048 bytes, so the body is the bare content. As base64 it would
    // have been 2732, and a multipart wrapper would add its own bytes.
    EXPECT_EQ(upload.header("Content-Length"), "2048");
    EXPECT_FALSE(store->isMutating.peek());

    run(store->deleteAsset(store->assets.peek()[0]));
    EXPECT_EQ(store->assets.peek().size(), 1u);

    run(store->addDomain("shop.example.org"));
    EXPECT_EQ(store->domains.peek().size(), 2u);
    // A name without a dot is refused with a message and the list stays at two, which the removal
    // below relies on to end at one.
    run(store->addDomain("nodot"));
    EXPECT_EQ(store->error.peek(), "Enter a domain name.");
    run(store->removeDomain(store->domains.peek()[0]));
    EXPECT_EQ(store->domains.peek().size(), 1u);
    // The domain is named by its id in the query, not by a path segment as assets and users are.
    EXPECT_EQ(last("DELETE", "/api/projects/proj-1/domains")->query, "domainId=dom-1");

    run(store->revokeUser(store->projectUsers.peek()[0]));
    // The message about the domain name is gone by now, cleared by one of the operations that
    // followed it.
    EXPECT_FALSE(store->error.peek());
    // Revoking keeps the user in the list; the deletion further down is what takes the row away.
    EXPECT_EQ(store->projectUsers.peek().size(), 1u);
    server->script("DELETE", "/api/projects/proj-1/users/usr-1", answer({{"ok", false}, {"message", "Owner can't go."}}));
    run(store->deleteUser(store->projectUsers.peek()[0]));
    EXPECT_EQ(store->projectUsers.peek().size(), 1u);
    EXPECT_EQ(store->error.peek(), "Owner can't go.");
    // The refusal is used up, so the same call on the same user now goes through.
    run(store->deleteUser(store->projectUsers.peek()[0]));
    EXPECT_TRUE(store->projectUsers.peek().empty());
}

TEST_F(ProjectsStoreTest, GitHubAndDesignSettings) {
    open("proj-1");
    // Opening a project doesn't load its builds. They appear after a build is started, or through
    // loadGitHubBuilds.
    EXPECT_FALSE(store->githubBuilds.peek());
    run(store->startGitHubBuild("site"));
    // The caller names the target alone; the three platforms are the store's own.
    EXPECT_EQ(bodyOf(*last("POST", "/api/projects/proj-1/github/build")),
              json({{"target", "site"}, {"platforms", {"windows", "mac", "linux"}}}));
    ASSERT_TRUE(store->githubBuilds.peek());
    EXPECT_FALSE(last("GET", "/api/projects/proj-1/github/build")->hasQuery);
    server->script("GET", "/api/projects/proj-1/github/build", failing());
    run(store->loadGitHubBuilds());
    // A failed load empties this field, unlike the job list, which keeps its old rows.
    EXPECT_FALSE(store->githubBuilds.peek());

    store->error = std::string("earlier");
    run(store->pushToGitHub("main", "Ship it"));
    EXPECT_EQ(bodyOf(*last("POST", "/api/projects/proj-1/github/push")), json({{"branch", "main"}, {"message", "Ship it"}}));
    // A successful push leaves an earlier message standing; the refused one below replaces it.
    EXPECT_EQ(store->error.peek(), "earlier");
    run(store->pushToGitHub("", "x"));
    EXPECT_EQ(store->error.peek(), "Enter a branch.");

    run(store->saveDesignSettings(std::string("high"), std::nullopt));
    // A setting passed as nullopt is left out of the body, so the service isn't told a value for
    // it.
    EXPECT_EQ(bodyOf(*last("PUT", "/api/projects/proj-1/design/settings")), json({{"effort", "high"}}));
    run(store->saveDesignSettings(std::nullopt, true));
    EXPECT_EQ(bodyOf(*last("PUT", "/api/projects/proj-1/design/settings")), json({{"enabled", true}}));
    // The names differ by direction: sent as "enabled", kept in the settings as
    // "designVisionEnabled".
    EXPECT_EQ((*store->designSettings.peek())["designVisionEnabled"], JSONValue(true));
    run(store->saveDesignSettings(std::nullopt, std::nullopt));
    // With nothing to change the request is still sent, with an empty object as its body.
    EXPECT_EQ(bodyOf(*last("PUT", "/api/projects/proj-1/design/settings")), json::object());
}

TEST_F(ProjectsStoreTest, EqualAssignmentsDoNotNotify) {
    int heard = 0;
    auto draft = store->agentDraft.observe([&] { ++heard; });
    store->agentDraft = std::string("hi");
    store->agentDraft = std::string("hi");
    // Two assignments and one notice: the second "hi" equals the value already there.
    EXPECT_EQ(heard, 1);
    int messages = 0;
    auto list = store->workspaceMessages.observe([&] { ++messages; });
    store->workspaceMessages.set({});
    store->workspaceMessages.set({});
    // A list given through set notifies each time, even when an empty one replaces an empty one,
    // so two calls make two notices.
    EXPECT_EQ(messages, 2);
}

}  // namespace
}  // namespace talvo::projects_test
