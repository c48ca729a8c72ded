// The shared interface kit: headings, card, chips, tags, tiles, bars, buttons, banners, the
// segmented control, avatars and the JSON box; behaviour checks and snapshots in English and
// Arabic, light and dark, in build/snapshots/foundation/.
#include <gtest/gtest.h>

#include <QImage>
#include <cmath>

#include "TalvoChat/foundation/components.h"
#include "TalvoChat/foundation/language.h"
#include "platform/system/haptics.h"
#include "platform/ui/detail/core.h"
#include "platform/ui/testing/harness.h"
#include "platform/ui/render.h"
#include "tests/support/test_support.h"

using namespace talvo;
using namespace talvo::ui;

namespace {

// The layout checks below work out positions from this default width of 393 points, such as 393 -
// 2 * 20 = 353 inside a padding of 20, so changing it breaks their numbers.
HarnessOptions optionsFor(bool arabic, bool dark = false, Size size = {393, 852}) { return HarnessOptions::variant(arabic, dark, size); }

// Picks by the context's language, so one scene serves both scripts. A language other than "ar"
// gets the English text.
std::string tr(const Context& c, const char* en, const char* ar) { return c.language() == "ar" ? ar : en; }

// The colour drawn at a point (root points), read from a render at scale 1.
RGBA pixel(Harness& h, Point p) {
    // At scale 1 one point is one pixel, so the point can index the image directly. A larger scale
    // would need the coordinates multiplied to match.
    const QImage img = renderToImage(h.graph(), 1);
    const QColor c = img.pixelColor(int(p.x), int(p.y));
    return RGBA{float(c.redF()), float(c.greenF()), float(c.blueF()), float(c.alphaF())};
}

// Compares red, green and blue each on its own and leaves alpha out. Channels run from 0 to 1, so
// 0.03 allows about 7 steps of 255, enough for small rounding in the render.
bool near(RGBA a, RGBA b, double tolerance = 0.03) {
    return std::abs(a.r - b.r) < tolerance && std::abs(a.g - b.g) < tolerance && std::abs(a.b - b.b) < tolerance;
}

// The second title is long and leaves out its optional parts, so the picture shows both wrapping
// and a title standing alone. The chips and tags come with and without an icon for the same
// reason.
struct PageScene {
    View body(Context& c) const {
        return ScrollView(VStack(HAlign::leading, 16, {
            View(TalvoPageTitle{tr(c, "Projects", "المشاريع"), tr(c, "Everything you are building, in one place.", "كل ما تبنيه في مكان واحد."),
                                "folder.fill", View(GlassCircle{"plus", 34, Theme::accent, [] {}})}),
            View(TalvoPageTitle{tr(c, "A much longer page title that wraps onto a second line", "عنوان صفحة أطول بكثير يلتف إلى سطر ثانٍ"),
                                std::nullopt, std::nullopt, std::nullopt}),
            View(TalvoSectionHeader{.title = tr(c, "Recent", "الأخيرة"), .subtitle = tr(c, "Updated today", "حُدّث اليوم"), .actionTitle = tr(c, "See all", "عرض الكل"), .action = [] {}}),
            View(TalvoCard{14, VStack(HAlign::leading, 6, {
                Text(tr(c, "Usage this month", "الاستخدام هذا الشهر")).font(Font::system(14, Weight::semibold)),
                View(TalvoProgressBar{0.62, Theme::accent}),
                Text(tr(c, "62% of your credits", "٦٢٪ من رصيدك")).font(Font::system(12)).foregroundStyle(Hierarchy::secondary),
            })}),
            HStack(VAlign::center, 8, {
                View(TalvoChip{tr(c, "All", "الكل"), "square.grid.2x2", true, Theme::accent, [] {}}),
                View(TalvoChip{tr(c, "Sites", "المواقع"), std::nullopt, false, Theme::accent, [] {}}),
                View(TalvoChip{tr(c, "Apps", "التطبيقات"), "bolt.fill", true, Theme::teal, [] {}}),
            }),
            HStack(VAlign::center, 6, {
                View(TalvoTag{tr(c, "Live", "منشور"), "bolt.fill", Theme::success}),
                View(TalvoTag{tr(c, "Draft", "مسودة"), std::nullopt, Theme::warning}),
                View(TalvoTag{tr(c, "Admin", "مشرف"), "star.fill", Theme::violet}),
            }),
        }).padding(20));
    }
};

// Puts the awkward cases side by side: a revenue figure too wide to sit easily in half a row,
// progress at 0 and beyond 1, and the primary button idle, loading and disabled.
struct ActionScene {
    View body(Context& c) const {
        return ScrollView(VStack(HAlign::leading, 14, {
            HStack(VAlign::center, 10, {
                View(TalvoStatTile{"1,284", tr(c, "Views", "المشاهدات"), "eye", Theme::sky}),
                View(TalvoStatTile{"$12,345,678.90", tr(c, "Revenue", "الإيرادات"), std::nullopt, Theme::teal}),
            }),
            View(TalvoProgressBar{0, Theme::accent}),
            View(TalvoProgressBar{0.5, Theme::teal}),
            View(TalvoProgressBar{1.7, Theme::orange}),
            HStack(VAlign::center, 8, {
                View(TalvoPrimaryButton{.title = tr(c, "Publish", "نشر"), .icon = "paperplane.fill", .action = [] {}}),
                View(TalvoPrimaryButton{.title = tr(c, "Saving", "جارٍ الحفظ"), .icon = "folder", .loading = true, .action = [] {}}),
                View(TalvoPrimaryButton{.title = tr(c, "Off", "معطّل"), .icon = "xmark", .enabled = false, .action = [] {}}),
            }),
            HStack(VAlign::center, 8, {
                View(TalvoSecondaryButton{tr(c, "Edit", "تعديل"), "pencil", std::nullopt, [] {}}),
                View(TalvoSecondaryButton{tr(c, "Delete", "حذف"), "trash", ButtonRole::destructive, [] {}}),
            }),
            View(TalvoErrorBanner{tr(c, "The service could not be reached. Check your connection and try again in a moment.",
                                     "تعذّر الوصول إلى الخدمة. تحقّق من اتصالك وحاول مرة أخرى بعد قليل."), [] {}}),
            View(TalvoNoticeBanner{tr(c, "Saved.", "تم الحفظ."), Theme::success}),
            View(TalvoLoadingCard{tr(c, "Loading projects…", "جارٍ تحميل المشاريع…")}),
            View(TalvoEmptyState{"folder", tr(c, "No projects yet", "لا مشاريع بعد"),
                                 tr(c, "Create one to see it here.", "أنشئ مشروعاً ليظهر هنا."), tr(c, "New project", "مشروع جديد"), [] {}}),
        }).padding(20));
    }
};

struct MediaScene {
    // The selection lives in the view state and starts at 1, so the snapshot shows the segment
    // without a symbol as the chosen one.
    struct State {
        int selected = 1;
    };
    View body(Context& c, State& s) const {
        // Each item is a value, a symbol name and a title. An empty symbol name stands for no
        // symbol, and the long third title tests how the control shares a narrow width.
        const std::vector<std::tuple<int, std::string, std::string>> items = {
            {0, "person", tr(c, "Users", "المستخدمون")},
            {1, "", tr(c, "Invites", "الدعوات")},
            {2, "star.fill", tr(c, "Promotions and long titles", "العروض والعناوين الطويلة")},
        };
        // The slashes in the address and the run of 120 letters are deliberate: the first shows
        // whether slashes are escaped, the second gives a line wider than the box.
        JSONValue::Object object{{"name", "Talvo"}, {"plan", "pro"}, {"limits", JSONValue::Array{1, 2, 3}},
                                 {"url", "https://talvo.example/a/b"}, {"note", std::string(120, 'x')}};
        // The binding writes straight into the state. The avatars below cover a name with spaces
        // around it, one that starts with an emoji, and an empty one.
        return ScrollView(VStack(HAlign::leading, 14, {
            View(TalvoSegmented<int>{items, Binding<int>::to(s.selected), Theme::accent}),
            HStack(VAlign::center, 10, {
                View(TalvoAvatar{"Lina Haddad", std::nullopt, 40}),
                View(TalvoAvatar{"  \u0633\u0627\u0631\u0629 \u0639\u0644\u064A  ", std::nullopt, 52}),
                View(TalvoAvatar{"\U0001F600 smile", std::nullopt, 40}),
                View(TalvoAvatar{"", std::nullopt, 64}),
            }),
            HStack(VAlign::center, 10, {
                View(TalvoRemoteImage{std::nullopt, ContentMode::fill}).frame(110, 80).clipShape(RoundedRectangle(12, RoundedCornerStyle::continuous)),
                View(TalvoAuthorizedImage{std::nullopt, ContentMode::fill}).frame(110, 80).clipShape(RoundedRectangle(12, RoundedCornerStyle::continuous)),
                TalvoAuthorizedImage::failedLook().frame(110, 80).clipShape(RoundedRectangle(12, RoundedCornerStyle::continuous)),
            }),
            View(TalvoJSONView{JSONValue(object), 180}),
        }).padding(20));
    }
};

// Takes a factory, not a finished view, because each of the four variants builds its own view and
// harness and so shares no state with the one before.
void snapshotAll(const std::string& name, const std::function<View()>& make, Size size = {393, 852}) {
    const auto dir = talvo::test::snapshotDir("foundation");
    // Two languages by two appearances give four files for each name, for example
    // components-page-ar-dark.png. The file name carries both choices, so no variant overwrites
    // another.
    for (bool ar : {false, true})
        for (bool dark : {false, true}) {
            // The theme background reaches past the safe area, so the edges of the picture take
            // the theme's colour as well as the middle.
            Harness h(make().background(Fill(Theme::background).ignoresSafeArea()), optionsFor(ar, dark, size));
            // Moves the harness's time on before the picture is taken, so it is not the very first
            // frame that is saved.
            h.advance(0.3);
            const std::string file = name + "-" + (ar ? "ar" : "en") + "-" + (dark ? "dark" : "light") + ".png";
            // An expectation and not an assertion, so one picture that fails to save is reported
            // by its file name and the others are still made.
            EXPECT_TRUE(h.snapshot((dir / file).string())) << file;
        }
}

}  // namespace

