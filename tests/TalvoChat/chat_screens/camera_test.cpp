#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QImageReader>
#include <QBuffer>

#include <chrono>
#include <thread>

#include "platform/system/scene.h"
#include "TalvoChat/chat_screens/camera_capture_view.h"
#include "TalvoChat/chat_screens/camera_controller.h"
#include "TalvoChat/foundation/app_settings.h"
#include "TalvoChat/service/foundation_hooks.h"
#include "platform/async/main_thread.h"
#include "platform/media/fake_camera.h"
#include "platform/secure/keychain.h"
#include "platform/store/defaults.h"
#include "platform/system/haptics.h"
#include "platform/ui/testing/harness.h"
#include "tests/support/test_support.h"

namespace tp = talvo::platform;
using namespace talvo;
using namespace talvo::ui;
using tp::Haptic;

namespace {

// The left third is yellow and the rest blue-grey: at a width of 2400, columns 0 to 799 are
// yellow. A failed save is recorded as a test failure, but the path is still returned.
std::string writePicture(const test::TempDir& dir, int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(QColor(70, 90, 120));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w / 3; ++x) image.setPixel(x, y, qRgb(230, 200, 60));
    const auto path = (dir.path() / "scene.jpg").string();
    EXPECT_TRUE(image.save(QString::fromStdString(path), "JPEG"));
    return path;
}

