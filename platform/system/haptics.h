#pragma once
// Haptic feedback. A desktop has no actuator, so playing one only records it;
// tests read the record to check which feedback an action gives.
#include <vector>

namespace talvo::platform {

enum class ImpactStyle { light, medium, heavy, soft, rigid };
enum class NotificationFeedback { success, warning, error };

enum class Haptic {
    impactLight,
    impactMedium,
    impactHeavy,
    impactSoft,
    impactRigid,
    selection,
    notificationSuccess,
    notificationWarning,
    notificationError,
};

void playHaptic(Haptic haptic);
void impactHaptic(ImpactStyle style = ImpactStyle::light);
void selectionHaptic();
void notificationHaptic(NotificationFeedback feedback);

// Every haptic played in this process since the last clear, oldest first.
std::vector<Haptic> recordedHaptics();
void clearRecordedHaptics();

}  // namespace talvo::platform
