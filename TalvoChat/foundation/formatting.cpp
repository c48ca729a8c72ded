/*
 * Turns server date strings into time points, and dates, amounts, counts and byte sizes into
 * display text through ICU. Date texts go through a strict parser first and then a formatter;
 * where either yields nothing, the missing-value text is shown. Dates are written in the display
 * locale set by the app, while numbers follow the device's region unless a locale is passed in.
 * Formatters that lists need repeatedly are kept per thread, so nothing handed out from those
 * caches may be passed to another thread.
 */
#include "TalvoChat/foundation/formatting.h"

#include "TalvoChat/foundation/icu_support.h"

#include <cmath>
#include <memory>
#include <string>
#include <unordered_map>

#include <unicode/calendar.h>
#include <unicode/datefmt.h>
#include <unicode/numberformatter.h>
#include <unicode/reldatefmt.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

namespace talvo {
namespace {

using namespace std::chrono;
using icu_support::toUnicode;
using icu_support::toUTF8;

// A local static exists from its first use on, whatever the order in which other files' statics
// are initialised.
std::string& displayLocaleStorage() {
    static std::string value = "en_US";
    return value;
}

// The device's zone, or the named one.
std::unique_ptr<icu::TimeZone> zoneFor(std::string_view timeZoneID) {
    if (timeZoneID.empty()) return std::unique_ptr<icu::TimeZone>(icu::TimeZone::createDefault());
    return std::unique_ptr<icu::TimeZone>(icu::TimeZone::createTimeZone(toUnicode(timeZoneID)));
}

// ICU counts milliseconds in a double. Going through microseconds keeps the part below a
// millisecond: 1,500 microseconds become 1.5.
UDate toUDate(TimePoint point) {
    return static_cast<UDate>(duration_cast<microseconds>(point.time_since_epoch()).count()) / 1000.0;
}

TimePoint fromUDate(UDate millis) {
    return TimePoint(duration_cast<system_clock::duration>(duration<double, std::milli>(millis)));
}

// Reads exactly `count` ASCII digits at pos.
bool readDigits(std::string_view text, std::size_t& pos, int count, int& value) {
    // The position moves only when all digits were read; on failure it stays put, though `value`
    // may already hold some of them.
    if (pos + count > text.size()) return false;
    value = 0;
    for (int i = 0; i < count; ++i) {
        const char c = text[pos + i];
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    pos += count;
    return true;
}

bool expect(std::string_view text, std::size_t& pos, char c) {
    if (pos >= text.size() || text[pos] != c) return false;
    ++pos;
    return true;
}

// The internet date-time form, with fractional seconds required (withFraction) or
// refused (without); the two readings together accept either.
std::optional<TimePoint> parseInternetDateTime(std::string_view text, bool withFraction) {
    std::size_t pos = 0;
    int y, mo, d, h, mi, s;
    if (!readDigits(text, pos, 4, y) || !expect(text, pos, '-') || !readDigits(text, pos, 2, mo) ||
        !expect(text, pos, '-') || !readDigits(text, pos, 2, d) || !expect(text, pos, 'T') ||
        !readDigits(text, pos, 2, h) || !expect(text, pos, ':') || !readDigits(text, pos, 2, mi) ||
        !expect(text, pos, ':') || !readDigits(text, pos, 2, s))
        return std::nullopt;

    nanoseconds fraction{0};
    const bool hasFraction = pos < text.size() && text[pos] == '.';
    // Makes the two readings exclusive: a text with a fraction fails the plain reading, and one
    // without fails the other.
    if (hasFraction != withFraction) return std::nullopt;
    if (hasFraction) {
        ++pos;
        const std::size_t start = pos;
        std::int64_t scale = 100'000'000;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
            // For ".25" the 2 adds 200,000,000 ns and the 5 adds 50,000,000 ns, a quarter of a
            // second in all. The scale reaches zero after nine digits, so longer fractions cannot
            // overflow.
            fraction += nanoseconds((text[pos] - '0') * scale);  // digits past nanoseconds add nothing
            scale /= 10;
            ++pos;
        }
        // A point with no digit after it is refused.
        if (pos == start) return std::nullopt;
    }

    minutes offset{0};
    // The zone is mandatory here: a text that ends after the seconds names no definite moment.
    if (pos >= text.size()) return std::nullopt;
    if (text[pos] == 'Z') {
        ++pos;
    } else if (text[pos] == '+' || text[pos] == '-') {
        const int sign = text[pos] == '-' ? -1 : 1;
        ++pos;
        int oh, om;
        if (!readDigits(text, pos, 2, oh) || !expect(text, pos, ':') || !readDigits(text, pos, 2, om) || oh > 23 ||
            om > 59)
            return std::nullopt;
        // The sign applies to hours and minutes alike: "-03:30" gives -(3 * 60 + 30) = -210
        // minutes.
        offset = minutes(sign * (oh * 60 + om));
    } else {
        return std::nullopt;
    }
    if (pos != text.size()) return std::nullopt;

    // The digits were only counted so far; the calendar check refuses dates such as 30 February,
    // and the next line refuses an hour of 24 or a second of 60.
    const year_month_day date{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
    if (!date.ok() || h > 23 || mi > 59 || s > 59) return std::nullopt;
    const auto local = sys_days(date) + hours(h) + minutes(mi) + seconds(s);
    // The offset is how far local time runs ahead of UTC, so it is subtracted: 12:00:00+03:00
    // becomes 09:00:00 UTC.
    return time_point_cast<system_clock::duration>(local - offset + fraction);
}

// "yyyy-MM-dd HH:mm:ss" as wall-clock time in the zone, strictly (the whole text).
std::optional<TimePoint> parseWallClock(std::string_view text, std::string_view timeZoneID) {
    UErrorCode status = U_ZERO_ERROR;
    icu::SimpleDateFormat format(toUnicode("yyyy-MM-dd HH:mm:ss"), icu::Locale("en_US_POSIX"), status);
    if (U_FAILURE(status)) return std::nullopt;
    // A lenient parser would roll impossible values over, turning month 13 into January of the
    // next year.
    format.setLenient(false);
    // The format takes ownership of the zone, hence the release.
    if (auto zone = zoneFor(timeZoneID)) format.adoptTimeZone(zone.release());
    const icu::UnicodeString input = toUnicode(text);
    icu::ParsePosition position(0);
    const UDate parsed = format.parse(input, position);
    // ICU reports a failed parse through the error index, not the return value. Comparing the end
    // position with the length also refuses trailing text.
    if (position.getErrorIndex() >= 0 || position.getIndex() != input.length()) return std::nullopt;
    return fromUDate(parsed);
}

std::string formatMedium(TimePoint point, std::string_view timeZoneID) {
    std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createDateInstance(icu::DateFormat::kMedium, icu::Locale(displayLocale().c_str())));
    if (!format) return std::string(missingValueText);
    if (auto zone = zoneFor(timeZoneID)) format->adoptTimeZone(zone.release());
    icu::UnicodeString out;
    format->format(toUDate(point), out);
    return toUTF8(out);
}

// A calendar and a relative formatter for a locale and zone, made once: a list's rows each
// show a relative date, and making the two costs far more than a row's text.
struct RelativeFormatting {
    std::unique_ptr<icu::Calendar> calendar;
    std::unique_ptr<icu::RelativeDateTimeFormatter> formatter;
};

// Returns a pointer into this thread's cache, which the caller must not delete. It stays valid as
// entries are added, because the map does not move its elements. Null means that ICU could not
// make the pair; such a failure is not stored, so the next call tries again.
RelativeFormatting* relativeFormatting(std::string_view timeZoneID, std::string_view localeID) {
    std::unique_ptr<icu::TimeZone> zone = zoneFor(timeZoneID);
    if (!zone) return nullptr;
    // The device's zone by its identifier, which the process may change.
    icu::UnicodeString zoneID;
    zone->getID(zoneID);
    const std::string localeName = localeID.empty() ? displayLocale() : std::string(localeID);
    const std::string key = localeName + "/" + toUTF8(zoneID);
    // One cache per thread, since a calendar is changed by being used and must not be shared
    // between threads.
    thread_local std::unordered_map<std::string, RelativeFormatting> made;
    if (auto it = made.find(key); it != made.end()) return &it->second;
    const icu::Locale locale(localeName.c_str());
    UErrorCode status = U_ZERO_ERROR;
    RelativeFormatting f;
    // The calendar adopts the zone, so `zone` is empty from here on; its identifier was read
    // earlier for the key.
    f.calendar.reset(icu::Calendar::createInstance(zone.release(), locale, status));
    f.formatter = std::make_unique<icu::RelativeDateTimeFormatter>(locale, nullptr, UDAT_STYLE_SHORT,
                                                                   UDISPCTX_CAPITALIZATION_NONE, status);
    if (U_FAILURE(status) || !f.calendar) return nullptr;
    return &made.emplace(key, std::move(f)).first->second;
}

}  // namespace

// Tries the units from year down to second and writes the first whole difference that is not zero.
// From 10:00 to 07:30 on the same day, years to days give 0 and hours give -2, so the text says
// two hours ago; the remaining half hour is dropped. A point after `now` gives a positive amount
// and reads as future.
std::string formatRelative(TimePoint point, TimePoint now, std::string_view timeZoneID, std::string_view localeID) {
    RelativeFormatting* made = relativeFormatting(timeZoneID, localeID);
    if (!made) return std::string(missingValueText);
    icu::Calendar* calendar = made->calendar.get();
    const icu::RelativeDateTimeFormatter& formatter = *made->formatter;
    UErrorCode status = U_ZERO_ERROR;

    // The largest calendar unit in which the two moments differ, as the platform's
    // relative formatter chooses it.
    static constexpr struct {
        UCalendarDateFields field;
        URelativeDateTimeUnit unit;
    } units[] = {
        {UCAL_YEAR, UDAT_REL_UNIT_YEAR},     {UCAL_MONTH, UDAT_REL_UNIT_MONTH},
        {UCAL_WEEK_OF_YEAR, UDAT_REL_UNIT_WEEK}, {UCAL_DATE, UDAT_REL_UNIT_DAY},
        {UCAL_HOUR_OF_DAY, UDAT_REL_UNIT_HOUR}, {UCAL_MINUTE, UDAT_REL_UNIT_MINUTE},
        {UCAL_SECOND, UDAT_REL_UNIT_SECOND},
    };
    // The calendar comes from the cache and still holds the previous call's time, so it has to be
    // set first.
    calendar->setTime(toUDate(now), status);
    const UDate target = toUDate(point);
    // No difference at all reads as past ("0 sec. ago"): a plain zero reads "in 0 sec.".
    double amount = -0.0;
    URelativeDateTimeUnit unit = UDAT_REL_UNIT_SECOND;
    for (const auto& candidate : units) {
        // This call also moves the calendar towards the target by the difference it returns. A
        // zero difference moves nothing, so each smaller unit still starts from `now`.
        const int32_t difference = calendar->fieldDifference(target, candidate.field, status);
        if (U_FAILURE(status)) return std::string(missingValueText);
        if (difference != 0) {
            amount = difference;
            unit = candidate.unit;
            break;
        }
    }
    icu::UnicodeString out;
    // The numeric form keeps a count even where the language has a word: one day back reads "1 day
    // ago", not "yesterday".
    formatter.formatNumeric(amount, unit, out, status);
    if (U_FAILURE(status)) return std::string(missingValueText);
    return toUTF8(out);
}

namespace {

// An empty identifier means the device's locale here, not the display locale that dates use.
icu::Locale regionLocale(std::string_view localeID) {
    return localeID.empty() ? icu_support::deviceLocale() : icu::Locale(std::string(localeID).c_str());
}

}  // namespace

std::string displayLocale() { return displayLocaleStorage(); }

void setDisplayLocale(std::string_view identifier) { displayLocaleStorage() = std::string(identifier); }

// The forms are tried from strictest to loosest. The first two carry their own offset, so the zone
// matters only to the last one, which has a space in place of the "T" and no offset; an empty zone
// then means the device's.
std::optional<TimePoint> parseServerDate(const std::optional<std::string>& text, std::string_view timeZoneID) {
    if (!text || text->empty()) return std::nullopt;
    if (auto date = parseInternetDateTime(*text, true)) return date;
    if (auto date = parseInternetDateTime(*text, false)) return date;
    return parseWallClock(*text, timeZoneID);
}

std::optional<TimePoint> parseServerDate(const std::optional<std::string>& text) { return parseServerDate(text, {}); }

// Leaves out the wall-clock form, so a result never depends on the device's zone.
std::optional<TimePoint> parseInternetDate(const std::optional<std::string>& text) {
    if (!text || text->empty()) return std::nullopt;
    if (auto date = parseInternetDateTime(*text, true)) return date;
    return parseInternetDateTime(*text, false);
}

std::string mediumDateText(const std::optional<std::string>& text, std::string_view timeZoneID) {
    // The same zone reads and writes the date, so a wall-clock text keeps its calendar day.
    const auto date = parseServerDate(text, timeZoneID);
    return date ? formatMedium(*date, timeZoneID) : std::string(missingValueText);
}

std::string mediumDateText(const std::optional<std::string>& text) { return mediumDateText(text, {}); }

std::string relativeDateText(const std::optional<std::string>& text, TimePoint now, std::string_view timeZoneID) {
    const auto date = parseServerDate(text, timeZoneID);
    return date ? formatRelative(*date, now, timeZoneID) : std::string(missingValueText);
}

std::string relativeDateText(const std::optional<std::string>& text) {
    return relativeDateText(text, std::chrono::system_clock::now(), {});
}

// Shows at most two decimals and drops trailing zeros: in US English 5 gives "$5", 5.5 gives
// "$5.5" and -3 gives "$-3".
std::string usdText(std::optional<double> amount, std::string_view localeID) {
    if (!amount) return std::string(missingValueText);
    UErrorCode status = U_ZERO_ERROR;
    const auto formatted = icu::number::NumberFormatter::withLocale(regionLocale(localeID))
                               .precision(icu::number::Precision::minMaxFraction(0, 2))
                               .formatDouble(*amount, status);
    // ICU calls do nothing once the status holds a failure, so a single check after both steps is
    // enough.
    const icu::UnicodeString digits = formatted.toString(status);
    if (U_FAILURE(status)) return std::string(missingValueText);
    // A fixed prefix, not a currency format: the locale's own sign and digits follow it.
    return "$" + toUTF8(digits);
}

std::string usdText(std::optional<double> amount) { return usdText(amount, {}); }

namespace {
// The compact formatter of a locale, made once (ICU compiles one used again): a gallery's
// cards show two counts each.
const icu::number::LocalizedNumberFormatter& compactFormatter(const icu::Locale& locale) {
    // Keyed by the locale's name and kept per thread; the reference returned stays valid while the
    // thread lives, also after other locales are added.
    thread_local std::unordered_map<std::string, icu::number::LocalizedNumberFormatter> made;
    const std::string key = locale.getName();
    if (auto it = made.find(key); it != made.end()) return it->second;
    return made.emplace(key, icu::number::NumberFormatter::withLocale(locale).notation(icu::number::Notation::compactShort()))
        .first->second;
}
}  // namespace

std::string compactCountText(std::optional<std::int64_t> count, std::string_view localeID) {
    // An absent count reads as zero, unlike the amounts and dates, which show the missing-value
    // text.
    if (!count) return "0";
    UErrorCode status = U_ZERO_ERROR;
    // In English 1234 becomes "1.2K".
    const auto formatted = compactFormatter(regionLocale(localeID)).formatInt(*count, status);
    const icu::UnicodeString digits = formatted.toString(status);
    if (U_FAILURE(status)) return std::to_string(*count);
    return toUTF8(digits);
}

std::string compactCountText(std::optional<std::int64_t> count) { return compactCountText(count, {}); }

std::string byteCountText(std::int64_t bytes, std::string_view localeID) {
    // Zero and negative sizes count as unknown.
    if (bytes < 1) return std::string(missingValueText);
    // Plain bytes run up to 1023 although the units below are powers of 1000, so 1023 gives "1023
    // B" and 1024 gives "1 KB".
    if (bytes < 1024) return integerText(bytes, localeID) + " B";
    // The file style counts in powers of 1000; more digits as the unit grows.
    struct Unit {
        double size;
        int fractionDigits;
        const char* name;
    };
    static constexpr Unit units[] = {{1e3, 0, "KB"}, {1e6, 1, "MB"}, {1e9, 2, "GB"}};
    const double value = static_cast<double>(bytes);
    std::size_t pick = 0;
    // A figure that would round up to 1000 of a unit is shown in the next one.
    while (pick + 1 < std::size(units)) {
        const double scale = std::pow(10.0, units[pick].fractionDigits);
        // Rounds as the display will. For 999,600 bytes, 999.6 KB rounds to 1000, so the next unit
        // is taken and the text is "1 MB". The loop stops at GB, the last unit, however large the
        // figure is.
        if (std::round(value / units[pick].size * scale) / scale < 1000) break;
        ++pick;
    }
    UErrorCode status = U_ZERO_ERROR;
    const auto formatted = icu::number::NumberFormatter::withLocale(regionLocale(localeID))
                               .precision(icu::number::Precision::maxFraction(units[pick].fractionDigits))
                               .formatDouble(value / units[pick].size, status);
    const icu::UnicodeString digits = formatted.toString(status);
    if (U_FAILURE(status)) return std::string(missingValueText);
    return toUTF8(digits) + " " + units[pick].name;
}

std::string byteCountText(std::int64_t bytes) { return byteCountText(bytes, {}); }

std::string integerText(std::int64_t value, std::string_view localeID) {
    UErrorCode status = U_ZERO_ERROR;
    // Without grouping 1023 stays "1023" and not "1,023"; the digits themselves still follow the
    // locale.
    const auto formatted = icu::number::NumberFormatter::withLocale(regionLocale(localeID))
                               .grouping(UNUM_GROUPING_OFF)
                               .formatInt(value, status);
    const icu::UnicodeString digits = formatted.toString(status);
    // An integer can always be written plainly, so a failure in ICU falls back to ASCII digits
    // rather than the missing-value text.
    if (U_FAILURE(status)) return std::to_string(value);
    return toUTF8(digits);
}

}  // namespace talvo
