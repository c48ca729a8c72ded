/*
 * Turns moments, durations, sizes and counts into display text. The overloads taking an ISO string
 * or an optional moment first check that there is a value, then hand it, with the language's
 * locale identifier and where needed the current time, to the locale-based overloads that do the
 * formatting. A value that is absent or can't be parsed ends as the shared missing text.
 */
#include "TalvoChat/workspace/time_texts.h"

#include <memory>

#include <unicode/datefmt.h>

#include "TalvoChat/foundation/formatting.h"
#include "TalvoChat/foundation/icu_support.h"
#include "platform/async/clock.h"

namespace talvo {

namespace {

using TimePoint = std::chrono::system_clock::time_point;

const std::string missing(missingValueText);

icu::Locale localeFor(const std::string& id) { return id.empty() ? icu_support::deviceLocale() : icu::Locale(id.c_str()); }

// ICU counts milliseconds since the epoch in a double, so dividing by 1000.0 keeps the fraction:
// 1,500 microseconds become 1.5.
UDate toUDate(TimePoint t) {
    return static_cast<UDate>(std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch()).count()) /
           1000.0;
}

TimePoint now() { return platform::currentClock().wallTime(); }

}  // namespace

std::string relativeTimeText(TimePoint date, TimePoint reference, const std::string& localeID) {
    return formatRelative(date, reference, {}, localeID);
}

std::string dateTimeText(TimePoint date, const std::string& localeID) {
    std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createDateTimeInstance(icu::DateFormat::kMedium, icu::DateFormat::kShort, localeFor(localeID)));
    // ICU can fail to build the format and return null. No time zone is set on it, so ICU's
    // default zone applies.
    if (!format) return missing;
    icu::UnicodeString out;
    format->format(toUDate(date), out);
    return icu_support::toUTF8(out);
}

std::string isoRelativeTimeText(const std::optional<std::string>& iso, ResolvedLanguage language) {
    const auto date = parseInternetDate(iso);
    return date ? relativeTimeText(*date, now(), std::string(localeIdentifier(language))) : missing;
}

std::string isoDateTimeText(const std::optional<std::string>& iso, ResolvedLanguage language) {
    const auto date = parseInternetDate(iso);
    return date ? dateTimeText(*date, std::string(localeIdentifier(language))) : missing;
}

std::string relativeTimeText(const std::optional<TimePoint>& date, ResolvedLanguage language) {
    return date ? relativeTimeText(*date, now(), std::string(localeIdentifier(language))) : missing;
}

std::string durationText(const std::optional<std::int64_t>& seconds, ResolvedLanguage language) {
    // Zero and negative durations count as missing, so the divisions below see only positive
    // values.
    if (!seconds || *seconds < 1) return missing;
    const std::int64_t s = *seconds;
    const auto n = [language](std::int64_t value) { return countText(value, language); };
    // Division truncates and minutes are dropped from a day on: 180,000 s gives "2d 2h", 86,399 s
    // gives "23h 59m" and 59 s gives "0h 0m".
    if (s >= 86'400) return n(s / 86'400) + "d " + n((s % 86'400) / 3'600) + "h";
    return n(s / 3'600) + "h " + n((s % 3'600) / 60) + "m";
}

std::string sizeText(std::int64_t bytes, ResolvedLanguage language) { return byteCountText(bytes, localeIdentifier(language)); }

std::string countText(std::int64_t value, ResolvedLanguage language) { return integerText(value, localeIdentifier(language)); }

}  // namespace talvo
