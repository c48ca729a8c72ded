/*
 * Drives AudioEngine and the shared AudioSession against a ScriptedAudioCapture in place of a
 * microphone. Samples handed to the capture travel through the running engine to the tap on its
 * input node, where a test collects them as buffers. Other tests make the device missing or
 * failing and check that the error reaches the caller and the engine stays stopped. The last test
 * uses the real capture system, and only on a machine without a microphone.
 */
#include "platform/media/audio_engine.h"
#include "platform/media/audio_session.h"

#include "platform/async/testing.h"

#include <gtest/gtest.h>

#include <numeric>

namespace talvo::platform {
namespace {

class AudioEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The engines under test are locals of the test bodies, so they are gone before TearDown
        // withdraws this pointer. The session is one object for the whole process, so it is reset
        // before and after each test to keep state from leaking between them.
        setAudioCaptureSystemForTesting(&capture);
        AudioSession::shared().resetForTesting();
    }
    void TearDown() override {
        setAudioCaptureSystemForTesting(nullptr);
        AudioSession::shared().resetForTesting();
    }
    ScriptedAudioCapture capture;
};

// Counts upwards from the given value, so ramp(3, 5) is 5, 6, 7. A sample's value thus tells its
// place in the stream, and lost, doubled or swapped samples show up in a comparison.
std::vector<std::int16_t> ramp(std::size_t count, std::int16_t from) {
    std::vector<std::int16_t> samples(count);
    std::iota(samples.begin(), samples.end(), from);
    return samples;
}

TEST_F(AudioEngineTest, TapReceivesWholeBuffersOfItsSizeInOrder) {
    AudioEngine engine;
    std::vector<AudioBuffer> received;
    auto& input = engine.inputNode();
    EXPECT_EQ(input.outputFormat(0), speechAudioFormat);
    input.installTap(0, 4, input.outputFormat(0), [&](const AudioBuffer& b) { received.push_back(b); });
    engine.prepare();
    engine.start();
    ASSERT_TRUE(engine.isRunning());

    // Deliveries of odd sizes are cut and joined into buffers of exactly four frames.
    EXPECT_TRUE(capture.deliver(ramp(3, 0)));
    // Three frames were too few for a buffer. These six make nine, enough for two buffers of four,
    // while the frame with value 8 stays behind.
    EXPECT_TRUE(capture.deliver(ramp(6, 3)));
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].samples, ramp(4, 0));
    EXPECT_EQ(received[1].samples, ramp(4, 4));

    // After removeTap nothing more arrives; after stop the device is closed.
    input.removeTap(0);
    EXPECT_FALSE(input.hasTap(0));
    // With the frame left over from before, these eight would fill two more buffers if the tap
    // were still connected.
    capture.deliver(ramp(8, 100));
    EXPECT_EQ(received.size(), 2u);
    engine.stop();
    EXPECT_FALSE(engine.isRunning());
    EXPECT_FALSE(capture.isCapturing());
    EXPECT_FALSE(capture.deliver(ramp(4, 0)));
}

TEST_F(AudioEngineTest, RefusesASecondTapAndForeignFormats) {
    AudioEngine engine;
    auto& input = engine.inputNode();
    auto block = [](const AudioBuffer&) {};
    EXPECT_THROW(input.installTap(0, 1024, {44100, 2, SampleFormat::float32}, block), std::logic_error);
    // Bus 1 is refused even with the format that the node itself reports for it.
    EXPECT_THROW(input.installTap(1, 1024, input.outputFormat(1), block), std::logic_error);
    input.installTap(0, 1024, input.outputFormat(0), block);
    EXPECT_THROW(input.installTap(0, 1024, input.outputFormat(0), block), std::logic_error);
    input.removeTap(0);
    input.removeTap(0); // nothing to remove: no effect
    input.installTap(0, 1024, input.outputFormat(0), block);
    EXPECT_TRUE(input.hasTap(0));
}

TEST_F(AudioEngineTest, StartFailsWithTheDevicesErrorAndStaysStopped) {
    AudioEngine engine;
    capture.deviceAvailable = false;
    // A try block instead of EXPECT_THROW, because the code and the description inside the
    // exception are checked too.
    try {
        engine.start();
        FAIL() << "started without a device";
    } catch (const MediaException& e) {
        EXPECT_EQ(e.error().code, MediaError::Code::noCaptureDevice);
        EXPECT_FALSE(e.error().localizedDescription.empty());
    }
    EXPECT_FALSE(engine.isRunning());

    capture.deviceAvailable = true;
    // The device is present again, so this failure comes from starting the capture and not from
    // the lack of a device.
    capture.startError = makeMediaError(MediaError::Code::captureFailed);
    EXPECT_THROW(engine.start(), MediaException);
    EXPECT_FALSE(engine.isRunning());
}

TEST_F(AudioEngineTest, RecordPermissionFollowsTheCaptureDevice) {
    auto ask = [] {
        // The optional keeps "not answered yet" apart from "refused", which a plain bool could not
        // do.
        std::optional<bool> answer;
        AudioSession::shared().requestRecordPermission([&](bool granted) { answer = granted; });
        EXPECT_FALSE(answer.has_value()) << "answered inside the call, unlike a prompt";
        EXPECT_TRUE(spinUntil([&] { return answer.has_value(); }));
        return answer.value_or(false);
    };
    EXPECT_TRUE(ask());
    capture.deviceAvailable = false;
    EXPECT_FALSE(ask());
}

TEST_F(AudioEngineTest, SessionKeepsCategoryAndActivationAndRefusesWhenTold) {
    auto& session = AudioSession::shared();
    session.setCategory(AudioSession::Category::record, AudioSession::Mode::measurement, {.duckOthers = true});
    session.setActive(true, true);
    EXPECT_TRUE(session.isActive());
    EXPECT_EQ(session.category(), AudioSession::Category::record);
    EXPECT_EQ(session.mode(), AudioSession::Mode::measurement);
    EXPECT_TRUE(session.categoryOptions().duckOthers);
    session.setActive(false, true);
    EXPECT_FALSE(session.isActive());
    EXPECT_EQ(session.activations(), 1);
    EXPECT_EQ(session.deactivations(), 1);

    // The fault makes the next activation throw, and the failed call must leave the session
    // inactive instead of half switched on.
    session.setFaultsForTesting({.activation = makeMediaError(MediaError::Code::sessionFailed)});
    EXPECT_THROW(session.setActive(true), MediaException);
    EXPECT_FALSE(session.isActive());
}

// The real microphone path on this machine: without a capture device (as on CI) starting
// reports it instead of failing in some other way.
TEST(SystemAudioCapture, ReportsAMissingDevice) {
    // No scripted capture is installed outside the fixture, so this is the machine's own audio
    // system.
    auto& system = audioCaptureSystem();
    if (system.hasCaptureDevice()) GTEST_SKIP() << "this machine has a microphone";
    AudioEngine engine;
    try {
        engine.start();
        FAIL() << "started without a device";
    } catch (const MediaException& e) {
        EXPECT_EQ(e.error().code, MediaError::Code::noCaptureDevice);
    }
    EXPECT_FALSE(engine.isRunning());
}

} // namespace
} // namespace talvo::platform
