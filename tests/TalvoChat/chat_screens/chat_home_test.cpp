// The empty-chat home screen: suggestion cards by account state, the account area, the
// recent conversations and the model chip.
#include "tests/TalvoChat/chat_screens/chat_screens_fixture.h"
#include "TalvoChat/chat_screens/model_picker.h"

namespace talvo::test {
namespace {

using tp::Haptic;

// The picker is replaced by a plain text, so a test can tell that the sheet opened without
// depending on what the real picker shows.
struct ChatHomeTest : ChatScreensTest {
    ui::View home() {
        ChatHomeView view;
        view.modelPicker = [] { return ui::Text("model picker"); };
        return inEnvironment(ui::View(view));
    }
};

TEST_F(ChatHomeTest, ASuggestionCardSendsItsPromptAndStartsTheConversation) {
    // The reply is scripted before the tap, because the tap sends the prompt at once.
    scriptReply("Here is a plan");
    ui::Harness h(home(), harnessOptions());
    h.tap(h.findText("Project plan"));
    h.update();
    ASSERT_NE(chat->activeConversation(), nullptr);
    // The first message is the user's prompt. It is checked before the reply settles, since a
    // growing message list may move its elements.
    const ChatMessage& sent = chat->activeConversation()->messages.front();
    EXPECT_EQ(sent.text, "Write a clear project plan from start to launch.");
    EXPECT_TRUE(sent.images.empty());
    EXPECT_EQ(countHaptics(Haptic::impactLight), 1);
    waitUntilSettled();
    EXPECT_EQ(chat->activeConversation()->messages.back().text, "Here is a plan");
}

TEST_F(ChatHomeTest, InArabicTheArabicPromptIsSent) {
    scriptReply("حسنًا");
    settings->language = AppLanguage::arabic;
    ui::Harness h(home(), harnessOptions(true));
    EXPECT_TRUE(h.findText("كيف أساعدك اليوم؟"));
    h.tap(h.findText("ترجم نصًا"));
    h.update();
    ASSERT_NE(chat->activeConversation(), nullptr);
    // The card's title and its prompt are different texts; the prompt is what gets sent.
    EXPECT_EQ(chat->activeConversation()->messages.front().text, "ترجم لي هذا النص مع الحفاظ على المعنى والأسلوب:");
    waitUntilSettled();
}

TEST_F(ChatHomeTest, ThePhotoCardOnlyRaisesTheCameraRequestWhateverTheAccount) {
    // State carries over between passes: 0 has the fixture's key, 1 has neither key nor linked
    // device, and 2 adds a session to that, so chat is still not usable.
    for (int state = 0; state < 3; ++state) {
        SCOPED_TRACE(state);
        if (state == 1) withoutChat();
        if (state == 2) withSession();
        // The previous pass left the request raised, so without this reset the check below would
        // hold even if the tap did nothing.
        chat->cameraRequested = false;
        ui::Harness h(home(), harnessOptions());
        h.tap(h.findText("Snap and ask"));
        h.update();
        EXPECT_TRUE(chat->cameraRequested.peek());
        EXPECT_TRUE(chat->conversations.peek().empty());
        EXPECT_EQ(chat->draft.peek(), "");
        EXPECT_EQ(studio->draft.peek(), "");
        EXPECT_FALSE(chat->authRequested.peek());
        EXPECT_EQ(navigation->tab.peek(), AppTab::chat);
    }
}

TEST_F(ChatHomeTest, WithoutChatButWithASessionTheCardGoesToTheStudioDraft) {
    // Takes away the key but adds a session, which opens Studio and not chat.
    withoutChat();
    withSession();
    ui::Harness h(home(), harnessOptions());
    EXPECT_TRUE(h.findText("Account connected — continue in Studio"));
    h.tap(h.findText("Help me write"));
    h.update();
    EXPECT_EQ(studio->draft.peek(), "Help me write a clear, engaging piece about");
    EXPECT_EQ(navigation->tab.peek(), AppTab::studio);
    EXPECT_EQ(countHaptics(Haptic::selection), 1);
    EXPECT_TRUE(chat->conversations.peek().empty());
    EXPECT_EQ(chat->draft.peek(), "");
    // The card only fills the draft. Nothing is sent until the user does so in Studio.
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(ChatHomeTest, WithNeitherTheCardWaitsInTheDraftAndAsksForTheAccountLink) {
    withoutChat();
    ui::Harness h(home(), harnessOptions());
    EXPECT_TRUE(h.findText("Sign in to Talvo"));
    h.tap(h.findText("Review code"));
    h.update();
    // The prompt is kept in the chat draft while the account is being linked, so the user's choice
    // is not lost. No conversation is started for it.
    EXPECT_EQ(chat->draft.peek(), "Review this code and suggest practical improvements:");
    EXPECT_TRUE(chat->authRequested.peek());
    EXPECT_TRUE(chat->conversations.peek().empty());
    EXPECT_EQ(navigation->tab.peek(), AppTab::chat);
}

TEST_F(ChatHomeTest, TheAccountAreaFollowsChatAndSession) {
    withoutChat();
    ui::Harness h(home(), harnessOptions());
    // The sign-in card raises the link request; again when raised: still true, no notice.
    h.tap(h.findText("Sign in to Talvo"));
    h.update();
    EXPECT_TRUE(chat->authRequested.peek());
    int notices = 0;
    auto token = chat->authRequested.observe([&] { ++notices; });
    h.tap(h.findText("Sign in to Talvo"));
    EXPECT_TRUE(chat->authRequested.peek());
    EXPECT_EQ(notices, 0);

    // Chat is still not usable here, so the session alone turns the sign-in card into the way to
    // Studio.
    withSession();
    h.update();
    EXPECT_FALSE(h.findText("Sign in to Talvo"));
    h.tap(h.findText("Account connected — continue in Studio"));
    h.update();
    EXPECT_EQ(navigation->tab.peek(), AppTab::studio);

    // A key makes chat usable, and that takes precedence over the session: the account card goes
    // and the model chip takes its place.
    settings->apiKey = std::string("sk-again");
    h.update();
    EXPECT_FALSE(h.findText("Account connected — continue in Studio"));
    EXPECT_TRUE(h.findLabel("Choose model"));
    EXPECT_TRUE(h.findText("Fast"));
}

TEST_F(ChatHomeTest, TheModelChipOpensThePickerAndShowsTheSpeed) {
    settings->language = AppLanguage::arabic;
    settings->modelID = std::string("talvo-sorvik");
    ui::Harness h(home(), harnessOptions(true));
    EXPECT_TRUE(h.findText("سريع"));
    h.tap(h.findLabel("اختر النموذج"));
    // Gives the sheet time to open before the presentations are read.
    h.advance(0.6);
    ASSERT_FALSE(h.presentations().empty());
    EXPECT_EQ(h.presentations().back().kind, "sheet");
    EXPECT_EQ(h.presentations().back().detent, "medium");
    EXPECT_TRUE(h.findText("model picker"));
    EXPECT_TRUE(h.dismissTop());
    EXPECT_TRUE(h.presentations().empty());
}

// A model the service names shows its name inert where the name shows: a right-to-left
// override would turn the chip's text around and an escape would reach the text as it is.
TEST_F(ChatHomeTest, AModelNameFromTheServiceShowsInert) {
    // U+202E makes the text after it run right to left, so "gpj.exe" would read as "exe.jpg". The
    // rest is a terminal colour sequence and a bell character.
    const std::string hostile = "evil\u202Egpj.exe\x1b[31m\x07";
    // The same string fills each text field of the model, so it does not matter which of them a
    // view chooses to show.
    settings->discoveredModels = std::vector<TalvoModel>{{"partner-x", hostile, hostile, hostile, hostile, TalvoModel::Speed::flash, "#112233", true}};
    settings->modelID = std::string("partner-x");
    // Checks both sides: the raw characters may not appear in any text, and the visible marker
    // must appear at least once. Without the second check, a view that showed no name at all would
    // pass.
    const auto inert = [](ui::Harness& h, const std::string& view) {
        bool marks = false;
        for (const ui::Found& t : h.allTexts()) {
            EXPECT_EQ(t.text.find("\u202E"), std::string::npos) << view << ": " << t.text;
            EXPECT_EQ(t.text.find_first_of("\x1b\x07"), std::string::npos) << view << ": " << t.text;
            marks = marks || t.text.find("<U+202E>") != std::string::npos;
        }
        EXPECT_TRUE(marks) << view << " shows no model name";
    };
    // Both directions are tried, since the override character works against the direction of the
    // surrounding text.
    for (const bool arabic : {false, true}) {
        SCOPED_TRACE(arabic ? "ar" : "en");
        settings->language = arabic ? AppLanguage::arabic : AppLanguage::english;
        ui::Harness home(inEnvironment(ui::View(ChatHomeView{})), harnessOptions(arabic));
        inert(home, "home");
        ui::Harness picker(inEnvironment(ui::View(ModelPickerView{})), harnessOptions(arabic));
        inert(picker, "picker");
    }
}

TEST_F(ChatHomeTest, RecentConversationsShowOnTallScreensOnlyAndAtMostFive) {
    {
        ui::Harness h(home(), harnessOptions());
        EXPECT_FALSE(h.findText("Pick up where you left off")) << "no conversation holds a message";
    }
    std::vector<Conversation> list;
    // Dates run from 100 to 106, so "Chat 6" is both the newest and the pinned one.
    for (int i = 0; i < 7; ++i) list.push_back(savedConversation("Chat " + std::to_string(i), 100 + i, i == 6));
    // With date 500 this would come first if conversations without messages were counted.
    Conversation empty = savedConversation("Empty", 500);
    empty.messages.clear();
    list.push_back(empty);
    chat->conversations = list;

    ui::Harness tall(home(), harnessOptions());
    EXPECT_TRUE(tall.findText("Pick up where you left off"));
    // Seven conversations hold messages and five fit, so 2 to 6 show while 0 and 1 fall away as
    // the oldest.
    for (int i = 2; i < 7; ++i) EXPECT_TRUE(tall.findText("Chat " + std::to_string(i))) << i;
    EXPECT_FALSE(tall.findText("Chat 1"));
    EXPECT_FALSE(tall.findText("Empty"));
    EXPECT_TRUE(tall.findSymbol("pin.fill")) << "the pinned newest chat";

    tall.tap(tall.findText("Chat 4"));
    tall.update();
    ASSERT_TRUE(chat->activeConversationID.peek().has_value());
    // The list was filled in order, so index 4 is "Chat 4".
    EXPECT_EQ(*chat->activeConversationID.peek(), list[4].id);

    chat->activeConversationID = std::nullopt;
    tall.update();
    tall.tap(tall.findText("View all"));
    EXPECT_TRUE(chat->showSidebar.peek());

    // Same conversations, but 600 high instead of the default 852, which is too short for the
    // section.
    ui::Harness shortScreen(home(), harnessOptions(false, false, {393, 600}));
    EXPECT_FALSE(shortScreen.findText("Pick up where you left off"));
}

TEST_F(ChatHomeTest, HapticsFollowTheSetting) {
    settings->hapticsEnabled = false;
    ui::Harness h(home(), harnessOptions());
    h.tap(h.findText("Snap and ask"));
    h.tap(h.findLabel("Choose model"));
    // Lets the picker open as well, so a haptic given on the way would also be caught.
    h.advance(0.6);
    EXPECT_TRUE(tp::recordedHaptics().empty());
}

}  // namespace
}  // namespace talvo::test
