// The studio tab on the stand-in: the screen's frame and top bar, the conversation pane,
// the composer, the message rows and the four sheets, with their snapshots.
#include "TalvoChat/chat/base64.h"
#include "platform/ui/bidi.h"
#include "TalvoChat/foundation/app_settings.h"
#include "TalvoChat/foundation/model_catalog.h"
#include "TalvoChat/studio/studio_composer_view.h"
#include "TalvoChat/studio/studio_conversation_view.h"
#include "TalvoChat/studio/studio_message_row.h"
#include "TalvoChat/studio/studio_root_view.h"
#include "TalvoChat/service/talvo_app_api.h"
#include "TalvoChat/studio/studio_threads_sheet.h"
#include "platform/async/testing.h"
#include "tests/TalvoChat/studio/studio_screens_fixture.h"

#include <QBuffer>
#include <QImage>

namespace talvo::studio_screens_test {
namespace {

// Encodes a one-colour image in memory, so tests have real PNG bytes without a file on disk. The
// buffer writes straight into `bytes`. A failed encode is recorded by EXPECT_TRUE but does not
// stop the test, and the caller then gets whatever was written.
std::vector<std::uint8_t> png(int width, int height, Qt::GlobalColor color = Qt::darkCyan) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, "PNG"));
    return {bytes.begin(), bytes.end()};
}

// Makes a message that a test puts straight into the store, with no turn behind it. The status
// defaults to done, so a caller passes one just for a failed or streaming row. The role is kept
// exactly as given, capitals included.
StudioChatMessage message(std::string id, std::string role, std::string content,
                          StudioChatMessage::Status status = StudioChatMessage::Status::done()) {
    StudioChatMessage m;
    m.id = std::move(id);
    m.role = std::move(role);
    m.content = std::move(content);
    m.status = std::move(status);
    return m;
}

// Two questions that differ in text, options and `multiple`, so the screen can tell them apart.
// Calling it twice with the same argument gives equal content in separate objects; the test that
// closes a question and sets it again depends on that.
StudioAssistantQuestion colourQuestion(bool multiple) {
    StudioAssistantQuestion q;
    q.question = multiple ? "Which sections should the page have?" : "Which colour should lead?";
    std::vector<StudioOption> options;
    // Both arms name the full vector type because a conditional expression cannot work out a type
    // from bare brace lists. The chosen temporary is bound to the loop and lives until the loop
    // ends, so the references to id and label stay valid.
    for (const auto& [id, label] : multiple ? std::vector<std::pair<std::string, std::string>>{{"pricing", "Pricing"},
                                                                                               {"faq", "Questions and answers"},
                                                                                               {"none", "Without extra sections"}}
                                            : std::vector<std::pair<std::string, std::string>>{{"teal", "Teal"}, {"amber", "Amber"}}) {
        StudioOption o;
        o.id = id;
        o.label = label;
        options.push_back(o);
    }
    q.options = options;
    q.multiple = multiple;
    return q;
}

struct StudioScreens : StudioScreensFixture {
    // The thread "th-1" as the stand-in sends it, working on the project "proj-1".
    void scriptThreadWithProject() {
        // The `project` inside the thread is what brings up the files button, which the welcome
        // test shows to be absent without one. Call this before openThread, since the answer has
        // to be waiting when the thread is requested.
        server.script("GET", "/api/studio/threads/th-1",
                      answer({{"ok", true},
                              {"thread", {{"id", "th-1"}, {"title", "Landing page ideas"}, {"project", {{"id", "proj-1"}, {"title", "Demo site"}}}}},
                              {"messages", json::array({{{"id", "msg-1"}, {"role", "user"}, {"content", "Ideas for a landing page?"}}})}}));
    }
    // Opens a thread through the store, without the sheet. The load is awaited first and the
    // screen afterwards: waiting for idle alone would not prove that selectThread had finished. A
    // load that never ends is recorded as a failure, and the test goes on.
    void openThread(const std::string& id, const std::string& title) {
        StudioThreadSummary summary;
        summary.id = id;
        summary.title = title;
        auto opening = studio().selectThread(summary);
        EXPECT_TRUE(waitFor([&] { return opening.done(); }));
        waitIdle();
    }
};

