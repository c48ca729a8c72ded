// Ties to the platform layer: observation of fields, the clock, haptics.
#include <chrono>

#include "platform/async/clock.h"
#include "platform/async/observation.h"
#include "platform/system/haptics.h"
#include "platform/ui/detail/observe.h"
#include "platform/ui/graph.h"

namespace talvo::ui {
namespace {
std::function<void(const std::string&)>& hapticsHandler() {
    static std::function<void(const std::string&)> h;
    return h;
}
}  // namespace

void setHapticsHandler(std::function<void(const std::string& kind)> handler) { hapticsHandler() = std::move(handler); }

namespace detail {

std::shared_ptr<void> trackReads(const std::function<void()>& body, std::function<void()> onChange) {
    return std::make_shared<platform::ObservationToken>(platform::withObservationTracking(body, std::move(onChange)));
}

double clockSeconds() {
    using namespace std::chrono;
    return duration<double>(platform::currentClock().now().time_since_epoch()).count();
}

void playHaptic(const std::string& kind) {
    if (hapticsHandler()) {
        hapticsHandler()(kind);
        return;
    }
    // Where the platform plays one by itself: a recognised long press.
    if (kind == "longPress") platform::impactHaptic(platform::ImpactStyle::medium);
}

}  // namespace detail
}  // namespace talvo::ui
