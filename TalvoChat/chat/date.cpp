#include "TalvoChat/chat/date.h"

#include <cmath>

namespace talvo {

Date Date::fromTimePoint(std::chrono::system_clock::time_point point) {
    // Whole seconds first, then the fraction: one rounding instead of several.
    const auto whole = std::chrono::floor<std::chrono::seconds>(point);
    const std::chrono::duration<double> fraction = point - whole;
    const double seconds = static_cast<double>(whole.time_since_epoch().count()) - referenceDateUnixTime;
    return {seconds + fraction.count()};
}

Date Date::now() { return fromTimePoint(std::chrono::system_clock::now()); }

std::chrono::system_clock::time_point Date::timePoint() const {
    // Whole seconds and the fraction apart, so large values keep their sub-second part.
    const double unix = unixTime();
    const double whole = std::floor(unix);
    const auto fraction = std::chrono::duration<double>(unix - whole);
    return std::chrono::system_clock::time_point(
        std::chrono::seconds(static_cast<long long>(whole)) +
        std::chrono::duration_cast<std::chrono::system_clock::duration>(fraction));
}

}  // namespace talvo
