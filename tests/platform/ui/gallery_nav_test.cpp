// Gallery scenes for navigation and lists, in English left-to-right and Arabic right-to-left,
// light and dark, to build/snapshots/ui/<name>-<en|ar>-<light|dark>.png.
#include <gtest/gtest.h>

#include <functional>

#include "platform/async/task.h"
#include "platform/ui/testing/harness.h"
#include "platform/ui/list.h"
#include "platform/ui/navigation.h"
#include "tests/support/test_support.h"

using namespace talvo::ui;

namespace {

// Compares with exactly "ar", so every other language code gets the English text. Both strings are
// passed in each time, which keeps the two translations side by side at the call.
std::string tr(const Context& c, const std::string& en, const std::string& ar) { return c.language() == "ar" ? ar : en; }

const Color accent = Color::hex("#5B8CFF");

// The order of modifiers matters: the frame fixes the 29 by 29 tile first, and the tint then fills
// that tile. With the background first, it would cover only the glyph's own bounds.
View icon(const std::string& symbol, Color tint) {
    return Image(Symbol{symbol})
        .font(Font::system(15, Weight::semibold))
        .foregroundStyle(Color::white)
        .frame(29, 29)
        .background(tint, RoundedRectangle(7, RoundedCornerStyle::continuous));
}

// Both texts are held to one line, so a longer translation is cut short instead of making one row
// taller than the others.
View chatRow(const std::string& title, const std::string& preview) {
    return VStack(HAlign::leading, 3, {
        Text(title).font(Font::system(16, Weight::semibold)).lineLimit(1),
        Text(preview).font(Font::subheadline()).foregroundStyle(Color::secondary).lineLimit(1),
    });
}

// Each flag adds one feature to the same list; with all three false it is the plain list. The
// scenes set them by designated initialiser, one flag at a time, so each picture shows one feature
// in isolation.
struct Chats {
    bool refreshable = false;
    bool searchable = false;
    bool swipe = false;
    struct State {
        // Kept in State because body is const: the search field needs a mutable string to bind to.
        std::string query;
    };
    View body(Context& c, State& s) const {
        std::vector<View> rows;
        const std::vector<std::pair<std::string, std::string>> chats = {
            {tr(c, "Trip plan for Petra", "خطة رحلة إلى البتراء"), tr(c, "Day two starts at the Treasury.", "يبدأ اليوم الثاني عند الخزنة.")},
            {tr(c, "Weekly report", "تقرير أسبوعي"), tr(c, "Here is a summary of the numbers.", "إليك ملخص الأرقام.")},
            {tr(c, "Bug in login", "خطأ في تسجيل الدخول"), tr(c, "The token refresh runs twice.", "يعمل تجديد الرمز مرتين.")},
            {tr(c, "Recipe ideas", "أفكار وصفات"), tr(c, "Try lentil soup with cumin.", "جرّب شوربة العدس بالكمون.")},
        };
        for (std::size_t i = 0; i < chats.size(); ++i) {
            // The index is a stable id here, since the list has a fixed order and is built again
            // from the same literals on each call of body.
            View row = chatRow(chats[i].first, chats[i].second).id(Id(int(i)));
            // Modifiers return a new view, so the result has to be assigned back to row. The
            // handlers are empty because the scene only reveals the buttons and never presses
            // them.
            if (swipe)
                row = row.swipeActions(Edge::trailing, true, {
                    SwipeAction{tr(c, "Delete", "حذف"), "trash", ButtonRole::destructive, std::nullopt, [] {}},
                    SwipeAction{tr(c, "Pin", "تثبيت"), "pin.fill", ButtonRole::none, Color::orange, [] {}},
                });
            rows.push_back(row);
        }
        View list = List({Section(std::move(rows), Text(tr(c, "Recent", "الأخيرة")))});
        // The handler returns a sleep rather than a task that finishes at once, so the refresh is
        // still in progress when the picture is taken.
        if (refreshable) list = list.refreshable([] { return talvo::platform::sleep(talvo::platform::Duration(60000)); });
        if (searchable) list = list.searchable(Binding<std::string>::to(s.query), tr(c, "Search chats", "ابحث في المحادثات"));
        // Title and toolbar are put on last, outside the optional modifiers, so every variant of
        // the list carries them.
        return list.navigationTitle(tr(c, "Chats", "المحادثات"))
            .toolbar({
                ToolbarItem{ToolbarPlacement::topBarLeading, Button(Image(Symbol{"gearshape"}), [] {})},
                ToolbarItem{ToolbarPlacement::topBarTrailing, Button(Image(Symbol{"square.and.pencil"}), [] {})},
            });
    }
};

struct Detail {
    View body(Context& c) const {
        // The unlimited width with leading alignment makes the text column fill the screen and
        // start at the leading edge, which is the right side in Arabic.
        return ScrollView(VStack(HAlign::leading, 12, {
                   Text(tr(c, "Day two starts at the Treasury. Bring water and comfortable shoes.",
                           "يبدأ اليوم الثاني عند الخزنة. أحضر الماء وحذاءً مريحاً.")),
                   Text(tr(c, "The walk to the Monastery takes about an hour.", "يستغرق السير إلى الدير نحو ساعة."))
                       .foregroundStyle(Color::secondary),
               }).padding(20).frame({.maxWidth = Infinity, .alignment = Alignment::leading}))
            .navigationTitle(tr(c, "Trip plan for Petra", "خطة رحلة إلى البتراء"))
            .navigationBarTitleDisplayMode(TitleDisplayMode::inline_)
            .toolbar({ToolbarItem{ToolbarPlacement::topBarTrailing, Button(Image(Symbol{"square.and.arrow.up"}), [] {})}});
    }
};

struct Settings {
    View body(Context& c) const {
        // The spacer pushes the value to the trailing end and keeps it at least 8 away from the
        // title.
        auto valueRow = [](View i, const std::string& title, const std::string& value) {
            return HStack(VAlign::center, 12, {i, Text(title), Spacer(8), Text(value).foregroundStyle(Color::secondary)});
        };
        // The three sections differ on purpose of layout: one has a header, one a header and a
        // footer, and one neither.
        return Form({
                   Section({
                               valueRow(icon("person.crop.circle", accent), tr(c, "Account", "الحساب"), "sara@talvo.example"),
                               NavigationLink(HStack(VAlign::center, 12, {icon("globe", Color::hex("#2FBF8F")), Text(tr(c, "Language", "اللغة"))}),
                                              AnyValue(1)),
                           },
                           Text(tr(c, "General", "عام"))),
                   Section({
                               valueRow(icon("moon.fill", Color::hex("#7C5CFF")), tr(c, "Appearance", "المظهر"), tr(c, "Automatic", "تلقائي")),
                               valueRow(icon("textformat.abc", Color::orange), tr(c, "Text size", "حجم النص"), "17"),
                           },
                           Text(tr(c, "Display", "العرض")),
                           Text(tr(c, "Automatic follows the system setting.", "الوضع التلقائي يتبع إعداد النظام."))),
                   Section({Button(Text(tr(c, "Sign out", "تسجيل الخروج")), [] {}, ButtonRole::destructive)}),
               })
            .navigationTitle(tr(c, "Settings", "الإعدادات"));
    }
};

struct Scene {
    std::string name;
    // A factory rather than a finished view: the test calls it once per language and scheme, so no
    // picture inherits state from the one before.
    std::function<View()> make;
    // Optional step that brings the scene into the wanted state before the snapshot. It may be
    // null, so callers test it first.
    std::function<void(Harness&)> prepare;
};

std::vector<Scene> scenes() {
    return {
        {"nav-large", [] { return NavigationStack(View(Chats{})); }, nullptr},
        {"nav-pushed",
         [] {
             // The constant path already holds one int, which navigationDestination<int> turns
             // into Detail, so the pushed screen shows without a tap. The builder ignores the
             // value itself; only its type has to match.
             return NavigationStack(Binding<std::vector<int>>::constant({1}),
                                    View(Chats{}).navigationDestination<int>([](const int&) { return View(Detail{}); }));
         },
         nullptr},
        {"nav-form", [] { return NavigationStack(View(Settings{})); }, nullptr},
        {"nav-swipe", [] { return NavigationStack(View(Chats{.swipe = true})); },
         [](Harness& h) {
             // Looks for a part of the second row's title in the current language, so this word
             // must change along with the title in Chats.
             auto row = h.findTextContaining(h.options().language == "ar" ? "تقرير" : "Weekly");
             // A failed ASSERT returns only from this lambda. The test records the failure and
             // goes on to take the snapshot.
             ASSERT_TRUE(row);
             const bool rtl = h.options().direction == LayoutDirection::rightToLeft;
             // The actions sit on the trailing edge, so the finger moves towards the leading one:
             // 150 to the left in English, 150 to the right in Arabic.
             h.swipeRow(row, rtl ? 150 : -150);
         }},
        {"nav-refresh", [] { return NavigationStack(View(Chats{.refreshable = true})); },
         [](Harness& h) {
             auto first = h.findTextContaining(h.options().language == "ar" ? "البتراء" : "Petra");
             ASSERT_TRUE(first);
             Found area;
             // The pull area is made by hand from the first title: it begins 40 above that text
             // and is 300 tall. A title at y 160 gives an area from 120 to 420.
             area.frame = Rect{0, first.frame.y - 40, 393, 300};
             h.pullToRefresh(area);
             // Half a second lets the list settle into its refreshing state after the pull.
             h.advance(0.5);
         }},
        {"nav-search", [] { return NavigationStack(View(Chats{.searchable = true})); }, nullptr},
    };
}

HarnessOptions optionsFor(bool arabic, bool dark) { return HarnessOptions::variant(arabic, dark); }

}  // namespace

// Six scenes in two languages and two schemes give 24 pictures.
TEST(GalleryNavigation, RendersEverySceneInBothLanguagesAndSchemes) {
    talvo::platform::ManualClock clock;
    // Installed before the first harness exists, so every scene runs on the manual clock from its
    // start.
    talvo::platform::setCurrentClock(&clock);
    const auto dir = talvo::test::snapshotDir("ui");
    for (const auto& s : scenes())
        for (bool ar : {false, true})
            for (bool dark : {false, true}) {
                Harness h(s.make(), optionsFor(ar, dark));
                if (s.prepare) s.prepare(h);
                const std::string file = s.name + "-" + (ar ? "ar" : "en") + "-" + (dark ? "dark" : "light") + ".png";
                // EXPECT rather than ASSERT, so one failed picture neither hides the others nor
                // skips the clock reset below.
                EXPECT_TRUE(h.snapshot((dir / file).string())) << file;
            }
    // The clock is a local of this test, so the global pointer has to be cleared before it goes
    // out of scope.
    talvo::platform::setCurrentClock(nullptr);
}