// Only a failed save makes this test fail. How the pictures look is not compared here; the tests
// below check measurements and colours.
TEST(Components, SnapshotsInBothLanguagesAndAppearances) {
    snapshotAll("components-page", [] { return View(PageScene{}); });
    snapshotAll("components-actions", [] { return View(ActionScene{}); });
    snapshotAll("components-media", [] { return View(MediaScene{}); });
}

TEST(Components, PageTitleAndSectionHeaderLayout) {
    for (bool arabic : {false, true}) {
        // With 20 points of padding the English title starts at 20 + 40 + 12 = 72, and the Arabic
        // one ends at 393 - 72 = 321, the mirror image.
        Harness h(View(TalvoPageTitle{"Title", "Sub", "folder", Text("END")}).padding(20), optionsFor(arabic));
        const Found title = h.findText("Title"), sub = h.findText("Sub"), end = h.findText("END");
        // Stops the test when a text is missing, before its frame is read below.
        ASSERT_TRUE(title && sub && end);
        // The subtitle begins 3 points under the title's frame, whichever way the page runs.
        EXPECT_NEAR(sub.frame.y - title.frame.maxY(), 3, 0.6);
        EXPECT_NEAR(end.frame.y, title.frame.y, 0.6);  // the trailing view stays at the top
        if (arabic) EXPECT_LT(end.frame.x, title.frame.x);
        else EXPECT_GT(end.frame.x, title.frame.x);
        // The 40-point icon tile stands before the texts, 12 points away.
        if (arabic) EXPECT_NEAR(title.frame.maxX(), 393 - 20 - 40 - 12, 0.6);
        else EXPECT_NEAR(title.frame.x, 20 + 40 + 12, 0.6);
    }
    // The action shows only with both its title and its callback.
    Harness onlyTitle(View(TalvoSectionHeader{.title = "Recent", .actionTitle = "See all"}), optionsFor(false));
    // A title with no callback would be a button that does nothing, so the header must leave it
    // out.
    EXPECT_FALSE(onlyTitle.findText("See all"));
    int taps = 0;
    Harness both(View(TalvoSectionHeader{.title = "Recent", .subtitle = "Sub", .actionTitle = "See all", .action = [&] { ++taps; }}), optionsFor(false));
    // The subtitle makes the text block two lines high. Without it, an action centred on the block
    // and one set on the title's line would be hard to tell apart.
    const Found action = both.findText("See all");
    ASSERT_TRUE(action);
    // On the title's baseline, not between the two lines.
    EXPECT_NEAR(action.frame.maxY(), both.findText("Recent").frame.maxY(), 2.5);
    // The tap goes to the position of the text that was found, so this checks that the action can
    // be reached and not only that it is drawn.
    both.tap(action);
    EXPECT_EQ(taps, 1);
}