// Lets the session worker and the main-thread hops run until `done` holds (bounded).
bool settle(const std::function<bool()>& done, Harness* h = nullptr, int rounds = 3000) {
    // Each round runs the queued main-thread events first, then updates the harness, then asks the
    // condition, so an answer posted by the worker can count in the same round. With 3000 rounds
    // and a sleep of 1 ms in each, a condition that never holds gives up after three seconds at
    // the earliest.
    for (int i = 0; i < rounds; ++i) {
        QCoreApplication::processEvents();
        // Controller tests have no screen and pass no harness.
        if (h) h->update();
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Giving up is not a failure by itself: a caller that needs the condition must assert the
    // result. Some callers pass a condition that is never true, just to let a fixed number of
    // rounds go by.
    return false;
}

// Reading the log also checks the threading rule, since each recorded call must have run off the
// main thread. The log runs on until useCamera() installs a new fake, so counts taken late in a
// test include its earlier steps.
std::vector<std::string> sessionCalls(const tp::FakeCameraSystem& cam) {
    std::vector<std::string> out;
    for (const auto& c : cam.calls()) {
        EXPECT_FALSE(c.onMainThread) << c.what;
        out.push_back(c.what);
    }
    return out;
}

const tp::CameraDeviceInfo backCamera{"back", "Back", tp::CameraPosition::back, true};
const tp::CameraDeviceInfo frontCamera{"front", "Front", tp::CameraPosition::front, false};

// The hooks are given plain pointers to members of this fixture, so they must be cleared in
// TearDown, before those members are destroyed.
class CameraTest : public ::testing::Test {
protected:
    test::TempDir dir;
    std::unique_ptr<tp::Defaults> defaults = tp::Defaults::inMemory();
    tp::ScriptedKeychain keychain;
    std::shared_ptr<AppSettings> settings;
    std::unique_ptr<tp::FakeCameraSystem> camera;
    std::string picture;
    int dismissals = 0;
    std::vector<ImageAttachment> attached;

    void SetUp() override {
        tp::Defaults::setStandardForTesting(defaults.get());
        tp::setSystemKeychainForTesting(&keychain);
        settings = std::make_shared<AppSettings>();
        handWebBaseURL(*settings);
        picture = writePicture(dir, 2400, 1200);
        useCamera({backCamera, frontCamera});
        tp::clearRecordedHaptics();
    }
    // Drops the settings while the keychain and defaults hooks are still in place, so that nothing
    // done on their destruction can reach the real stores.
    void TearDown() override {
        tp::setSystemCameraForTesting(nullptr);
        settings.reset();
        tp::setSystemKeychainForTesting(nullptr);
        tp::Defaults::setStandardForTesting(nullptr);
    }
    // The hook is cleared first because the assignment below destroys the fake it points to. The
    // new fake starts with default flags and its own call log, so faults and permission must be
    // set after this call. Loops in these tests let the controller or harness of one pass go out
    // of scope before they call it again.
    void useCamera(std::vector<tp::CameraDeviceInfo> devices) {
        tp::setSystemCameraForTesting(nullptr);
        camera = std::make_unique<tp::FakeCameraSystem>(picture, std::move(devices));
        tp::setSystemCameraForTesting(camera.get());
    }
    // Leads both outcomes of the screen back into the fixture: a used photo is appended to
    // attached and a close raises dismissals. The scene is a process-wide object, so its
    // shared_ptr is built on an empty owner and will never delete it.
    View screen() {
        return View(CameraCaptureView{[this](const ImageAttachment& a) { attached.push_back(a); }})
            .transformEnvironment([this](Environment& env) { env.dismiss = EnvironmentAction([this] { ++dismissals; }); })
            .environmentObject(std::shared_ptr<tp::Scene>(std::shared_ptr<void>(), &tp::Scene::shared()))
            .environmentObject(settings);
    }
    HarnessOptions options(bool arabic = false, bool dark = false) { return HarnessOptions::variant(arabic, dark); }
    void setLanguage(bool arabic) { settings->language = arabic ? AppLanguage::arabic : AppLanguage::english; }
};

// ---- the controller ----

TEST_F(CameraTest, ControllerRunsEverySessionStepOnItsWorkerInOrderAndAnswersOnMain) {
    std::vector<tp::CameraPhoto> photos;
    {
        // The inner block ends the controller before the log is compared. The expected list holds
        // one "stop" although the controller both disappears and is destroyed.
        CameraController controller;
        controller.onCapture = [&](const tp::CameraPhoto& p) {
            EXPECT_TRUE(tp::isMainThread());
            photos.push_back(p);
        };
        controller.viewDidLoad();
        controller.viewWillAppear();
        // The first preview frame shows that the session is running, so the steps below start from
        // a known state.
        ASSERT_TRUE(settle([&] { return controller.previewFrame.peek() != nullptr; }));
        EXPECT_TRUE(controller.previewInstalled.peek());

        // The controller listens on the default notification centre, so a post is enough to ask
        // for a photo; the answer arrives later through onCapture.
        tp::NotificationCenter::defaultCenter().post(NotificationName::cameraCapture);
        ASSERT_TRUE(settle([&] { return photos.size() == 1; }));
        EXPECT_EQ(photos[0].width, 2400);
        EXPECT_EQ(photos[0].height, 1200);

        // Torch on the back camera; flipping forgets it; the front camera has none.
        tp::NotificationCenter::defaultCenter().post(NotificationName::cameraTorch);
        // A torch press has no callback to wait for, so the test waits for the worker to finish
        // its queued steps instead.
        controller.waitForSessionForTesting();
        EXPECT_TRUE(camera->torchOn());
        // Nothing waits between the next steps. The worker takes them in the order they were
        // requested, so the single wait at the end covers them all.
        controller.update(CameraFacing::front);
        controller.update(CameraFacing::front);  // unchanged: nothing more
        tp::NotificationCenter::defaultCenter().post(NotificationName::cameraTorch);
        controller.update(CameraFacing::back);
        tp::NotificationCenter::defaultCenter().post(NotificationName::cameraTorch);
        controller.waitForSessionForTesting();
        EXPECT_TRUE(camera->torchOn()) << "after a flip the next press asks for the torch to go on";
        controller.viewWillDisappear();
    }
    // Two updates to the front camera leave one "setInput front". The press on the front camera
    // still logs "torch on", and so does the press after flipping back: without the reset on a
    // flip, that third press would ask for the torch to go off.
    EXPECT_EQ(sessionCalls(*camera),
              (std::vector<std::string>{"makeSession", "setInput back", "start", "capture", "torch on",
                                        "setInput front", "torch on", "setInput back", "torch on", "stop"}));
}

TEST_F(CameraTest, ControllerWithoutACameraOrAWorkingInputAnswersCapturesWithAnEmptyPhoto) {
    // The first pass has no device to open; the second has one whose input fails. Both must end in
    // the same state.
    for (bool noDevice : {true, false}) {
        useCamera(noDevice ? std::vector<tp::CameraDeviceInfo>{} : std::vector{backCamera});
        camera->failInput = !noDevice;
        std::vector<tp::CameraPhoto> photos;
        CameraController controller;
        controller.onCapture = [&](const tp::CameraPhoto& p) { photos.push_back(p); };
        controller.viewDidLoad();
        controller.viewWillAppear();
        // The requests are posted without waiting for the session to report its failure. The
        // capture still has to be answered, with an empty photo, or whoever waits for onCapture
        // would wait for good.
        tp::NotificationCenter::defaultCenter().post(NotificationName::cameraCapture);
        tp::NotificationCenter::defaultCenter().post(NotificationName::cameraTorch);
        ASSERT_TRUE(settle([&] { return photos.size() == 1; }));
        EXPECT_TRUE(photos[0].empty());
        EXPECT_FALSE(controller.previewInstalled.peek());
        EXPECT_TRUE(controller.unavailable.peek());
        EXPECT_FALSE(camera->torchOn());
        // Counts rather than a fixed list are checked here, because the two passes need not log
        // the same steps before they fail.
        const auto calls = sessionCalls(*camera);
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "capture"), 0) << "nothing to capture from";
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "torch on"), 0);
    }
}

