// Ties to the platform layer (observation, clock, haptics).
#include <chrono>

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
    (void)onChange;
    body();
    return nullptr;
}

double clockSeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void playHaptic(const std::string& kind) {
    if (hapticsHandler()) hapticsHandler()(kind);
}

}  // namespace detail
}  // namespace talvo::ui
