// The workspace screens' decisions and texts, called directly.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "TalvoChat/workspace/terminal_view.h"
#include "TalvoChat/workspace/time_texts.h"
#include "TalvoChat/workspace/workspace_detail_view.h"
#include "TalvoChat/workspace/workspace_rules.h"
#include "platform/async/clock.h"

namespace {

using namespace talvo;
using namespace std::chrono;

// The first argument wins over the others: when it is false the result is onboarding even though
// both others are true. The third matters only while the second is false, where it separates
// reaching from unreachable.
TEST(WorkspaceRules, TabScreenFollowsPairingStatusAndRefresh) {
    EXPECT_EQ(computerTabScreen(false, true, true), ComputerTabScreen::onboarding);
    EXPECT_EQ(computerTabScreen(true, false, true), ComputerTabScreen::reaching);
    EXPECT_EQ(computerTabScreen(true, false, false), ComputerTabScreen::unreachable);
    EXPECT_EQ(computerTabScreen(true, true, true), ComputerTabScreen::dashboard);
}

TEST(WorkspaceRules, SystemPercentagesAndTheirTexts) {
    ComputerStatus s;
    s.cpuCount = 4;
    s.cpuLoad = 9;  // 225% before the cap
    s.memoryTotal = 100;
    s.memoryUsed = 120;
    s.diskTotal = 1000;
    s.diskFree = 2000;  // more free than total: no negative share
    // Load 9 over 4 processors is 225%, capped at 100. Memory has no such cap, so 120 of 100 stays
    // 120. Disk use is total minus free, here 1000 - 2000, which is held at 0.
    auto p = systemPercentages(s);
    EXPECT_EQ(p.processor, 100);
    EXPECT_EQ(p.memory, 120);
    EXPECT_EQ(p.disk, 0);

    // A zero processor count or memory total yields 0 instead of a division by zero. diskTotal is
    // still 1000, so a missing free size counts as nothing free and gives 100.
    s.cpuCount = 0;
    s.memoryTotal = 0;
    s.diskFree.reset();
    p = systemPercentages(s);
    EXPECT_EQ(p.processor, 0);
    EXPECT_EQ(p.memory, 0);
    EXPECT_EQ(p.disk, 100);

    // A used size absurdly larger than the total must still give a text, not an overflow.
    s.memoryTotal = 1;
    s.memoryUsed = std::numeric_limits<std::int64_t>::max();
    // The share is limited to a fixed ceiling before it becomes digits; infinity in the table
    // below ends at the same text.
    EXPECT_EQ(percentText(systemPercentages(s).memory), "1000000000000000%");

    // Fractions are cut off, not rounded: 99.9 reads 99%, so a nearly full value never shows as
    // full. NaN has no integer form and reads 0%.
    const struct {
        double value;
        const char* text;
    } cases[] = {{99.9, "99%"}, {37.9, "37%"}, {0, "0%"}, {120, "120%"}, {std::nan(""), "0%"},
                 {std::numeric_limits<double>::infinity(), "1000000000000000%"}};
    for (const auto& c : cases) EXPECT_EQ(percentText(c.value), c.text) << c.value;
}

// Zero counts as unknown, like a missing value. Below a day the text has hours and minutes, from a
// day on days and hours, and the rest is dropped: 3725 s is 1 h, 2 min and 5 s, giving "1h 2m",
// and 200000 s is 2 days plus 27200 s, giving "2d 7h".
TEST(WorkspaceRules, DurationText) {
    const struct {
        std::optional<std::int64_t> seconds;
        const char* text;
    } cases[] = {{std::nullopt, "—"}, {0, "—"},          {59, "0h 0m"},         {3725, "1h 2m"},
                 {86399, "23h 59m"},  {86400, "1d 0h"}, {90061, "1d 1h"}, {200000, "2d 7h"}};
    for (const auto& c : cases) EXPECT_EQ(durationText(c.seconds), c.text) << c.seconds.value_or(-1);
}

TEST(WorkspaceRules, IsoTimesParseOnlyTheInternetForm) {
    const auto english = ResolvedLanguage::english;
    // A date alone, a time alone, and a space in place of the T all give the dash rather than a
    // guessed moment.
    for (const char* bad : {"", "2025-03-01", "12:30:45", "2025-03-01 12:30:45", "yesterday"})
        EXPECT_EQ(isoRelativeTimeText(std::string(bad), english), "—") << bad;
    EXPECT_EQ(isoRelativeTimeText(std::nullopt, english), "—");
    EXPECT_EQ(isoDateTimeText(std::nullopt, english), "—");
    EXPECT_EQ(relativeTimeText(std::optional<system_clock::time_point>(), english), "—");
    // Fractional seconds and a numeric offset are both accepted. Only the absence of the dash is
    // checked, not the exact wording.
    EXPECT_NE(isoDateTimeText(std::string("2025-03-01T12:30:45.120Z"), english), "—");
    EXPECT_NE(isoDateTimeText(std::string("2025-03-01T12:30:45+03:00"), english), "—");

    // This form takes the present as an argument, so the results don't depend on when the test
    // runs.
    const auto now = sys_days(year{2025} / 3 / 10) + hours(12);
    EXPECT_EQ(relativeTimeText(now - hours(3), now, "en_US"), "3 hr. ago");
    EXPECT_EQ(relativeTimeText(now + days(2), now, "en_US"), "in 2 days");
    // The first twelve characters are exactly the date; the time that follows is left unchecked.
    EXPECT_EQ(dateTimeText(now, "en_US").substr(0, 12), "Mar 10, 2025");
}

// A caption and its time read in one language, the app's, whatever the device's; the moment
// itself and one just past read as past.
TEST(WorkspaceRules, TimesAreWrittenInTheAppsLanguageAndNowReadsAsPast) {
    // The language form of relativeTimeText takes no present moment, so the clock is fixed at noon
    // to make the expected texts exact.
    talvo::platform::ManualClock clock(sys_days(year{2025} / 3 / 10) + hours(12));
    talvo::platform::setCurrentClock(&clock);
    const auto now = clock.wallTime();
    struct Case {
        ResolvedLanguage language;
        system_clock::time_point at;
        std::string text;
    } cases[] = {
        {ResolvedLanguage::english, now, "0 sec. ago"},
        {ResolvedLanguage::english, now - milliseconds(300), "0 sec. ago"},
        {ResolvedLanguage::english, now - minutes(4), "4 min. ago"},
        {ResolvedLanguage::english, now + hours(2), "in 2 hr."},
        {ResolvedLanguage::arabic, now - minutes(4), relativeTimeText(now - minutes(4), now, "ar_SA")},
    };
    // The Arabic row gets its expected text from the same function, so the first check alone could
    // pass with English wording. The second check closes that gap: the text must equal the en_US
    // one for English rows and differ from it for Arabic.
    for (const Case& c : cases) {
        EXPECT_EQ(relativeTimeText(std::optional(c.at), c.language), c.text);
        EXPECT_EQ(relativeTimeText(c.at, now, "en_US") == c.text, c.language == ResolvedLanguage::english);
    }
    // 11:56 UTC is four minutes before the fixed noon.
    EXPECT_EQ(isoRelativeTimeText(std::string("2025-03-10T11:56:00Z"), ResolvedLanguage::english), "4 min. ago");
    const std::string arabicDate = isoDateTimeText(std::string("2025-03-10T11:56:00Z"), ResolvedLanguage::arabic);
    // One Arabic-Indic digit, U+0660 to U+0669, is enough to show that the date was formatted for
    // Arabic; the exact layout is not pinned.
    bool arabicDigits = false;
    for (const char* digit : {"\u0660", "\u0661", "\u0662", "\u0663", "\u0664", "\u0665", "\u0666", "\u0667", "\u0668", "\u0669"})
        arabicDigits = arabicDigits || arabicDate.find(digit) != std::string::npos;
    EXPECT_TRUE(arabicDigits) << arabicDate;
    // The clock is a local object, so it must be withdrawn before it goes out of scope or later
    // tests would reach a dead one.
    talvo::platform::setCurrentClock(nullptr);
}

// The id copies the name before the name is moved away; swapping those two lines could leave the
// id empty.
RemoteWorkspace named(std::string name, std::string path) {
    RemoteWorkspace w;
    w.id = name;
    w.name = std::move(name);
    w.path = std::move(path);
    return w;
}

TEST(WorkspaceRules, WorkspaceSearchMatchesNameOrPathIgnoringCaseNotAccents) {
    const std::vector<RemoteWorkspace> all{named("API server", "/srv/one"), named("Café", "/home/me/cafe-site"),
                                           named("tools", "/home/me/api/tools"), named("web", "/home/me/web")};
    // Returns the matching names in result order, so the comparisons below check the order as well
    // as the matches.
    auto names = [&](const std::string& q) {
        std::vector<std::string> out;
        for (const auto& w : filteredWorkspaces(all, q)) out.push_back(w.name);
        return out;
    };
    // Spaces around the query are ignored. "tools" matches only through its path,
    // /home/me/api/tools.
    EXPECT_EQ(names("  api "), (std::vector<std::string>{"API server", "tools"}));
    EXPECT_EQ(names("   ").size(), all.size());
    // Case is ignored beyond ASCII too: É matches é.
    EXPECT_EQ(names("CAFÉ"), std::vector<std::string>{"Café"});
    EXPECT_EQ(names("Cafe\u0301"), std::vector<std::string>{"Café"});  // a decomposed accent is the same letter
    EXPECT_EQ(names("cafe"), std::vector<std::string>{"Café"});        // ... through the path only
    EXPECT_TRUE(names("zzz").empty());

    // Five workspaces are the threshold for an empty query.
    EXPECT_FALSE(showsWorkspaceSearch(4, ""));
    EXPECT_TRUE(showsWorkspaceSearch(5, ""));
    EXPECT_TRUE(showsWorkspaceSearch(2, "api"));  // a query still applied stays visible
}

TEST(WorkspaceRules, ScriptsSortPlainlyAndRunQuotedForTheShell) {
    // Plain character order puts capitals before small letters, and "b" before "build" because it
    // is a prefix of it.
    EXPECT_EQ(sortedScriptNames({{"test", ""}, {"build", ""}, {"Build", ""}, {"b", ""}}),
              (std::vector<std::string>{"Build", "b", "build", "test"}));
    // The quotes keep a name with spaces or shell characters a single argument, and the -- stops
    // npm from reading a name such as --help as its own option.
    EXPECT_EQ(scriptRunCommand("dev server"), "npm run -- 'dev server'");
    EXPECT_EQ(scriptRunCommand("x; rm -rf ~"), "npm run -- 'x; rm -rf ~'");
    // A quote can't be escaped inside single quotes, so the text closes them, adds an escaped
    // quote and opens them again: 'it' then \' then 's'.
    EXPECT_EQ(scriptRunCommand("it's"), "npm run -- 'it'\\''s'");
    EXPECT_EQ(scriptRunCommand("--help"), "npm run -- '--help'");
}

TEST(WorkspaceRules, WorkspacePathsAndNames) {
    // Empty parts and single dots are dropped, so repeated and trailing slashes don't matter.
    EXPECT_EQ(pathComponents("a//./b/"), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(parentPath("src/app/models"), "src/app");
    EXPECT_EQ(parentPath("src"), "");
    EXPECT_EQ(parentPath("a//b/"), "a");
    // A leading dot survives here, while childPath below drops it.
    EXPECT_EQ(parentPath("./src"), ".");
    EXPECT_EQ(parentPath(""), "");
    EXPECT_EQ(childPath("", "a.ts"), "a.ts");
    EXPECT_EQ(childPath("src/lib/", "a.ts"), "src/lib/a.ts");
    EXPECT_EQ(childPath("./src//lib", "a.ts"), "src/lib/a.ts");
    // Both slash kinds are refused so that a name stays a single entry, and so are the two dot
    // names, which mean folders. Three dots are an ordinary name.
    for (const char* bad : {"", ".", "..", "a/b", "a\\b"}) EXPECT_FALSE(isValidEntryName(bad)) << bad;
    for (const char* good : {".env", "my notes.txt", "...", "ملف"}) EXPECT_TRUE(isValidEntryName(good)) << good;
}

TEST(WorkspaceRules, FileIcons) {
    // The extension is matched without regard to case. The folder flag overrides it, as css with
    // true shows, and an empty extension falls back to the plain document icon.
    EXPECT_EQ(fileIcon("TSX", false), (FileIcon{"curlybraces", "#38BDF8"}));
    EXPECT_EQ(fileIcon("css", true), (FileIcon{"folder.fill", ""}));
    EXPECT_EQ(fileIcon("", false), (FileIcon{"doc", "#60A5FA"}));
    EXPECT_EQ(fileIcon("lock", false), (FileIcon{"lock", "#F59E0B"}));
    EXPECT_EQ(fileIcon("yml", false).symbol, "list.bullet.rectangle");
}

TEST(WorkspaceRules, LineCountAndTabs) {
    // The count is the number of newlines plus one, so empty text has one line and a final newline
    // adds an empty last line.
    EXPECT_EQ(lineCount(""), 1u);
    EXPECT_EQ(lineCount("a\nb"), 2u);
    EXPECT_EQ(lineCount("a\nb\n"), 3u);
    EXPECT_EQ(workspaceTab("files"), WorkspaceTab::files);
    // Only the exact stored spelling maps to a tab.
    EXPECT_EQ(workspaceTab("Files"), std::nullopt);
    EXPECT_EQ(rawValue(WorkspaceTab::terminal), "terminal");
}

TEST(WorkspaceRules, TerminalKeepsTheTailOfLongOutputAndTheNewestEntries) {
    std::size_t cut = 0;
    EXPECT_EQ(textTail("short", 10, cut), "short");
    EXPECT_EQ(cut, 0u);
    // Never in the middle of a character: "é" is two bytes.
    EXPECT_EQ(textTail("aé", 1, cut), "");
    // The text is three bytes. A one-byte tail would start inside the é, so the start moves past
    // it and all three bytes count as cut.
    EXPECT_EQ(cut, 3u);
    // From a line start when one is near.
    EXPECT_EQ(textTail("line one\nline two\n", 12, cut), "line two\n");
    // The text is 18 bytes, so a 12-byte tail would start at byte 6, inside "one". It moves on
    // past the newline at byte 8 and starts at 9.
    EXPECT_EQ(cut, 9u);

    TerminalTranscript t;
    TerminalEntry big;
    // There is no newline to move to, so exactly the 100 extra bytes are cut.
    big.stdout_ = std::string(terminalStreamLimit + 100, 'x');
    t.append(big);
    ASSERT_EQ(t.entries.size(), 1u);
    EXPECT_EQ(t.entries[0].stdout_.size(), terminalStreamLimit);
    EXPECT_EQ(t.entries[0].stdoutCut, 100u);

    TerminalEntry piece;
    piece.stdout_ = std::string(4096, 'y');
    for (int i = 0; i < 256; ++i) t.append(piece);  // 1 MB more
    EXPECT_LE(t.outputBytes, terminalTranscriptLimit);
    EXPECT_GT(t.droppedEntries, 0u);
    // No byte goes uncounted: the 100 cut from the first entry and the output of dropped entries
    // add up with what is kept to all that was appended.
    EXPECT_EQ(t.droppedBytes + t.outputBytes, terminalStreamLimit + 100 + 256 * 4096);
    // Ids run on from 1 and are not reused after a drop: the large entry plus 256 pieces makes
    // 257.
    EXPECT_EQ(t.entries.back().id, 257u);
    t.clear();
    EXPECT_TRUE(t.entries.empty());
    EXPECT_EQ(t.droppedEntries, 0u);
}

}  // namespace