TEST_F(CameraTest, ARemovedControllerDropsResultsStillOnTheirWay) {
    // Declared outside the block because the callback refers to it and the check comes after the
    // controller is gone.
    int delivered = 0;
    {
        CameraController controller;
        controller.onCapture = [&](const tp::CameraPhoto&) { ++delivered; };
        controller.viewDidLoad();
        controller.viewWillAppear();
        controller.captureRequested();
    }  // the answer is posted to main after the controller went away
    // The condition never holds, so all 20 rounds run and a late answer gets its chance to arrive
    // and be counted.
    settle([] { return false; }, nullptr, 20);
    EXPECT_EQ(delivered, 0);
    // viewWillDisappear() was not called here, so destroying the controller must itself stop the
    // session.
    EXPECT_EQ(sessionCalls(*camera).back(), "stop");
}

// ---- the screen ----

TEST_F(CameraTest, TakeReviewRetakeAndAttachAPhoto) {
    Harness h(screen(), options());
    ASSERT_TRUE(h.findText("Talvo camera"));
    // The shutter is pressed only once the back camera is the session's input.
    ASSERT_TRUE(settle([&] { return camera->currentInput() == "back"; }, &h));

    h.tap(h.findLabel("Take photo"));
    h.tap(h.findLabel("Take photo"));  // a second press while capturing does nothing
    ASSERT_TRUE(settle([&] { return bool(h.findText("Attach to message")); }, &h));
    // Lets the change to the review finish before the test looks for controls that should have
    // gone.
    h.advance(1);
    const auto calls = sessionCalls(*camera);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "capture"), 1);
    EXPECT_FALSE(h.findLabel("Take photo")) << "no shutter under review";
    // One light impact for the accepted press and one success when the photo arrives. The ignored
    // second press must not add a haptic either.
    EXPECT_EQ(tp::recordedHaptics(), (std::vector{Haptic::impactLight, Haptic::notificationSuccess}));

    h.tap(h.findLabel("Retake photo"));
    h.advance(1);
    EXPECT_FALSE(h.findText("Attach to message"));
    ASSERT_TRUE(h.findLabel("Take photo"));
    // The log covers the whole test, so a count of one means that neither the review nor the
    // retake started the session again.
    const auto later = sessionCalls(*camera);
    EXPECT_EQ(std::count(later.begin(), later.end(), "start"), 1)
        << "retake keeps the camera running";

    h.tap(h.findLabel("Take photo"));
    ASSERT_TRUE(settle([&] { return bool(h.findLabel("Use photo")); }, &h));
    h.advance(1);
    // Taking a photo hands nothing over; only the press on "Use photo" does.
    EXPECT_TRUE(attached.empty());
    h.tap(h.findLabel("Use photo"));
    ASSERT_EQ(attached.size(), 1u);
    EXPECT_EQ(dismissals, 1);
    EXPECT_EQ(attached[0].mimeType, "image/jpeg");
    // The camera delivered 2400 by 1200. The longer side is brought down to 1600, a factor of 2/3,
    // so 1200 becomes 800.
    EXPECT_EQ(attached[0].width, 1600);
    EXPECT_EQ(attached[0].height, 800);
    // Decoding the bytes checks that the picture itself was scaled and not just the width and
    // height stated beside it.
    QImage decoded;
    ASSERT_TRUE(decoded.loadFromData(attached[0].data.data(), int(attached[0].data.size()), "JPEG"));
    EXPECT_EQ(decoded.size(), QSize(1600, 800));
}

