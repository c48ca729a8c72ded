// Lists and forms: sections, headers and footers, rows and their insets, swipe actions,
// pull to refresh.
#include <gtest/gtest.h>

#include "platform/async/task.h"
#include "platform/ui/harness.h"
#include "platform/ui/list.h"
#include "platform/ui/navigation.h"

using namespace talvo::ui;

namespace {

HarnessOptions options(bool rtl = false) {
    HarnessOptions o;
    o.direction = rtl ? LayoutDirection::rightToLeft : LayoutDirection::leftToRight;
    o.language = rtl ? "ar" : "en";
    o.safeArea = {};
    return o;
}

}  // namespace

TEST(List, InsetGroupedSectionsPlaceHeadersCardsAndFooters) {
    for (bool rtl : {false, true}) {
        auto list = List({
            Section({Text("Wi-Fi"), Text("Bluetooth")}, Text("Network"), Text("Turn off to save power.")),
            Section({Text("General")}),
        });
        Harness h(list, options(rtl));
        const Rect header = h.findText("Network").frame, wifi = h.findText("Wi-Fi").frame,
                   bt = h.findText("Bluetooth").frame, footer = h.findText("Turn off to save power.").frame,
                   general = h.findText("General").frame;
        EXPECT_LT(header.maxY(), wifi.y);
        EXPECT_LT(wifi.maxY(), bt.y);
        EXPECT_LT(bt.maxY(), footer.y);
        EXPECT_LT(footer.maxY(), general.y);
        // Rows are 44 points apart (the minimum row height) and their text is inset in the card.
        EXPECT_NEAR(bt.midY() - wifi.midY(), 44, 0.5);
        if (!rtl) {
            EXPECT_NEAR(wifi.x, 36, 0.5);
            EXPECT_NEAR(header.x, 36, 0.5);
        } else {
            EXPECT_NEAR(wifi.maxX(), 393 - 36, 0.5);
            EXPECT_NEAR(header.maxX(), 393 - 36, 0.5);
        }
    }
}

TEST(List, RowInsetsAndPlainStyle) {
    auto list = List({Text("Edge").listRowInsets(EdgeInsets{0, 4, 0, 4}), Text("Normal")}).listStyle(ListStyle::plain);
    Harness h(list, options());
    EXPECT_NEAR(h.findText("Edge").frame.x, 4, 0.5);
    EXPECT_NEAR(h.findText("Normal").frame.x, 16, 0.5);
}
