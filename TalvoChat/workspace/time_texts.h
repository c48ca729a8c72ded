#pragma once
// The only writers of times and durations on the companion screens. They follow the
// device's locale and time zone, not the app's language setting, and give "—" for a
// missing or unreadable value. Main thread only.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace talvo {

// An ISO-8601 internet date-time (with or without fractional seconds) relative to now,
// in short units ("3 hr. ago", "in 2 days").
std::string isoRelativeTimeText(const std::optional<std::string>& iso);
// A medium date followed by a short time ("Mar 1, 2025, 12:30 PM").
std::string isoDateTimeText(const std::optional<std::string>& iso);
// A moment relative to now, in short units.
std::string relativeTimeText(const std::optional<std::chrono::system_clock::time_point>& date);
// "1d 1h" from a day on, else "1h 2m"; "—" below one second.
std::string durationText(const std::optional<std::int64_t>& seconds);

// The same texts relative to a given moment and in a given locale (tests and benchmarks).
std::string relativeTimeText(std::chrono::system_clock::time_point date, std::chrono::system_clock::time_point now,
                             const std::string& localeID);
std::string dateTimeText(std::chrono::system_clock::time_point date, const std::string& localeID);

}  // namespace talvo
