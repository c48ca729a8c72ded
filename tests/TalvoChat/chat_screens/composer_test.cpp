// The chat input bar: typing and sending, the studio hand-off, attachments and their
// limit, the camera request, the tools popover and dictation's transcript and alert.
#include "platform/system/scene.h"
#include "tests/TalvoChat/chat_screens/chat_screens_fixture.h"

#include "platform/ui/presentation.h"

#include <QImage>

#include "platform/system/pasteboard.h"
#include "platform/ui/keyboard.h"

namespace talvo::test {
namespace {

using tp::Haptic;

// Drives one chat input bar per test, mostly through a ui::Harness that taps, types and pastes as
// a user would, and reads the outcome from the shared state. The model is held by shared pointer,
// so the view and the test body see the same attachments, focus, popover and dictation state.
// Replies are scripted before the send that needs them. Sends, picks and pastes finish later, so a
// test updates, advances or waits before it checks.
struct ComposerTest : ChatScreensTest {
    std::shared_ptr<ComposerModel> model = std::make_shared<ComposerModel>();
    int cameraShown = 0;
    // Holds the callback the view gave to its camera closure. It stays unset until the camera
    // screen has been built; calling it then plays the part of taking a photo.
    std::function<void(ImageAttachment)> capture;

    ui::View composer() {
        ComposerView view;
        view.model = model;
        // Captures the fixture itself, so the view must not outlive it. The harnesses are locals
        // of the test bodies and are gone before the fixture is.
        view.camera = [this](std::function<void(ImageAttachment)> onCapture) {
            ++cameraShown;
            capture = onCapture;
            return ui::Text("camera screen");
        };
        view.modelPicker = [] { return ui::Text("model picker"); };
        return inEnvironment(ui::View(view));
    }
    // Goes through the camera path, so the model's limit holds here too: attach(5) on an empty
    // list would leave four. Each photo taken also records a success haptic while haptics are on,
    // which is why some tests clear the record after calling this.
    void attach(int count) {
        for (int i = 0; i < count; ++i) model->addCapturedPhoto(*settings, jpegAttachment());
    }
    // Loads carry on after the call that started them returns, so attachments may be counted only
    // once this has returned true.
    bool waitForLoads() { return tp::spinUntil([&] { return !model->isLoadingPhotos(); }); }
    std::size_t attached() const { return model->attachments.peek().size(); }
};

// Plays a whole turn from the keyboard. The user's text becomes the first message and the scripted
// reply the last, while the field gives up its draft but not its focus.
TEST_F(ComposerTest, TypingAndSubmitSendsTheDraftAndKeepsTheKeyboardUp) {
    scriptReply("Hello to you");
    ui::Harness h(composer(), harnessOptions());
    ASSERT_TRUE(h.focus(h.findField("Ask Talvo…")));
    h.type("hello there");
    EXPECT_EQ(chat->draft.peek(), "hello there");  // typed keys go in as typed
    h.submit();
    h.update();

    ASSERT_NE(chat->activeConversation(), nullptr);
    EXPECT_EQ(chat->activeConversation()->messages.front().text, "hello there");
    EXPECT_EQ(chat->draft.peek(), "");
    EXPECT_EQ(countHaptics(Haptic::impactLight), 1);
    EXPECT_TRUE(model->focused.get());
    waitUntilSettled();
    EXPECT_EQ(chat->activeConversation()->messages.back().text, "Hello to you");
}

TEST_F(ComposerTest, ABlankDraftCannotBeSentByButtonOrKeyboard) {
    // Spaces and a line break only: the draft is not empty as a string, so the refusal has to come
    // from looking past whitespace.
    chat->draft = std::string("  \n ");
    ui::Harness h(composer(), harnessOptions());
    EXPECT_FALSE(model->canSend(*chat));
    h.tap(h.findLabel("Send"));
    ASSERT_TRUE(h.focus(h.findField("Ask Talvo…")));
    h.submit();
    h.update();
    EXPECT_TRUE(chat->conversations.peek().empty());
    EXPECT_EQ(countHaptics(Haptic::impactLight), 0);
    // No conversation, no haptic and no request: a blank draft is stopped before any part of a
    // send has begun.
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(ComposerTest, AnAcceptedSendTakesTheImagesAlong) {
    scriptReply("Nice photo");
    attach(2);
    chat->draft = std::string("What is this?");
    ui::Harness h(composer(), harnessOptions());
    h.tap(h.findLabel("Send"));
    h.update();
    ASSERT_NE(chat->activeConversation(), nullptr);
    // The images move: they end up on the user's message and leave the bar, so the next turn
    // cannot send them twice.
    EXPECT_EQ(chat->activeConversation()->messages.front().images.size(), 2u);
    EXPECT_EQ(attached(), 0u);
    // Lets the scripted reply finish, so that no turn is still running when the fixture is torn
    // down.
    waitUntilSettled();
}

// With neither chat nor a session there is nowhere to send. The store asks for sign-in and sets an
// error, and the draft, the photos and the focus stay so the user can try again.
TEST_F(ComposerTest, ARefusedSendKeepsThePhotos) {
    withoutChat();  // and no account session
    attach(2);
    chat->draft = std::string("Look");
    ui::Harness h(composer(), harnessOptions());
    h.tap(h.findLabel("Send"));
    h.update();
    EXPECT_TRUE(chat->conversations.peek().empty());
    EXPECT_TRUE(chat->authRequested.peek());
    EXPECT_TRUE(chat->lastError.peek().has_value());
    EXPECT_EQ(chat->draft.peek(), "Look");
    EXPECT_EQ(attached(), 2u) << "the store refused the turn: the images stay for the next try";
    // The tap is still felt although the turn was refused: the haptic answers the button, not the
    // outcome.
    EXPECT_EQ(countHaptics(Haptic::impactLight), 1);
    EXPECT_TRUE(model->focused.get());
}

TEST_F(ComposerTest, WithoutChatButWithASessionTheTurnGoesToTheStudio) {
    withoutChat();
    withSession();
    attach(2);
    chat->draft = std::string(" hello ");
    ui::Harness h(composer(), harnessOptions());
    // Drops what the setup recorded, so the haptic counts below cover the tap on Send and what
    // follows from it.
    tp::clearRecordedHaptics();
    h.tap(h.findLabel("Send"));
    h.update();

    // The spaces around the word survive, so the hand-off does not trim the draft.
    EXPECT_EQ(studio->draft.peek(), " hello ") << "handed over as typed";
    ASSERT_EQ(studio->attachments.peek().size(), 2u);
    EXPECT_EQ(studio->attachments.peek()[0].name, "image.jpg");
    EXPECT_EQ(chat->draft.peek(), "");
    EXPECT_EQ(attached(), 0u);
    EXPECT_EQ(navigation->tab.peek(), AppTab::studio);
    EXPECT_TRUE(chat->conversations.peek().empty());
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(countHaptics(Haptic::impactLight), 0) << "only the tab change's selection haptic";
    EXPECT_EQ(countHaptics(Haptic::selection), 1);
}

TEST_F(ComposerTest, TheStudioHandOffKeepsWhatTheStudioRefused) {
    withoutChat();
    withSession();
    attach(4);
    // Read before the hand-off, since the list shrinks and index 3 no longer exists afterwards.
    const UUID fourth = model->attachments.peek()[3].id;
    chat->draft = std::string("four");
    // Calls the model directly, without a view. Of four images the studio takes three and sets its
    // error; the model must then remove just those three from its own list, leaving the fourth at
    // index 0.
    model->sendOrStop(holders());
    EXPECT_EQ(studio->attachments.peek().size(), 3u);
    EXPECT_TRUE(studio->error.peek().has_value());
    ASSERT_EQ(attached(), 1u) << "the fourth image is not lost";
    EXPECT_EQ(model->attachments.peek()[0].id, fourth);
    // A partial refusal does not hold up the move to the studio, where its error is set.
    EXPECT_EQ(navigation->tab.peek(), AppTab::studio);
}

TEST_F(ComposerTest, WhileStreamingTheButtonStopsAndDictationIsDisabled) {
    // The gate keeps the scripted reply from finishing, so streaming lasts for as long as the
    // checks need it.
    auto gate = scriptPacedReply();
    chat->draft = std::string("Tell me");
    ui::Harness h(composer(), harnessOptions());
    h.tap(h.findLabel("Send"));
    h.update();
    ASSERT_TRUE(chat->isStreaming.peek());
    EXPECT_TRUE(h.findSymbol("stop.fill"));
    EXPECT_FALSE(h.findLabel("Send"));
    // The keyboard's send key does nothing while a reply streams.
    chat->draft = std::string("Next");
    // The field is now found by its text, as the draft stands where the placeholder was.
    ASSERT_TRUE(h.focus(h.findField("Next")));
    h.submit();
    h.update();
    EXPECT_TRUE(chat->isStreaming.peek());
    EXPECT_EQ(chat->draft.peek(), "Next");
    // Dictation cannot start while streaming.
    h.tap(h.findLabel("Dictate"));
    // Both flags are checked because a start passes through isStarting before it is listening;
    // either one set would mean that the tap got through.
    EXPECT_FALSE(model->dictation.isListening.peek());
    EXPECT_FALSE(model->dictation.isStarting.peek());

    // The earlier tap on Send recorded a light impact of its own; without this the count below
    // would be two.
    tp::clearRecordedHaptics();
    h.tap(h.findLabel("Stop response"));
    h.update();
    EXPECT_FALSE(chat->isStreaming.peek());
    EXPECT_EQ(countHaptics(Haptic::impactLight), 1);
    // What is left is the user's question. The reply had received no text, so stopping removes it,
    // and the draft "Next" is not sent in its place.
    EXPECT_EQ(chat->activeConversation()->messages.size(), 1u) << "the empty reply is gone, nothing sent";
    // Opened last, so that no part of the reply arrives before the stop has been checked.
    gate->release();
}

// ---- attachments ----

TEST_F(ComposerTest, PickedPhotosAreDownscaledAndNeverPassTheLimit) {
    // expected is the total in the bar afterwards, counting those already attached.
    struct Case {
        const char* name;
        int alreadyAttached;
        std::vector<std::string> picked;
        std::size_t expected;
    };
    const std::string big = pictureBytes(4000, 3000), small = pictureBytes(1200, 800), junk = "not an image";
    // The room is four less what is attached. With two attached and three picked there is room for
    // 4 - 2 = 2, which makes four. Items that cannot be decoded add nothing: junk, small, junk
    // gives one.
    const std::vector<Case> cases = {
        {"four into none", 0, {small, small, small, small}, 4},
        {"three into two: the first two", 2, {big, small, small}, 4},
        {"at the limit nothing is taken", 4, {small}, 4},
        {"undecodable items are skipped", 0, {junk, small, junk}, 1},
        {"all fail", 1, {junk, junk}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The model is shared by all the cases, so each must start from an empty list.
        model->attachments = std::vector<ImageAttachment>();
        attach(c.alreadyAttached);
        // Must come after attach, so that only the load's own haptic is counted.
        tp::clearRecordedHaptics();
        model->loadPickedPhotos(*settings, c.picked);
        ASSERT_TRUE(waitForLoads());
        EXPECT_EQ(attached(), c.expected);
        EXPECT_EQ(countHaptics(Haptic::impactLight), 1) << "a light tap also when nothing came";
    }
    // Sizes: the longest side at most 1600, smaller photos only re-encoded.
    model->attachments = std::vector<ImageAttachment>();
    model->loadPickedPhotos(*settings, {big, small});
    ASSERT_TRUE(waitForLoads());
    ASSERT_EQ(attached(), 2u);
    const auto& list = model->attachments.peek();
    // 4000 by 3000 is scaled by 1600 / 4000 = 0.4 to 1600 by 1200, which keeps the proportions.
    // 1200 by 800 is already within 1600 and keeps its size, as photos are not enlarged.
    EXPECT_EQ(list[0].width, 1600);
    EXPECT_EQ(list[0].height, 1200);
    EXPECT_EQ(list[1].width, 1200);
    EXPECT_EQ(list[1].height, 800);
    EXPECT_EQ(list[0].mimeType, "image/jpeg");
    // The two bytes that open a JPEG stream: the data was really encoded as JPEG and does not
    // merely carry the type.
    EXPECT_EQ(list[0].data.at(0), 0xFF);
    EXPECT_EQ(list[0].data.at(1), 0xD8);
}

TEST_F(ComposerTest, ASecondPickDuringALoadCannotPassTheLimit) {
    const std::string photo = pictureBytes(900, 600);
    // One attached, then three, three and one more offered: eight in all for four places. The
    // limit has to hold when a load finishes as well as when it starts, since the room can fill up
    // in between.
    attach(1);
    model->loadPickedPhotos(*settings, {photo, photo, photo});
    // Without an overlap this test would show nothing beyond the plain limit, so it stops here if
    // the first load is already done.
    ASSERT_TRUE(model->isLoadingPhotos()) << "the first load is still under way";
    model->loadPickedPhotos(*settings, {photo, photo, photo});
    model->addCapturedPhoto(*settings, jpegAttachment());
    ASSERT_TRUE(waitForLoads());
    EXPECT_EQ(attached(), 4u);
}

TEST_F(ComposerTest, CtrlVWithAPictureOnTheClipboardAttachesItDownscaledAndJunkIsSaid) {
    ui::Harness h(composer(), harnessOptions());
    ASSERT_TRUE(h.focus(h.findField("Ask Talvo…")));
    // 3200 by 800 is halved to 1600 by 400, and the PNG comes out as JPEG, just as with a picked
    // photo.
    tp::setPasteboardImage(pictureBytes(3200, 800), "image/png");
    h.keyChord(ui::Key::v, ui::KeyModifier::control);
    ASSERT_TRUE(waitForLoads());
    ASSERT_EQ(attached(), 1u);
    EXPECT_EQ(model->attachments.peek()[0].width, 1600) << "the picker's downscaler and size";
    EXPECT_EQ(model->attachments.peek()[0].height, 400);
    EXPECT_EQ(model->attachments.peek()[0].mimeType, "image/jpeg");
    // The paste was taken as a picture, so no text may reach the draft.
    EXPECT_EQ(chat->draft.peek(), "");
    h.update();
    EXPECT_TRUE(h.focusedField()) << "the field keeps its focus as the strip comes in";

    // Bytes offered as a picture that are none: said above the field, nothing attached.
    tp::setPasteboardImage("GIF89a but not really", "image/gif");
    h.keyChord(ui::Key::v, ui::KeyModifier::control);
    ASSERT_TRUE(waitForLoads());
    h.update();
    // Still the first picture: a failed paste neither adds to the list nor takes from it.
    EXPECT_EQ(attached(), 1u);
    EXPECT_TRUE(h.findText("The pasted picture could not be read."));

    // The next picture that comes clears it.
    tp::setPasteboardImage(pictureBytes(40, 30), "image/png");
    h.keyChord(ui::Key::v, ui::KeyModifier::control);
    ASSERT_TRUE(waitForLoads());
    h.update();
    EXPECT_EQ(attached(), 2u);
    EXPECT_FALSE(h.findText("The pasted picture could not be read."));
}

TEST_F(ComposerTest, DroppedFilesAttachWithinTheRoomAndWhatIsRefusedIsSaidInEitherLanguage) {
    TempDir dir;
    // Wider than the limit on purpose: a dropped picture comes out 1600 wide, by which the last
    // check in the loop can tell that it was downscaled.
    for (const char* name : {"a.png", "b.png", "c.png", "d.png"}) writeFile(dir.path() / name, pictureBytes(2400, 1200));
    writeFile(dir.path() / "notes.txt", "plain words");
    const auto path = [&](const char* name) { return (dir.path() / name).string(); };
    struct Case {
        const char* name;
        bool arabic;
        int alreadyAttached;
        std::vector<std::string> dropped;
        std::size_t expected;
        std::string said;  // empty: nothing
    };
    const std::vector<Case> cases = {
        {"pictures attach", false, 0, {path("a.png"), path("b.png")}, 2, ""},
        {"a text file among them", false, 0, {path("a.png"), path("notes.txt")}, 1, "“\u2068notes.txt\u2069” is not a picture."},
        {"in Arabic", true, 1, {path("notes.txt")}, 1, "الملف «\u2068notes.txt\u2069» ليس صورة."},
        {"past the room", false, 2, {path("a.png"), path("b.png"), path("c.png")}, 4, "A message takes at most 4 pictures."},
        {"past the room in Arabic", true, 4, {path("d.png")}, 4, "تحمل الرسالة 4 صور على الأكثر."},
        {"a file gone", false, 0, {path("gone.png")}, 0, "“\u2068gone.png\u2069” could not be read."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings->language = c.arabic ? AppLanguage::arabic : AppLanguage::english;
        model->attachments = std::vector<ImageAttachment>();
        attach(c.alreadyAttached);
        // Built anew for each case, after the language is set, so that the bar is laid out and
        // worded in that language from the start.
        ui::Harness h(composer(), harnessOptions(c.arabic));
        // Anywhere on the screen the bar is on, here beside its field.
        EXPECT_TRUE(h.dropFiles({20, 20}, c.dropped));
        ASSERT_TRUE(waitForLoads());
        h.update();
        EXPECT_EQ(attached(), c.expected);
        EXPECT_EQ(model->attachError.peek(), c.said);
        if (!c.said.empty()) {
            EXPECT_TRUE(h.findText(c.said));
        }
        // Only when something came in is the last attachment a dropped one. The guard also keeps
        // back() off an empty list in the case of the missing file.
        if (c.expected > std::size_t(c.alreadyAttached)) {
            EXPECT_EQ(model->attachments.peek().back().width, 1600);
        }
    }
}

TEST_F(ComposerTest, CameraPhotosAreTakenOnlyBelowTheLimit) {
    attach(3);
    // Forgets the three success haptics from attach, so the count of one belongs to the fourth
    // photo.
    tp::clearRecordedHaptics();
    model->addCapturedPhoto(*settings, jpegAttachment());
    EXPECT_EQ(attached(), 4u);
    EXPECT_EQ(countHaptics(Haptic::notificationSuccess), 1);
    model->addCapturedPhoto(*settings, jpegAttachment());
    EXPECT_EQ(attached(), 4u);
    EXPECT_EQ(countHaptics(Haptic::notificationSuccess), 1) << "dropped silently";

    settings->hapticsEnabled = false;
    // Emptied so that the photo has room: with a full list the silence could come from the limit
    // instead of the setting.
    model->attachments = std::vector<ImageAttachment>();
    tp::clearRecordedHaptics();
    model->addCapturedPhoto(*settings, jpegAttachment());
    EXPECT_TRUE(tp::recordedHaptics().empty());
}

TEST_F(ComposerTest, TheStripRemovesATileAndOffersTheCameraBelowFour) {
    attach(4);
    ui::Harness h(composer(), harnessOptions());
    EXPECT_FALSE(h.findLabel("Take photo")) << "no camera tile at four";
    // The ids are noted first, because positions shift once a tile is removed and only ids can
    // show which image went.
    const UUID first = model->attachments.peek()[0].id, third = model->attachments.peek()[2].id,
               fourth = model->attachments.peek()[3].id;
    const UUID second = model->attachments.peek()[1].id;
    auto tile = h.findId(second.uuidString());
    ASSERT_TRUE(tile);
    // The remove button sits at the tile's top-trailing corner.
    h.tap(ui::Point{tile.frame.maxX() + 1, tile.frame.y + 3});
    // Gives the removal time to play out before the list and the camera tile are checked.
    h.advance(0.5);
    ASSERT_EQ(attached(), 3u);
    EXPECT_EQ(model->attachments.peek()[0].id, first);
    EXPECT_EQ(model->attachments.peek()[1].id, third);
    EXPECT_EQ(model->attachments.peek()[2].id, fourth);
    EXPECT_TRUE(h.findLabel("Take photo"));
}

TEST_F(ComposerTest, TheHomeScreensCameraRequestOpensTheCameraOnce) {
    ui::Harness h(composer(), harnessOptions());
    chat->cameraRequested = true;
    h.update();
    h.advance(0.6);
    // The bar lowers the flag as it acts on it; left up, it would go on asking for the camera.
    EXPECT_FALSE(chat->cameraRequested.peek());
    EXPECT_TRUE(model->showCamera.peek());
    ASSERT_FALSE(h.presentations().empty());
    EXPECT_EQ(h.presentations().back().kind, "fullScreenCover");
    EXPECT_TRUE(h.findText("camera screen"));
    // Set by now, since showing the cover ran the camera closure. Calling it below must attach the
    // photo just as a real shot would.
    ASSERT_TRUE(capture);
    capture(jpegAttachment());
    EXPECT_EQ(attached(), 1u);
}

// The tools panel is its own surface; the popover still points at the button with its arrow,
// in the panel's fill, in both languages (it had none: the panel floated above the button).
TEST_F(ComposerTest, TheToolsPopoverPointsAtItsButton) {
    for (const bool arabic : {false, true}) {
        SCOPED_TRACE(arabic ? "ar" : "en");
        settings->language = arabic ? AppLanguage::arabic : AppLanguage::english;
        ComposerView view;
        view.model = model;
        view.modelPicker = [] { return ui::Text("model picker"); };
        // The spacer pushes the bar to the bottom, as on the real screen, which leaves room above
        // the button for the popover and its arrow.
        ui::Harness h(inEnvironment(ui::VStack(ui::HAlign::center, 0, {ui::Spacer(), ui::View(view)})), harnessOptions(arabic, true));
        const ui::Found button = h.findLabel(arabic ? "إرفاق أو أدوات" : "Attach or tools");
        ASSERT_TRUE(button);
        h.tap(button);
        h.advance(0.5);
        ASSERT_TRUE(model->showTools.peek());
        TempDir dir;
        const std::string file = (dir.path() / "tools.png").string();
        ASSERT_TRUE(h.snapshot(file));
        const QImage img(QString::fromStdString(file));
        // Frames are in points and the picture in pixels. The screen is 393 points wide, so this
        // gives the pixels per point.
        const double scale = img.width() / 393.0;
        // A few points above the button, over its middle: the arrow's tip, in the panel's fill.
        const QColor surface(32, 32, 37);
        const int y = int((button.frame.y - 4) * scale);
        // Looks for the longest unbroken stretch of the panel's colour along one row of pixels, so
        // scattered pixels that happen to match do not pass for an arrow.
        int run = 0, longest = 0;
        for (int x = int((button.frame.x - 40) * scale); x < int((button.frame.maxX() + 40) * scale); ++x) {
            // The button may sit less than 40 points from the screen's edge, where the scan would
            // leave the picture; x is held inside it.
            const QColor c = img.pixelColor(std::clamp(x, 0, img.width() - 1), y);
            // The three channel differences are added up. (34, 33, 38) is off by 2 + 1 + 1 = 4 and
            // counts as the fill; (36, 35, 37) is off by 4 + 3 + 0 = 7 and does not.
            const bool near = std::abs(c.red() - surface.red()) + std::abs(c.green() - surface.green()) + std::abs(c.blue() - surface.blue()) <= 6;
            run = near ? run + 1 : 0;
            longest = std::max(longest, run);
        }
        // Four points wide at the least: at two pixels per point that is a run of eight.
        EXPECT_GE(longest, int(4 * scale)) << "no arrow over the tools button";
        // The model outlives this pass's harness, so the panel must be closed or the next language
        // would start with it open.
        model->showTools = false;
        h.advance(0.5);
    }
}

TEST_F(ComposerTest, TheToolsPopoverRowsFollowTheLimit) {
    ui::Harness h(composer(), harnessOptions());
    h.tap(h.findLabel("Attach or tools"));
    h.advance(0.5);
    EXPECT_TRUE(model->showTools.peek());
    ASSERT_FALSE(h.presentations().empty());
    EXPECT_EQ(h.presentations().back().kind, "popover");
    EXPECT_TRUE(h.findText("Add to your message"));

    // The settings row closes the panel and raises the shell's flag.
    h.tap(h.findText("Settings"));
    h.advance(0.5);
    EXPECT_FALSE(model->showTools.peek());
    EXPECT_TRUE(chat->settingsRequested.peek());

    // The camera row closes the panel and opens the camera.
    h.tap(h.findLabel("Attach or tools"));
    h.advance(0.5);
    h.tap(h.findText("Take photo"));
    h.advance(0.6);
    EXPECT_FALSE(model->showTools.peek());
    EXPECT_TRUE(model->showCamera.peek());
    // The text standing in for the camera has no way to close itself, so the test closes it before
    // the tools button is tapped again.
    model->showCamera = false;
    h.advance(0.6);

    // The photo row opens the picker over the panel and leaves the panel alone.
    h.tap(h.findLabel("Attach or tools"));
    h.advance(0.5);
    h.tap(h.findText("From photos"));
    h.advance(0.6);
    EXPECT_TRUE(model->showPhotoPicker.peek());
    EXPECT_TRUE(model->showTools.peek());
    // The popover and the picker's sheet on top of it. The photo row differs here from the
    // settings and camera rows, which close the panel first.
    ASSERT_EQ(h.presentations().size(), 2u);
    EXPECT_EQ(h.presentations().back().kind, "sheet");
    model->showPhotoPicker = false;
    h.advance(0.6);

    // At four images photos and camera are disabled; settings still works.
    attach(4);
    h.update();
    // The first tap on Settings raised this flag; lowered here, it can show that the last tap
    // works.
    chat->settingsRequested = false;
    h.tap(h.findText("From photos"));
    h.tap(h.findText("Take photo"));
    h.advance(0.6);
    EXPECT_FALSE(model->showPhotoPicker.peek());
    EXPECT_FALSE(model->showCamera.peek());
    h.tap(h.findText("Settings"));
    h.advance(0.5);
    EXPECT_TRUE(chat->settingsRequested.peek());
}

TEST_F(ComposerTest, ChangingTheConversationDropsImagesAndFocus) {
    attach(2);
    // Focus and images are in place before the switch, so both checks at the end see a real
    // change.
    model->focused.set(true);
    ui::Harness h(composer(), harnessOptions());
    Conversation c = savedConversation("Earlier", 100);
    chat->conversations = std::vector<Conversation>{c};
    chat->selectConversation(c.id);
    h.update();
    EXPECT_EQ(attached(), 0u);
    EXPECT_FALSE(model->focused.get());
}

TEST_F(ComposerTest, DeepThinkingTogglesTheSetting) {
    settings->deepThinking = false;
    ui::Harness h(composer(), harnessOptions());
    h.tap(h.findLabel("Think harder"));
    h.update();
    EXPECT_TRUE(settings->deepThinking.peek());
    // The toggle is also written to the stored defaults, not just to the setting in memory.
    EXPECT_EQ(defaults->boolean("talvo.deepThinking"), true);
    EXPECT_TRUE(h.findSymbol("brain.fill"));
}

// ---- dictation ----

TEST_F(ComposerTest, TranscriptsReplaceTheDictatedTailOfTheDraft) {
    // Each transcript is trimmed and joined to the base with one space: "Hello" and " world again
    // \n" give "Hello world again". The joining space stays when the transcript is blank, so
    // "Hello" and two spaces give "Hello ".
    struct Case {
        std::string base, transcript, draft;
    };
    const std::vector<Case> cases = {
        {"Hello", "world", "Hello world"},
        {"Hello", " world again \n", "Hello world again"},
        {"", "  just this ", "just this"},
        {"", "   ", ""},
        {"Hello", "  ", "Hello "},
    };
    for (const Case& c : cases) {
        model->dictationBase = c.base;
        // Must vanish in each case: the draft is rebuilt from the base and the transcript, and
        // what it held before is not looked at.
        chat->draft = std::string("typed meanwhile");
        model->applyTranscript(*chat, c.transcript);
        EXPECT_EQ(chat->draft.peek(), c.draft) << "base '" << c.base << "' transcript '" << c.transcript << "'";
    }
}

// Past the field's eight lines a draft set while nobody dictates shows its top; dictated words
// keep the newest line in view, while the bar, with the listening row's stop button, holds still.
TEST_F(ComposerTest, DictatedWordsPastEightLinesKeepTheNewestLineInView) {
    ui::Harness h(composer(), harnessOptions());
    std::string words;
    // Words pile up over the calls, so each transcript holds all that was heard so far, 100, then
    // 101, then 131 words, and replaces the one before instead of adding to it.
    auto heard = [&](int count) {
        for (int i = 0; i < count; ++i) words += (words.empty() ? "" : " ") + std::string("word") + std::to_string(i % 10);
        model->applyTranscript(*chat, words);
        h.update();
        return h.fieldInfo(h.findField(chat->draft.peek())).value_or(ui::TextFieldInfo{});
    };
    const ui::TextFieldInfo typed = heard(100);
    // Not listening yet, so even a long draft is shown from its top.
    EXPECT_EQ(typed.scrollOffset.y, 0);

    model->dictation.isListening = true;  // as if the recogniser had started
    h.update();
    const ui::TextFieldInfo eight = heard(1);
    ASSERT_GT(eight.lines, 8);
    EXPECT_EQ(eight.visibleLines, 8);
    // The field shows eight lines, so an eighth of its height stands for one.
    const double lineHeight = h.findField(words).frame.height / 8;
    // With 12 lines, 4 would lie above the view, so the offset should be near four line heights.
    // Half a line of slack allows for padding and rounding without letting a whole line go
    // missing.
    EXPECT_NEAR(eight.scrollOffset.y, (eight.lines - 8) * lineHeight, lineHeight / 2);
    const ui::Rect stop = h.findLabel("Stop recording").frame;

    const ui::TextFieldInfo more = heard(30);
    EXPECT_GT(more.lines, eight.lines);
    EXPECT_NEAR(more.scrollOffset.y, (more.lines - 8) * lineHeight, lineHeight / 2);
    // Thirty more words scroll the text but must not move the button under the user's finger.
    EXPECT_EQ(h.findLabel("Stop recording").frame, stop);
}

TEST_F(ComposerTest, StartingDictationKeepsTheTrimmedDraftAsItsBase) {
    chat->draft = std::string("Hello  ");
    model->toggleDictation(holders());
    // The trailing spaces go because a transcript is joined with a space of its own; kept, they
    // would leave three between the words.
    EXPECT_EQ(model->dictationBase.peek(), "Hello");
    EXPECT_EQ(countHaptics(Haptic::impactLight), 1);
    // Ends whatever the toggle began, so no dictation runs on past the test.
    model->dictation.stop();
}

TEST_F(ComposerTest, LeavingTheForegroundEndsDictation) {
    ui::Harness h(composer(), harnessOptions());
    model->dictation.isListening = true;  // as if the recogniser had started
    h.update();
    // Being inactive is enough to end dictation; the app need not have gone fully into the
    // background.
    tp::Scene::shared().phase = tp::ScenePhase::inactive;
    h.update();
    EXPECT_FALSE(model->dictation.isListening.peek());
    EXPECT_FALSE(model->dictation.isStarting.peek());
    // The scene is shared across the process, so the phase is put back for the tests that follow.
    tp::Scene::shared().phase = tp::ScenePhase::active;
}

TEST_F(ComposerTest, ADictationErrorRaisesTheMicrophoneAlertUntilAcknowledged) {
    ui::Harness h(composer(), harnessOptions());
    // Set by hand in place of a real microphone failure; the bar watches the message and raises
    // the alert from it.
    model->dictation.errorMessage = std::optional<std::string>("No microphone.");
    h.update();
    h.advance(0.5);
    ASSERT_FALSE(h.presentations().empty());
    EXPECT_EQ(h.presentations().back().kind, "alert");
    EXPECT_EQ(h.presentations().back().title, "Microphone");
    EXPECT_TRUE(h.tapMenuItem("OK"));
    h.advance(0.5);
    // Acknowledging clears the message as well as the flag, so that a later error counts as a
    // change and can raise the alert again.
    EXPECT_FALSE(model->dictation.errorMessage.peek().has_value());
    EXPECT_FALSE(model->showDictationError.peek());

    // A later error raises it again. A desktop has no settings page to open: the alert offers
    // no "Open Settings" that would only close it.
    ASSERT_TRUE(appSettingsURL().empty());
    model->dictation.errorMessage = std::optional<std::string>("Again.");
    h.update();
    h.advance(0.5);
    EXPECT_TRUE(model->showDictationError.peek());
    // False means that the alert has no such item to tap.
    EXPECT_FALSE(h.tapMenuItem("Open Settings"));
    EXPECT_TRUE(h.tapMenuItem("OK"));
    h.advance(0.5);
    EXPECT_FALSE(model->dictation.errorMessage.peek().has_value());
    EXPECT_FALSE(model->showDictationError.peek());
}

}  // namespace
}  // namespace talvo::test
