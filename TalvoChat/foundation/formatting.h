#pragma once
// Display texts for what the service sends: dates arrive as text and are parsed here;
// amounts and counts are numbers. Every function is total: a missing or unreadable
// input gives a placeholder, never an error. Main thread only.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace talvo {

using TimePoint = std::chrono::system_clock::time_point;

// Shown for a missing or unreadable date or amount (U+2014).
inline constexpr std::string_view missingValueText = "—";

// The locale of the date texts: "en_US" until the root view sets it from the
// interface language ("en_US" or "ar_SA"). Nothing observes it; date texts read it
// once per call. The number texts never use it.
std::string displayLocale();
void setDisplayLocale(std::string_view identifier);

// A service date: ISO 8601 internet date-time with or without fractional seconds
// ("2025-03-01T12:30:45.120Z", "2025-03-01T12:30:45+03:00"), else the wall-clock
// form "2025-03-01 12:30:45" read in the device's time zone. Absent, empty, or any
// other text (no zone designator, date only, surrounding spaces) gives nullopt.
std::optional<TimePoint> parseServerDate(const std::optional<std::string>& text);
// The same, reading the wall-clock form in the given IANA zone (e.g. "UTC").
std::optional<TimePoint> parseServerDate(const std::optional<std::string>& text, std::string_view timeZoneID);
// Only the internet date-time form, with or without fractional seconds; nullopt for
// anything else (the wall-clock form included).
std::optional<TimePoint> parseInternetDate(const std::optional<std::string>& text);

// The date in the display locale's medium date style without time of day
// ("Mar 1, 2025" under en_US), in the device's (or the given) time zone; "—" when
// the text is no date.
std::string mediumDateText(const std::optional<std::string>& text);
std::string mediumDateText(const std::optional<std::string>& text, std::string_view timeZoneID);

// The date relative to now in the display locale, short units, numeric
// ("3 hr. ago", "in 2 days"), using the largest calendar unit that differs;
// "—" when the text is no date.
std::string relativeDateText(const std::optional<std::string>& text);
std::string relativeDateText(const std::optional<std::string>& text, TimePoint now, std::string_view timeZoneID);
// The one writer of relative times: `point` against `now` in short numeric units, in the
// largest calendar unit in which the two differ, in the given zone and locale (empty: the
// device's zone, the display locale). The same moment reads as past ("0 sec. ago").
std::string formatRelative(TimePoint point, TimePoint now, std::string_view timeZoneID = {},
                           std::string_view localeID = {});

// "$" followed by the amount as a plain decimal number in the device's regional
// format, 0 to 2 fraction digits, grouped ("$1,234.57", "$-5"); "—" when absent.
std::string usdText(std::optional<double> amount);
std::string usdText(std::optional<double> amount, std::string_view localeID);

// The count in compact notation of the device's regional format ("950", "1.2K",
// "3.4M"); "0" when absent.
std::string compactCountText(std::optional<std::int64_t> count);
std::string compactCountText(std::optional<std::int64_t> count, std::string_view localeID);

// A byte count: "—" below 1, "512 B" up to 1023, then the file style of the device's
// regional format in KB, MB or GB (powers of 1000): "1 KB", "1.5 MB", "2.25 GB"; under a
// given locale, in its digits throughout ("٥١٢ B", "١٫٥ MB" under ar_SA).
std::string byteCountText(std::int64_t bytes);
std::string byteCountText(std::int64_t bytes, std::string_view localeID);

// A whole number in the locale's digits, ungrouped ("1234", "١٢٣٤"); without a locale, in the
// device's regional format.
std::string integerText(std::int64_t value, std::string_view localeID = {});

}  // namespace talvo