// The content is one narrow letter, so its position tells where the card aligns it. English
// expects its left edge at 20 + 14 = 34, Arabic its right edge at 393 - 34 = 359.
TEST(Components, CardSpansTheWidthWithItsContentAtTheLeadingEdge) {
    for (bool arabic : {false, true}) {
        Harness h(View(TalvoCard{14, Text("x").accessibilityIdentifier("content")}).padding(20), optionsFor(arabic));
        const Found content = h.findIdentifier("content");
        ASSERT_TRUE(content);
        if (arabic) EXPECT_NEAR(content.frame.maxX(), 393 - 20 - 14, 0.6);
        else EXPECT_NEAR(content.frame.x, 20 + 14, 0.6);
    }
}

TEST(Components, ChipColoursFollowTheSelection) {
    // The selected chip must be filled with the tint it is given, so the same colour is passed in
    // and expected below.
    const Color tint = Theme::danger;
    for (bool dark : {false, true}) {
        for (bool selected : {false, true}) {
            int taps = 0;
            // The spacer takes up the rest of the row, so the chip keeps its natural width and the
            // rectangle worked out from its title stays right.
            Harness h(HStack({View(TalvoChip{"Filter", std::nullopt, selected, tint, [&] { ++taps; }}), Spacer()}).padding(20),
                      optionsFor(false, dark, {300, 100}));
            const Found title = h.findText("Filter");
            ASSERT_TRUE(title);
            // Rebuilds the chip's frame from its title: 12 points of padding on each side, and 16
            // points above and below the centre for a height of 32. If the chip's padding or
            // height changes, these numbers must follow.
            const Rect chip{title.frame.x - 12, title.frame.midY() - 16, title.frame.width + 24, 32};
            // Just inside the capsule's straight edge, beside the text.
            const RGBA fill = pixel(h, {chip.midX(), chip.y + 3});
            // The tint is resolved for light even in the dark run, since a selected chip is
            // expected to look the same in both. An unselected chip takes the surface colour of
            // the current appearance.
            const RGBA expected = selected ? tint.resolve(ColorScheme::light)
                                           : Theme::surface.resolve(dark ? ColorScheme::dark : ColorScheme::light);
            EXPECT_TRUE(near(fill, expected)) << selected << dark << " " << fill.r << "," << fill.g << "," << fill.b;
            // Compares with the chip's own function, so it proves only that the title uses that
            // function. The colours themselves are pinned down by the plain comparisons after the
            // loops.
            EXPECT_EQ(title.element->environment().foreground, TalvoChip::foreground(selected));
            h.tap(title);
            EXPECT_EQ(taps, 1);
        }
    }
    // Compares with fixed colours. A selected chip has a clear border since its fill already sets
    // it apart, and an unselected one needs the hairline.
    EXPECT_EQ(TalvoChip::foreground(true), ShapeStyle(Color::white));
    EXPECT_EQ(TalvoChip::foreground(false), ShapeStyle(Hierarchy::secondary));
    EXPECT_EQ(TalvoChip::border(true), Color::clear);
    EXPECT_EQ(TalvoChip::border(false), Theme::hairline);
}

