#pragma once
// The only writers of times, durations, sizes and counts on the companion screens. They are
// written in the app's language (a caption and its time read in one language, its figures in
// one number system) and the device's time zone, and give "—" for a missing or unreadable
// value. Main thread only.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "TalvoChat/foundation/language.h"

namespace talvo {

// An ISO-8601 internet date-time (with or without fractional seconds) relative to now,
// in short units ("3 hr. ago", "in 2 days").
std::string isoRelativeTimeText(const std::optional<std::string>& iso, ResolvedLanguage language);
// A medium date followed by a short time ("Mar 1, 2025, 12:30 PM").
std::string isoDateTimeText(const std::optional<std::string>& iso, ResolvedLanguage language);
// A moment relative to now, in short units; now itself and a moment just past read as past.
std::string relativeTimeText(const std::optional<std::chrono::system_clock::time_point>& date, ResolvedLanguage language);
// "1d 1h" from a day on, else "1h 2m"; "—" below one second.
std::string durationText(const std::optional<std::int64_t>& seconds, ResolvedLanguage language = ResolvedLanguage::english);
// A byte count ("1.5 MB", "١٫٥ MB"); "—" below one byte.
std::string sizeText(std::int64_t bytes, ResolvedLanguage language);
// A whole number, ungrouped ("12", "١٢").
std::string countText(std::int64_t value, ResolvedLanguage language);

// The same texts relative to a given moment and in a given locale (tests and benchmarks).
std::string relativeTimeText(std::chrono::system_clock::time_point date, std::chrono::system_clock::time_point now,
                             const std::string& localeID);
std::string dateTimeText(std::chrono::system_clock::time_point date, const std::string& localeID);

}  // namespace talvo
