// The window's first and smallest sizes on screens of any size and scale factor.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include "platform/ui/window_host.h"

using namespace talvo::ui;

TEST(WindowSize, TheFirstSizeFitsTheScreensFreeAreaAndNeverGoesBelowTheMinimum) {
    struct Case {
        const char* what;
        Size available, first;
    } cases[] = {
        {"a large screen", {1920, 1050}, {393, 852}},
        // 1280 x 900 pixels at a scale factor of 2, less a panel of 24 points.
        {"a scaled small screen", {640, 426}, {393, 426}},
        {"a screen below the minimum", {300, 350}, {300, 350}},
        {"no screen known", {0, 0}, {393, 852}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(firstWindowSize({393, 852}, c.available), c.first);
    }
    EXPECT_EQ(firstWindowSize({200, 300}, {1920, 1050}), minimumWindowSize);
}

TEST(WindowSize, AHostWindowOpensInsideTheScreenAndKeepsItsMinimum) {
    WindowHost host(Text("hello"));
    const QRect free = host.window()->screen()->availableGeometry();
    EXPECT_LE(host.window()->height(), free.height());
    EXPECT_LE(host.window()->width(), free.width());
    EXPECT_TRUE(free.contains(host.window()->geometry()));
    EXPECT_EQ(host.window()->minimumSize(), QSize(int(minimumWindowSize.width), int(minimumWindowSize.height)));
    EXPECT_EQ(host.graph().size().height, double(host.window()->height()));
}