TEST(Components, TagAndButtonsKeepTheirHeights) {
    // The height is what the control must keep whatever its text. The long tag title is there to
    // tempt the tag into a second line, which would push it past 20.
    struct Case {
        View view;
        std::string title;
        double height;
    };
    const std::vector<Case> cases = {
        {View(TalvoTag{"A very long tag text that would never fit", "star", Theme::accent}), "A very long tag text that would never fit", 20},
        {View(TalvoChip{"Chip", "star", false, Theme::accent, [] {}}), "Chip", 32},
        {View(TalvoPrimaryButton{.title = "Go", .icon = "play", .action = [] {}}), "Go", 40},
        {View(TalvoSecondaryButton{"Edit", std::nullopt, std::nullopt, [] {}}), "Edit", 34},
    };
    for (const auto& c : cases) {
        // The width of 220 less 10 points of padding on each side leaves 200. The long tag must
        // shrink to that, while the spacer lets the short controls stay narrow.
        Harness h(HStack({c.view.accessibilityIdentifier("it"), Spacer()}).padding(10), optionsFor(false, false, {220, 120}));
        const Found it = h.findIdentifier("it");
        ASSERT_TRUE(it) << c.title;
        EXPECT_NEAR(it.frame.height, c.height, 0.5) << c.title;
        // The extra half point allows for rounding in the layout.
        EXPECT_LE(it.frame.width, 200.5) << c.title;
    }
}

