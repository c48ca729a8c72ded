// The search rule of the app's lists: case folded, composed forms meeting, marks counting,
// in English and Arabic; the lists that use it keep their own order.
#include "TalvoChat/foundation/search_match.h"

#include <gtest/gtest.h>

namespace talvo {
namespace {

TEST(SearchMatch, FindsTheQueryWithCaseFoldedAndMarksCounting) {
    const struct {
        const char* query;
        const char* text;
        bool found;
    } cases[] = {
        // Case and position.
        {"rome", "Trip to Rome", true},
        {"TRIP", "trip to rome", true},
        {"to r", "Trip to Rome", true},
        {"romes", "Trip to Rome", false},
        {"STRASSE", "Straße", true},  // full folding: ß is ss
        {"ΣΟΦΊΑ", "σοφία", true},
        // White space around the query does not count; an empty query keeps every text.
        {"  rome\n", "Trip to Rome", true},
        {" \t", "anything", true},
        {"", "", true},
        {"a", "", false},
        // Composed and decomposed forms meet; a bare letter never meets an accented one.
        {"CAFE\u0301", "Café notes", true},
        {"café", "Cafe\u0301 notes", true},
        {"cafe", "Café notes", false},
        {"cafe", "Cafe\u0301 notes", false},
        {"caf", "Cafe\u0301", true},
        // Arabic: letters have no case; a vowel sign is a mark like an accent.
        {"الصفحة", "أفكار الصفحة 12", true},
        {"صفحه", "أفكار الصفحة", false},
        {"كتب", "كَتَبَ", false},
        {"كَتَبَ", "كَتَبَ الدرس", true},
        {"الدرس", "كَتَبَ الدرس", true},
        {"ك", "كَتب", false},
        {"كَ", "كَتب", true},
        // Mixed scripts and digits.
        {"page 3", "Landing PAGE 3 — صفحة", true},
        {"٣", "صفحة ٣", true},
    };
    for (const auto& c : cases) {
        const SearchQuery query(c.query);
        EXPECT_EQ(query.matches(c.text), c.found) << '"' << c.query << "\" in \"" << c.text << '"';
        // A kept form matches as the text does.
        EXPECT_EQ(query.matchesForm(searchForm(c.text)), c.found) << c.query;
    }
}

TEST(SearchMatch, FormsKeptOneAfterAnotherAreEachTheTextsForm) {
    std::string kept;
    appendSearchForm(kept, "Landing PAGE");
    const std::size_t first = kept.size();
    appendSearchForm(kept, "Cafe\u0301 ÉTÉ");
    EXPECT_EQ(kept.substr(0, first), "landing page");
    EXPECT_EQ(kept.substr(first), searchForm("café été"));
    EXPECT_EQ(searchForm("café été"), "caf\u00e9 \u00e9t\u00e9");
}

}  // namespace
}  // namespace talvo