TEST_F(StudioScreens, TheWelcomeStateSendsAQuickPromptInTheInterfaceLanguage) {
    openStudio();
    EXPECT_TRUE(shows("What are we building today?"));
    for (const char* title : {"Landing page", "Poster", "Image", "Project"}) EXPECT_TRUE(shows(title)) << title;
    EXPECT_TRUE(shows("New chat"));
    EXPECT_FALSE(harness->findIdentifier("studio.planNotice"));  // the member's plan has the studio
    EXPECT_FALSE(harness->findIdentifier("studio.limited"));
    EXPECT_FALSE(harness->findIdentifier("studio.files"));       // no thread, no project
    EXPECT_GE(count("/api/studio/threads"), 1u);
    snapshots("welcome");

    // The language changes while the welcome state is already on screen, so the prompt tapped next
    // has to follow the new setting and not the one the app was launched with.
    app->settings.language = AppLanguage::arabic;
    settle();
    // A draft is left in the composer on purpose. The content sent must equal the prompt exactly,
    // so a quick prompt that was joined to the typed text would fail the comparison below.
    studio().draft = "typed before";
    tapId("studio.prompt.paintbrush.pointed");
    waitIdle();
    const auto sent = last("POST", "/api/studio/chat");
    ASSERT_TRUE(sent);
    EXPECT_EQ(bodyOf(*sent)["content"], "صمم بوسترًا إعلانيًا لمقهى قهوة مختصة بمقاس 1080×1080.");
    EXPECT_GE(haptics(tp::Haptic::impactLight), 1u);
    // The Arabic heading of the welcome state is gone because the conversation now holds the turn
    // just sent.
    EXPECT_FALSE(shows("ماذا نبني اليوم؟"));

    // The turn finishes with the whole Arabic prompt in the reply, and a poster design.
    ASSERT_TRUE(waitFor([&] { return !studio().isSending.peek(); }));
    waitIdle();
    const std::vector<StudioChatMessage> messages = studio().messages.peek();
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back().role, "assistant");
    EXPECT_TRUE(messages.back().status.isDone()) << messages.back().status.failureText;
    // Looks for the end of the prompt, multiplication sign included, so a reply built from a
    // shortened or badly encoded prompt would not match. The comparison is on the UTF-8 bytes.
    EXPECT_NE(messages.back().content.find("مختصة بمقاس 1080×1080"), std::string::npos) << messages.back().content;
    ASSERT_TRUE(studio().lastDesign.peek());
    EXPECT_TRUE(harness->findIdentifier("studio.designCard"));
    const auto picture = TalvoAppAPI::designExportPath(studio().lastDesign.peek()->id, 1);
    ASSERT_TRUE(picture);
    // The first four bytes of a PNG file are 0x89 and the letters PNG. Checking them shows that
    // the export path leads to a picture and not to a JSON error body. The hex escape ends before
    // the P, which is not a hex digit.
    EXPECT_EQ(tp::runUntilDone(TalvoAppAPI::shared().fetchImageData(*picture)).substr(0, 4), "\x89PNG");

    // The thread it made, titled in Arabic, leaves the thread list readable.
    auto listing = studio().loadThreads();
    ASSERT_TRUE(waitFor([&] { return listing.done(); }));
    EXPECT_FALSE(studio().threadsError.peek());
    const auto threads = studio().threads.peek();
    // The title is optional, so it is tested before it is read. `rfind(text, 0) == 0` tries
    // position 0 alone, which makes it a starts-with test; here it matches a title that begins
    // with the first words of the prompt.
    EXPECT_TRUE(std::any_of(threads.begin(), threads.end(), [](const StudioThreadSummary& t) {
        return t.title && t.title->rfind("صمم بوسترًا", 0) == 0;
    }));
}

TEST_F(StudioScreens, ASessionWithoutStudioAccessShowsTheLimitedTagAndThePlanNotice) {
    // Every load of the account (at sign-in and when the studio shows) says: no studio.
    for (int i = 0; i < 3; ++i)
        server.script("GET", "/api/account",
                      answer({{"ok", true}, {"account", {{"email", ServiceStandin::memberEmail}, {"flags", {{"studio", false}}}}}}));
    // The launch comes after the scripts because it already loads the account. In the other order
    // the first load would get the member's usual flags.
    openStudio();
    EXPECT_TRUE(harness->findIdentifier("studio.limited"));
    EXPECT_TRUE(shows("Limited"));
    EXPECT_TRUE(shows("Your plan may not include the full studio. The server will say so if it isn't enabled."));
    snapshots("welcome-limited");
}

