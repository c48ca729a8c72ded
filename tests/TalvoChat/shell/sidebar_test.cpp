/*
 * Checks the plain functions behind the sidebar's lists, with no view or store:
 * conversationGroups, which sorts conversations into dated groups, and sidebarSearchResults with
 * isSearchQuery, which filter them. The helpers build conversations in a local vector and hand the
 * functions pointers into it, so the vector has to outlive the results. Times are written as wall
 * times in Riyadh and turned into instants, and the current time is passed in, so the outcome does
 * not depend on when or where the tests run.
 */
#include "TalvoChat/shell/sidebar_lists.h"

#include "platform/async/clock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace talvo {
namespace {

using namespace std::chrono;

// The user's message "question" is there in each conversation, and a search can match it. An empty
// reply adds no assistant message, so the question is then the latest one.
Conversation conversation(std::string title, double updatedUnix, std::string reply = {}, bool pinned = false) {
    Conversation c;
    c.id = UUID::random();
    c.title = std::move(title);
    c.updatedAt = Date::fromUnixTime(updatedUnix);
    c.isPinned = pinned;
    ChatMessage question;
    question.role = ChatMessage::Role::user;
    question.text = "question";
    c.messages.push_back(question);
    if (!reply.empty()) {
        ChatMessage answer;
        answer.role = ChatMessage::Role::assistant;
        answer.text = std::move(reply);
        c.messages.push_back(answer);
    }
    return c;
}

// The result points at the elements of the list itself. Pass a named vector and do not grow it
// while the pointers are in use, as a reallocation would leave them dangling.
std::vector<const Conversation*> pointers(const std::vector<Conversation>& list) {
    std::vector<const Conversation*> out;
    for (const auto& c : list) out.push_back(&c);
    return out;
}

// Unix seconds of a wall time in Asia/Riyadh (UTC+3, no daylight saving).
double riyadh(int year, unsigned month, unsigned day, int hour, int minute) {
    const sys_days date = year_month_day{std::chrono::year{year}, std::chrono::month{month}, std::chrono::day{day}};
    // The hour may go below zero, which moves the result to the day before in UTC: 01:30 on the
    // 10th gives -2 hours and +30 minutes, 5400 seconds before midnight, or 22:30 UTC on the 9th.
    return static_cast<double>(duration_cast<seconds>(date.time_since_epoch()).count()) + (hour - 3) * 3600.0 + minute * 60.0;
}

system_clock::time_point at(double unixSeconds) {
    return system_clock::time_point(duration_cast<system_clock::duration>(duration<double>(unixSeconds)));
}

// Title of the group that a single conversation lands in, or an empty string when it lands in
// none, as a pinned one does.
std::string groupOf(const Conversation& c, double nowUnix, const char* zone = "Asia/Riyadh") {
    const auto groups = conversationGroups({&c}, at(nowUnix), zone, ResolvedLanguage::english);
    return groups.empty() ? "" : groups.front().title;
}

TEST(SidebarGroupsTest, BucketsFollowTheCalendarOfTheGivenZone) {
    const double now = riyadh(2026, 3, 10, 0, 1);  // one minute after midnight
    struct Case { const char* name; double updated; const char* group; };
    // Today and Yesterday go by date, but the week goes by elapsed time. With now at 00:01 on the
    // 10th, 6 days 23 hours back is 01:01 on the 3rd and exactly 7 days back is 00:01 on the same
    // date, yet only the second is Older. A future time that is not today falls through to the
    // week's group.
    const Case cases[] = {
        {"today 00:00", riyadh(2026, 3, 10, 0, 0), "Today"},
        {"yesterday 23:59", riyadh(2026, 3, 9, 23, 59), "Yesterday"},
        {"yesterday 00:00", riyadh(2026, 3, 9, 0, 0), "Yesterday"},
        // two calendar days back but under 48 hours: day count 1
        {"two days back", riyadh(2026, 3, 8, 12, 0), "Previous 7 days"},
        {"6 days 23 hours", now - (6 * 24 + 23) * 3600.0, "Previous 7 days"},
        {"exactly 7 days", now - 7 * 24 * 3600.0, "Older"},
        {"a year back", riyadh(2025, 3, 10, 12, 0), "Older"},
        {"future, not today", riyadh(2026, 3, 12, 9, 0), "Previous 7 days"},
    };
    for (const auto& test : cases) EXPECT_EQ(groupOf(conversation("x", test.updated), now), test.group) << test.name;
    // Judged together, newest first and the other way round, each goes where it goes alone
    // (past one found older than a week, the calendar is not asked again).
    std::vector<Conversation> list;
    for (const auto& test : cases) list.push_back(conversation(test.name, test.updated));
    std::sort(list.begin(), list.end(), [](const Conversation& a, const Conversation& b) { return a.updatedAt > b.updatedAt; });
    for (const bool newestFirst : {true, false}) {
        std::vector<const Conversation*> judged = pointers(list);
        if (!newestFirst) std::reverse(judged.begin(), judged.end());
        // Keyed by title, so the case names must differ. A conversation left out of the groups
        // reads back as an empty title and fails its check.
        std::map<std::string, std::string> groupOfTitle;
        for (const ConversationGroup& group : conversationGroups(judged, at(now), "Asia/Riyadh", ResolvedLanguage::english))
            for (const Conversation* c : group.conversations) groupOfTitle[c->title] = group.title;
        for (const auto& test : cases)
            EXPECT_EQ(groupOfTitle[test.name], test.group) << test.name << (newestFirst ? "" : ", oldest first");
    }
}

TEST(SidebarGroupsTest, TheZoneDecidesTheDay) {
    // 22:30 UTC on the 9th is already the 10th in Riyadh, still the 9th in UTC.
    const double updated = riyadh(2026, 3, 10, 1, 30);
    // Noon in Riyadh is 09:00 UTC, so the current date is the 10th in both zones and only the date
    // of the change differs.
    const double now = riyadh(2026, 3, 10, 12, 0);
    EXPECT_EQ(groupOf(conversation("x", updated), now, "Asia/Riyadh"), "Today");
    EXPECT_EQ(groupOf(conversation("x", updated), now, "UTC"), "Yesterday");
}

TEST(SidebarGroupsTest, OrderSkipsPinnedAndDropsEmptyBuckets) {
    const double now = riyadh(2026, 3, 10, 12, 0);
    // One minute, two minutes, one hour and thirty days old. The second is recent enough for
    // Today, so only its pin can keep it out.
    const std::vector<Conversation> list{
        conversation("a", now - 60), conversation("pinned", now - 120, {}, true),
        conversation("b", now - 3600), conversation("c", now - 30 * 86400.0)};
    const auto groups = conversationGroups(pointers(list), at(now), "Asia/Riyadh", ResolvedLanguage::arabic);
    // Only the first and last groups have members, so Yesterday and the seven-day group must not
    // appear even as empty entries.
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].title, "اليوم");
    ASSERT_EQ(groups[0].conversations.size(), 2u);
    EXPECT_EQ(groups[0].conversations[0]->title, "a");
    EXPECT_EQ(groups[0].conversations[1]->title, "b");
    EXPECT_EQ(groups[1].title, "أقدم");
    // With nothing but a pinned conversation there is no group at all, not an empty Today.
    EXPECT_TRUE(conversationGroups({&list[1]}, at(now), "UTC", ResolvedLanguage::english).empty());
}