// A tag truncates only when its words are really longer than the room: short words with an
// icon, in both scripts, show whole beside other tags in a row.
TEST(Components, TagsShowShortWordsWholeWithOrWithoutAnIcon) {
    const struct {
        const char* text;
        std::optional<std::string> icon;
    } tags[] = {{"منشور", "bolt.fill"}, {"مشرف", "star.fill"}, {"مسودة", std::nullopt}, {"Live", "bolt.fill"},
                {"Admin", "person.badge.key"}};
    for (const auto& t : tags) {
        // Arabic is told by ruling out the two Latin words, so another Latin word added to the
        // table must be added here too, or it is laid out from right to left.
        const bool arabic = std::string(t.text) != "Live" && std::string(t.text) != "Admin";
        // Measures the bare word with plenty of room, which gives the width it needs when nothing
        // is cut. The measure only means something while tags draw their text in this same font.
        Harness alone(Text(t.text).font(Font::system(10, Weight::semibold)), optionsFor(arabic));
        const double ideal = alone.findText(t.text).frame.width;
        Harness h(ScrollView(VStack(HAlign::leading, 16, {
                      HStack(VAlign::center, 6, {View(TalvoTag{t.text, t.icon, Theme::success}),
                                                 View(TalvoTag{arabic ? "مسودة" : "Draft", std::nullopt, Theme::warning}),
                                                 View(TalvoTag{arabic ? "مشرف" : "Admin", "star.fill", Theme::violet})}),
                  }).padding(20)),
                  optionsFor(arabic));
        // A word cut short inside its tag would have a narrower frame than the bare word. Only a
        // lower limit is checked, since extra width does no harm.
        const Found shown = h.findText(t.text);
        ASSERT_TRUE(shown) << t.text;
        EXPECT_GE(shown.frame.width, ideal - 0.5) << t.text;
    }
}

