/*
 * Checks what the built widget library draws for a build activity, without a service or an
 * overlay. Records are made by hand from a coded state, then passed to the library in two ways:
 * describe() reports the texts, images and spinners of a presentation, and render() gives its
 * picture. Time, language and theme come in through the options, so the results do not depend on
 * the machine's clock. One test goes below the wrapper and calls the library's C interface
 * directly, and the last one writes pictures to the snapshot folder.
 */
#include "TalvoChat/studio/build_activity_attributes.h"
#include "platform/activity/activity_overlay.h"
#include "platform/activity/widget_host.h"
#include "platform/async/clock.h"
#include "platform/async/testing.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

namespace talvo {
namespace {

namespace tp = talvo::platform;
using namespace std::chrono_literals;
using State = TalvoBuildActivityAttributes::ContentState;
using tp::WidgetPresentation;

// A fixed start shared by state() and options(), so elapsed times are exact.
const tp::ActivityDate startedAt{std::chrono::seconds(1765850000)};
// Goes into the attributes only, never into a title or step. If it turns up among the drawn texts,
// it can only have come from there.
const std::string projectName = "Secret Project Name";

// Builds a record that draws normally: matching type, readable attributes and a coded state. Tests
// for bad input start from this and spoil one field, so that field alone explains the outcome.
tp::ActivityRecord activity(const State& state) {
    tp::ActivityRecord r;
    r.id = "build-1";
    r.attributesType = std::string(TalvoBuildActivityAttributes::activityType);
    r.attributes = tp::encodeActivityValue(TalvoBuildActivityAttributes{"thread-7", projectName});
    r.content.state = tp::encodeActivityValue(state);
    return r;
}

State state(std::string step, std::string status, std::string title = "Coffee shop landing page") {
    return {.title = std::move(title), .step = std::move(step), .status = std::move(status), .startedAt = startedAt};
}

struct WidgetTest : ::testing::Test {
    // A function-local static: loaded on first use and shared by all tests of the fixture, so no
    // test may leave it in a changed state.
    static tp::WidgetLibrary& library() {
        static tp::WidgetLibrary lib(TALVO_WIDGETS_LIBRARY_PATH);
        return lib;
    }
    // A fatal failure in SetUp() makes GoogleTest skip the test body, so no test runs against a
    // library that failed to load.
    void SetUp() override { ASSERT_TRUE(library().loaded()) << library().error(); }