// One session walks through search, rename, delete and open, and each step builds on the one
// before. The text "COLOURS" stays in the search field throughout: "Logo colours" and later "Brand
// colours" both match it, so the row of th-2 remains there to swipe, while th-1 stays hidden until
// the field is cleared.
TEST_F(StudioScreens, TheThreadsSheetOpensSearchesRenamesAndDeletes) {
    openStudio();
    tapId("studio.threads");
    waitIdle();
    ASSERT_EQ(sheets(), 1u);
    EXPECT_TRUE(harness->findPresentedText("Studio chats"));
    EXPECT_TRUE(shows(ui::outsideText("Landing page ideas")));
    EXPECT_TRUE(shows(ui::outsideText("Logo colours")));
    snapshots("threads");

    // A local filter: ignoring case, sending nothing.
    const std::size_t listed = count("/api/studio/threads");
    ASSERT_TRUE(harness->focus(harness->findField("Search")));
    harness->type("COLOURS");
    settle();
    EXPECT_FALSE(shows("Landing page ideas"));
    EXPECT_TRUE(shows(ui::outsideText("Logo colours")));
    EXPECT_EQ(count("/api/studio/threads"), listed);
    // A search of nothing but spaces counts as no search: the filter returns as many threads as it
    // was given. This calls the function directly and leaves the text in the field alone.
    EXPECT_EQ(StudioThreadsSheet::filteredThreads(studio().threads.peek(), "  ").size(), studio().threads.peek().size());

    // Renaming works by id: the open chat stays as it is.
    harness->swipeRow(harness->findIdentifier("threads.row.th-2"), -150);
    settle();
    tapText("Rename");
    settle();
    ASSERT_EQ(presented("alert"), 1u);
    const ui::Found field = harness->findField("Logo colours");
    ASSERT_TRUE(harness->focus(field));
    // Control+A selects the old title so that typing replaces it. Without it the new words would
    // be added to the old ones, which is what the chat menu test wants when it types " v2".
    harness->keyChord(ui::Key::a, ui::KeyModifier::control);
    harness->type("Brand colours");
    ASSERT_TRUE(harness->tapMenuItem("Save"));
    waitIdle();
    EXPECT_EQ(bodyOf(*last("PATCH", "/api/studio/threads/th-2")), json({{"title", "Brand colours"}}));
    EXPECT_EQ(studio().currentThreadID.peek(), std::nullopt);
    EXPECT_TRUE(shows(ui::outsideText("Brand colours")));

    harness->swipeRow(harness->findIdentifier("threads.row.th-2"), -150);
    settle();
    tapText("Delete");
    settle();
    // Deleting takes two steps. The button on the swiped row opens a confirmation, and the Delete
    // in that dialog sends the request, which is why the same word is tapped twice in different
    // ways.
    ASSERT_EQ(presented("confirmationDialog"), 1u);
    ASSERT_TRUE(harness->tapMenuItem("Delete"));
    waitIdle();
    EXPECT_EQ(countOf("DELETE", "/api/studio/threads/th-2"), 1u);
    EXPECT_FALSE(shows("Brand colours"));

    // Opening a thread closes the sheet and shows its messages.
    ASSERT_TRUE(harness->focus(harness->findField("COLOURS")));
    harness->keyChord(ui::Key::a, ui::KeyModifier::control);
    harness->key(ui::Key::backspace);
    settle();
    tapId("threads.row.th-1");
    waitIdle();
    EXPECT_EQ(sheets(), 0u);
    EXPECT_EQ(studio().currentThreadID.peek(), "th-1");
    EXPECT_TRUE(shows("Ideas for a landing page?"));
    EXPECT_TRUE(shows("Landing page ideas"));  // the thread button's title
    snapshots("conversation");
}

TEST_F(StudioScreens, ALongThreadListMakesOnlyTheRowsInViewAndItsSearchReachesAnyOfThem) {
    json list = json::array();
    for (int i = 0; i < 3000; ++i)
        list.push_back({{"id", "t-" + std::to_string(i)}, {"title", "Chat number " + std::to_string(i)}});
    openStudio();
    // Scripted after openStudio because opening the studio loads the list too, and that load would
    // have taken this answer.
    server.script("GET", "/api/studio/threads", answer({{"ok", true}, {"threads", list}}));  // the sheet's load
    tapId("studio.threads");
    waitIdle();
    ASSERT_EQ(studio().threads.peek().size(), 3000u);
    EXPECT_TRUE(harness->findIdentifier("threads.row.t-0"));
    EXPECT_FALSE(harness->findIdentifier("threads.row.t-2999"));  // far below: not made

    ASSERT_TRUE(harness->focus(harness->findField("Search")));
    // Of the titles numbered 0 to 2999 just one contains "number 2999". The filter therefore
    // leaves a single row, which comes into view and is made, while the row of t-0 goes. The
    // search works on the whole list, not on the rows that exist on screen.
    harness->type("number 2999");
    settle();
    EXPECT_TRUE(harness->findIdentifier("threads.row.t-2999"));
    EXPECT_TRUE(shows(ui::outsideText("Chat number 2999")));
    EXPECT_FALSE(harness->findIdentifier("threads.row.t-0"));
}