TEST_F(CameraTest, UsePhotoEncodesFirstAndStaysOnTheReviewWhenEncodingFails) {
    // The model is driven directly here. Surroundings carries the dismiss action and the
    // attachment callback that the screen would otherwise supply, so no harness is needed.
    CameraCaptureView::Model model;
    int calls = 0;
    CameraCaptureView::Surroundings s{true, EnvironmentAction([&] { ++dismissals; }), {},
                                      [&](const ImageAttachment&) { ++calls; }};
    // The bytes are not empty and the stated size is plausible, so handleCapture() accepts the
    // photo for review. The fault only shows when usePhoto() tries to encode it.
    const tp::CameraPhoto garbage{std::make_shared<const std::string>("not an image"), 640, 480};
    model.handleCapture(garbage, s);
    ASSERT_TRUE(model.captured.peek());
    // Drops the haptic of the capture, so that the list below holds only what usePhoto() gave.
    tp::clearRecordedHaptics();
    model.usePhoto(garbage, s);
    // Encoding comes before the callback and the dismissal, so a failure leaves both undone and
    // the user can still retake.
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(dismissals, 0);
    EXPECT_TRUE(model.captured.peek()) << "the review stays";
    EXPECT_EQ(tp::recordedHaptics(), std::vector{Haptic::notificationWarning});

    // A small photo keeps its size.
    QImage small(300, 200, QImage::Format_RGB32);
    small.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    small.save(&buffer, "PNG");
    // The source is a PNG whose longer side, 300, is below the 1600 that large photos are scaled
    // to, so it must not be enlarged.
    model.usePhoto({std::make_shared<const std::string>(bytes.toStdString()), 300, 200},
                   {true, s.dismiss, {}, [&](const ImageAttachment& a) {
                        ++calls;
                        EXPECT_EQ(a.width, 300);
                        EXPECT_EQ(a.height, 200);
                    }});
    // The failed attempt added nothing to either counter, so both stand at one after this success.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(dismissals, 1);
}

// No camera at all, one that cannot be opened, and one whose backend fails once started:
// the screen says that no camera is available instead of a black preview whose shutter
// does nothing.
TEST_F(CameraTest, WithoutAWorkingCameraTheScreenSaysSoAndOffersOnlyClose) {
    enum class Fault { noDevice, inputFails, failsOnStart };
    for (Fault fault : {Fault::noDevice, Fault::inputFails, Fault::failsOnStart}) {
        // The trace shows the fault as a number: 0 is noDevice, 1 is inputFails and 2 is
        // failsOnStart.
        SCOPED_TRACE(static_cast<int>(fault));
        useCamera(fault == Fault::noDevice ? std::vector<tp::CameraDeviceInfo>{} : std::vector{backCamera});
        // The flags are set after useCamera(), which replaces the fake, and before the harness
        // builds the screen that opens it.
        camera->failInput = fault == Fault::inputFails;
        camera->failOnStart = fault == Fault::failsOnStart;
        // The counter belongs to the fixture and would otherwise carry the close of the previous
        // pass into this one.
        dismissals = 0;
        Harness h(screen(), options());
        ASSERT_TRUE(settle([&] { return bool(h.findText("No camera available")); }, &h));
        h.advance(1);
        EXPECT_FALSE(h.findLabel("Take photo"));
        EXPECT_FALSE(h.findText("Talvo camera"));
        h.tap(h.findText("Close"));
        EXPECT_EQ(dismissals, 1);
        EXPECT_TRUE(attached.empty());
    }
}

