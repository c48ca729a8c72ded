/*
 * Keeps the app's audio state in one process-wide object. Each setter looks for a fault set by a
 * test and throws before it touches a field, so a refused change leaves the earlier state as it
 * was. The permission answer is posted to the main thread and not given inside the call.
 */
#include "platform/media/audio_session.h"

#include "platform/async/main_thread.h"
#include "platform/media/audio_capture.h"

namespace talvo::platform {

AudioSession& AudioSession::shared() {
    static AudioSession session;
    return session;
}

void AudioSession::requestRecordPermission(std::function<void(bool granted)> done) {
    // The answer is fixed here, not when the callback runs. value_or evaluates its argument first,
    // so the capture system is asked even when a test has set the answer.
    const bool granted = faults_.recordPermission.value_or(audioCaptureSystem().hasCaptureDevice());
    postToMain([done = std::move(done), granted] { done(granted); });
}

void AudioSession::setCategory(Category category, Mode mode, CategoryOptions options) {
    if (faults_.category) throw MediaException(*faults_.category);
    category_ = category;
    mode_ = mode;
    options_ = options;
}

void AudioSession::setActive(bool active, bool /*notifyOthersOnDeactivation*/) {
    if (active) {
        if (faults_.activation) throw MediaException(*faults_.activation);
        active_ = true;
        // Counts accepted calls, not changes of state: two setActive(true) in a row add 2.
        ++activations_;
    } else {
        if (faults_.deactivation) throw MediaException(*faults_.deactivation);
        active_ = false;
        ++deactivations_;
    }
}

void AudioSession::resetForTesting() {
    category_ = Category::ambient;
    mode_ = Mode::default_;
    options_ = {};
    active_ = false;
    activations_ = 0;
    deactivations_ = 0;
    faults_ = {};
}

} // namespace talvo::platform