TEST_F(StudioScreens, AFailedThreadListShowsItsTextWithARetry) {
    openStudio();
    server.script("GET", "/api/studio/threads", answer({{"error", "busy"}, {"message", "Threads unavailable."}}, 503));
    tapId("studio.threads");
    waitIdle();
    ASSERT_TRUE(harness->findIdentifier("threads.error"));
    EXPECT_TRUE(shows("Threads unavailable."));
    EXPECT_TRUE(shows(ui::outsideText("Landing page ideas")));  // the list keeps what it had
    snapshots("threads-error");
    const ui::Found retry = harness->findSymbol("arrow.clockwise");
    ASSERT_TRUE(retry);
    harness->tap(retry);
    waitIdle();
    EXPECT_FALSE(harness->findIdentifier("threads.error"));
}

TEST_F(StudioScreens, TheChatMenuFollowsTheOpenThread) {
    openStudio();
    // No thread: nothing to clear lessons of, nothing to regenerate; Rename starts from "Title".
    for (const char* entry : {"Clear lessons", "Regenerate reply"}) {
        // Tapping a disabled entry does not close the menu, so a menu that is still presented is
        // the sign that nothing was chosen. It has to be dismissed by hand before the next entry
        // can be tried.
        menu("studio.menu", entry);
        EXPECT_EQ(presented("menu"), 1u) << entry << " is disabled: the menu stays";
        harness->dismissTop();
        settle();
    }
    EXPECT_EQ(countOf("POST", "/api/studio/chat"), 0u);
    menu("studio.menu", "Rename");
    ASSERT_EQ(presented("alert"), 1u);
    EXPECT_TRUE(harness->findField("Title"));
    ASSERT_TRUE(harness->tapMenuItem("Cancel"));
    settle();

    openThread("th-1", "Landing page ideas");
    menu("studio.menu", "Clear lessons");
    waitIdle();
    EXPECT_EQ(countOf("DELETE", "/api/studio/threads/th-1/lessons"), 1u);
    menu("studio.menu", "Rename");
    ASSERT_TRUE(harness->focus(harness->findField("Landing page ideas")));
    // Nothing is selected first, so the text goes after the current title: "Landing page ideas"
    // becomes "Landing page ideas v2", and the PATCH must carry the joined title.
    harness->type(" v2");
    ASSERT_TRUE(harness->tapMenuItem("Save"));
    waitIdle();
    EXPECT_EQ(bodyOf(*last("PATCH", "/api/studio/threads/th-1")), json({{"title", "Landing page ideas v2"}}));
    EXPECT_TRUE(shows("Landing page ideas v2"));

    // "Clear chat" starts a new chat at once; only the new-chat button focuses the composer.
    menu("studio.menu", "Clear chat");
    EXPECT_EQ(studio().currentThreadID.peek(), std::nullopt);
    EXPECT_TRUE(shows("What are we building today?"));
    EXPECT_FALSE(harness->focusedField());
    openThread("th-1", "Landing page ideas v2");
    // Earlier taps may have recorded haptics. Clearing them lets the exact count of 1 below speak
    // for the new-chat button alone.
    tp::clearRecordedHaptics();
    tapId("studio.newChat");
    settle();
    EXPECT_EQ(studio().currentThreadID.peek(), std::nullopt);
    EXPECT_EQ(haptics(tp::Haptic::impactLight), 1u);
    ASSERT_TRUE(harness->focusedField());
    EXPECT_EQ(harness->focusedField()->placeholder, "Ask the studio…");
}

