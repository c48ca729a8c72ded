// The share sheet: what it hands to the system sheet, and that the items stay as they were
// when it was made while the caller's list changes; with snapshots in both languages.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>

#include "TalvoChat/foundation/share_sheet.h"
#include "TalvoChat/foundation/theme.h"
#include "platform/async/observation.h"
#include "platform/ui/binding.h"
#include "platform/ui/testing/harness.h"
#include "platform/ui/presentation.h"
#include "tests/support/test_support.h"

using namespace talvo;
using namespace talvo::ui;

namespace {

// Encodes a small picture in memory, since a share item carries encoded bytes and their type, not
// a decoded image.
std::string picture() {
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(QColor(91, 140, 255));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

ShareItem text(std::string t) {
    ShareItem i;
    i.text = std::move(t);
    return i;
}

ShareItem image(std::string bytes) {
    ShareItem i;
    i.bytes = std::move(bytes);
    i.contentType = "image/png";
    return i;
}

// The caller's list, which a test can replace while the sheet is open.
struct Items {
    platform::Field<std::vector<ShareItem>> list;
};

struct ShareScene {
    Items* items;
    struct State {
        // Starts as true, so the sheet is presented without a tap.
        bool shown = true;
    };
    View body(Context&, State& s) const {
        // The closure takes a copy of the pointer, not of this, so it does not depend on the scene
        // value staying alive. The Items must still outlive the harness.
        Items* source = items;
        return Fill(Theme::background).ignoresSafeArea().sheet(Binding<bool>::to(s.shown), [source] {
            return View(TalvoShareSheet{source->list()});
        });
    }
};

}  // namespace

TEST(ShareSheet, CombinesTheItemsIntoWhatTheSystemSheetShares) {
    const std::string png = picture();
    // The bytes come from the picture, so the texts move to the subject, joined by a line break in
    // list order even with the picture between them.
    const ShareItem both = TalvoShareSheet::combined({text("A cat on a sofa"), image(png), text("#talvo")});
    EXPECT_EQ(both.bytes, png);
    EXPECT_EQ(both.contentType, "image/png");
    EXPECT_EQ(both.subject, "A cat on a sofa\n#talvo");
    ShareItem titled = image(png);
    titled.subject = "Design";
    // A subject set on the picture's own item wins over the texts around it.
    EXPECT_EQ(TalvoShareSheet::combined({text("ignored as title"), titled}).subject, "Design");
    // Without a picture the joined texts stay in the text field. The empty one is skipped,
    // otherwise the result would be "one", a blank line, then "two".
    const ShareItem texts = TalvoShareSheet::combined({text("one"), text(""), text("two")});
    EXPECT_TRUE(texts.bytes.empty());
    EXPECT_EQ(texts.text, "one\ntwo");
    // An empty list gives an empty item, not a failure.
    EXPECT_TRUE(TalvoShareSheet::combined({}).text.empty());
}

TEST(ShareSheet, KeepsTheItemsItWasMadeWith) {
    Items items;
    items.list = std::vector<ShareItem>{text("Poster for the launch"), image(picture())};
    Harness h(View(ShareScene{&items}));
    h.advance(0.6);
    ASSERT_EQ(h.presentations().size(), 1u);
    EXPECT_TRUE(h.findPresentedText("Poster for the launch"));
    // The closure reads this list whenever it runs, so the sheet itself has to hold on to its
    // first items. Both the old text's presence and the new text's absence are checked.
    items.list = std::vector<ShareItem>{text("Something else")};
    h.advance(0.1);
    EXPECT_TRUE(h.findPresentedText("Poster for the launch"));
    EXPECT_FALSE(h.findPresentedText("Something else"));
}

TEST(ShareSheet, SnapshotsInBothLanguagesAndAppearances) {
    const auto dir = talvo::test::snapshotDir("foundation");
    for (bool ar : {false, true})
        for (bool dark : {false, true}) {
            Items items;
            items.list = std::vector<ShareItem>{text(ar ? "ملصق الإطلاق" : "Poster for the launch"), image(picture())};
            Harness h(View(ShareScene{&items}), HarnessOptions::variant(ar, dark));
            h.advance(0.6);
            // The variant is part of the name, as in share-sheet-ar-dark.png, so the four pictures
            // do not overwrite each other.
            const std::string file = std::string("share-sheet-") + (ar ? "ar" : "en") + "-" + (dark ? "dark" : "light") + ".png";
            EXPECT_TRUE(h.snapshot((dir / file).string())) << file;
        }
}