TEST(Components, PrimaryButtonRunsItsActionOnlyWhenEnabledAndIdle) {
    struct Case {
        bool loading, enabled;
        int taps;
    };
    // All four combinations of the two flags. Only the button that is enabled and not loading may
    // count a tap.
    for (const Case c : {Case{false, true, 1}, Case{true, true, 0}, Case{false, false, 0}, Case{true, false, 0}}) {
        int taps = 0;
        Harness h(HStack({View(TalvoPrimaryButton{.title = "Send", .icon = "paperplane", .loading = c.loading, .enabled = c.enabled, .action = [&] { ++taps; }}), Spacer()}),
                  optionsFor(false, false, {300, 100}));
        const Found title = h.findText("Send");
        ASSERT_TRUE(title);
        // The tap is sent in every case, also to a button that must ignore it, because a disabled
        // look alone does not prove that the action is blocked.
        h.tap(title);
        EXPECT_EQ(taps, c.taps) << c.loading << c.enabled;
        // The spinner takes the icon's place; the title stays.
        EXPECT_EQ(bool(h.findSymbol("paperplane")), !c.loading);
        // The text colour depends on being enabled and not on loading: an enabled button that is
        // loading keeps its white title although it takes no taps.
        EXPECT_EQ(title.element->environment().foreground,
                  c.enabled ? ShapeStyle(Color::white) : ShapeStyle(Hierarchy::secondary));
    }
    // Of the two roles checked here only the destructive one changes the text to the danger
    // colour. A cancel button keeps the primary text colour.
    Harness destructive(View(TalvoSecondaryButton{"Delete", "trash", ButtonRole::destructive, [] {}}), optionsFor(false));
    EXPECT_EQ(destructive.findText("Delete").element->environment().foreground, ShapeStyle(Theme::danger));
    Harness cancel(View(TalvoSecondaryButton{"Back", std::nullopt, ButtonRole::cancel, [] {}}), optionsFor(false));
    EXPECT_EQ(cancel.findText("Back").element->environment().foreground, ShapeStyle(Hierarchy::primary));
}