TEST_F(CameraTest, FlipSwitchesCamerasAndTorchPressesGoToTheController) {
    Harness h(screen(), options());
    ASSERT_TRUE(settle([&] { return camera->currentInput() == "back"; }, &h));
    // The torch is observed on the fake, so this covers the whole way from the button through the
    // controller to the session.
    h.tap(h.findLabel("Flash"));
    ASSERT_TRUE(settle([&] { return camera->torchOn(); }, &h));
    h.tap(h.findLabel("Flip camera"));
    ASSERT_TRUE(settle([&] { return camera->currentInput() == "front"; }, &h));
    // Changing the input also puts the torch out.
    EXPECT_FALSE(camera->torchOn());
    h.tap(h.findLabel("Flash"));  // the front camera has no torch: a haptic and nothing else
    h.tap(h.findLabel("Flip camera"));
    ASSERT_TRUE(settle([&] { return camera->currentInput() == "back"; }, &h));
    // Four taps give four haptics in order: a light impact for each Flash press and a selection
    // for each flip. The press on the front camera counts although no light comes on.
    EXPECT_EQ(tp::recordedHaptics(),
              (std::vector{Haptic::impactLight, Haptic::selection, Haptic::impactLight, Haptic::selection}));

    settings->hapticsEnabled = false;
    tp::clearRecordedHaptics();
    // The screen is updated after the setting changes and before the next tap, so the taps below
    // run with haptics off.
    h.update();
    h.tap(h.findLabel("Flip camera"));
    // Taken right after the flip, without waiting for the new input. The photo must still arrive.
    h.tap(h.findLabel("Take photo"));
    ASSERT_TRUE(settle([&] { return bool(h.findLabel("Use photo")); }, &h));
    h.tap(h.findLabel("Use photo"));
    EXPECT_EQ(attached.size(), 1u);
    EXPECT_TRUE(tp::recordedHaptics().empty()) << "haptics switched off";
}

TEST_F(CameraTest, PermissionIsAskedOnceAndTheCardGivesWayWhenAccessIsAllowedLater) {
    for (bool grant : {true, false}) {
        // Set again in each pass, so the second screen starts undecided whatever the first answer
        // left behind.
        camera->status = tp::CameraAuthorization::notDetermined;
        camera->grantAccess = grant;
        Harness h(screen(), options());
        ASSERT_TRUE(settle([&] { return camera->accessRequests() > 0; }, &h));
        ASSERT_TRUE(settle([&] { return bool(h.findText(grant ? "Talvo camera" : "Camera access needed")); }, &h));
    }
    // The same fake serves both passes, so two requests mean one for each screen.
    EXPECT_EQ(camera->accessRequests(), 2);

    // Where the system has no settings page, the card offers none (a button that only closed).
    camera->status = tp::CameraAuthorization::denied;
    camera->settings = "";
    {
        Harness h(screen(), options());
        ASSERT_TRUE(h.findText("Camera access needed"));
        EXPECT_FALSE(h.findText("Open Settings"));
        EXPECT_TRUE(h.findText("Close"));
    }

    camera->settings = "settings://camera";
    std::vector<std::string> opened;
    // The handler records the address instead of opening it, so the test can compare it with what
    // the fake camera names as its settings page.
    Harness h(View(screen()).transformEnvironment([&](Environment& env) {
                  env.openURL.handler = std::make_shared<const std::function<bool(const std::string&)>>(
                      [&](const std::string& url) { opened.push_back(url); return true; });
              }),
              options());
    ASSERT_TRUE(h.findText("Camera access needed"));
    h.tap(h.findText("Open Settings"));
    EXPECT_EQ(opened, std::vector<std::string>{"settings://camera"});
    EXPECT_EQ(camera->accessRequests(), 2) << "a refused camera is never asked again";
    h.tap(h.findText("Close"));
    // A single dismissal over the whole test shows that "Open Settings" leaves the card in place
    // and only "Close" dismisses.
    EXPECT_EQ(dismissals, 1);
    EXPECT_TRUE(attached.empty());
    EXPECT_TRUE(tp::recordedHaptics().empty()) << "the card's close gives no haptic";

    // A new model reads the permission when it is built, without asking for it. Later changes
    // reach it through sceneBecameActive().
    CameraCaptureView::Model model;
    EXPECT_EQ(model.permission.peek(), tp::CameraAuthorization::denied);
    camera->status = tp::CameraAuthorization::authorized;
    model.sceneBecameActive();
    EXPECT_EQ(model.permission.peek(), tp::CameraAuthorization::authorized);

    // The shown screen re-reads the permission when the app comes back to the front.
    camera->status = tp::CameraAuthorization::denied;
    Harness back(screen(), options());
    ASSERT_TRUE(settle([&] { return bool(back.findText("Camera access needed")); }, &back));
    // The phase goes through background so that setting it to active is a change the screen can
    // notice. The scene is shared by the whole process, so it must also be active again when the
    // test ends.
    tp::Scene::shared().phase = tp::ScenePhase::background;
    back.update();
    camera->status = tp::CameraAuthorization::authorized;
    tp::Scene::shared().phase = tp::ScenePhase::active;
    EXPECT_TRUE(settle([&] { return bool(back.findText("Talvo camera")); }, &back));
}

