#pragma once
// A point in time as seconds (with fraction) since 2001-01-01 00:00:00 UTC, the
// form the conversation file stores, so a stored date reads back bit for bit.
#include <chrono>
#include <compare>

namespace talvo {

struct Date {
    // Unix time of 2001-01-01 00:00:00 UTC.
    static constexpr double referenceDateUnixTime = 978307200.0;

    double timeIntervalSinceReferenceDate = 0;

    static Date now();
    static Date fromUnixTime(double seconds) { return {seconds - referenceDateUnixTime}; }
    static Date fromTimePoint(std::chrono::system_clock::time_point point);

    double unixTime() const { return timeIntervalSinceReferenceDate + referenceDateUnixTime; }
    std::chrono::system_clock::time_point timePoint() const;

    friend bool operator==(const Date&, const Date&) = default;
    friend auto operator<=>(const Date&, const Date&) = default;
};

}  // namespace talvo
