#pragma once
// The layer's ties to the platform: observation of fields, the clock, haptics.
#include <functional>
#include <memory>
#include <string>

namespace talvo::ui::detail {

// Runs body recording the fields it reads; onChange runs once after the first later change.
// The returned token ends the tracking when released.
std::shared_ptr<void> trackReads(const std::function<void()>& body, std::function<void()> onChange);
// Seconds on the platform clock.
double clockSeconds();
void playHaptic(const std::string& kind);

}  // namespace talvo::ui::detail