TEST(SidebarGroupsTest, ManualClockMovesConversationsAcrossMidnight) {
    platform::ManualClock clock(at(riyadh(2026, 3, 9, 23, 0)));
    const Conversation c = conversation("x", riyadh(2026, 3, 9, 22, 0));
    EXPECT_EQ(conversationGroups({&c}, clock, "Asia/Riyadh", ResolvedLanguage::english).front().title, "Today");
    // From 23:00 to 01:00 the next day. The conversation is then only three hours old, but its
    // date is the day before.
    clock.advance(std::chrono::hours(2));
    EXPECT_EQ(conversationGroups({&c}, clock, "Asia/Riyadh", ResolvedLanguage::english).front().title, "Yesterday");
}

TEST(SidebarSearchTest, MatchesTitleOrLatestReplyInOrder) {
    std::vector<Conversation> list{
        conversation("Trip to Rome", 300, "Pack light"),
        conversation("Recipes", 200, "Use fresh Basil", true),
        conversation("Café notes", 100),
        conversation("", 50),
    };
    // An older reply does not count once a newer one exists.
    ChatMessage newer;
    newer.role = ChatMessage::Role::assistant;
    newer.text = "Bring an umbrella";
    list[0].messages.push_back(newer);

    // Takes fresh pointers for each query and returns titles in result order, so the checks cover
    // the order as well as the matches.
    auto titles = [&](std::string_view query) {
        std::vector<std::string> out;
        for (const auto* c : sidebarSearchResults(pointers(list), query)) out.push_back(c->title);
        return out;
    };
    using V = std::vector<std::string>;
    // A blank query filters nothing and gives the whole list back in its order.
    EXPECT_EQ(titles("  "), (V{"Trip to Rome", "Recipes", "Café notes", ""}));
    EXPECT_EQ(titles(" rome "), V{"Trip to Rome"});
    EXPECT_EQ(titles("UMBRELLA"), V{"Trip to Rome"});
    // "Pack light" was the latest reply until the umbrella one was added, so it no longer matches.
    EXPECT_EQ(titles("pack"), V{});
    EXPECT_EQ(titles("basil"), V{"Recipes"});  // pinned stays in place
    EXPECT_EQ(titles("e"), (V{"Trip to Rome", "Recipes", "Café notes", ""}));  // the last by its question
    // Case is ignored but accents are not: a plain e does not match é, while the next query,
    // spelled with a combining accent, does.
    EXPECT_EQ(titles("cafe"), V{});
    EXPECT_EQ(titles("CAFE\u0301"), V{"Café notes"});  // decomposed accent meets the composed one
    EXPECT_FALSE(isSearchQuery(" \n\t"));
    EXPECT_TRUE(isSearchQuery(" a "));
}

}  // namespace
}  // namespace talvo
