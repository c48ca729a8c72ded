/*
 * Appends each requested haptic to one process-wide list. The impact, selection and notification
 * calls only translate their argument into a Haptic and go through playHaptic, the one place that
 * adds an entry. Adding, reading and clearing lock the same mutex.
 */
#include "platform/system/haptics.h"

#include <mutex>

namespace talvo::platform {
namespace {

std::mutex recordMutex;
// Hold recordMutex while using the reference: it is the shared list itself, not a copy.
std::vector<Haptic>& record() {
    static std::vector<Haptic> played;
    return played;
}

}  // namespace

void playHaptic(Haptic haptic) {
    std::lock_guard lock(recordMutex);
    record().push_back(haptic);
}

void impactHaptic(ImpactStyle style) {
    switch (style) {
        case ImpactStyle::light: return playHaptic(Haptic::impactLight);
        case ImpactStyle::medium: return playHaptic(Haptic::impactMedium);
        case ImpactStyle::heavy: return playHaptic(Haptic::impactHeavy);
        case ImpactStyle::soft: return playHaptic(Haptic::impactSoft);
        case ImpactStyle::rigid: return playHaptic(Haptic::impactRigid);
    }
}

void selectionHaptic() { playHaptic(Haptic::selection); }

void notificationHaptic(NotificationFeedback feedback) {
    switch (feedback) {
        case NotificationFeedback::success: return playHaptic(Haptic::notificationSuccess);
        case NotificationFeedback::warning: return playHaptic(Haptic::notificationWarning);
        case NotificationFeedback::error: return playHaptic(Haptic::notificationError);
    }
}

std::vector<Haptic> recordedHaptics() {
    std::lock_guard lock(recordMutex);
    // The copy is made before the lock is released, so later plays do not change the caller's
    // list.
    return record();
}

void clearRecordedHaptics() {
    std::lock_guard lock(recordMutex);
    record().clear();
}

}  // namespace talvo::platform
