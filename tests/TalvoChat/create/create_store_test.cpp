// The create store through the real client against the stand-in: designs, brand kits,
// images and AI employees, their failures, the busy counts and the reset on a new session.
#include "tests/TalvoChat/create/create_fixture.h"

namespace talvo::create_test {
namespace {

using CreateStoreTest = CreateFixture;

TEST_F(CreateStoreTest, LoadsAskNothingWithoutASession) {
    account->clearSession();
    // Drops the requests recorded so far, so the check below sees only what the loads send.
    server->clearRequests();
    run(store->loadDesigns());
    run(store->loadBrandKits());
    run(store->loadImageStatus());
    run(store->loadEmployees());
    EXPECT_TRUE(server->requests().empty());
    // A load that returns early must not leave its loading flag up.
    EXPECT_FALSE(store->designsLoading.peek());
    EXPECT_FALSE(store->employeesLoading.peek());
    EXPECT_FALSE(store->imageStatus.peek());
}

TEST_F(CreateStoreTest, LoadsDesignsKitsAndImageStatus) {
    run(store->loadDesigns());
    ASSERT_EQ(store->designs.peek().size(), 3u);
    EXPECT_EQ(store->designs.peek()[0].id, "des-1");
    // The query is compared whole, so a further parameter or another page size fails here.
    EXPECT_EQ(last("GET", "/api/designs")->query, "limit=60");
    run(store->loadBrandKits());
    ASSERT_EQ(store->brandKits.peek().size(), 1u);
    EXPECT_TRUE(store->brandKits.peek()[0].tokens);
    run(store->loadImageStatus());
    ASSERT_TRUE(store->imageStatus.peek());
    EXPECT_EQ(store->imageStatus.peek()->remaining, 240);
    EXPECT_FALSE(store->studioLocked.peek());

    // An answer without its list empties the list.
    server->script("GET", "/api/designs", answer({{"ok", true}}));
    // Three designs are in the list from the first load, so an empty list shows that this answer
    // replaced them.
    run(store->loadDesigns());
    EXPECT_TRUE(store->designs.peek().empty());
}

TEST_F(CreateStoreTest, NotFoundLocksTheStudioAndOtherFailuresShowTheirText) {
    // Fills the list first; the checks for three designs below then show that a failed load keeps
    // the old rows.
    run(store->loadDesigns());
    struct Case {
        int status;
        std::string code;
    };
    // Either sign is enough to lock the studio: status 404 with an unrelated code, or the code
    // not_found with another status. In both cases the service's text is held back from
    // designsError.
    for (const Case& c : {Case{404, "anything"}, Case{403, "not_found"}}) {
        server->script("GET", "/api/designs", failing(c.status, "Studio off.", c.code));
        run(store->loadDesigns());
        EXPECT_TRUE(store->studioLocked.peek());
        EXPECT_FALSE(store->designsError.peek()) << c.status;
        EXPECT_EQ(store->designs.peek().size(), 3u);
    }
    // Not found on the kits is no news at all.
    server->script("GET", "/api/brand-kits", failing(404, "Not found.", "not_found"));
    run(store->loadBrandKits());
    EXPECT_FALSE(store->designsError.peek());

    // A 500 without the not_found code is an ordinary failure: its text is shown, the rows stay
    // and the loading flag comes down.
    server->script("GET", "/api/designs", failing(500, "Database down."));
    run(store->loadDesigns());
    EXPECT_EQ(store->designsError.peek(), "Database down.");
    EXPECT_EQ(store->designs.peek().size(), 3u);
    EXPECT_FALSE(store->designsLoading.peek());

    // Brand kits report into the same designsError as the designs, so this text replaces "Database
    // down.".
    server->script("GET", "/api/brand-kits", failing(500, "Kits down."));
    run(store->loadBrandKits());
    EXPECT_EQ(store->designsError.peek(), "Kits down.");

    // Image failures have a field of their own, imageError.
    server->script("GET", "/api/images/status", failing(503, "Images down."));
    run(store->loadImageStatus());
    EXPECT_EQ(store->imageError.peek(), "Images down.");
}

TEST_F(CreateStoreTest, ImageStatusNotFoundLocksTheStudio) {
    // The image status alone can lock the studio; no design load has run in this test.
    server->script("GET", "/api/images/status", failing(404, "Not found.", "not_found"));
    run(store->loadImageStatus());
    EXPECT_TRUE(store->studioLocked.peek());
    EXPECT_FALSE(store->imageError.peek());
}

TEST_F(CreateStoreTest, GeneratesADesignFirstInTheList) {
    // A prompt of nothing but white space is refused before a request is made. The check on the
    // next line needs the request log to be empty when the test starts.
    EXPECT_FALSE(run(store->generateDesign(" \n ", 1080, 1080, "m", "brief", std::nullopt)));
    EXPECT_TRUE(server->requests().empty());
    EXPECT_FALSE(store->generatingDesign.peek());

    // The task is held and not yet waited for, so the next line shows that the flag goes up within
    // the call itself. The spaces around the prompt are deliberate: blankness is tested on the
    // text, but the body carries it untrimmed.
    auto task = store->generateDesign(" Coffee poster ", 1080, 1920, "talvo-sorvik", "krov", std::string("kit-1"));
    EXPECT_TRUE(store->generatingDesign.peek());
    const auto created = tp::runUntilDone(task);
    ASSERT_TRUE(created);
    EXPECT_FALSE(store->generatingDesign.peek());
    ASSERT_EQ(store->designs.peek().size(), 1u);  // first, though the list was never loaded
    EXPECT_EQ(store->designs.peek()[0].id, created->id);
    EXPECT_EQ(bodyOf("POST", "/api/designs/generate"),
              json({{"prompt", " Coffee poster "}, {"width", 1080}, {"height", 1920}, {"model", "talvo-sorvik"},
                    {"engine", "krov"}, {"brandKitId", "kit-1"}}));
    const auto sent = last("POST", "/api/designs/generate");
    EXPECT_EQ(sent->header("Authorization"), std::string("Bearer ") + ServiceStandin::memberToken);
    EXPECT_EQ(sent->header("Accept"), "application/json");

    // An empty kit id counts as no kit: the key is left out of the body and not sent as an empty
    // string.
    run(store->generateDesign("Second", 1080, 1080, "m", "brief", std::string()));
    EXPECT_FALSE(bodyOf("POST", "/api/designs/generate").contains("brandKitId"));
    EXPECT_EQ(store->designs.peek()[0].title, "Second");

    // An answer without a design is no error; a failure is.
    server->script("POST", "/api/designs/generate", answer({{"ok", true}}));
    EXPECT_FALSE(run(store->generateDesign("Third", 1, 1, "m", "brief", std::nullopt)));
    EXPECT_FALSE(store->designsError.peek());
    server->script("POST", "/api/designs/generate", failing(402, "Out of credits."));
    EXPECT_FALSE(run(store->generateDesign("Fourth", 1, 1, "m", "brief", std::nullopt)));
    EXPECT_EQ(store->designsError.peek(), "Out of credits.");
    // Two are left, "Coffee poster" and "Second"; neither the answer without a design nor the
    // failure added a row.
    EXPECT_EQ(store->designs.peek().size(), 2u);
    EXPECT_FALSE(store->generatingDesign.peek());
}

TEST_F(CreateStoreTest, DeletesEveryCopyOfADesignOnlyWhenTheServiceDid) {
    // The id des-1 comes twice and the store keeps both rows, which gives the delete more than one
    // copy to remove.
    server->script("GET", "/api/designs",
                   answer({{"designs", json::array({{{"id", "des-1"}}, {{"id", "des-2"}}, {{"id", "des-1"}}})}}));
    run(store->loadDesigns());
    server->script("DELETE", "/api/designs/des-1", failing(500, "Locked."));
    run(store->deleteDesign(design("des-1")));
    // A failed delete reports into designError, a different field from the designsError used by
    // loads and generation.
    EXPECT_EQ(store->designError.peek(), "Locked.");
    EXPECT_EQ(store->designs.peek().size(), 3u);

    run(store->deleteDesign(design("des-1")));
    ASSERT_EQ(store->designs.peek().size(), 1u);
    EXPECT_EQ(store->designs.peek()[0].id, "des-2");
}

TEST_F(CreateStoreTest, CreatesAndDeletesBrandKits) {
    // A blank name and an empty token set are each refused without a request and without an error
    // text.
    EXPECT_FALSE(run(store->createBrandKit("  ", {{"bg", "#000000"}})));
    EXPECT_FALSE(run(store->createBrandKit("Kit", {})));
    EXPECT_TRUE(server->requests().empty());
    EXPECT_FALSE(store->designsError.peek());

    // As with design prompts, the spaces around the name are sent and come back in the reloaded
    // list.
    EXPECT_TRUE(run(store->createBrandKit(" Cafe ", {{"bg", "#111111"}, {"fontBody", "cairo"}})));
    EXPECT_EQ(bodyOf("POST", "/api/brand-kits"),
              json({{"name", " Cafe "}, {"tokens", {{"bg", "#111111"}, {"fontBody", "cairo"}}}}));
    ASSERT_EQ(store->brandKits.peek().size(), 2u);  // reloaded
    EXPECT_EQ(store->brandKits.peek()[1].name, " Cafe ");

    server->script("POST", "/api/brand-kits", failing(400, "Bad colour."));
    EXPECT_FALSE(run(store->createBrandKit("Other", {{"bg", "x"}})));
    EXPECT_EQ(store->designsError.peek(), "Bad colour.");

    // Takes a copy, because the deletes below change the list this kit is read from.
    const BrandKit kit = store->brandKits.peek()[0];
    server->script("DELETE", "/api/brand-kits/kit-1", failing(500, "Kit in use."));
    run(store->deleteBrandKit(kit));
    EXPECT_EQ(store->designsError.peek(), "Kit in use.");
    EXPECT_EQ(store->brandKits.peek().size(), 2u);
    // The second try is not scripted and succeeds; the first kit goes and the one created above
    // moves to the front.
    run(store->deleteBrandKit(kit));
    ASSERT_EQ(store->brandKits.peek().size(), 1u);
    EXPECT_EQ(store->brandKits.peek()[0].name, " Cafe ");
}

TEST_F(CreateStoreTest, GeneratesImagesNewestFirstAndReloadsTheCredits) {
    run(store->generateImage(" \t", "fast", "square"));
    EXPECT_TRUE(server->requests().empty());
    EXPECT_FALSE(store->generatingImage.peek());

    run(store->generateImage(" A cat ", "hq", "portrait"));
    EXPECT_EQ(bodyOf("POST", "/api/images/generate"), json({{"prompt", " A cat "}, {"quality", "hq"}, {"size", "portrait"}}));
    ASSERT_EQ(store->generatedImages.peek().size(), 1u);
    // A reference into the store's list: read it only before the next generation, which changes
    // that list.
    const auto& image = store->generatedImages.peek()[0];
    EXPECT_EQ(image.url.rfind("data:image/png;base64,", 0), 0u);
    EXPECT_EQ(image.prompt, " A cat ");
    EXPECT_EQ(image.quality, "hq");
    EXPECT_EQ(image.size, "portrait");
    // The charge of 12 comes from the generation's answer, while the 228 left, 240 - 12, comes
    // from the status. Nothing here loaded the status before, so its presence shows that the
    // generation asked for it.
    EXPECT_EQ(store->lastImageCredits.peek(), 12);
    ASSERT_TRUE(store->imageStatus.peek());
    EXPECT_EQ(store->imageStatus.peek()->remaining, 228);
    EXPECT_FALSE(store->generatingImage.peek());

    run(store->generateImage("A dog", "fast", "square"));
    ASSERT_EQ(store->generatedImages.peek().size(), 2u);
    EXPECT_EQ(store->generatedImages.peek()[0].prompt, "A dog");
    // Ids must differ between images, even those made in the same session.
    EXPECT_NE(store->generatedImages.peek()[0].id, store->generatedImages.peek()[1].id);

    // No address: nothing changes and the status is not asked again.
    server->script("POST", "/api/images/generate", answer({{"ok", true}, {"credits", {{"charged", 9}}}}));
    // Earlier generations asked for the status too, so the log is cleared to count this call
    // alone.
    server->clearRequests();
    run(store->generateImage("Nothing", "fast", "square"));
    EXPECT_EQ(store->generatedImages.peek().size(), 2u);
    // Still the 4 charged for "A dog": the scripted charge of 9 is ignored because its answer
    // brought no image.
    EXPECT_EQ(store->lastImageCredits.peek(), 4);
    EXPECT_EQ(count("GET", "/api/images/status"), 0u);

    // No credits in the answer: no last charge.
    server->script("POST", "/api/images/generate", answer({{"ok", true}, {"url", "/uploads/demo.png"}}));
    run(store->generateImage("Free", "fast", "square"));
    EXPECT_FALSE(store->lastImageCredits.peek());

    server->script("POST", "/api/images/generate", failing(402, "Not enough credits for this image.", "insufficient_credits"));
    run(store->generateImage("Costly", "hq", "square"));
    EXPECT_EQ(store->imageError.peek(), "Not enough credits for this image.");
    // The cat, the dog and "Free" make three; the refused request added none and left the earlier
    // ones in place.
    EXPECT_EQ(store->generatedImages.peek().size(), 3u);
    EXPECT_FALSE(store->generatingImage.peek());
}

TEST_F(CreateStoreTest, BusyFlagsStayUpUntilTheLastOperationEnds) {
    // Two answers wait for the same route, 100 ms and 600 ms. The requests may arrive in either
    // order, so the test does not assume which task ends first.
    server->script("POST", "/api/images/generate", answer({{"ok", true}}, 200, 100ms));
    server->script("POST", "/api/images/generate", answer({{"ok", true}}, 200, 600ms));
    auto first = store->generateImage("one", "fast", "square");
    auto second = store->generateImage("two", "fast", "square");
    // Whichever answer comes first, the flag holds until the other.
    tp::spinUntil([&] { return first.done() || second.done(); });
    // Exactly one task may be done at this point; with both finished, the flag check that follows
    // would prove nothing.
    EXPECT_NE(first.done(), second.done());
    EXPECT_TRUE(store->generatingImage.peek());
    tp::runUntilDone(first);
    tp::runUntilDone(second);
    EXPECT_FALSE(store->generatingImage.peek());

    // Chat and brief are different operations that share employeeBusy. The 650 ms between their
    // answers lets the chat finish completely while the brief is still out.
    server->script("POST", "/api/employees/emp-1/chat", answer({{"ok", true}}, 200, 50ms));
    server->script("POST", "/api/employees/emp-1/run", answer({{"ok", true}}, 200, 700ms));
    auto chat = store->chatWithEmployee(employee("emp-1"), "hi");
    auto brief = store->runBrief(employee("emp-1"));
    tp::runUntilDone(chat);
    EXPECT_FALSE(brief.done());
    EXPECT_TRUE(store->employeeBusy.peek());
    tp::runUntilDone(brief);
    EXPECT_FALSE(store->employeeBusy.peek());
}

TEST_F(CreateStoreTest, ACancelledRequestIsSilent) {
    // The long delay makes sure that the cancel reaches a load still waiting for its answer.
    server->script("GET", "/api/designs", answer({{"designs", json::array()}}, 200, 800ms));
    auto load = store->loadDesigns();
    EXPECT_TRUE(store->designsLoading.peek());
    load.cancel();
    // Cancelling only asks the task to stop, so the test waits for its end before it reads the
    // flag and the error.
    tp::spinUntil([&] { return load.done(); });
    EXPECT_FALSE(store->designsError.peek());
    EXPECT_FALSE(store->designsLoading.peek());
}

TEST_F(CreateStoreTest, ANewSessionStartsFromNothingAndDropsAnswersOfTheOldOne) {
    // Fills designs, employees and a detail first, so that finding them empty later shows a real
    // reset.
    run(store->loadDesigns());
    run(store->loadEmployees());
    run(store->loadEmployee(employee("emp-1")));
    server->script("GET", "/api/images/status", failing(404, "Not found.", "not_found"));
    run(store->loadImageStatus());
    ASSERT_TRUE(store->studioLocked.peek());

    // A generation under way when the account changes lands nowhere.
    auto generating = store->generateDesign("Late", 1080, 1080, "m", "brief", std::nullopt);
    EXPECT_TRUE(store->generatingDesign.peek());
    // Signs in as another account while the generation is still out. The checks that follow run
    // without waiting for it, so the reset has to lower the busy flag itself.
    signIn(ServiceStandin::adminToken);
    EXPECT_FALSE(store->studioLocked.peek());
    EXPECT_TRUE(store->designs.peek().empty());
    EXPECT_TRUE(store->employees.peek().empty());
    EXPECT_TRUE(store->employeeDetails.peek().empty());
    EXPECT_FALSE(store->generatingDesign.peek());
    // Lets the old generation run to its end: its design must not enter the new session's list,
    // and its finish must not disturb the flag that was already reset.
    tp::runUntilDone(generating);
    EXPECT_TRUE(store->designs.peek().empty());
    EXPECT_FALSE(store->generatingDesign.peek());

    // A 401 ends the session through the client's signal; the store then empties too.
    run(store->loadDesigns());
    ASSERT_FALSE(store->designs.peek().empty());
    server->script("GET", "/api/employees", failing(401, "Session expired."));
    run(store->loadEmployees());
    // The session may end a little after the load itself is done, so this waits up to 2 s. The
    // wait can also run out, which is why the token is checked again.
    tp::spinUntil([&] { return !account->token.peek(); }, 2s);
    EXPECT_FALSE(account->token.peek());
    EXPECT_TRUE(store->designs.peek().empty());
    EXPECT_FALSE(store->employeesLoading.peek());
}

TEST_F(CreateStoreTest, ARenewedSessionKeepsTheWorkAndItsAnswersInFlightLand) {
    run(store->loadDesigns());
    run(store->generateImage("A cat", "fast", "square"));
    ASSERT_EQ(store->generatedImages.peek().size(), 1u);
    // The 700 ms delay keeps this generation in flight while the session is renewed below.
    server->script("POST", "/api/designs/generate",
                   answer({{"ok", true}, {"design", {{"id", "des-late"}, {"title", "Late"}}}}, 200, 700ms));
    auto generating = store->generateDesign("Late", 1080, 1080, "m", "brief", std::nullopt);

    run(account->renewSession());
    ASSERT_TRUE(account->token.peek());
    // The token must really have changed, otherwise the test would not cover a renewal. Unlike a
    // sign-in to another account, the new token must leave the store's content alone.
    ASSERT_NE(*account->token.peek(), ServiceStandin::memberToken);
    // If the generation had already ended, the rest would say nothing about answers in flight.
    ASSERT_FALSE(generating.done());
    EXPECT_EQ(store->designs.peek().size(), 3u);
    EXPECT_EQ(store->generatedImages.peek().size(), 1u);
    EXPECT_TRUE(store->generatingDesign.peek());

    // The request went out under the old token, yet its design is accepted: 3 + 1 = 4, with the
    // new one first.
    ASSERT_TRUE(tp::runUntilDone(generating));
    ASSERT_EQ(store->designs.peek().size(), 4u);
    EXPECT_EQ(store->designs.peek()[0].id, "des-late");
    EXPECT_FALSE(store->generatingDesign.peek());
}

TEST_F(CreateStoreTest, LoadsEmployeesWithThePlansLimit) {
    run(store->loadEmployees());
    ASSERT_EQ(store->employees.peek().size(), 2u);
    EXPECT_EQ(store->employees.peek()[0].name, "Layla Haddad");
    EXPECT_EQ(store->maxEmployees.peek(), 5);

    // A limit of 0 is a real figure and is kept; it must not be mistaken for a missing one and
    // turned into the default.
    server->script("GET", "/api/employees", answer({{"employees", json::array()}, {"limits", {{"maxEmployees", 0}}}}));
    run(store->loadEmployees());
    EXPECT_EQ(store->maxEmployees.peek(), 0);
    // Without limits, or without the figure, the default comes back.
    for (const json& limits : {json(nullptr), json::object()}) {
        // Null here means that the body has no limits key at all; the empty object is sent as
        // limits without maxEmployees.
        json body = {{"employees", json::array()}};
        if (!limits.is_null()) body["limits"] = limits;
        // Moves the limit to 9 first, so the 5 read afterwards has to come from the default and
        // not from a value left standing.
        server->script("GET", "/api/employees", answer({{"limits", {{"maxEmployees", 9}}}}));
        run(store->loadEmployees());
        server->script("GET", "/api/employees", answer(body));
        run(store->loadEmployees());
        EXPECT_EQ(store->maxEmployees.peek(), 5);
    }

    // The scripted answers emptied the list. This load brings the two employees back, so the
    // failure below has rows to keep.
    run(store->loadEmployees());
    server->script("GET", "/api/employees", failing(500, "Team down."));
    run(store->loadEmployees());
    EXPECT_EQ(store->employeesError.peek(), "Team down.");
    EXPECT_EQ(store->employees.peek().size(), 2u);
    EXPECT_FALSE(store->employeesLoading.peek());
}

TEST_F(CreateStoreTest, CreatesAnEmployeeWithATrimmedName) {
    EXPECT_FALSE(run(store->createEmployee("  \n", "developer", "", "m", "UTC", "09:00")));
    EXPECT_TRUE(server->requests().empty());
    EXPECT_FALSE(store->employeeBusy.peek());

    // The name is trimmed before it is sent. An empty brief time is left out of the body, while an
    // empty persona and timezone go out as empty strings.
    EXPECT_TRUE(run(store->createEmployee("  Sara ", "writer", "", "talvo-kalvek", "", "")));
    EXPECT_EQ(bodyOf("POST", "/api/employees"),
              json({{"name", "Sara"}, {"role", "writer"}, {"persona", ""}, {"modelId", "talvo-kalvek"},
                    {"timezone", ""}, {"traits", json::array()}, {"shifts", json::array()}}));
    EXPECT_EQ(store->employees.peek().size(), 3u);  // reloaded
    EXPECT_FALSE(store->employeeBusy.peek());

    run(store->createEmployee("Nour", "analyst", "Numbers.", "m", "Asia/Riyadh", "08:30"));
    EXPECT_EQ(bodyOf("POST", "/api/employees")["briefTime"], "08:30");
    // Two at the start plus Sara, Nour and this one make five, which is the limit, so the next
    // create is one too many.
    EXPECT_TRUE(run(store->createEmployee("Fifth", "support", "", "m", "UTC", "")));

    // The plan's limit is the service's to enforce.
    EXPECT_FALSE(run(store->createEmployee("Sixth", "support", "", "m", "UTC", "")));
    EXPECT_EQ(store->employeesError.peek(), "Your plan allows no more employees.");
    EXPECT_FALSE(store->employeeBusy.peek());
}

TEST_F(CreateStoreTest, UpdatesSendTheFieldsAsGivenAndReloadListAndDetail) {
    server->clearRequests();
    // The negative limit goes out unchanged: the store passes the fields on without checking their
    // range.
    EXPECT_TRUE(run(store->updateEmployee(employee("emp-2"), {{"status", "active"}, {"dailyCreditLimit", -5}})));
    EXPECT_EQ(bodyOf("PATCH", "/api/employees/emp-2"), json({{"status", "active"}, {"dailyCreditLimit", -5}}));
    EXPECT_EQ(count("GET", "/api/employees"), 1u);
    // No detail was loaded before, so this entry shows that the update fetched it along with the
    // list.
    ASSERT_TRUE(store->employeeDetails.peek().count("emp-2"));
    EXPECT_EQ(store->employeeDetails.peek().at("emp-2").employee->status, "active");
    EXPECT_FALSE(store->employeeBusy.peek());

    EXPECT_FALSE(run(store->updateEmployee(employee("emp-2"), {{"name", ""}})));
    EXPECT_EQ(store->employeesError.peek(), "Give the employee a name.");
    EXPECT_FALSE(store->employeeBusy.peek());
}

TEST_F(CreateStoreTest, DetailsAreKeptUnderTheAskedIdAndSurviveAFailedReload) {
    // The answer names no employee, so the id that was asked for is the only key the detail can be
    // stored under.
    server->script("GET", "/api/employees/emp-9", answer({{"ok", true}, {"messages", json::array()}}));
    run(store->loadEmployee(employee("emp-9")));
    ASSERT_TRUE(store->employeeDetails.peek().count("emp-9"));
    EXPECT_FALSE(store->employeeDetails.peek().at("emp-9").employee);

    run(store->loadEmployee(employee("emp-1")));
    ASSERT_EQ(store->employeeDetails.peek().at("emp-1").messages->size(), 2u);
    // The detail is already held with two messages; a failed reload sets the error but must not
    // replace or drop it.
    server->script("GET", "/api/employees/emp-1", failing(500, "Detail down."));
    run(store->loadEmployee(employee("emp-1")));
    EXPECT_EQ(store->employeesError.peek(), "Detail down.");
    EXPECT_EQ(store->employeeDetails.peek().at("emp-1").messages->size(), 2u);
}

TEST_F(CreateStoreTest, ChatsAndBriefsBringTheConversationBack) {
    run(store->chatWithEmployee(employee("emp-1"), " \n "));
    EXPECT_TRUE(server->requests().empty());

    // Chat text is trimmed before sending, unlike the prompts for designs and images.
    run(store->chatWithEmployee(employee("emp-1"), "  Plan the week  "));
    EXPECT_EQ(bodyOf("POST", "/api/employees/emp-1/chat"), json({{"content", "Plan the week"}}));
    const auto& messages = *store->employeeDetails.peek().at("emp-1").messages;
    // The two messages already there, then the question at index 2 and the reply at index 3.
    ASSERT_EQ(messages.size(), 4u);
    EXPECT_EQ(messages[2].content, "Plan the week");
    EXPECT_EQ(messages[3].role, "assistant");
    EXPECT_FALSE(store->employeeBusy.peek());

    run(store->runBrief(employee("emp-1")));
    // A brief is asked for with an empty body; it adds one message to the conversation, 4 + 1 = 5.
    EXPECT_TRUE(last("POST", "/api/employees/emp-1/run")->body.empty());
    EXPECT_EQ(store->employeeDetails.peek().at("emp-1").messages->size(), 5u);

    server->script("POST", "/api/employees/emp-1/chat", failing(402, "No credits left today."));
    run(store->chatWithEmployee(employee("emp-1"), "More"));
    EXPECT_EQ(store->employeesError.peek(), "No credits left today.");
    EXPECT_FALSE(store->employeeBusy.peek());
    // The next brief clears the old text first.
    server->script("POST", "/api/employees/emp-1/run", failing(503, "Brief service down."));
    run(store->runBrief(employee("emp-1")));
    EXPECT_EQ(store->employeesError.peek(), "Brief service down.");
    // This brief is not scripted and succeeds, so no new text can hide an old one that was left
    // behind.
    run(store->runBrief(employee("emp-1")));
    EXPECT_FALSE(store->employeesError.peek());
}

TEST_F(CreateStoreTest, DeletingAnEmployeeRemovesItsRowAndDetail) {
    run(store->loadEmployees());
    run(store->loadEmployee(employee("emp-1")));
    // When the service refuses, both the row and the detail must stay, because the employee still
    // exists there.
    server->script("DELETE", "/api/employees/emp-1", failing(500, "Busy."));
    run(store->deleteEmployee(employee("emp-1")));
    EXPECT_EQ(store->employeesError.peek(), "Busy.");
    EXPECT_EQ(store->employees.peek().size(), 2u);
    EXPECT_TRUE(store->employeeDetails.peek().count("emp-1"));

    run(store->deleteEmployee(employee("emp-1")));
    ASSERT_EQ(store->employees.peek().size(), 1u);
    EXPECT_FALSE(store->employeeDetails.peek().count("emp-1"));
    // Deleting must also work for an employee whose detail is not held; its row still goes and the
    // list ends up empty.
    run(store->deleteEmployee(employee("emp-2")));  // never loaded
    EXPECT_TRUE(store->employees.peek().empty());
}

}  // namespace
}  // namespace talvo::create_test
