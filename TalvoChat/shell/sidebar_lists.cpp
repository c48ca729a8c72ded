/*
 * Filters conversations by a search text and sorts them into day groups. Both steps pass on
 * borrowed pointers in the order of their input, so the conversations must outlive the results.
 * Grouping compares calendar days through one ICU calendar and one shared status, so once that
 * status fails, the remaining conversations land in the last group.
 */
#include "TalvoChat/shell/sidebar_lists.h"

#include "TalvoChat/foundation/search_match.h"

#include <unicode/calendar.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <memory>
#include <optional>

namespace talvo {
namespace {

UDate toUDate(std::chrono::system_clock::time_point point) {
    return static_cast<UDate>(std::chrono::duration_cast<std::chrono::milliseconds>(point.time_since_epoch()).count());
}

}  // namespace

bool isSearchQuery(std::string_view search) { return !SearchQuery(search).isEmpty(); }

std::vector<const Conversation*> sidebarSearchResults(const std::vector<const Conversation*>& candidates,
                                                      std::string_view search) {
    const SearchQuery query(search);
    // An empty query means no filter, so the candidates come back whole.
    if (query.isEmpty()) return candidates;
    std::vector<const Conversation*> kept;
    for (const Conversation* conversation : candidates) {
        if (query.matches(conversation->title) || query.matches(conversation->previewText())) kept.push_back(conversation);
    }
    return kept;
}

std::vector<ConversationGroup> conversationGroups(const std::vector<const Conversation*>& conversations,
                                                  std::chrono::system_clock::time_point now,
                                                  std::string_view timeZoneID, ResolvedLanguage language) {
    UErrorCode status = U_ZERO_ERROR;
    // The calendar created next takes ownership of this zone, so it must not be deleted here. An
    // empty ID means the system's zone.
    icu::TimeZone* zone = timeZoneID.empty()
                              ? icu::TimeZone::createDefault()
                              : icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(
                                    icu::StringPiece(timeZoneID.data(), static_cast<int32_t>(timeZoneID.size()))));
    std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(zone, icu::Locale::getRoot(), status));

    std::vector<ConversationGroup> buckets{
        {tr(language, "Today", "اليوم"), {}},
        {tr(language, "Yesterday", "أمس"), {}},
        {tr(language, "Previous 7 days", "آخر ٧ أيام"), {}},
        {tr(language, "Older", "أقدم"), {}},
    };
    const UDate nowDate = toUDate(now);
    // Moves the shared calendar to an instant and reads its day. The offset counts calendar days,
    // not 24-hour spans: one day before 1 January gives the last day of the previous year, so year
    // and day must be compared together.
    auto dayOf = [&](UDate when, int offsetDays, int& era, int& year, int& day) {
        calendar->setTime(when, status);
        if (offsetDays != 0) calendar->add(UCAL_DATE, offsetDays, status);
        era = calendar->get(UCAL_ERA, status);
        year = calendar->get(UCAL_EXTENDED_YEAR, status);
        day = calendar->get(UCAL_DAY_OF_YEAR, status);
    };
    int todayEra = 0, todayYear = 0, todayDay = 0, yEra = 0, yYear = 0, yDay = 0;
    if (calendar) {
        dayOf(nowDate, 0, todayEra, todayYear, todayDay);
        dayOf(nowDate, -1, yEra, yYear, yDay);
    }

    // The newest instant found more than a week back: every one before it is too, and needs
    // no calendar (a long list is mostly older).
    std::optional<UDate> olderFrom;
    for (const Conversation* conversation : conversations) {
        // Pinned conversations appear in none of the groups.
        if (conversation->isPinned) continue;
        // Older is the starting value and also the fallback when the calendar cannot be used.
        std::size_t bucket = 3;
        const UDate when = conversation->updatedAt.unixTime() * 1000.0;
        if (calendar && U_SUCCESS(status) && !(olderFrom && when <= *olderFrom)) {
            int era = 0, year = 0, day = 0;
            dayOf(when, 0, era, year, day);
            if (era == todayEra && year == todayYear && day == todayDay) {
                bucket = 0;
            } else if (era == yEra && year == yYear && day == yDay) {
                bucket = 1;
            } else {
                UErrorCode diffStatus = U_ZERO_ERROR;
                calendar->setTime(when, diffStatus);
                const int32_t days = calendar->fieldDifference(nowDate, UCAL_DATE, diffStatus);
                // Counts whole days elapsed, not dates. With now at Wednesday 10:00, last
                // Wednesday 11:00 is 6 days back and stays in the week, while 09:00 is 7 and
                // counts as older.
                bucket = (U_FAILURE(diffStatus) || days > 6) ? 3 : 2;
                if (U_SUCCESS(diffStatus) && days > 6 && !(olderFrom && *olderFrom >= when)) olderFrom = when;
            }
        }
        buckets[bucket].conversations.push_back(conversation);
    }
    std::vector<ConversationGroup> groups;
    // Empty groups are dropped, and the rest keep their order from Today to Older.
    for (auto& bucket : buckets)
        if (!bucket.conversations.empty()) groups.push_back(std::move(bucket));
    return groups;
}

// Reads the clock once, so the whole list is grouped against the same instant.
std::vector<ConversationGroup> conversationGroups(const std::vector<const Conversation*>& conversations,
                                                  const platform::Clock& clock, std::string_view timeZoneID,
                                                  ResolvedLanguage language) {
    return conversationGroups(conversations, clock.wallTime(), timeZoneID, language);
}

}  // namespace talvo
