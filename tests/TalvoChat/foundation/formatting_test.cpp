/*
 * Checks how server date strings become points in time and how dates, amounts, counts and sizes
 * become text, mostly through tables of input and expected output. Results depend on three things:
 * the time zone passed in, a locale passed in, and the display locale, a shared setting used when
 * a date text is given no locale. Tests that change that setting do so through a guard that puts
 * the old value back, because another test expects it to start as en_US. "Now" is always passed
 * in, so no result depends on the real clock.
 */
#include "TalvoChat/foundation/formatting.h"

#include <gtest/gtest.h>

namespace talvo {
namespace {

using namespace std::chrono;

// Counts from the Unix epoch, so expected values can be written as plain seconds. Finer parts than
// milliseconds are added by the caller.
TimePoint at(std::int64_t unixSeconds, std::int64_t millis = 0) {
    return TimePoint(seconds(unixSeconds) + milliseconds(millis));
}

// The reference moment: most expected times are written as an offset from it.
constexpr std::int64_t march1 = 1740832245;  // 2025-03-01T12:30:45Z

// Changes the shared display locale for one scope. The destructor restores it even when a failed
// assertion leaves the test early, so later tests do not run in the wrong language.
class DisplayLocaleGuard {
public:
    // The old locale is saved in the initialiser, before the body sets the new one. The other way
    // round, the guard would save and restore its own value.
    explicit DisplayLocaleGuard(std::string_view id) : saved_(displayLocale()) { setDisplayLocale(id); }
    ~DisplayLocaleGuard() { setDisplayLocale(saved_); }

private:
    std::string saved_;
};

TEST(ServerDates, ParseTable) {
    struct Case {
        std::optional<std::string> text;
        // Matters only for the form with a space and no offset. The forms with a Z or an offset
        // already fix the moment.
        std::string zone;
        std::optional<TimePoint> expected;
    };
    // An offset is taken away to reach UTC: 12:30:45+03:00 is 09:30:45Z, and -05:30 adds 5 * 3600
    // + 1800 seconds. New York is 4 hours behind in July, so noon there is 16:00Z. The refused
    // rows show that nothing is trimmed, guessed or rolled over: a T form needs its zone, and 30
    // February does not become March.
    const std::vector<Case> cases = {
        {"2025-03-01T12:30:45Z", "UTC", at(march1)},
        {"2025-03-01T12:30:45.5Z", "UTC", at(march1, 500)},
        {"2025-03-01T12:30:45.120Z", "UTC", at(march1, 120)},
        {"2025-03-01T12:30:45.123456Z", "UTC", at(march1) + microseconds(123456)},
        {"2025-03-01T12:30:45+03:00", "UTC", at(march1 - 3 * 3600)},
        {"2025-03-01T12:30:45-05:30", "UTC", at(march1 + 5 * 3600 + 1800)},
        // The wall-clock form is read in the device's zone.
        {"2025-03-01 12:30:45", "UTC", at(march1)},
        {"2025-03-01 12:30:45", "Asia/Riyadh", at(march1 - 3 * 3600)},
        {"2025-07-01 12:00:00", "America/New_York", at(1751371200 + 4 * 3600)},
        {std::nullopt, "UTC", std::nullopt},
        {"", "UTC", std::nullopt},
        {"2025-03-01T12:30:45", "UTC", std::nullopt},
        {"2025-03-01", "UTC", std::nullopt},
        {" 2025-03-01T12:30:45Z", "UTC", std::nullopt},
        {"2025-03-01T12:30:45Z ", "UTC", std::nullopt},
        {"2025-03-01T12:30:45.Z", "UTC", std::nullopt},
        {"2025-02-30T12:30:45Z", "UTC", std::nullopt},
        {"2025-03-01T24:00:00Z", "UTC", std::nullopt},
        {"2025-03-01T12:30:45+3:00", "UTC", std::nullopt},
        {"2025-13-01 12:30:45", "UTC", std::nullopt},
        {"2025-03-01 12:30:45 extra", "UTC", std::nullopt},
        {"yesterday", "UTC", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto parsed = parseServerDate(c.text, c.zone);
        EXPECT_EQ(parsed, c.expected) << c.text.value_or("(absent)") << " in " << c.zone;
    }
}

TEST(ServerDates, MediumTextFollowsTheDisplayLocaleAndZone) {
    // Holds only while every earlier test has restored the display locale.
    EXPECT_EQ(displayLocale(), "en_US");
    EXPECT_EQ(mediumDateText("2025-03-01T12:30:45Z", "UTC"), "Mar 1, 2025");
    EXPECT_EQ(mediumDateText("2025-03-01T23:30:00Z", "UTC"), "Mar 1, 2025");
    // Riyadh is 3 hours ahead, so 23:30 in UTC is already 02:30 on the next day there.
    EXPECT_EQ(mediumDateText("2025-03-01T23:30:00Z", "Asia/Riyadh"), "Mar 2, 2025");
    // Absent, empty and unreadable dates all show the same dash, both as a date and as a relative
    // time.
    for (const std::optional<std::string>& missing :
         {std::optional<std::string>{}, std::optional<std::string>{""}, std::optional<std::string>{"2025-03-01"},
          std::optional<std::string>{"2025-03-01T12:30:45"}}) {
        EXPECT_EQ(mediumDateText(missing, "UTC"), "—");
        EXPECT_EQ(relativeDateText(missing, at(march1), "UTC"), "—");
    }

    // Taken before the locale changes, so the comparison at the end works whatever number format
    // the device uses.
    const std::string usdBefore = usdText(1234.5);
    const std::string countBefore = compactCountText(1200);
    DisplayLocaleGuard arabic("ar_SA");
    const std::string text = mediumDateText("2025-03-01T12:30:45Z", "UTC");
    EXPECT_NE(text.find("١"), std::string::npos) << text;  // Arabic-Indic digits
    EXPECT_EQ(text.find_first_of("0123456789"), std::string::npos) << text;
    // Number texts follow the device, not the interface language.
    EXPECT_EQ(usdText(1234.5), usdBefore);
    EXPECT_EQ(compactCountText(1200), countBefore);
}

TEST(ServerDates, RelativeTextUsesTheLargestDifferingUnit) {
    const TimePoint now = at(march1);
    EXPECT_EQ(relativeDateText("2025-03-01T09:30:45Z", now, "UTC"), "3 hr. ago");
    EXPECT_EQ(relativeDateText("2025-03-03T12:30:45Z", now, "UTC"), "in 2 days");
    // The gap is 5 minutes 45 seconds, so the count is cut down and not rounded up to 6.
    EXPECT_EQ(relativeDateText("2025-03-01T12:25:00Z", now, "UTC"), "5 min. ago");
    EXPECT_EQ(relativeDateText("2024-03-01T12:30:45Z", now, "UTC"), "1 yr. ago");
    // Fourteen days read as two weeks, because weeks are tried before days.
    EXPECT_EQ(relativeDateText("2025-03-15T12:30:45Z", now, "UTC"), "in 2 wk.");
    // 23.5 hours before noon on the day New York's clocks went forward is a whole day of its
    // calendar, not of UTC's; the zone asked for each time counts.
    const TimePoint afterTheChange = at(1741536000);  // 2025-03-09T16:00:00Z
    EXPECT_EQ(relativeDateText("2025-03-08T16:30:00Z", afterTheChange, "UTC"), "23 hr. ago");
    // In New York this runs from 11:30 to 12:00 the next day, a full calendar day and half an
    // hour, though the lost hour leaves only 23.5 hours between them.
    EXPECT_EQ(relativeDateText("2025-03-08T16:30:00Z", afterTheChange, "America/New_York"), "1 day ago");
    // Asked again in UTC right after New York: a zone kept from the call before would give "1 day
    // ago" here.
    EXPECT_EQ(relativeDateText("2025-03-08T16:30:00Z", afterTheChange, "UTC"), "23 hr. ago");
    DisplayLocaleGuard arabic("ar_SA");
    EXPECT_EQ(relativeDateText("2025-03-01T09:30:45Z", now, "UTC"), "قبل ٣ ساعات");
}

// The one writer of relative times, for the server dates of the cloud screens and the
// companion's times alike: the moment itself reads as past, never "in 0 sec.".
TEST(ServerDates, NowAndOneSecondEitherSideInBothLanguages) {
    const TimePoint now = at(march1);
    struct Case {
        const char* locale;
        TimePoint point;
        const char* text;
    } cases[] = {
        {"en_US", now, "0 sec. ago"},
        {"en_US", now + seconds(1), "in 1 sec."},
        {"en_US", now - seconds(1), "1 sec. ago"},
        {"ar_SA", now, "قبل ٠ ثانية"},
        {"ar_SA", now + seconds(1), "خلال ثانية واحدة"},
        {"ar_SA", now - seconds(1), "قبل ثانية واحدة"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(formatRelative(c.point, now, "UTC", c.locale), c.text) << c.locale;
        // Made anew on each pass, so the locale is back to its old value before the next row. It
        // checks that leaving the locale out gives the same text as naming it.
        DisplayLocaleGuard display(c.locale);
        EXPECT_EQ(formatRelative(c.point, now, "UTC"), c.text) << c.locale;
        // The screens' server dates: the same date seen from a moment as far the other way.
        EXPECT_EQ(relativeDateText(std::string("2025-03-01T12:30:45Z"), now - (c.point - now), "UTC"), c.text)
            << c.locale;
    }
}

TEST(NumberTexts, UsdAmounts) {
    // At most two decimals, with zeros at the end dropped: 1234.567 gives 1,234.57 and 19.999
    // rounds up to 20. The minus sign follows the dollar sign.
    const std::vector<std::pair<std::optional<double>, std::string>> cases = {
        {12.0, "$12"},          {12.5, "$12.5"}, {1234.567, "$1,234.57"}, {-5.0, "$-5"},
        {0.0, "$0"},            {19.999, "$20"}, {std::nullopt, "—"},     {1234567.0, "$1,234,567"},
    };
    for (const auto& [amount, expected] : cases) EXPECT_EQ(usdText(amount, "en_US"), expected);
    EXPECT_EQ(usdText(12.5, "ar_SA"), "$١٢٫٥");
    EXPECT_EQ(usdText(1234.5, "de_DE"), "$1.234,5");
}

TEST(NumberTexts, CompactCounts) {
    // A missing count reads as 0, unlike a missing amount, which shows a dash.
    const std::vector<std::pair<std::optional<std::int64_t>, std::string>> cases = {
        {950, "950"}, {1200, "1.2K"}, {3400000, "3.4M"}, {0, "0"}, {std::nullopt, "0"}, {-1200, "-1.2K"},
    };
    for (const auto& [count, expected] : cases) EXPECT_EQ(compactCountText(count, "en_US"), expected);
    EXPECT_EQ(compactCountText(std::nullopt), "0");
    // The number and its unit are joined by a no-break space, so an ordinary space here would not
    // match.
    EXPECT_EQ(compactCountText(1200, "ar_SA"), "١٫٢\u00A0ألف");
}

// Under a locale every figure is in its digits, the bytes of a small size too.
TEST(NumberTexts, SizesAndWholeNumbersInTheLocalesDigits) {
    // Sizes use decimal units, so 1500000 bytes are exactly 1.5 MB. A negative size has no meaning
    // and shows a dash, while the same value as a whole number is kept. Whole numbers have no
    // thousands separators, and the Arabic text of -7 starts with an invisible direction mark that
    // must stay in the literal.
    const struct {
        std::int64_t value;
        const char *size, *arabicSize, *whole, *arabicWhole;
    } cases[] = {{512, "512 B", "٥١٢ B", "512", "٥١٢"},
                 {1500000, "1.5 MB", "١٫٥ MB", "1500000", "١٥٠٠٠٠٠"},
                 {-7, "—", "—", "-7", "؜-٧"}};
    for (const auto& c : cases) {
        EXPECT_EQ(byteCountText(c.value, "en_US"), c.size) << c.value;
        EXPECT_EQ(byteCountText(c.value, "ar_SA"), c.arabicSize) << c.value;
        EXPECT_EQ(integerText(c.value, "en_US"), c.whole) << c.value;
        EXPECT_EQ(integerText(c.value, "ar_SA"), c.arabicWhole) << c.value;
    }
}

}  // namespace
}  // namespace talvo
