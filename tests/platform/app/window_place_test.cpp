// The window opens where and as large as it was, within the screen's free area and never
// below its minimum size, and keeps its frame as it moves and changes size.
#include "platform/app/window_place.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QScreen>
#include <QWindow>
#include <chrono>
#include <thread>

#include "platform/store/defaults.h"
#include "platform/ui/view.h"
#include "platform/ui/window_host.h"

namespace tp = talvo::platform;
using talvo::ui::minimumWindowSize;
using talvo::ui::Rect;

// Position and size are fitted together. The free area spans x 0 to 1920 and y 24 to 1050, so a
// 900 by 700 frame at 1500,900 moves to x 1920 - 900 = 1020 and y 1050 - 700 = 350, keeping its
// size. A frame shrinks only when it is larger than the area.
TEST(WindowPlace, AKeptFrameOpensInsideTheFreeAreaAndNeverBelowTheMinimum) {
    const Rect free{0, 24, 1920, 1026};
    const struct {
        const char* what;
        Rect kept, opens;
    } cases[] = {
        {"inside", {300, 200, 900, 700}, {300, 200, 900, 700}},
        {"partly past the right and bottom edges", {1500, 900, 900, 700}, {1020, 350, 900, 700}},
        {"above and left of the area (a screen gone)", {-2000, -50, 600, 800}, {0, 24, 600, 800}},
        {"larger than the area", {100, 100, 2500, 1400}, {0, 24, 1920, 1026}},
        {"below the minimum", {100, 100, 100, 120}, {100, 100, minimumWindowSize.width, minimumWindowSize.height}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Rect r = talvo::ui::keptWindowFrame(c.kept, free);
        EXPECT_EQ(r.x, c.opens.x);
        EXPECT_EQ(r.y, c.opens.y);
        EXPECT_EQ(r.width, c.opens.width);
        EXPECT_EQ(r.height, c.opens.height);
    }
}

// The position may be negative, as on a screen left of the main one, but width and height must be
// above zero. Spaces are refused, even after a comma or at the end.
TEST(WindowPlace, TheFrameTextHoldsFourWholeNumbers) {
    // Asserted, because the next line dereferences the result.
    ASSERT_TRUE(tp::windowFrameFromText("-10,24,900,700"));
    EXPECT_EQ(tp::windowFrameText(*tp::windowFrameFromText("-10,24,900,700")), "-10,24,900,700");
    for (const char* bad : {"", "1,2,3", "1,2,3,4,5", "1,2,0,4", "1,2,3,-4", "a,2,3,4", "1, 2,3,4", "1,2,3,4 "})
        EXPECT_FALSE(tp::windowFrameFromText(bad)) << bad;
}

TEST(WindowPlace, TheWindowOpensWhereItWasAndKeepsItsFrameOnceItRests) {
    auto defaults = tp::Defaults::inMemory();
    // Each pass handles pending events, then sleeps 60 ms, so ten passes give a delayed save time
    // to come due and be run.
    auto settle = [](int times) {
        for (int i = 0; i < times; ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            std::this_thread::sleep_for(std::chrono::milliseconds(60));
        }
    };
    {
        // Nothing kept: the first size, kept once shown.
        talvo::ui::WindowHost host(talvo::ui::Text("hello"));
        // Called before show, so that the window already opens with its kept or first size.
        tp::keepWindowPlace(host, *defaults);
        host.show();
        const QRect free = host.window()->screen()->availableGeometry();
        // Worked out from the actual screen, since 393 by 852 may not fit the free area of the one
        // the test runs on.
        const talvo::ui::Size first = talvo::ui::firstWindowSize({393, 852}, {double(free.width()), double(free.height())});
        EXPECT_EQ(host.window()->size(), QSize(int(first.width), int(first.height)));
        host.window()->setGeometry(40, 30, 500, 420);
        settle(10);
        EXPECT_EQ(defaults->storedText(tp::windowFrameKey), "40,30,500,420");
        host.window()->resize(450, 400);
        // One short pass only: the resize should still be waiting to be kept when the host goes at
        // the end of this block.
        settle(1);
    }
    // The host gone before the last resize rested: kept as it went.
    EXPECT_EQ(defaults->storedText(tp::windowFrameKey), "40,30,450,400");
    // A second host on the same defaults stands for the next start of the app.
    talvo::ui::WindowHost again(talvo::ui::Text("hello"));
    tp::keepWindowPlace(again, *defaults);
    again.show();
    EXPECT_EQ(again.window()->geometry(), QRect(40, 30, 450, 400));
    // The view graph must have taken the restored size too, not just the native window.
    EXPECT_EQ(again.graph().size().width, 450);
    EXPECT_EQ(again.graph().size().height, 400);
}