    // The default moment is 75 seconds after the start, which is why the expected timers read
    // 1:15.
    tp::WidgetRenderOptions options(bool arabic = false, bool dark = false, tp::ActivityDate now = startedAt + 75s) {
        return {.language = arabic ? "ar" : "en", .dark = dark, .now = now};
    }
    // Returns the texts in the order the library reports them. A failed describe() is recorded as
    // a test failure here and yields an empty list, so callers need not check for it.
    std::vector<std::string> texts(const tp::ActivityRecord& a, WidgetPresentation p, const tp::WidgetRenderOptions& o) {
        auto d = library().describe(a, p, o);
        EXPECT_TRUE(d);
        std::vector<std::string> out;
        if (d)
            for (const auto& t : d->texts) out.push_back(t.text);
        return out;
    }
    std::vector<std::string> texts(const tp::ActivityRecord& a, WidgetPresentation p) { return texts(a, p, options()); }
};

const std::vector<WidgetPresentation> everyPresentation = {WidgetPresentation::lockScreen,
                                                          WidgetPresentation::islandExpanded,
                                                          WidgetPresentation::islandCompact,
                                                          WidgetPresentation::islandMinimal};

TEST_F(WidgetTest, EachPresentationShowsTheStepOrItsFallbackForEveryBuildState) {
    using V = std::vector<std::string>;
    // Expected texts run in the order brand, title, step, timer. The two lists differ only where
    // the step is empty.
    struct Case {
        State state;
        V lockScreen, expanded;
    };
    const std::vector<Case> cases = {
        {state("Writing index.html", "running"),
         V{"talvo", "Coffee shop landing page", "Writing index.html", "1:15"},
         V{"talvo", "Coffee shop landing page", "Writing index.html", "1:15"}},
        // An empty step: the raw status on the lock screen, the working text in the island.
        {state("", "running"), V{"talvo", "Coffee shop landing page", "running", "1:15"},
         V{"talvo", "Coffee shop landing page", "جارٍ العمل…", "1:15"}},
        {state("بانتظار إجابتك…", "waiting"), V{"talvo", "Coffee shop landing page", "بانتظار إجابتك…", "1:15"},
         V{"talvo", "Coffee shop landing page", "بانتظار إجابتك…", "1:15"}},
        {state("", "done"), V{"talvo", "Coffee shop landing page", "done", "1:15"},
         V{"talvo", "Coffee shop landing page", "جارٍ العمل…", "1:15"}},
        {state("", "failed"), V{"talvo", "Coffee shop landing page", "failed", "1:15"},
         V{"talvo", "Coffee shop landing page", "جارٍ العمل…", "1:15"}},
        // Not trimmed: a step of one space is a step.
        {state(" ", "running"), V{"talvo", "Coffee shop landing page", " ", "1:15"},
         V{"talvo", "Coffee shop landing page", " ", "1:15"}},
    };
    for (const auto& c : cases) {
        const auto a = activity(c.state);
        EXPECT_EQ(texts(a, WidgetPresentation::lockScreen), c.lockScreen) << c.state.status;
        EXPECT_EQ(texts(a, WidgetPresentation::islandExpanded), c.expanded) << c.state.status;
        // These two forms carry no text at all, so neither title nor step has to fit in them.
        EXPECT_TRUE(texts(a, WidgetPresentation::islandCompact).empty());
        EXPECT_TRUE(texts(a, WidgetPresentation::islandMinimal).empty());
        for (auto p : everyPresentation) {
            const auto image = library().render(a, p, options());
            ASSERT_TRUE(image) << int(p);
            EXPECT_GT(image->width(), 0);
            const auto d = library().describe(a, p, options());
            // An empty or blank step is still readable content; neutral is kept for content that
            // cannot be decoded.
            EXPECT_FALSE(d->neutral);
            for (const auto& t : d->texts) EXPECT_EQ(t.text.find(projectName), std::string::npos);
        }
    }
}

TEST_F(WidgetTest, RegionsHoldTheirLogoTilesAndSpinners) {
    const auto a = activity(state("", "running"));
    // Widths are bounds in device-independent units, so they hold whatever the pixel ratio of the
    // picture. 364 is also the width the C interface test asks for.
    struct Case {
        WidgetPresentation presentation;
        int spinners;
        double minWidth, maxWidth;
    };
    for (const Case c : {Case{WidgetPresentation::lockScreen, 1, 300, 364},
                         Case{WidgetPresentation::islandExpanded, 1, 300, 364},
                         Case{WidgetPresentation::islandCompact, 1, 150, 260},
                         Case{WidgetPresentation::islandMinimal, 0, 30, 40}}) {
        const auto d = library().describe(a, c.presentation, options());
        ASSERT_TRUE(d);
        EXPECT_EQ(d->spinners, c.spinners) << int(c.presentation);
        EXPECT_EQ(d->images, std::vector<std::string>{"TalvoLogo"}) << int(c.presentation);
        const auto image = library().render(a, c.presentation, options());
        ASSERT_TRUE(image);
        EXPECT_GE(image->deviceIndependentSize().width(), c.minWidth) << int(c.presentation);
        EXPECT_LE(image->deviceIndependentSize().width(), c.maxWidth) << int(c.presentation);
    }
}

TEST_F(WidgetTest, ALongTitleAndStepStayOnOneLine) {
    // Made of a wide letter without spaces. The long step comes to 40 + 6 + 40 = 86 characters and
    // the long title to 81, far more than a line of 364 can hold.
    const std::string longText(40, 'W');
    const auto shortOne = activity(state("step", "running", "Short"));
    const auto longOne = activity(state(longText + " step " + longText, "running", longText + " " + longText));
    for (auto p : {WidgetPresentation::lockScreen, WidgetPresentation::islandExpanded}) {
        const auto a = library().describe(shortOne, p, options());
        const auto b = library().describe(longOne, p, options());
        ASSERT_TRUE(a && b);
        // Equal counts let index i stand for the same element in both layouts, for example the
        // title against the title.
        ASSERT_EQ(a->texts.size(), b->texts.size());
        for (std::size_t i = 0; i < a->texts.size(); ++i) {
            // A wrapped text would be taller than its short counterpart, so equal heights mean one
            // line. The check after it makes sure the line is cut at the edge and does not run
            // past it.
            EXPECT_DOUBLE_EQ(a->texts[i].height, b->texts[i].height) << b->texts[i].text;
            EXPECT_LE(b->texts[i].x + b->texts[i].width, 364.0);
        }
    }
}

TEST_F(WidgetTest, TheTimerCountsUpFromTheStartInTheInterfaceLanguage) {
    const auto a = activity(state("step", "running"));
    // 3723 seconds are 1 hour, 2 minutes and 3 seconds, so hours appear and the minutes are padded
    // to 02. A start 30 seconds in the future stays at 0:00 and never goes negative. Arabic
    // changes the digits but not the format.
    struct Case {
        std::chrono::seconds elapsed;
        bool arabic;
        std::string shown;
    };
    for (const auto& c : {Case{0s, false, "0:00"}, Case{75s, false, "1:15"}, Case{85s, false, "1:25"},
                          Case{3723s, false, "1:02:03"}, Case{75s, true, "١:١٥"}, Case{-30s, false, "0:00"}}) {
        const auto o = options(c.arabic, false, startedAt + c.elapsed);
        // The timer is the last text in both presentations, so back() picks it out.
        EXPECT_EQ(texts(a, WidgetPresentation::lockScreen, o).back(), c.shown);
        EXPECT_EQ(texts(a, WidgetPresentation::islandExpanded, o).back(), c.shown);
    }
}

TEST_F(WidgetTest, ContentItCannotReadDrawsTheNeutralPresentation) {
    auto noDate = activity(state("step", "running"));
    // Well-formed JSON that lacks only the start date: one missing field is enough to make the
    // whole state unreadable, and the title T is not shown either.
    noDate.content.state = R"({"title":"T","step":"s","status":"running"})";
    auto garbage = activity(state("step", "running"));
    garbage.content.state = "\x01 not coded";
    auto foreignAttributes = activity(state("step", "running"));
    // Keys are matched by exact case, so this one does not count as the project's id and the
    // attributes cannot be read, although the state is fine.
    foreignAttributes.attributes = R"({"projectId":"lower-case d"})";
    for (const auto& a : {noDate, garbage, foreignAttributes}) {
        for (auto p : everyPresentation) {
            const auto d = library().describe(a, p, options());
            // Unreadable content is not an error to the caller: describe() and render() still
            // succeed, and only the neutral flag tells the difference.
            ASSERT_TRUE(d);
            EXPECT_TRUE(d->neutral);
            for (const auto& t : d->texts) EXPECT_TRUE(t.text == "talvo" || t.text.empty() || t.text == "جارٍ العمل…") << t.text;
            // The compact trailing spinner does not depend on the content.
            if (p == WidgetPresentation::islandCompact) {
                EXPECT_EQ(d->spinners, 1);
            }
            EXPECT_TRUE(library().render(a, p, options()));
        }
    }
    // Another attributes type is not this library's to draw.
    auto other = activity(state("step", "running"));
    // State and attributes stay valid here; the type name alone makes the library decline.
    other.attributesType = "DeliveryAttributes";
    EXPECT_FALSE(library().draws(other));
    EXPECT_FALSE(library().render(other, WidgetPresentation::lockScreen, options()));
    // lastResult() tells why the render() just before it gave nothing, so no other library call
    // may come between them.
    EXPECT_EQ(library().lastResult(), TALVO_WIDGET_UNSUPPORTED_TYPE);
}

TEST_F(WidgetTest, SpinnersTurnFromFrameToFrameWithoutNewContent) {
    const auto a = activity(state("step", "running"));
    auto o = options();
    // Only the motion time differs between the two pictures; now stays the same, so any change
    // comes from the spinner.
    o.motionSeconds = 10;
    const auto first = library().render(a, WidgetPresentation::islandCompact, o);
    o.motionSeconds = 10.3;
    const auto later = library().render(a, WidgetPresentation::islandCompact, o);
    ASSERT_TRUE(first && later);
    EXPECT_NE(*first, *later);
    // The logo half of the capsule stays as it was.
    const int half = first->width() / 2;  // English: the logo is on the left
    // Comparing only the left half shows that the movement stays within the spinner's side.
    EXPECT_EQ(first->copy(0, 0, half, first->height()), later->copy(0, 0, half, later->height()));
}

TEST_F(WidgetTest, TheLibraryChecksTheInterfaceVersionBeforeItDraws) {
    // Opened by hand to reach the raw function table, so that requests can be sent with values
    // chosen here, such as a wrong version.
    void* handle = ::dlopen(TALVO_WIDGETS_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_TRUE(handle);
    auto entry = reinterpret_cast<TalvoWidgetEntry>(::dlsym(handle, TALVO_WIDGET_ENTRY_SYMBOL));
    ASSERT_TRUE(entry);
    // The first of two version checks: the entry point gives no table to a host that asks for
    // another version. The second is made on every request, below.
    EXPECT_EQ(entry(TALVO_WIDGET_INTERFACE_VERSION + 1), nullptr);
    const TalvoWidgetInterface* table = entry(TALVO_WIDGET_INTERFACE_VERSION);
    ASSERT_TRUE(table);

    const auto a = activity(state("step", "running"));
    const std::string type(TalvoBuildActivityAttributes::activityType);
    // Zeroed first, so fields not set below have a defined value. The request only points at the
    // strings, so type and the record must live until the last call.
    TalvoWidgetRequest request{};
    request.interfaceVersion = TALVO_WIDGET_INTERFACE_VERSION + 1;
    request.attributesType = {type.data(), type.size()};
    request.attributes = {a.attributes.data(), a.attributes.size()};
    request.contentState = {a.content.state.data(), a.content.state.size()};
    request.width = 364;
    // 40 by 40 pixels of 4 bytes each, hence 160 bytes to a row. The 0xAB filling makes a write to
    // the first byte visible.
    std::vector<unsigned char> pixels(40 * 40 * 4, 0xAB);
    TalvoWidgetCanvas canvas{pixels.data(), 40, 40, 160, 1};
    TalvoWidgetSize size{};
    EXPECT_EQ(table->measure(&request, &size), TALVO_WIDGET_INCOMPATIBLE_VERSION);
    EXPECT_EQ(table->draw(&request, &canvas), TALVO_WIDGET_INCOMPATIBLE_VERSION);
    EXPECT_EQ(pixels[0], 0xAB);  // untouched
    request.interfaceVersion = TALVO_WIDGET_INTERFACE_VERSION;
    // With the version now right, the request gets as far as its presentation, and 9 is none of
    // the known ones.
    request.presentation = 9;
    EXPECT_EQ(table->draw(&request, &canvas), TALVO_WIDGET_BAD_REQUEST);
    // The same request with a valid presentation draws, which shows that the refusals came from
    // the two fields changed and not from the rest of it.
    request.presentation = TALVO_WIDGET_ISLAND_MINIMAL;
    EXPECT_EQ(table->draw(&request, &canvas), TALVO_WIDGET_OK);
    ::dlclose(handle);
}

TEST_F(WidgetTest, SnapshotsOfEveryRegion) {
    const auto a = activity(state("Writing index.html", "running"));
    const auto dir = test::snapshotDir("widget");
    const std::vector<std::pair<WidgetPresentation, std::string>> names = {
        {WidgetPresentation::lockScreen, "lock-screen"},
        {WidgetPresentation::islandExpanded, "island-expanded"},
        {WidgetPresentation::islandCompact, "island-compact"},
        {WidgetPresentation::islandMinimal, "island-minimal"}};
    for (bool arabic : {false, true}) {
        for (bool dark : {false, true}) {
            // Two languages and two themes give four variants. Each has four regions plus two
            // special records on two surfaces, 32 pictures in all, with names such as
            // lock-screen-ar-dark.png and island-expanded-no-step-en-light.png.
            const std::string variant = std::string(arabic ? "ar" : "en") + "-" + (dark ? "dark" : "light");
            for (const auto& [p, name] : names) {
                const auto image = library().render(a, p, options(arabic, dark));
                ASSERT_TRUE(image);
                EXPECT_TRUE(image->save(QString::fromStdString((dir / (name + "-" + variant + ".png")).string())));
            }
            // The empty-step fallbacks and the neutral presentation, on the lock screen and in the island.
            for (const auto& [suffix, record] :
                 std::vector<std::pair<std::string, tp::ActivityRecord>>{{"no-step", activity(state("", "failed"))},
                                                                         {"neutral", [] {
                                                                              auto r = activity(state("", ""));
                                                                              // An object without any field decodes to no state,
                                                                              // which brings up the neutral presentation.
                                                                              r.content.state = "{}";
                                                                              return r;
                                                                          }()}}) {
                for (auto p : {WidgetPresentation::lockScreen, WidgetPresentation::islandExpanded}) {
                    const auto image = library().render(record, p, options(arabic, dark));
                    ASSERT_TRUE(image);
                    const std::string name = p == WidgetPresentation::lockScreen ? "lock-screen" : "island-expanded";
                    image->save(QString::fromStdString((dir / (name + "-" + suffix + "-" + variant + ".png")).string()));
                }
            }
        }
    }
}

}  // namespace
}  // namespace talvo
