// The tags laid over a gallery card's cover stay legible on covers of any colour, their own
// included, in both appearances; measured on the snapshots' pixels.
#include <gtest/gtest.h>

#include <QImage>
#include <QString>

#include <string>

#include "TalvoChat/explore/explore_root_view.h"
#include "TalvoChat/foundation/theme.h"
#include "platform/ui/testing/harness.h"
#include "tests/support/paint_checks.h"
#include "tests/support/test_support.h"

namespace talvo {
namespace {

using namespace talvo::ui;

// Each of the three kinds is drawn on each of the six covers in both appearances, which makes 36
// snapshots. Both tags are measured in each of them, so there are 72 contrast checks.
TEST(CoverTags, KindAndNewTagsReadOnEveryCover) {
    const struct {
        const char* category;
        const char* title;
    } kinds[] = {{"sites", "Site"}, {"libraries", "Library"}, {"apps", "App"}};
    const struct {
        const char* name;
        Color colour;
    } covers[] = {{"white", Color::white}, {"black", Color::black}, {"violet", Theme::accentViolet},
                  {"sky", Theme::sky}, {"amber", Theme::warning}, {"teal", Theme::teal}};
    const auto out = test::snapshotDir("explore");
    for (const auto& kind : kinds) {
        ExploreItem item;
        item.category = kind.category;
        // Set for every item so that the "New" tag stands beside the kind tag; the title loop
        // below looks for both.
        item.isNew = true;
        for (const auto& cover : covers) {
            for (bool dark : {false, true}) {
                // Kind, cover and appearance all go into the name, as in
                // cover-tags-sites-white-en-dark, so no combination overwrites another's picture
                // and a failure's trace says which one it was.
                const std::string name = std::string("cover-tags-") + kind.category + "-" + cover.name + "-en-" + (dark ? "dark" : "light");
                SCOPED_TRACE(name);
                HarnessOptions options = HarnessOptions::variant(false, dark, {300, 128});
                options.safeArea = {};
                Harness h(ZStack(Alignment::topLeading, {Rectangle().fill(cover.colour).frame(300, 128),
                                                         ExploreCard::coverTags(item, ResolvedLanguage::english)})
                              .frame(300, 128),
                          options);
                h.update();
                const std::string file = (out / (name + ".png")).string();
                // The pixels are read back from this file, so without a written snapshot there is
                // nothing to measure and the test stops.
                ASSERT_TRUE(h.snapshot(file));
                const QImage shot(QString::fromStdString(file));
                for (const char* title : {kind.title, "New"}) {
                    const Found text = h.findText(title);
                    ASSERT_TRUE(text) << title;
                    // The tag around its title: 20 points high, the title's width and a little.
                    const Rect tag{text.frame.x - 4, text.frame.midY() - 9, text.frame.width + 8, 18};
                    // The measured area reaches 4 points past the title on either side, so a title
                    // 30 points wide is measured over 38. The scale goes along because the frame
                    // comes from the layout while the shot is made of pixels.
                    EXPECT_GE(test::textContrast(shot, tag, h.options().scale), 3.0) << title;
                }
            }
        }
    }
}

}  // namespace
}  // namespace talvo
