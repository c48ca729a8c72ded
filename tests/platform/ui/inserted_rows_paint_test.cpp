// Rows that come while a window is painting frame after frame: a new first row of a lazy list
// inside a card, and a row listed just as an alert closes. The kept image and the layout must
// show what a fresh window shows, and at once.
#include <gtest/gtest.h>

#include <QImage>

#include <string>
#include <vector>

#include "platform/async/observation.h"
#include "platform/ui/presentation.h"
#include "platform/ui/render.h"
#include "platform/ui/testing/harness.h"
#include "platform/ui/view.h"
#include "tests/support/paint_checks.h"

using namespace talvo;
using namespace talvo::ui;
using talvo::test::largestDifference;

namespace {

// Leaves room for the rounding of a layer composed over its background.
constexpr int roundingOnly = 3;

struct Listing : platform::Observable {
    platform::Field<std::vector<std::string>> names{std::vector<std::string>{"b.txt", "c.txt", "d.txt"}};
    platform::Field<bool> asking{false};
    platform::Field<std::string> filterTapped{""};
    Listing() = default;
    explicit Listing(std::vector<std::string> shown) { names = std::move(shown); }
};

// A filter field above a card holding a lazy list of files, under an alert that asks a name.
struct FilesScreen {
    Listing* listing;
    View body(Context&) const {
        std::vector<View> rows;
        for (const std::string& name : listing->names()) {
            rows.push_back(Button(Text(name).padding(10), [] {}).id(Id(name)));
            rows.push_back(Divider());
        }
        Listing* l = listing;
        const View filter = Button(Text("Filter files").frame({.maxWidth = Infinity, .minHeight = 40}),
                                   [l] { l->filterTapped = "filter"; });
        const View card = LazyVStack(HAlign::leading, 0, std::move(rows))
                              .padding(8)
                              .frame({.maxWidth = Infinity, .alignment = Alignment::leading})
                              .background(RoundedRectangle(20, RoundedCornerStyle::continuous).fill(Color::hex("#F2F2F5")))
                              .shadow(Color::black.opacity(0.06), 14, 0, 8);
        return ScrollView(VStack(HAlign::leading, 12, {filter, card, Text("Jobs")}).padding(Edges::horizontal, 16))
            .alert("New folder", Binding<bool>::of(listing->asking),
                   {AlertAction{"Create", ButtonRole::none, {}}, AlertAction{"Cancel", ButtonRole::cancel, {}}});
    }
};

// A window showing the screen: it paints when the screen asks for a frame and only then, each
// frame a sixtieth of a second after the last.
struct FilesWindow {
    Listing listing;
    Graph graph{View(FilesScreen{&listing}), Environment{}, {393, 852}};
    QImage image{393 * 2, 852 * 2, QImage::Format_ARGB32_Premultiplied};
    bool asked = true;
    FilesWindow() {
        graph.setManualTime(100);
        graph.setFrameRequest([this] { asked = true; });
        paintWhileAsked();
    }
    void paintWhileAsked(int most = 200) {
        for (int i = 0; i < most && asked; ++i) {
            asked = false;
            graph.setManualTime(graph.nowSeconds() + 1.0 / 60);
            renderInto(graph, image, 2);
        }
    }
};

// What a window opened fresh on `names` lays out and paints.
struct FreshWindow {
    Listing listing;
    Harness h;
    QImage image;
    explicit FreshWindow(std::vector<std::string> names)
        : listing(std::move(names)), h(View(FilesScreen{&listing}), HarnessOptions{.safeArea = {}}) {
        image = renderToImage(h.graph(), 2);
    }
};

}  // namespace

TEST(InsertedRows, ANewFirstRowOfALazyListInACardIsPaintedInsideTheCard) {
    FilesWindow w;
    const std::vector<std::string> after{"a.txt", "b.txt", "c.txt", "d.txt"};
    w.listing.names = after;
    w.paintWhileAsked();
    FreshWindow fresh(after);
    EXPECT_LE(largestDifference(w.image, fresh.image), roundingOnly) << "the window shows what a fresh one does";
}

TEST(InsertedRows, ARowListedAsAnAlertClosesIsPaintedWithoutFurtherInput) {
    const std::vector<std::string> after{"a folder", "b.txt", "c.txt", "d.txt"};
    FreshWindow fresh(after);
    // The listing comes back at some moment of the alert's leaving, or after it.
    for (int framesLater : {0, 3, 10, 40}) {
        SCOPED_TRACE(framesLater);
        FilesWindow w;
        w.listing.asking = true;
        w.paintWhileAsked();
        w.listing.asking = false;  // its button closes it
        w.paintWhileAsked(framesLater);
        w.listing.names = after;
        w.paintWhileAsked();
        EXPECT_FALSE(w.asked) << "the window comes to rest";
        EXPECT_LE(largestDifference(w.image, fresh.image), roundingOnly);
    }
}
