#include "TalvoChat/shell/sidebar_lists.h"

#include <unicode/calendar.h>
#include <unicode/normalizer2.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <memory>
#include <optional>

namespace talvo {
namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Case folded and composed, so "É" and "e\u0301" meet but "e" never meets "é".
icu::UnicodeString searchForm(std::string_view text) {
    icu::UnicodeString value = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_SUCCESS(status)) value = nfc->normalize(value, status);
    value.foldCase();
    status = U_ZERO_ERROR;
    if (nfc) value = nfc->normalize(value, status);
    return value;
}

bool contains(const icu::UnicodeString& haystack, const icu::UnicodeString& needle) {
    if (haystack.isEmpty()) return false;
    // A match that ends before a combining mark is part of another letter, not this one.
    int32_t from = 0;
    while (true) {
        const int32_t at = haystack.indexOf(needle, from);
        if (at < 0) return false;
        const int32_t end = at + needle.length();
        if (end >= haystack.length() || u_getCombiningClass(haystack.char32At(end)) == 0) return true;
        from = at + 1;
    }
}

UDate toUDate(std::chrono::system_clock::time_point point) {
    return static_cast<UDate>(std::chrono::duration_cast<std::chrono::milliseconds>(point.time_since_epoch()).count());
}

}  // namespace

std::string sidebarQuery(std::string_view search) {
    while (!search.empty() && isSpace(search.front())) search.remove_prefix(1);
    while (!search.empty() && isSpace(search.back())) search.remove_suffix(1);
    return std::string(search);
}

bool isSearchQuery(std::string_view search) { return !sidebarQuery(search).empty(); }

std::vector<const Conversation*> sidebarSearchResults(const std::vector<const Conversation*>& candidates,
                                                      std::string_view search) {
    const std::string query = sidebarQuery(search);
    if (query.empty()) return candidates;
    const icu::UnicodeString needle = searchForm(query);
    std::vector<const Conversation*> kept;
    for (const Conversation* conversation : candidates) {
        if (contains(searchForm(conversation->title), needle) ||
            contains(searchForm(conversation->previewText()), needle))
            kept.push_back(conversation);
    }
    return kept;
}

std::vector<ConversationGroup> conversationGroups(const std::vector<const Conversation*>& conversations,
                                                  std::chrono::system_clock::time_point now,
                                                  std::string_view timeZoneID, ResolvedLanguage language) {
    UErrorCode status = U_ZERO_ERROR;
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
        if (conversation->isPinned) continue;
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
                bucket = (U_FAILURE(diffStatus) || days > 6) ? 3 : 2;
                if (U_SUCCESS(diffStatus) && days > 6 && !(olderFrom && *olderFrom >= when)) olderFrom = when;
            }
        }
        buckets[bucket].conversations.push_back(conversation);
    }
    std::vector<ConversationGroup> groups;
    for (auto& bucket : buckets)
        if (!bucket.conversations.empty()) groups.push_back(std::move(bucket));
    return groups;
}

std::vector<ConversationGroup> conversationGroups(const std::vector<const Conversation*>& conversations,
                                                  const platform::Clock& clock, std::string_view timeZoneID,
                                                  ResolvedLanguage language) {
    return conversationGroups(conversations, clock.wallTime(), timeZoneID, language);
}

}  // namespace talvo
