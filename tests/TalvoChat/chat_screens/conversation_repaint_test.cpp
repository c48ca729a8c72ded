// What a streamed piece paints again in the conversation, painted into a kept image as the
// window does: where nothing on screen moves, only the region around the streaming row, and
// the kept image always shows what a fresh paint shows.
#include <QImage>

#include <algorithm>
#include <cstdlib>

#include "TalvoChat/chat_screens/conversation_view.h"
#include "platform/ui/render.h"
#include "platform/ui/testing/recording.h"
#include "tests/TalvoChat/chat_screens/screen_fixture.h"
#include "tests/support/paint_checks.h"

namespace talvo::screens_test {
namespace {

using ui::Harness;

using talvo::test::largestDifference;

// Leaves room for the rounding of a kept picture composed over its background.
constexpr int roundingOnly = 3;

struct ConversationRepaintTest : ScreenTest {
    std::unique_ptr<Harness> harness;
    QImage kept{393 * 2, 852 * 2, QImage::Format_ARGB32_Premultiplied};

    // Forty turns, then a question whose reply of a few paragraphs is streaming.
    void streamIntoALongConversation() {
        std::vector<ChatMessage> list;
        for (int i = 0; i < 40; ++i) {
            list.push_back(message(Role::user, "Question number " + std::to_string(i)));
            list.push_back(message(Role::assistant, "An answer of a few lines so that the list grows tall, number " +
                                                        std::to_string(i) + "."));
        }
        showConversation(std::move(list));
        std::string start;
        for (int i = 0; i < 3; ++i) start += "A paragraph of the reply, number " + std::to_string(i) + ".\n\n";
        start += "The end";
        server.script("POST", chatPath,
                      pacedAnswer({piece(start), piece(" grows"), piece("\n\nAnother paragraph"), piece(" and more"), done}));
        store->send("Tell me more", {});
        // As the app shows it: the screen's background under the list.
        harness = std::make_unique<Harness>(
            hosted(ui::View(ConversationView{"talvo.bottom", "talvo.chat.scroll"})
                       .background(ui::Fill(Theme::background).ignoresSafeArea())),
            options());
        settle(*harness);
        release(start);
        // The user scrolls up a little: the list stops following its end, the reply ends the screen.
        harness->drag({200, 300}, {200, 360}, 10);
        settle(*harness);
        harness->advance(1.5);  // any scroll indicator fades
        settle(*harness);
    }
    void release(const std::string& text) {
        gate->release();
        ASSERT_TRUE(waitFor(*harness, [&] { return reply().text == text; }));
    }
    void paint() { ui::renderInto(harness->graph(), kept, 2); }
    int differenceFromFreshPaint() { return largestDifference(kept, ui::renderToImage(harness->graph(), 2)); }
};

TEST_F(ConversationRepaintTest, APieceThatMovesNothingOnScreenRepaintsOnlyAroundTheStreamingRow) {
    streamIntoALongConversation();
    paint();
    paint();
    const std::vector<std::pair<const char*, std::string>> pieces = {
        {"a piece within the last line", " grows"},
        {"a piece that adds a paragraph below the screen", "\n\nAnother paragraph"},
        {"a piece within that paragraph", " and more"},
    };
    std::string text = reply().text;
    for (const auto& [what, adds] : pieces) {
        SCOPED_TRACE(what);
        const ui::Found question = harness->findTextContaining("Tell me more");
        const ui::Found first = harness->findTextContaining("reply, number 0.");
        ASSERT_TRUE(question && first);
        const double screenHeight = harness->options().size.height;
        ASSERT_GT(question.frame.y, 0);
        ASSERT_LT(first.frame.maxY(), screenHeight) << "the reply is on screen";

        ui::recording::start(*harness);
        text += adds;
        release(text);
        paint();
        const auto regions = ui::recording::repaintedRegions(*harness);
        ASSERT_EQ(regions.size(), 1u);
        // What changed and the margin marked past it for shadows; the question above the reply stays.
        EXPECT_GT(regions[0].y, question.frame.maxY()) << "not the rows above the streaming one";
        EXPECT_LT(regions[0].height, screenHeight / 3) << "the streaming row's end, not the screen";
        EXPECT_LE(differenceFromFreshPaint(), roundingOnly);
    }
    // Jumping back to the end moves everything: all of it is painted again, rightly.
    harness->tap(harness->findLabel("Jump to latest message"));
    settle(*harness);
    harness->advance(1);
    settle(*harness);
    paint();
    EXPECT_LE(differenceFromFreshPaint(), roundingOnly);
    gate->release();
    ASSERT_TRUE(waitFor(*harness, [&] { return !store->isStreaming.peek(); }));
    paint();
    EXPECT_LE(differenceFromFreshPaint(), roundingOnly) << "the reply finished";
}

}  // namespace
}  // namespace talvo::screens_test