TEST_F(StudioScreens, AQuestionOpensItsSheetClosingKeepsTheStripAndAnAnswerIsSent) {
    openStudio();
    // Setting the store's value directly takes the place of a turn that ended with a question. The
    // screen watches this value, so the sheet opens without a tap.
    studio().pendingQuestion = colourQuestion(true);
    waitIdle();
    ASSERT_EQ(sheets(), 1u);
    EXPECT_EQ(harness->presentations().back().detent, "medium");
    EXPECT_TRUE(harness->findPresentedText("Which sections should the page have?"));
    EXPECT_TRUE(harness->findPresentedText("Select all that apply"));
    EXPECT_TRUE(harness->findPresentedText("Choose what you need"));
    snapshots("question-multiple");

    // Closed without an answer: it stays in the strip and does not open by itself again.
    tapId("question.close");
    waitIdle();
    EXPECT_EQ(sheets(), 0u);
    ASSERT_TRUE(harness->findIdentifier("studio.questionStrip"));
    EXPECT_TRUE(shows("A question from Talvo"));
    // This is a new object with the same content as the closed question. The sheet must stay shut,
    // so what was closed is recognised by content and not by which object holds it.
    studio().pendingQuestion = colourQuestion(true);
    waitIdle();
    EXPECT_EQ(sheets(), 0u);
    snapshots("question-strip");

    tapId("studio.questionStrip");
    waitIdle();
    ASSERT_EQ(sheets(), 1u);
    tapId("question.toggle.pricing");
    tapId("question.toggle.faq");
    settle();
    EXPECT_TRUE(harness->findPresentedText("Send my choices (2)"));
    // A ticked row is read as selected (a state, not a value text), the others not.
    const ui::AccessibleNode tree = harness->accessibilityTree();
    for (const auto& [key, ticked] : std::vector<std::pair<std::string, bool>>{{"pricing", true}, {"faq", true}, {"none", false}}) {
        const ui::AccessibleNode* row =
            tree.find([&](const ui::AccessibleNode& n) { return n.identifier == "question.toggle." + key; });
        // The assertion stops the test when a row is absent, since the next two lines read through
        // the pointer.
        ASSERT_TRUE(row) << key;
        EXPECT_EQ(row->states.selected, ticked) << key;
        EXPECT_EQ(row->value, "") << key;
    }
    tapId("question.sendChoices");
    waitIdle();
    EXPECT_EQ(sheets(), 0u);
    const auto sent = last("POST", "/api/studio/chat");
    ASSERT_TRUE(sent);
    // The answer is made of the labels, not the ids: "pricing" and "faq" go out as "Pricing" and
    // "Questions and answers". They are joined with the Arabic comma even though the interface is
    // English, and the row left unticked adds nothing.
    EXPECT_EQ(bodyOf(*sent)["content"], "Pricing، Questions and answers");

    // A different question opens by itself, even after one was closed.
    waitIdle();
    studio().pendingQuestion = colourQuestion(false);
    waitIdle();
    ASSERT_EQ(sheets(), 1u);
    EXPECT_TRUE(harness->findPresentedText("Pick a suggestion or type your answer"));
    snapshots("question-single");
    tapId("question.skip");
    waitIdle();
    // Skipping is not silent: it posts a fixed text as an ordinary chat message, so the service
    // learns that the user chose not to answer.
    EXPECT_EQ(bodyOf(*last("POST", "/api/studio/chat"))["content"], StudioWorkspaceView::skipQuestionsText);
}

// The strip of a closed question takes room from the conversation; the last message's copy
// and share stay in view above it, in both languages (the list kept its offset, and the strip
// covered the actions).
TEST_F(StudioScreens, TheQuestionStripKeepsTheLastMessagesActionsInView) {
    // Twelve user messages come before one assistant reply, which gives the list enough length to
    // scroll. The reply is last because its copy and share actions are the ones the strip must not
    // cover.
    json messages = json::array();
    for (int i = 0; i < 12; ++i)
        messages.push_back({{"id", "msg-" + std::to_string(i)},
                            {"role", "user"},
                            {"content", "A landing page with a hero, three features and a footer, take " + std::to_string(i)}});
    messages.push_back({{"id", "msg-last"}, {"role", "assistant"}, {"content", "Which colour should the buttons have?"}});
    server.script("GET", "/api/studio/threads/th-1",
                  answer({{"ok", true}, {"thread", {{"id", "th-1"}, {"title", "Landing page ideas"}}}, {"messages", messages}}));
    for (const bool arabic : {false, true}) {
        SCOPED_TRACE(arabic ? "ar" : "en");
        openStudio(arabic);
        openThread("th-1", "Landing page ideas");
        // Lets time pass before the frame is read, so the position is that of a list at rest. The
        // same pause comes before the second reading, which keeps the two comparable.
        harness->advance(0.5);
        settle();
        const ui::Found before = harness->findIdentifier("studioRow.copy");
        ASSERT_TRUE(before);
        studio().pendingQuestion = colourQuestion(false);
        waitIdle();
        ASSERT_EQ(sheets(), 1u);
        tapId("question.close");
        waitIdle();
        harness->advance(0.5);
        settle();
        const ui::Found strip = harness->findIdentifier("studio.questionStrip");
        const ui::Found copy = harness->findIdentifier("studioRow.copy");
        const ui::Found share = harness->findIdentifier("studioRow.share");
        ASSERT_TRUE(strip && copy && share);
        // Frames grow downwards, so the lower edge of the action may at most touch the top of the
        // strip. With the strip at y 600, an action ending at 600 passes and one ending at 601
        // fails.
        EXPECT_LE(copy.frame.maxY(), strip.frame.y) << "the strip covers the copy action";
        EXPECT_LE(share.frame.maxY(), strip.frame.y);
        // Limits how far the list may move up: the height of the strip plus 30. If copy was at 600
        // and the strip is 50 high, a new position of 550 passes, while 520 or less means that the
        // list jumped somewhere else.
        EXPECT_GT(copy.frame.y, before.frame.y - strip.frame.height - 30) << "the list went elsewhere";
    }
}

