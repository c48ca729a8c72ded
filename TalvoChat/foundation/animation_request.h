#pragma once
// State changes that the interface should animate. Holders ask for the animation
// here; the view layer installs a runner that performs the change inside its own
// animation transaction. Until one is installed the change simply happens.
#include <functional>

namespace talvo {

struct SpringAnimation {
    double response = 0.55;  // seconds
    double dampingFraction = 0.825;
    double blendDuration = 0;
    bool operator==(const SpringAnimation&) const = default;
};

using AnimationRunner = std::function<void(const SpringAnimation&, const std::function<void()>& change)>;

// Runs the change, animated by the installed runner if there is one. Main thread.
void withAnimation(const SpringAnimation& animation, const std::function<void()>& change);

// Installs the view layer's runner (an empty function removes it).
void setAnimationRunner(AnimationRunner runner);

}  // namespace talvo