TEST(Components, ProgressBarFillWidth) {
    struct Case {
        double width, value, expected;
    };
    // The value is held between 0 and 1, multiplied by the width, and then raised to at least 6.
    // So 200 * 0.01 = 2 becomes 6, and 1.7 or infinity fills all 200. NaN counts as empty. The
    // minimum wins even over the bar's own width, as the two cases with a width of 4 show.
    const std::vector<Case> cases = {
        {200, 0, 6}, {200, -0.3, 6}, {200, std::nan(""), 6}, {200, 0.01, 6}, {200, 0.5, 100},
        {200, 1, 200}, {200, 1.7, 200}, {200, INFINITY, 200}, {4, 0.5, 6}, {4, 1, 6},
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(TalvoProgressBar::fillWidth(c.width, c.value), c.expected) << c.value;
    // The drawn bar keeps a height of 7 and takes the width left by the padding, 393 - 40 = 353.
    Harness h(View(TalvoProgressBar{0.5, Theme::accent}).accessibilityIdentifier("bar").padding(20), optionsFor(false));
    EXPECT_NEAR(h.findIdentifier("bar").frame.height, 7, 0.01);
    EXPECT_NEAR(h.findIdentifier("bar").frame.width, 353, 0.01);
}

TEST(Components, EmptyStateAndBannersShowOnlyWhatTheyAreGiven) {
    // A button title without a callback must show no button. The plus sign belongs to the button,
    // so it has to be gone as well.
    Harness noButton(View(TalvoEmptyState{"tray", "Nothing", std::nullopt, "Add", nullptr}), optionsFor(false));
    EXPECT_FALSE(noButton.findText("Add"));
    EXPECT_FALSE(noButton.findSymbol("plus"));
    int taps = 0;
    Harness withButton(View(TalvoEmptyState{"tray", "Nothing", "Add one", "Add", [&] { ++taps; }}), optionsFor(false));
    // The message also holds the word "Add", so the count after the tap below is what proves that
    // the button itself was found.
    const Found title = withButton.findText("Nothing"), message = withButton.findText("Add one"), button = withButton.findText("Add");
    ASSERT_TRUE(title && message && button);
    EXPECT_NEAR(message.frame.y - title.frame.maxY(), 10, 0.6);
    EXPECT_TRUE(withButton.findSymbol("plus"));
    withButton.tap(button);
    EXPECT_EQ(taps, 1);

    // As with the empty state, a missing callback takes the retry control away instead of leaving
    // one that does nothing.
    Harness noRetry(View(TalvoErrorBanner{"Failed", nullptr}), optionsFor(false));
    EXPECT_FALSE(noRetry.findSymbol("arrow.clockwise"));
    const std::string longMessage(400, 'w');
    int retries = 0;
    // Two runs of 60 letters cannot share one line at this width, so the message has to wrap. The
    // text is Latin on purpose: the symbol's side must follow the interface language, not the
    // letters of the message.
    Harness retry(View(TalvoErrorBanner{"Try " + std::string(60, 'a') + " " + std::string(60, 'b'), [&] { ++retries; }}).padding(20),
                  optionsFor(true));
    const Found symbol = retry.findSymbol("exclamationmark.triangle.fill"), text = retry.findTextContaining("Try");
    ASSERT_TRUE(symbol && text);
    EXPECT_GT(text.frame.height, 30);                     // wraps, never truncated
    EXPECT_NEAR(symbol.frame.y, text.frame.y + 1, 1.0);    // stays at the top
    EXPECT_GT(symbol.frame.x, text.frame.x);               // leading in Arabic: at the right
    retry.tap(retry.findSymbol("arrow.clockwise"));
    EXPECT_EQ(retries, 1);
}

namespace {
// A screen that owns the selection in its view state, counting the control's writes.
struct SegmentedScene {
    // Points at a counter in the test, which must outlive the harness. The test declares the
    // counter first, so it is destroyed last.
    int* writes;
    struct State {
        int selected = 0;
    };
    View body(Context&, State& s) const {
        const std::vector<std::tuple<int, std::string, std::string>> items = {{0, "person", "One"}, {1, "", "Two"}, {2, "tag", "Three"}};
        // A local copy of the pointer lets the closure capture it by value, so the binding does
        // not depend on this scene object staying alive.
        int* count = writes;
        // Written out by hand, unlike the direct binding in the media scene, so that every write
        // can be counted. The state is captured by reference, so the binding is valid only as long
        // as the state is.
        const Binding<int> binding([&s] { return s.selected; }, [&s, count](const int& v) {
            s.selected = v;
            ++*count;
        });
        return View(TalvoSegmented<int>{items, binding, Theme::accent}).padding(20);
    }
};
}  // namespace

TEST(Components, SegmentedWritesTheValueWithOneSelectionHaptic) {
    // The record of haptics is shared beyond this test. Without clearing it, entries left from
    // earlier would break the empty check and the exact counts below.
    platform::clearRecordedHaptics();
    int writes = 0;
    Harness h(View(SegmentedScene{&writes}), optionsFor(false));
    // The selected segment again: nothing.
    h.tap(h.findText("One"));
    // Tapping the selected segment must not write the same value again, which would otherwise pass
    // unseen because the selection would look unchanged.
    EXPECT_EQ(writes, 0);
    EXPECT_TRUE(platform::recordedHaptics().empty());
    // Another one, tapped beside its title inside the capsule.
    const Found two = h.findText("Two");
    // 8 points past the title's right edge there is no text, so this proves that the segment's
    // padding takes taps too.
    h.tap({two.frame.maxX() + 8, two.frame.midY()});
    EXPECT_EQ(writes, 1);
    // Comparing the whole list catches a second haptic as well as one of the wrong kind.
    EXPECT_EQ(platform::recordedHaptics(), std::vector<platform::Haptic>{platform::Haptic::selection});
    // Gives the change of selection time to finish before the colours are read. The titles are
    // then looked up again, not taken from what was found before the tap.
    h.advance(0.5);
    EXPECT_EQ(h.findText("Two").element->environment().foreground, ShapeStyle(Color::white));
    EXPECT_EQ(h.findText("One").element->environment().foreground, ShapeStyle(Hierarchy::secondary));
    // "Two" is now the selected one, so this repeats the first check after a change: both counts
    // must stay at 1.
    h.tap(h.findText("Two"));
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(platform::recordedHaptics().size(), 1u);
    // The segments share the width; the empty symbol leaves no gap.
    const Found one = h.findText("One"), three = h.findText("Three");
    // The symbol ends 4 points before its title.
    EXPECT_NEAR(h.findSymbol("person").frame.maxX() + 4, one.frame.x, 0.6);
    EXPECT_NEAR(one.frame.height, two.frame.height, 0.5);
    EXPECT_LT(one.frame.x, two.frame.x);
    EXPECT_LT(two.frame.x, three.frame.x);
}

TEST(Components, AvatarInitialsInBothScripts) {
    // The first character of each of the first two words, in capitals. Only spaces part words, so
    // a tab leaves "two\twords" as one word and gives "T", not "TW". Empty and blank names fall
    // back to "T". In the Turkish case a plain i becomes a plain I, where Turkish rules would give
    // a dotted one.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"alpha beta gamma", "AB"},
        {"   single   ", "S"},
        {"two\twords", "T"},
        {"", "T"},
        {"    ", "T"},
        {"\u00E9mile zola", "\u00C9Z"},
        {"\u0633\u0627\u0631\u0629 \u0639\u0644\u064A", "\u0633\u0639"},
        {"\U0001F469\u200D\U0001F4BB dev", "\U0001F469\u200D\U0001F4BBD"},  // a whole emoji cluster
        {"\u0130stanbul ist", "\u0130I"},                                     // no locale rules
        {"stra\u00DFe", "S"},
    };
    for (const auto& [name, expected] : cases) EXPECT_EQ(TalvoAvatar::initials(name), expected) << name;

    for (bool arabic : {false, true}) {
        Harness h(View(TalvoAvatar{arabic ? "\u0633\u0627\u0631\u0629 \u0639\u0644\u064A" : "Lina Haddad", std::nullopt, 40})
                      .accessibilityIdentifier("avatar"),
                  optionsFor(arabic, false, {200, 200}));
        const Found initials = h.findText(arabic ? "\u0633\u0639" : "LH");
        ASSERT_TRUE(initials);
        // The letters scale with the avatar: 40 * 0.36 = 14.4.
        EXPECT_DOUBLE_EQ(initials.element->environment().font.size, 14.4);
        EXPECT_NEAR(h.findIdentifier("avatar").frame.width, 40, 0.01);
    }
}