TEST_F(StudioScreens, TheQuestionSheetIsIdleWhileATurnIsSent) {
    openStudio();
    studio().pendingQuestion = colourQuestion(false);
    waitIdle();
    ASSERT_EQ(sheets(), 1u);
    // The flag is set by hand and no turn is running, so it stays up until the test lowers it. An
    // option, the skip button and a typed answer are all tried meanwhile, and none may post or
    // close the sheet.
    studio().isSending = true;
    settle();
    const std::size_t posts = countOf("POST", "/api/studio/chat");
    tapId("question.option.teal");
    tapId("question.skip");
    ASSERT_TRUE(harness->focus(harness->findIdentifier("question.answer")));
    harness->type("Mint");
    harness->submit();
    settle();
    EXPECT_EQ(countOf("POST", "/api/studio/chat"), posts);
    EXPECT_EQ(sheets(), 1u);
    studio().isSending = false;
    settle();
    // The same tap now works, which shows that the flag was what held it back. The body is exactly
    // "Teal", so the "Mint" typed earlier does not travel with the chosen option.
    tapId("question.option.teal");
    waitIdle();
    EXPECT_EQ(bodyOf(*last("POST", "/api/studio/chat"))["content"], "Teal");
}

TEST_F(StudioScreens, ANewDesignOpensThePreviewAndTheCardReopensIt) {
    openStudio();
    studio().messages = std::vector<StudioChatMessage>{message("m-1", "user", "A poster please"),
                                                      message("m-2", "assistant", "Here is your poster.")};
    DesignCard design;
    design.id = "des-1";  // a design the stand-in renders
    design.title = "Coffee poster";
    design.width = 1080;
    design.height = 1350;
    studio().lastDesign = design;
    waitIdle();
    ASSERT_EQ(sheets(), 1u);
    EXPECT_TRUE(harness->findPresentedText(ui::outsideText("Coffee poster")));
    tapId("designPreview.zoomIn");
    harness->advance(0.6);
    snapshots("design-preview");
    tapId("designPreview.close");
    waitIdle();
    EXPECT_EQ(sheets(), 0u);
    EXPECT_GE(count("/api/designs/des-1/export"), 1u);

    EXPECT_TRUE(shows("Design ready"));
    EXPECT_TRUE(shows("1080 × 1350"));
    snapshots("design-card");
    tapId("studio.designCard");
    waitIdle();
    ASSERT_EQ(sheets(), 1u);
    // Without a design there is nothing to preview: the sheet goes.
    studio().lastDesign = std::nullopt;
    waitIdle();
    EXPECT_EQ(sheets(), 0u);
    // A card that was given no width or height still yields a readable text, with zeros in place
    // of the missing numbers.
    EXPECT_EQ(StudioConversationPane::designSizeText(DesignCard{}), "0 × 0");
}

TEST_F(StudioScreens, TheProjectFilesSheetListsFiltersAndDeletes) {
    scriptThreadWithProject();
    openStudio();
    openThread("th-1", "Landing page ideas");
    ASSERT_TRUE(harness->findIdentifier("studio.files"));
    tapId("studio.files");
    waitIdle();
    ASSERT_EQ(sheets(), 1u);
    EXPECT_TRUE(harness->findPresentedText("Demo site"));
    EXPECT_TRUE(shows("index.html"));
    EXPECT_TRUE(shows("src/app.js"));
    snapshots("files");

    ASSERT_TRUE(harness->focus(harness->findIdentifier("studioFiles.filter")));
    // The spaces and capitals are deliberate: the filter trims its text and ignores case, so "
    // APP " is looked up as "app". That is found in "src/app.js" and not in "index.html".
    harness->type("  APP ");
    settle();
    EXPECT_FALSE(shows("index.html"));
    EXPECT_TRUE(shows("src/app.js"));

    tp::clearRecordedHaptics();
    tapId("studioFiles.menu.src/app.js");
    settle();
    ASSERT_TRUE(harness->tapMenuItem("Delete"));
    // The menu's Delete leads to a confirmation dialog. Time is moved on so the dialog is up
    // before presentations are counted.
    harness->advance(0.6);
    settle();
    ASSERT_EQ(presented("confirmationDialog"), 1u);
    EXPECT_TRUE(harness->findPresentedText("Delete this file?"));
    ASSERT_TRUE(harness->tapMenuItem("Delete src/app.js"));
    waitIdle();
    const auto deleted = last("DELETE", "/api/projects/proj-1/workspace/file");
    ASSERT_TRUE(deleted);
    // The path goes in the query with its slash written as %2F. The search is for that encoded
    // form, so a path sent with a bare slash would fail here.
    EXPECT_NE(deleted->query.find("src%2Fapp.js"), std::string::npos);
    EXPECT_FALSE(shows("src/app.js"));
    EXPECT_TRUE(shows("No files"));  // the filter still stands and matches nothing now
    EXPECT_EQ(haptics(tp::Haptic::notificationSuccess), 1u);
    // The one GET is from opening the sheet. The row therefore disappeared through a change to the
    // list already held, not because a fresh list was fetched.
    EXPECT_EQ(countOf("GET", "/api/projects/proj-1/workspace"), 1u);  // no reload after a delete
}

