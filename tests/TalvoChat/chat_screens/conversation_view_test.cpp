/*
 * Runs the scrolling message list of a chat in a test harness and checks what it shows while the
 * store and the scripted server change underneath it. A test fills the store, or scripts an answer
 * and sends a question, then calls show() and looks up texts, labels and frames. Paced answers
 * wait at the fixture's gate: a test releases a piece, waits until the store's reply holds it, and
 * then looks at the screen. After a store change or an input the harness has to settle before a
 * lookup, and scrolling tests also let harness time pass so that motion comes to rest.
 */
#include "TalvoChat/chat_screens/conversation_view.h"

#include "platform/system/pasteboard.h"
#include "platform/ui/detail/text.h"
#include "platform/ui/testing/recording.h"
#include "tests/TalvoChat/chat_screens/screen_fixture.h"

namespace talvo::screens_test {
namespace {

using ui::Harness;

// Adds to the shared screen fixture the view under test, a check of the scroll position and a
// conversation tall enough to scroll.
struct ConversationViewTest : ScreenTest {
    // The view is settled before it is returned, so a caller can look things up at once. The first
    // string is the id that atBottom() searches for; changing it here alone would make that check
    // fail everywhere.
    std::unique_ptr<Harness> show() {
        auto h = std::make_unique<Harness>(hosted(ui::View(ConversationView{"talvo.bottom", "talvo.chat.scroll"})), options());
        settle(*h);
        return h;
    }
    // Whether the bottom marker is inside the visible area.
    static bool atBottom(Harness& h) {
        // A marker that is not found counts as not at the bottom. One point of slack allows for
        // fractional layout: in a window 800 high, a marker ending at 800.6 passes and one ending
        // at 802 does not.
        const auto marker = h.findId("talvo.bottom");
        // (a row of the lazy list that is out of reach is parked far off, never "visible")
        return marker && marker.frame.y > -1e6 && marker.frame.maxY() <= h.options().size.height + 1;
    }
    // Makes two messages per turn, numbered from 0, so 40 turns give 80 messages and end with
    // number 39. The answers close with a full stop and the questions do not, which lets a search
    // for "number 39." hit the answer alone.
    void longConversation(int turns) {
        std::vector<ChatMessage> list;
        for (int i = 0; i < turns; ++i) {
            list.push_back(message(Role::user, "Question number " + std::to_string(i)));
            list.push_back(message(Role::assistant, "An answer that takes a few lines of text so the list grows tall, number " +
                                                        std::to_string(i) + "."));
        }
        showConversation(std::move(list));
    }
};

// Nothing is put into the store, so the marker has to exist independently of any message row.
TEST_F(ConversationViewTest, WithoutAConversationOnlyTheMarkerIsThere) {
    auto h = show();
    EXPECT_TRUE(h->findId("talvo.bottom"));
    EXPECT_FALSE(h->findLabel("Jump to latest message"));
}

// Streams the same last piece into a short and a long conversation and compares which view bodies
// were evaluated for it.
TEST_F(ConversationViewTest, AStreamedPieceEvaluatesTheStreamingRowAloneAtAnyLength) {
    // (earlier turns, paragraphs in the reply so far): what one piece evaluates must not grow with either.
    struct Case {
        int turns, paragraphs;
    };
    // Holds one record per case for the comparison after the loop. A failed ASSERT leaves the
    // test, so that comparison runs with both entries present.
    std::vector<std::vector<std::string>> evaluated;
    for (const Case c : {Case{1, 1}, Case{40, 60}}) {
        longConversation(c.turns);
        std::string start;
        // The blank line closes each paragraph, which puts "The end" in a block of its own. With
        // 60 paragraphs the reply has 61 blocks, and the later pieces lengthen the last one alone.
        for (int i = 0; i < c.paragraphs; ++i) start += "A paragraph of the reply, number " + std::to_string(i) + ".\n\n";
        start += "The end";
        // Scripted before send() so that the request finds its answer. It takes four releases to
        // play out: three pieces of text and the end.
        server.script("POST", chatPath, pacedAnswer({piece(start), piece(" grows"), piece(" further"), done}));
        store->send("Tell me more", {});
        auto h = show();
        gate->release();
        ASSERT_TRUE(waitFor(*h, [&] { return reply().text == start; }));
        // This piece goes by unrecorded, so the first evaluation of the rows and of the reply's
        // blocks stays out of the counts.
        gate->release();
        ASSERT_TRUE(waitFor(*h, [&] { return reply().text == start + " grows"; }));

        // Recording starts while " further" is still held at the gate, so the counts below belong
        // to that one piece.
        ui::recording::start(*h);
        gate->release();
        ASSERT_TRUE(waitFor(*h, [&] { return reply().text == start + " grows further"; }));
        EXPECT_EQ(ui::recording::evaluatedCount(*h, "talvo::MessageRow"), 1u) << c.turns << " turns: only the streaming row";
        EXPECT_EQ(ui::recording::evaluatedCount(*h, "talvo::MarkdownBlockView"), 1u) << c.paragraphs << " paragraphs: only the last block";
        EXPECT_TRUE(h->findTextContaining("The end grows further"));
        evaluated.push_back(ui::recording::evaluatedViews(*h));
        // Lets the end of the reply through and waits for it, so the next round replaces the
        // conversation with no reply under way.
        gate->release();
        ASSERT_TRUE(waitFor(*h, [&] { return !store->isStreaming.peek(); }));
    }
    EXPECT_EQ(evaluated[0], evaluated[1]) << "the same bodies at both lengths";
}

TEST_F(ConversationViewTest, RowsFollowTheMessagesWhenTheyAreEditedRemovedOrAnotherConversationShows) {
    // A row is kept from one evaluation to the next while its message stays the same: every
    // other change must still show.
    showConversation({message(Role::user, "First question"), message(Role::assistant, "First answer"),
                      message(Role::user, "Second question"), message(Role::assistant, "Second answer")});
    // Remembered because edit() picks the conversation by this id, and the end of the test
    // switches back to it.
    const UUID first = store->activeConversationID.peek().value();
    auto h = show();
    ASSERT_TRUE(h->findText("Second question"));
    // Changes the messages inside the store's own list, as opposed to showing a new conversation,
    // and settles so that the lookups that follow see the result.
    auto edit = [&](const std::function<void(std::vector<ChatMessage>&)>& f) {
        store->conversations.mutate([&](auto& list) {
            for (auto& c : list)
                if (c.id == first) f(c.messages.list());
        });
        settle(*h);
    };
    // Index 2 is the second question; the message keeps its place in the list and only its text
    // differs, so a row reused by position or id alone would still show the old words.
    edit([](auto& m) { m[2].text = "Second question, reworded"; });
    EXPECT_TRUE(h->findText("Second question, reworded"));
    EXPECT_FALSE(h->findText("Second question"));
    // Removes the first answer, which leaves the first question, the reworded one and the second
    // answer at indexes 0 to 2.
    edit([](auto& m) { m.erase(m.begin() + 1); });
    EXPECT_FALSE(h->findTextContaining("First answer"));
    EXPECT_TRUE(h->findText("First question"));
    EXPECT_TRUE(h->findTextContaining("Second answer"));
    // Exchanges the two questions that the removal made neighbours. No text changes, so the order
    // on screen is the sole evidence.
    edit([](auto& m) { std::swap(m[0], m[1]); });
    const auto top = h->findText("First question"), below = h->findText("Second question, reworded");
    ASSERT_TRUE(top && below);
    // y grows downwards, so the first question, now at index 1, must have the larger value.
    EXPECT_GT(top.frame.y, below.frame.y) << "the rows in the messages' new order";

    showConversation({message(Role::user, "Another chat"), message(Role::assistant, "Another answer")});
    settle(*h);
    EXPECT_TRUE(h->findText("Another chat"));
    EXPECT_FALSE(h->findText("First question"));
    // Only the active id changes here; the first conversation must come back from the store's list
    // with its rows rebuilt.
    store->activeConversationID = std::optional<UUID>(first);
    settle(*h);
    EXPECT_TRUE(h->findText("First question"));
    EXPECT_FALSE(h->findText("Another chat"));
}

// The gate is still closed when the view is first shown, so the state before any text can be
// checked without racing the answer.
TEST_F(ConversationViewTest, AReplyRendersPieceByPieceAndOnlyTheLastRowStreams) {
    server.script("POST", chatPath, pacedAnswer({piece("Hel"), piece("lo there"), done}));
    store->send("Hi", {});
    auto h = show();
    ASSERT_TRUE(store->isStreaming.peek());
    EXPECT_TRUE(h->findText("Hi"));
    // Before the first piece: the typing indicator, read as one "…" and not as three dots, and
    // no action row.
    EXPECT_FALSE(h->findLabel("Copy response"));
    // Kept in a variable because find() hands back a pointer to a node, which must not outlive the
    // tree it belongs to.
    const ui::AccessibleNode tree = h->accessibilityTree();
    const ui::AccessibleNode* typing = tree.find([](const ui::AccessibleNode& n) { return n.name == "\u2026"; });
    ASSERT_TRUE(typing);
    EXPECT_TRUE(typing->children.empty());

    gate->release();
    ASSERT_TRUE(waitFor(*h, [&] { return reply().text == "Hel"; }));
    EXPECT_TRUE(h->findTextContaining("Hel"));
    EXPECT_TRUE(h->findTextContaining("\u258D")) << "the streaming cursor trails the text";
    EXPECT_TRUE(h->findLabel("Copy response")) << "the action row shows once text arrived";

    gate->release();
    ASSERT_TRUE(waitFor(*h, [&] { return reply().text == "Hello there"; }));
    EXPECT_TRUE(h->findTextContaining("Hello there"));
    gate->release();
    ASSERT_TRUE(waitFor(*h, [&] { return !store->isStreaming.peek(); }));
    EXPECT_TRUE(h->findTextContaining("Hello there"));
    EXPECT_FALSE(h->findTextContaining("\u258D")) << "no cursor once the reply ended";
}

// Each piece of a reply lays its paragraph out anew; once the reply has ended, the layouts of
// its earlier lengths are no longer kept.
TEST_F(ConversationViewTest, WhenAReplyEndsTheLayoutsOfItsEarlierLengthsGoBack) {
    std::vector<std::string> answer;
    // Sixteen pieces and the end make seventeen releases: sixteen in the loop below and one after
    // it.
    for (int i = 0; i < 16; ++i) answer.push_back(piece("word" + std::to_string(i) + " "));
    answer.push_back(done);
    server.script("POST", chatPath, pacedAnswer(answer));
    store->send("Hi", {});
    auto h = show();
    std::string expected;
    for (int i = 0; i < 16; ++i) {
        // The space after each word belongs to the reply, so the expected text ends in one too:
        // "word0 ", then "word0 word1 ".
        expected += "word" + std::to_string(i) + " ";
        gate->release();
        // Waiting at every length keeps pieces from arriving together, which would leave fewer
        // intermediate layouts to give back.
        ASSERT_TRUE(waitFor(*h, [&] { return reply().text == expected; }));
    }
    gate->release();
    ASSERT_TRUE(waitFor(*h, [&] { return !store->isStreaming.peek(); }));
    settle(*h);
    // The trim returns 0 when it finds nothing to drop, so the layouts must already have gone by
    // themselves before this call.
    EXPECT_EQ(ui::detail::trimTextCache(), 0u) << "layouts nothing on screen holds were still kept";
}

TEST_F(ConversationViewTest, StopKeepsWhatArrivedAndRetryAsksAgain) {
    server.script("POST", chatPath, pacedAnswer({piece("Partial"), piece(" more"), done}));
    store->send("Tell me", {});
    auto h = show();
    gate->release();
    ASSERT_TRUE(waitFor(*h, [&] { return reply().text == "Partial"; }));
    store->stopStreaming();
    settle(*h);
    EXPECT_FALSE(store->isStreaming.peek());
    EXPECT_TRUE(h->findTextContaining("Partial"));
    // Two pieces, " more" and the end, are still held for the stopped request; they are let go
    // before the retry is scripted.
    gate->release(2);

    // This answer is not paced, so the retry needs no release.
    server.script("POST", chatPath, streamAnswer({piece("Fresh answer"), done}));
    const auto retry = h->findLabel("Retry");
    ASSERT_TRUE(retry);
    h->tap(retry);
    // Streaming is already false before the tap, so that condition alone would hold at once; the
    // new text shows that the retry has really run.
    ASSERT_TRUE(waitFor(*h, [&] { return !store->isStreaming.peek() && reply().text == "Fresh answer"; }));
    EXPECT_TRUE(h->findTextContaining("Fresh answer"));
    EXPECT_FALSE(h->findTextContaining("Partial"));
    EXPECT_TRUE(hasHaptic(tp::Haptic::impactLight));
}

TEST_F(ConversationViewTest, AFailedReplyShowsTheErrorCardAndItsRetryWorks) {
    server.script("POST", chatPath, plainAnswer(500, R"({"error":{"message":"boom"}})"));
    store->send("Hello", {});
    auto h = show();
    ASSERT_TRUE(waitFor(*h, [&] { return !store->isStreaming.peek(); }));
    // Stops the test here if no error is set, since the next line reads the optional's value.
    ASSERT_TRUE(reply().error);
    EXPECT_TRUE(h->findTextContaining(*reply().error));
    EXPECT_FALSE(h->findLabel("Copy response")) << "no action row under an error";
    const auto tryAgain = h->findText("Try again");
    ASSERT_TRUE(tryAgain);

    server.script("POST", chatPath, streamAnswer({piece("Recovered"), done}));
    // Clears what was recorded so far, so the empty list at the end speaks for the card's tap
    // alone.
    tp::clearRecordedHaptics();
    h->tap(tryAgain);
    ASSERT_TRUE(waitFor(*h, [&] { return !store->isStreaming.peek() && !reply().error; }));
    EXPECT_TRUE(h->findTextContaining("Recovered"));
    EXPECT_FALSE(h->findText("Try again"));
    EXPECT_TRUE(tp::recordedHaptics().empty()) << "the card's retry plays no haptic";
}

TEST_F(ConversationViewTest, FollowsTheBottomUntilDraggedAndTheJumpButtonBringsItBack) {
    longConversation(12);
    auto h = show();
    EXPECT_TRUE(atBottom(*h)) << "opens at the latest message";
    EXPECT_FALSE(h->findLabel("Jump to latest message"));

    // Dragging the list down (towards older messages) ends follow mode.
    h->drag({200, 300}, {200, 800}, 10);
    settle(*h);
    // Gives motion left over from the drag a second of harness time to end before the position is
    // judged.
    h->advance(1);
    EXPECT_FALSE(atBottom(*h));
    const auto jump = h->findLabel("Jump to latest message");
    ASSERT_TRUE(jump);
    // A new revision does not move the list while not following.
    store->scrollRevision = store->scrollRevision.peek() + 1;
    settle(*h);
    h->advance(1);
    EXPECT_FALSE(atBottom(*h));

    // Forgets earlier haptics, so the one expected below can only come from the jump button.
    tp::clearRecordedHaptics();
    h->tap(h->findLabel("Jump to latest message"));
    settle(*h);
    h->advance(1);
    settle(*h);
    EXPECT_TRUE(atBottom(*h));
    EXPECT_FALSE(h->findLabel("Jump to latest message"));
    EXPECT_TRUE(hasHaptic(tp::Haptic::impactLight));
}

TEST_F(ConversationViewTest, TheWheelTurnedUpLeavesTheBottomAsADragDoes) {
    longConversation(12);
    auto h = show();
    ASSERT_TRUE(atBottom(*h));
    // A turn down at the bottom changes nothing.
    h->wheel({200, 400}, 0, 120);
    settle(*h);
    EXPECT_FALSE(h->findLabel("Jump to latest message"));
    // Eight notches of -40 turn the wheel by 320 in all; negative values lead towards older
    // messages.
    for (int notch = 0; notch < 8; ++notch) h->wheel({200, 400}, 0, -40);
    settle(*h);
    h->advance(1);
    EXPECT_FALSE(atBottom(*h));
    EXPECT_TRUE(h->findLabel("Jump to latest message"));
    // Not following, a new revision leaves the list where the wheel put it.
    const double question = h->findText("Question number 10").frame.y;
    store->scrollRevision = store->scrollRevision.peek() + 1;
    settle(*h);
    h->advance(1);
    // Exact equality is intended: the list is at rest, so the new revision may not shift it by
    // even a fraction.
    EXPECT_EQ(h->findText("Question number 10").frame.y, question);
    // Turned back down to the end, the list follows again.
    for (int notch = 0; notch < 12; ++notch) h->wheel({200, 400}, 0, 40);
    // The twelve notches back add up to 480 against the 320 turned up, so the list is certain to
    // be pushed against its end.
    settle(*h);
    h->advance(1);
    EXPECT_TRUE(atBottom(*h));
    EXPECT_FALSE(h->findLabel("Jump to latest message"));
}

TEST_F(ConversationViewTest, TheJumpButtonReachesTheBottomFromFarUp) {
    // So far up that the rows near the bottom (the marker among them) are no longer built.
    longConversation(40);
    auto h = show();
    ASSERT_TRUE(atBottom(*h));
    // Unlike atBottom(), this demands both edges inside the window, so a missing row or one parked
    // far off counts as not on screen.
    auto onScreen = [&](const ui::Found& f) { return f && f.frame.y >= 0 && f.frame.maxY() <= h->options().size.height; };
    // Drags until the oldest question is fully visible. The limit of 30 keeps a list that does not
    // move from looping forever; the ASSERT below then reports it.
    for (int i = 0; i < 30 && !onScreen(h->findText("Question number 0")); ++i) h->drag({200, 150}, {200, 800}, 6);
    settle(*h);
    h->advance(1);
    ASSERT_TRUE(onScreen(h->findText("Question number 0")));
    ASSERT_FALSE(atBottom(*h));
    // The rows scrolled past are let go, the bottom ones among them.
    const auto texts = h->allTexts();
    // The conversation has 40 questions, so fewer than 20 found means that rows out of reach were
    // dropped.
    EXPECT_LT(std::count_if(texts.begin(), texts.end(), [](const ui::Found& f) { return f.text.starts_with("Question number"); }), 20);
    // At rest, what they left behind went back: no text layout is kept that no row shows.
    EXPECT_EQ(ui::detail::trimTextCache(), 0u);
    h->tap(h->findLabel("Jump to latest message"));
    settle(*h);
    h->advance(1);
    settle(*h);
    const auto marker = h->findId("talvo.bottom");
    ASSERT_TRUE(marker);
    EXPECT_TRUE(atBottom(*h));
    // atBottom() limits the marker from below only. This adds the other side and so rules out
    // overshooting: in a window 800 high the marker must end between 600 and 801.
    EXPECT_GT(marker.frame.maxY(), h->options().size.height - 200);
    EXPECT_TRUE(onScreen(h->findTextContaining("number 39.")));
}

TEST_F(ConversationViewTest, ANewMessageBringsTheListBackToTheBottom) {
    longConversation(12);
    auto h = show();
    h->drag({200, 300}, {200, 800}, 10);
    settle(*h);
    h->advance(1);
    ASSERT_FALSE(atBottom(*h));
    // The gate stays closed during the checks, so it is the sent message, not the reply, that has
    // to bring the list back.
    server.script("POST", chatPath, pacedAnswer({piece("ok"), done}));
    store->send("One more", {});
    settle(*h);
    h->advance(1);
    settle(*h);
    EXPECT_FALSE(h->findLabel("Jump to latest message")) << "follow mode is back on";
    EXPECT_TRUE(h->findText("One more"));
    // Releases both the text and the end, so the test does not finish with a reply under way.
    gate->release(2);
    ASSERT_TRUE(waitFor(*h, [&] { return !store->isStreaming.peek(); }));
}

}  // namespace
}  // namespace talvo::screens_test

