/*
 * Holds the single process-wide runner: withAnimation hands it each change, or makes the change
 * directly while that runner is empty.
 */
#include "TalvoChat/foundation/animation_request.h"

namespace talvo {
namespace {
AnimationRunner& runner() {
    static AnimationRunner value;
    return value;
}
}  // namespace

void withAnimation(const SpringAnimation& animation, const std::function<void()>& change) {
    if (runner()) {
        runner()(animation, change);
    } else {
        change();
    }
}

void setAnimationRunner(AnimationRunner value) { runner() = std::move(value); }

}  // namespace talvo