TEST_F(StudioScreens, AFailedLoadOfTheFilesShowsItsTextAndTheEditorOpensFromARow) {
    scriptThreadWithProject();
    // Answers the first load alone, so the reload button further down gets the normal file list
    // and the error text can go.
    server.script("GET", "/api/projects/proj-1/workspace", answer({{"error", "busy"}, {"message", "Workspace asleep."}}, 503));
    openStudio();
    openThread("th-1", "Landing page ideas");
    tapId("studio.files");
    waitIdle();
    EXPECT_TRUE(shows("Workspace asleep."));
    EXPECT_TRUE(shows("No files"));
    snapshots("files-error");
    tapId("studioFiles.reload");
    waitIdle();
    EXPECT_FALSE(shows("Workspace asleep."));
    tapId("studioFiles.row.index.html");
    waitIdle();
    // The editor opens on top of the file list and does not replace it, so two sheets are counted.
    EXPECT_EQ(sheets(), 2u);
    EXPECT_TRUE(harness->findPresentedText(ui::outsideText("index.html")));
}

TEST_F(StudioScreens, RowsShowTheirAuthorStatusWorkLogAndActions) {
    openStudio();
    const std::string picture = "data:image/png;base64," + base64::encode(png(40, 30));
    StudioChatMessage asked = message("m-1", "user", "Make the hero warmer");
    // The picture travels inside the message as a data URL, so the row can draw it without asking
    // the service for anything.
    asked.images = {StudioImageRef{std::nullopt, picture}};
    StudioChatMessage answered = message("m-2", "assistant", "Warmer **hero** done.");
    answered.member = StudioMember{std::string("Lina"), std::string("Designer")};
    answered.reasoning = "read styles.css\nwrote hero.css";
    StudioChatMessage failed = message("m-3", "Assistant", "", StudioChatMessage::Status::failed("The engine stopped."));
    studio().messages = std::vector<StudioChatMessage>{asked, answered, failed};
    waitIdle();
    EXPECT_TRUE(shows("Make the hero warmer"));
    EXPECT_TRUE(harness->findIdentifier("studioRow.pictures"));
    EXPECT_TRUE(shows("Lina"));
    EXPECT_TRUE(shows("Designer"));
    EXPECT_TRUE(shows("Work log"));
    EXPECT_TRUE(shows("The engine stopped."));
    EXPECT_TRUE(harness->findIdentifier("studioRow.retry"));  // a role other than "user" exactly is the assistant's
    snapshots("rows");

    tp::clearRecordedHaptics();
    tapId("studioRow.copy");
    // Copying gives the message as it was written, with the asterisks of its Markdown, and not the
    // text as it is drawn.
    EXPECT_EQ(harness->clipboardText(), "Warmer **hero** done.");
    EXPECT_TRUE(harness->findSymbol("checkmark"));
    // The checkmark is a brief confirmation. It is there straight after the tap and must be gone
    // once time has moved on by 1.5.
    harness->advance(1.5);
    settle();
    EXPECT_FALSE(harness->findSymbol("checkmark"));

    // While a build is followed there is no retry.
    studio().isFollowingRun = true;
    settle();
    EXPECT_FALSE(harness->findIdentifier("studioRow.retry"));
    // Put back before the next step. Otherwise the missing retry below could be due to the
    // following and would prove nothing about the failed row no longer being last.
    studio().isFollowingRun = false;

    // A streaming reply without text: the typing dots, the last line of its work log.
    StudioChatMessage streaming = message("m-4", "assistant", "", StudioChatMessage::Status::streaming());
    streaming.reasoning = "step one\nstep two\n\n";
    studio().messages.mutate([&](auto& list) { list.push_back(streaming); });
    settle();
    EXPECT_FALSE(harness->findIdentifier("studioRow.retry"));  // the failed row is no longer last
    EXPECT_TRUE(shows("step two"));
    // Empty lines at the end are passed over, but a line of spaces counts as a line and is
    // returned untrimmed. For "one", two spaces and an empty line the result is the two spaces,
    // not "one".
    EXPECT_EQ(StudioMessageRow::progressLine("one\n  \n\n"), "  ");
    StudioChatMessage named = message("x", "assistant", "");
    named.member = StudioMember{std::nullopt, std::string("Builder")};
    // A member without a name is shown under the studio's own name in the language asked for. The
    // role "Builder" is not used in its place.
    EXPECT_EQ(StudioMessageRow::authorName(named, ResolvedLanguage::arabic), "الاستوديو");
}