namespace talvo::screens_test {
namespace {

TEST_F(ConversationViewTest, ReplyWordsSelectInTheListAndAQuickDragStillScrolls) {
    longConversation(6);
    auto h = show();
    // Six turns are numbered 0 to 5, so this is the latest answer, in view from the start. Its
    // frame is kept as the position before any scrolling.
    const ui::Found reply = h->findTextContaining("number 5.");
    ASSERT_TRUE(reply);
    // Four points in and six down lands in the first word of the first line, hence "An".
    h->doubleClick({reply.frame.x + 4, reply.frame.y + 6});
    EXPECT_EQ(h->selectedText(), "An");
    EXPECT_TRUE(h->selection().menuShown);
    h->tap({200, 120});
    EXPECT_FALSE(h->selection().active);
    // Held first, a drag selects across the reply's lines.
    h->selectDrag({reply.frame.x + 1, reply.frame.y + 6}, {reply.frame.maxX() - 1, reply.frame.maxY() - 4});
    // rfind with position 0 tests for a prefix. Only the beginning is compared, as the far end
    // depends on how the lines wrap.
    EXPECT_EQ(h->selectedText().rfind("An answer that", 0), 0u) << h->selectedText();
    // A quick drag scrolls and leaves the selection.
    h->drag({200, 300}, {200, 700}, 10);
    settle(*h);
    EXPECT_TRUE(h->selection().active);
    // The drag covers 400 points; over 100 is enough to prove that the list scrolled without
    // fixing the exact distance.
    EXPECT_GT(h->findTextContaining("number 5.").frame.y, reply.frame.y + 100);
}

}  // namespace
}  // namespace talvo::screens_test
