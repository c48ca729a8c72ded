/*
 * Tests the parts a camera feature is built from: a serial work queue, the choice of a device by
 * position, and a fake camera that serves a picture file as preview and photo. The fake is taken
 * through a session's life in order, from a capture with no input, through input, start, capture
 * and torch, to forced failures. The final test asks the real camera system and accepts any number
 * of cameras, including none.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QThread>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/async/main_thread.h"
#include "platform/media/camera_device.h"
#include "platform/media/fake_camera.h"
#include "platform/media/serial_queue.h"
#include "tests/support/test_support.h"

namespace tp = talvo::platform;

namespace {

// The picture is written inside the given directory, so that directory must still exist while the
// path is in use.
std::string writePicture(const talvo::test::TempDir& dir, int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(QColor(40, 120, 200));
    const auto path = (dir.path() / "picture.jpg").string();
    EXPECT_TRUE(image.save(QString::fromStdString(path), "JPEG"));
    return path;
}

tp::CameraDeviceInfo device(std::string id, tp::CameraPosition p, bool torch = false) {
    return {std::move(id), "cam", p, torch};
}

}  // namespace

TEST(SerialQueue, RunsWorkInOrderOnOneWorkerThreadAndDrainsOnDestruction) {
    // Plain vectors are enough, because one worker does all the writing and the test reads them
    // only after waitUntilIdle or after the queue is gone.
    std::vector<int> seen;
    std::vector<QThread*> threads;
    std::atomic<bool> sawMain{false};
    {
        tp::SerialQueue queue("app.talvo.camera.session");
        EXPECT_FALSE(queue.isCurrent());
        for (int i = 0; i < 200; ++i)
            queue.async([&, i] {
                // Slow early items must not be overtaken by later ones.
                if (i % 50 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
                seen.push_back(i);
                threads.push_back(QThread::currentThread());
                if (tp::isMainThread()) sawMain = true;
            });
        queue.waitUntilIdle();
        EXPECT_EQ(seen.size(), 200u);
        queue.async([&] { seen.push_back(-1); });  // still queued when the queue goes away
    }
    // Reading without a further wait is right only because the destructor runs waiting work to its
    // end before it returns.
    ASSERT_EQ(seen.size(), 201u);
    for (int i = 0; i < 200; ++i) EXPECT_EQ(seen[i], i);
    EXPECT_EQ(seen.back(), -1);
    EXPECT_FALSE(sawMain);
    for (auto* t : threads) EXPECT_EQ(t, threads.front());
}

TEST(CameraLookup, PrefersThePositionThenAnyCameraThenNothing) {
    // Pairs the devices present and the position asked for with the id that must be found. The
    // fourth case asks for a back camera where only a front one exists, and gets that one.
    struct Case {
        std::vector<tp::CameraDeviceInfo> devices;
        tp::CameraPosition wanted;
        std::string expected;  // "" : no camera
    } cases[] = {
        {{device("b", tp::CameraPosition::back), device("f", tp::CameraPosition::front)}, tp::CameraPosition::front, "f"},
        {{device("b", tp::CameraPosition::back), device("f", tp::CameraPosition::front)}, tp::CameraPosition::back, "b"},
        {{device("usb", tp::CameraPosition::unspecified)}, tp::CameraPosition::front, "usb"},
        {{device("f", tp::CameraPosition::front)}, tp::CameraPosition::back, "f"},
        {{}, tp::CameraPosition::back, ""},
    };
    for (const auto& c : cases) {
        tp::FakeCameraSystem system("", c.devices);
        const auto found = tp::cameraDevice(system, c.wanted);
        EXPECT_EQ(found ? found->id : "", c.expected);
    }
}

TEST(FakeCamera, PreviewsAndCapturesTheImageFileAndRefusesWhatTheDeviceCannotDo) {
    talvo::test::TempDir dir;
    tp::FakeCameraSystem system(writePicture(dir, 320, 200),
                                {device("b", tp::CameraPosition::back, true), device("f", tp::CameraPosition::front)});
    auto session = system.makeSession();
    int frames = 0;
    // Counts only frames that carry a picture. The count is checked straight after start, so the
    // fake must deliver the first frame within that call.
    session->setFrameHandler([&](tp::CameraFrame f) { frames += f && !f->empty(); });

    // Starts out filled, so that an empty photo afterwards proves the callback ran and reported a
    // failure, and not that it was never called.
    tp::CameraPhoto photo{std::make_shared<const std::string>("x"), 1, 1};
    session->capturePhoto([&](tp::CameraPhoto p) { photo = std::move(p); });
    EXPECT_TRUE(photo.empty()) << "no input, not running";

    ASSERT_TRUE(session->setInput(system.videoInputs()[0]));
    session->start();
    EXPECT_EQ(frames, 1);
    session->capturePhoto([&](tp::CameraPhoto p) { photo = std::move(p); });
    EXPECT_FALSE(photo.empty());
    EXPECT_EQ(photo.width, 320);
    EXPECT_EQ(photo.height, 200);

    EXPECT_TRUE(session->setTorch(true));
    EXPECT_TRUE(system.torchOn());
    ASSERT_TRUE(session->setInput(system.videoInputs()[1]));
    EXPECT_FALSE(system.torchOn()) << "a new input starts with the torch off";
    EXPECT_FALSE(session->setTorch(true)) << "the front camera has no torch";

    // photo still holds the successful shot, so again only the callback can empty it.
    system.failCapture = true;
    session->capturePhoto([&](tp::CameraPhoto p) { photo = std::move(p); });
    EXPECT_TRUE(photo.empty());

    // The front camera was connected until now; a failed switch must leave the session without
    // input, not with the earlier one.
    system.failInput = true;
    EXPECT_FALSE(session->setInput(system.videoInputs()[0]));
    EXPECT_FALSE(session->hasInput());
}

TEST(SystemCamera, ReportsThisMachinesCamerasWithoutFailing) {
    // The machine running the tests may have no camera at all; the lookup must cope.
    auto& camera = tp::systemCamera();
    EXPECT_EQ(camera.authorizationStatus(), tp::CameraAuthorization::authorized);
    const auto inputs = camera.videoInputs();
    // The lookup falls back to a camera at another position, so it must find something exactly
    // when the list is not empty.
    EXPECT_EQ(tp::cameraDevice(camera, tp::CameraPosition::back).has_value(), !inputs.empty());
    EXPECT_TRUE(camera.settingsURL().empty());
}
