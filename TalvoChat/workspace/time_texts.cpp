#include "TalvoChat/workspace/time_texts.h"

#include <memory>

#include <unicode/calendar.h>
#include <unicode/datefmt.h>
#include <unicode/reldatefmt.h>

#include "TalvoChat/foundation/formatting.h"
#include "TalvoChat/foundation/icu_support.h"
#include "platform/async/clock.h"

namespace talvo {

namespace {

using TimePoint = std::chrono::system_clock::time_point;

const std::string missing(missingValueText);

icu::Locale localeFor(const std::string& id) { return id.empty() ? icu_support::deviceLocale() : icu::Locale(id.c_str()); }

UDate toUDate(TimePoint t) {
    return static_cast<UDate>(std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch()).count()) /
           1000.0;
}

TimePoint now() { return platform::currentClock().wallTime(); }

}  // namespace

std::string relativeTimeText(TimePoint date, TimePoint reference, const std::string& localeID) {
    const icu::Locale locale = localeFor(localeID);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(locale, status));
    icu::RelativeDateTimeFormatter formatter(locale, nullptr, UDAT_STYLE_SHORT, UDISPCTX_CAPITALIZATION_NONE, status);
    if (U_FAILURE(status) || !calendar) return missing;
    // The largest calendar unit in which the two moments differ.
    static constexpr struct {
        UCalendarDateFields field;
        URelativeDateTimeUnit unit;
    } units[] = {
        {UCAL_YEAR, UDAT_REL_UNIT_YEAR},         {UCAL_MONTH, UDAT_REL_UNIT_MONTH},
        {UCAL_WEEK_OF_YEAR, UDAT_REL_UNIT_WEEK}, {UCAL_DATE, UDAT_REL_UNIT_DAY},
        {UCAL_HOUR_OF_DAY, UDAT_REL_UNIT_HOUR},  {UCAL_MINUTE, UDAT_REL_UNIT_MINUTE},
        {UCAL_SECOND, UDAT_REL_UNIT_SECOND},
    };
    calendar->setTime(toUDate(reference), status);
    // No difference at all reads as past ("0 sec. ago"), never as "in 0 sec.".
    double amount = -0.0;
    URelativeDateTimeUnit unit = UDAT_REL_UNIT_SECOND;
    for (const auto& candidate : units) {
        const int32_t difference = calendar->fieldDifference(toUDate(date), candidate.field, status);
        if (U_FAILURE(status)) return missing;
        if (difference != 0) {
            amount = difference;
            unit = candidate.unit;
            break;
        }
    }
    icu::UnicodeString out;
    formatter.formatNumeric(amount, unit, out, status);
    return U_FAILURE(status) ? missing : icu_support::toUTF8(out);
}

std::string dateTimeText(TimePoint date, const std::string& localeID) {
    std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createDateTimeInstance(icu::DateFormat::kMedium, icu::DateFormat::kShort, localeFor(localeID)));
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

std::string durationText(const std::optional<std::int64_t>& seconds) {
    if (!seconds || *seconds < 1) return missing;
    const std::int64_t s = *seconds;
    if (s >= 86'400) return std::to_string(s / 86'400) + "d " + std::to_string((s % 86'400) / 3'600) + "h";
    return std::to_string(s / 3'600) + "h " + std::to_string((s % 3'600) / 60) + "m";
}

}  // namespace talvo
