#pragma once
// The app's audio session: what the app means to do with audio (category and mode), whether
// it holds the audio now, and the record permission. A desktop has no session to negotiate
// and no permission prompt: the session always agrees, and recording is granted exactly
// when a capture device exists. Main thread.
#include "platform/media/media_error.h"

#include <functional>
#include <optional>

namespace talvo::platform {

class AudioSession {
public:
    enum class Category { ambient, playback, record, playAndRecord };
    enum class Mode { default_, measurement };
    struct CategoryOptions {
        bool duckOthers = false; // lower other apps' audio while active
    };

    static AudioSession& shared();

    // Answers later on the main thread, as a prompt would: granted when a capture device exists.
    void requestRecordPermission(std::function<void(bool granted)> done);
    // Throw MediaException (sessionFailed) when refused.
    void setCategory(Category category, Mode mode, CategoryOptions options);
    void setActive(bool active, bool notifyOthersOnDeactivation = false);

    bool isActive() const { return active_; }
    Category category() const { return category_; }
    Mode mode() const { return mode_; }
    CategoryOptions categoryOptions() const { return options_; }
    int activations() const { return activations_; }
    int deactivations() const { return deactivations_; }

    // Tests make the session refuse, or the permission answer differ from the device check.
    struct Faults {
        std::optional<MediaError> category{};
        std::optional<MediaError> activation{};
        std::optional<MediaError> deactivation{};
        std::optional<bool> recordPermission{};
    };
    void setFaultsForTesting(Faults faults) { faults_ = std::move(faults); }
    // Back to the initial state: inactive, ambient, counters at zero, no faults.
    void resetForTesting();

private:
    AudioSession() = default;

    Category category_ = Category::ambient;
    Mode mode_ = Mode::default_;
    CategoryOptions options_;
    bool active_ = false;
    int activations_ = 0;
    int deactivations_ = 0;
    Faults faults_;
};

} // namespace talvo::platform