TEST(Components, JSONViewTextAndHeight) {
    // The three results pin the format down: null is spelt out, NaN, which JSON cannot express,
    // becomes a dash, and objects print with sorted keys, two spaces of indent, a space on both
    // sides of the colon and plain slashes. The keys are given as b, a to prove the sorting.
    EXPECT_EQ(TalvoJSONView::displayText(JSONValue()), "null");
    EXPECT_EQ(TalvoJSONView::displayText(JSONValue(std::nan(""))), "—");
    EXPECT_EQ(TalvoJSONView::displayText(JSONValue(JSONValue::Object{{"b", 1}, {"a", "x/y"}})), "{\n  \"a\" : \"x/y\",\n  \"b\" : 1\n}");
    // Sixty entries need far more than 150 points of height when each takes a line, so the box has
    // to stop at its limit.
    JSONValue::Array many;
    for (int i = 0; i < 60; ++i) many.push_back(i);
    for (bool arabic : {false, true}) {
        // The spacer takes the height left over, so the frame shows what the box asks for itself.
        Harness tall(VStack({View(TalvoJSONView{JSONValue(many), 150}).accessibilityIdentifier("box"), Spacer()}).padding(20),
                     optionsFor(arabic));
        EXPECT_NEAR(tall.findIdentifier("box").frame.height, 150, 0.5);
        Harness shortBox(VStack({View(TalvoJSONView{JSONValue(std::string(300, 'z')), 150}).accessibilityIdentifier("box"), Spacer()})
                             .padding(20),
                         optionsFor(arabic));
        const Found box = shortBox.findIdentifier("box");
        // The same limit of 150 with a single line gives a much lower box, so the number is a
        // maximum and not a fixed height.
        EXPECT_LT(box.frame.height, 60);
        EXPECT_NEAR(box.frame.width, 353, 0.5);
        // A long line does not wrap: it runs past the box, starting at its left edge also in Arabic.
        const Found line = shortBox.findTextContaining("zzz");
        // The box is 393 - 40 = 353 wide, and a wrapped line would be no wider than that.
        EXPECT_GT(line.frame.width, 353);
        EXPECT_NEAR(line.frame.x, 20 + 12, 0.6);
    }
}