TEST_F(StudioScreens, TheComposerSendsStopsAndHoldsTheWaitingImages) {
    openStudio();
    EXPECT_FALSE(StudioComposerView::sendEnabled(studio().canSend(), false));
    studio().addAttachment(png(60, 40, Qt::darkMagenta), "studio.jpg");
    studio().addAttachment(png(40, 60, Qt::darkYellow), "studio.jpg");
    settle();
    ASSERT_TRUE(harness->findIdentifier("composer.attachment"));
    ASSERT_TRUE(harness->focus(harness->findIdentifier("composer.text")));
    harness->type("A bakery site");
    settle();
    EXPECT_EQ(studio().draft.peek(), "A bakery site");
    menu("composer.options", "Think harder");
    EXPECT_TRUE(studio().thinking.peek());
    EXPECT_TRUE(harness->findSymbol("slider.horizontal.3"));
    snapshots("composer");

    // Two pictures are waiting, and one tap removes one of them, so the count goes from 2 to 1 and
    // the message still has an image to send.
    tapId("composer.removeAttachment");
    settle();
    EXPECT_EQ(studio().attachments.peek().size(), 1u);
    menu("composer.model", ui::outsideText(app->settings.modelName("talvo-kalvek")));
    EXPECT_EQ(studio().selectedModelID.peek(), "talvo-kalvek");

    tapId("composer.send");
    waitIdle();
    const auto sent = last("POST", "/api/studio/chat");
    ASSERT_TRUE(sent);
    EXPECT_EQ(bodyOf(*sent)["content"], "A bakery site");
    // Sending empties the composer: the draft and the attachments are cleared and the field gives
    // up its focus, so the next message starts from nothing.
    EXPECT_TRUE(studio().draft.peek().empty());
    EXPECT_TRUE(studio().attachments.peek().empty());
    EXPECT_FALSE(harness->focusedField());
    // A model id that the catalog does not have is shown as the id itself, so the selector never
    // ends up without a label.
    EXPECT_EQ(StudioComposerView::selectedModelName(TalvoModel::catalog({}), "made-up-model", ResolvedLanguage::english),
              ui::outsideText("made-up-model"));
}

TEST_F(StudioScreens, PickedPhotosFillOnlyTheRoomLeft) {
    openStudio();
    studio().addAttachment(png(20, 20), "studio.jpg");
    StudioWorkspaceView::State s;
    const auto bytes = png(30, 30);
    // The string serves as a byte container. Building it from iterators keeps the zero bytes of
    // the PNG, where building it from a character pointer would stop at the first one.
    const std::string item(bytes.begin(), bytes.end());
    s.photoItems = std::vector<std::string>{item, "", item, item};
    StudioWorkspaceView::consumePickedPhotos(studio(), s);
    // Room for two: the first two items, of which the empty one is skipped.
    EXPECT_EQ(studio().attachments.peek().size(), 2u);
    // The picked list is emptied once it is handled, including the items that were skipped or
    // found no room, so a second call would not add the same photos again.
    EXPECT_TRUE(s.photoItems.peek().empty());
}

TEST_F(StudioScreens, TheFollowingStripShowsTheStepAndStops) {
    openStudio();
    StudioTaskInfo task;
    task.status = "running";
    task.current_step = "npm run build";
    studio().activeTask = task;
    // Flag and task are set by hand, with no following loop behind them. The stop button must
    // therefore clear the state even when there is no poll to end.
    studio().isFollowingRun = true;
    settle();
    EXPECT_TRUE(shows("Following the running build…"));
    EXPECT_TRUE(shows("npm run build"));
    EXPECT_FALSE(StudioComposerView::sendEnabled(studio().canSend(), false));
    snapshots("following");
    tapId("studio.stopFollowing");
    settle();
    EXPECT_FALSE(studio().isFollowingRun.peek());
    EXPECT_FALSE(shows("Following the running build…"));
}

TEST_F(StudioScreens, AnErrorShowsAboveTheComposerUntilItsRetryClearsIt) {
    openStudio();
    studio().error = std::string("يمكن إرفاق ثلاث صور كحد أقصى.");
    settle();
    ASSERT_TRUE(harness->findIdentifier("studio.error"));
    snapshots("error");
    const ui::Found retry = harness->findSymbol("arrow.clockwise");
    ASSERT_TRUE(retry);
    // The retry is tapped with no failed turn in the store. The least it must do is clear the
    // error.
    harness->tap(retry);
    settle();
    EXPECT_EQ(studio().error.peek(), std::nullopt);
}

TEST_F(StudioScreens, WithoutASessionTheTabShowsTheSignInCard) {
    // Uses launch and not openStudio, which would start the app signed in. With no session the tab
    // must not ask for the threads at all, hence the count of zero at the end.
    launch();
    app->navigation.tab = AppTab::studio;
    settle();
    EXPECT_FALSE(shows("What are we building today?"));
    EXPECT_EQ(count("/api/studio/threads"), 0u);
}

}  // namespace
}  // namespace talvo::studio_screens_test