TEST_F(CameraTest, ArabicUsesArabicTextsAndLabels) {
    // The app's language setting and the harness option are separate, so both have to ask for
    // Arabic.
    setLanguage(true);
    Harness h(screen(), options(true));
    for (const char* text : {"كاميرا تالفو", "صوّر شيئًا واسأل تالفو عنه"}) EXPECT_TRUE(h.findText(text)) << text;
    for (const char* label : {"إغلاق", "تبديل الكاميرا", "التقاط صورة", "الفلاش"}) EXPECT_TRUE(h.findLabel(label)) << label;
    ASSERT_TRUE(settle([&] { return camera->currentInput() == "back"; }, &h));
    h.tap(h.findLabel("التقاط صورة"));
    ASSERT_TRUE(settle([&] { return bool(h.findLabel("استخدام الصورة")); }, &h));
    EXPECT_TRUE(h.findText("إرفاق بالرسالة"));
    EXPECT_TRUE(h.findText("إعادة"));
    EXPECT_TRUE(h.findLabel("إعادة الالتقاط"));
    EXPECT_TRUE(h.findText("أرفقها ثم اكتب سؤالك عن الصورة."));
}

// ---- snapshots of every state ----

TEST_F(CameraTest, Snapshots) {
    const auto out = test::snapshotDir("chat");
    // Four states, two languages and two colour schemes make 16 pictures.
    for (const char* state : {"unavailable", "preview", "review", "permission"}) {
        for (bool arabic : {false, true}) {
            for (bool dark : {false, true}) {
                const std::string name = state;
                setLanguage(arabic);
                // A new fake for each picture keeps a denied permission or a finished capture from
                // reaching the next one.
                useCamera(name == "unavailable" ? std::vector<tp::CameraDeviceInfo>{} : std::vector{backCamera});
                // Must come before the harness, because the model reads the permission when it is
                // built.
                if (name == "permission") camera->status = tp::CameraAuthorization::denied;
                Harness h(screen(), options(arabic, dark));
                if (name == "preview" || name == "review") {
                    ASSERT_TRUE(settle([&] { return camera->currentInput() == "back"; }, &h));
                }
                settle([&] { return false; }, &h, 30);  // lets the first frame arrive
                if (name == "review") {
                    h.tap(h.findLabel(arabic ? "التقاط صورة" : "Take photo"));
                    ASSERT_TRUE(settle([&] { return bool(h.findLabel(arabic ? "استخدام الصورة" : "Use photo")); }, &h));
                }
                h.advance(1);
                // For example, the review in Arabic and dark gives camera-review-ar-dark.png, so
                // no two states share a file.
                const std::string file = "camera-" + name + "-" + (arabic ? "ar" : "en") + "-" + (dark ? "dark" : "light") + ".png";
                EXPECT_TRUE(h.snapshot((out / file).string())) << file;
            }
        }
    }
}

}  // namespace
