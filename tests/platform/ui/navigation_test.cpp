// Navigation stacks: pushing and popping values and views, destinations by type, the bar's
// back control, titles and toolbar items, the edge swipe, dismiss, bound paths.
#include <gtest/gtest.h>

#include "platform/ui/detail/core.h"
#include "platform/ui/testing/harness.h"
#include "platform/ui/list.h"
#include "platform/ui/navigation.h"

using namespace talvo::ui;

namespace {

// Destinations are looked up by the type of the pushed value, so the destination registered for
// Item in linksRoot serves pushed Item values and leaves a pushed string unresolved.
struct Item {
    int id = 0;
    bool operator==(const Item&) const = default;
};

// Language and layout direction change together, so a right-to-left run is also an Arabic one.
// Other options keep their defaults unless the test sets them afterwards.
HarnessOptions options(bool rtl = false) {
    HarnessOptions o;
    o.direction = rtl ? LayoutDirection::rightToLeft : LayoutDirection::leftToRight;
    o.language = rtl ? "ar" : "en";
    return o;
}

// A root with links to an item, a string nobody has a destination for, and a view.
View linksRoot() {
    // The three links cover three outcomes of a push: a value resolved through the destination
    // below, a value with no destination for its type, and a closure that builds its screen
    // directly with no lookup.
    return VStack({
               NavigationLink(Text("Open item"), AnyValue(Item{7})),
               NavigationLink(Text("Open orphan"), AnyValue(std::string("orphan"))),
               NavigationLink(Text("Open view"), std::function<View()>([] {
                   return Text("Plain screen").navigationTitle("Plain");
               })),
           })
        .navigationTitle("Home")
        .navigationDestination<Item>([](const Item& i) {
            // Each Item screen links to the next id, so the stack can grow without another
            // registration: from Item{7}, "Deeper" pushes Item{8}.
            return VStack({
                       Text("Item " + std::to_string(i.id)),
                       NavigationLink(Text("Deeper"), AnyValue(Item{i.id + 1})),
                   })
                .navigationTitle("Item " + std::to_string(i.id))
                .navigationBarTitleDisplayMode(TitleDisplayMode::inline_);
        });
}

}  // namespace

TEST(Navigation, LinksPushValuesAndViewsAndTheBackControlPops) {
    Harness h(NavigationStack(linksRoot()), options());
    EXPECT_EQ(h.navigationTitles(), (std::vector<std::string>{"Home"}));
    EXPECT_FALSE(h.tapBack());  // nothing to pop at the root
    // The refused pop must also leave the root in place, which the false result alone would not
    // show.
    EXPECT_EQ(h.navigationTitles().size(), 1u);

    h.tap(h.findText("Open item"));
    // Half a second is enough for the push transition to finish, so the lookups that follow see a
    // settled screen.
    h.advance(0.5);
    EXPECT_EQ(h.navigationTitles(), (std::vector<std::string>{"Home", "Item 7"}));
    EXPECT_TRUE(h.findText("Item 7"));
    // The back control names the screen below.
    auto back = h.findIdentifier("navigation-back");
    ASSERT_TRUE(back);
    EXPECT_TRUE(h.findSymbol("chevron.backward"));
    EXPECT_TRUE(h.findText("Home"));

    // A destination registered below builds screens pushed from pushed screens too.
    h.tap(h.findText("Deeper"));
    h.advance(0.5);
    EXPECT_EQ(h.navigationTitles(), (std::vector<std::string>{"Home", "Item 7", "Item 8"}));
    EXPECT_TRUE(h.findText("Item 8"));

    // Each tap removes one level, 8 then 7, and the wait between them lets the first pop finish
    // before the second starts.
    EXPECT_TRUE(h.tapBack());
    h.advance(0.5);
    EXPECT_TRUE(h.tapBack());
    h.advance(0.5);
    EXPECT_EQ(h.navigationTitles(), (std::vector<std::string>{"Home"}));
    // A popped screen must leave the view tree too, not just the list of titles.
    EXPECT_FALSE(h.findText("Item 7"));

    h.tap(h.findText("Open view"));
    h.advance(0.5);
    EXPECT_EQ(h.navigationTitles(), (std::vector<std::string>{"Home", "Plain"}));
    EXPECT_TRUE(h.findText("Plain screen"));
}

TEST(Navigation, AValueWithoutADestinationShowsAnEmptyScreen) {
    Harness h(NavigationStack(linksRoot()), options());
    h.tap(h.findText("Open orphan"));
    h.advance(0.5);
    // The unresolved value still becomes an entry, with an empty title. It is not dropped, which
    // is why the back control has something to pop below.
    EXPECT_EQ(h.navigationTitles(), (std::vector<std::string>{"Home", ""}));
    // Nothing above has a title: the back control says so plainly.
    EXPECT_TRUE(h.findText("Home"));
    EXPECT_TRUE(h.tapBack());
    h.advance(0.5);
    EXPECT_EQ(h.navigationTitles(), (std::vector<std::string>{"Home"}));
}

TEST(Navigation, BoundPathPushesEveryValueSetByCodeAndPopsWriteBack) {
    // The path lives in Root's own state and the stack is bound to it, so the button's code and
    // the back control edit the same vector.
    struct Root {
        struct State {
            // Holds the pushed values only. The root screen is not an entry, so {1, 2, 3} yields
            // four titles.
            std::vector<int> path;
        };
        // The button and the binding keep referring to s after body returns, so the state has to
        // outlive a single evaluation. The count text sits outside the stack and changes only if
        // Root is evaluated again after the stack writes the path.
        View body(Context&, State& s) const {
            return VStack({
                NavigationStack(Binding<std::vector<int>>::to(s.path),
                                VStack({
                                    Button(Text("Jump"), [&s] { s.path = {1, 2, 3}; }),
                                })
                                    .navigationTitle("Root")
                                    .navigationDestination<int>([&s](const int& n) {
                                        return VStack({
                                                   Text("Level " + std::to_string(n)),
                                                   Button(Text("Up"), [] {}),
                                               })
                                            .navigationTitle("L" + std::to_string(n));
                                    })),
                Text("count " + std::to_string(s.path.size())),
            });
        }
    };
    Harness h(View(Root{}), options());
    h.tap(h.findText("Jump"));
    // No time has passed yet: the titles follow the whole path as soon as the tap is handled,
    // without waiting for the transition.
    EXPECT_EQ(h.navigationTitles(), (std::vector<std::string>{"Root", "L1", "L2", "L3"}));
    h.advance(0.5);
    // Three values set at once must settle within the same half second as a single push.
    EXPECT_FALSE(h.graph().animating());
    EXPECT_TRUE(h.findText("Level 3"));
    EXPECT_TRUE(h.findText("L2"));  // the back control names the screen below
    EXPECT_TRUE(h.tapBack());
    h.advance(0.5);
    EXPECT_EQ(h.navigationTitles(), (std::vector<std::string>{"Root", "L1", "L2"}));
    // The pop removed the last value from the bound vector, 3 entries becoming 2, and Root was
    // evaluated again to show it.
    EXPECT_TRUE(h.findText("count 2"));
}

TEST(Navigation, DismissInAPushedScreenPopsIt) {
    struct Pushed {
        View body(Context& c) const {
            // The action is copied out of the environment while body runs. The closure keeps that
            // copy and not c, because the tap comes after this call has returned.
            EnvironmentAction dismiss = c.environment().dismiss;
            return Button(Text("Done"), [dismiss] { dismiss(); }).navigationTitle("Pushed");
        }
    };
    auto root = NavigationLink(Text("Go"), std::function<View()>([] { return View(Pushed{}); })).navigationTitle("Start");
    Harness h(NavigationStack(root), options());
    h.tap(h.findText("Go"));
    h.advance(0.5);
    // Without a second screen there would be no "Done" to tap, so the test stops here if the push
    // failed.
    ASSERT_EQ(h.navigationTitles().size(), 2u);
    h.tap(h.findText("Done"));
    h.advance(0.5);
    EXPECT_EQ(h.navigationTitles(), (std::vector<std::string>{"Start"}));
}

TEST(Navigation, ToolbarItemsSitAtTheirPlacementsAndMirrorInRightToLeft) {
    // The items are declared once by role, and the same declaration must put cancel on the leading
    // side and save on the trailing side in both directions.
    for (bool rtl : {false, true}) {
        auto screen = Text("Body")
                          .navigationTitle("Inbox")
                          .navigationBarTitleDisplayMode(TitleDisplayMode::inline_)
                          .toolbar({
                              ToolbarItem{ToolbarPlacement::cancellationAction, Button("Cancel", [] {})},
                              ToolbarItem{ToolbarPlacement::confirmationAction, Button("Save", [] {})},
                          });
        Harness h(NavigationStack(screen), options(rtl));
        const Rect cancel = h.findText("Cancel").frame, save = h.findText("Save").frame,
                   title = h.findText("Inbox").frame, body = h.findText("Body").frame;
        // An empty frame at the origin would satisfy the left-to-right check cancel.maxX() <
        // title.x without anything having been laid out.
        ASSERT_GT(cancel.width, 0);
        // The title is centred on the full 393-point width, at 196.5, and not in the gap left
        // between two buttons with labels of different lengths.
        EXPECT_NEAR(title.midX(), 393 / 2.0, 1);
        EXPECT_NEAR(cancel.midY(), title.midY(), 1);
        EXPECT_LT(title.maxY(), body.y);
        if (!rtl) {
            EXPECT_LT(cancel.maxX(), title.x);
            EXPECT_GT(save.x, title.maxX());
        } else {
            EXPECT_GT(cancel.x, title.maxX());
            EXPECT_LT(save.maxX(), title.x);
        }
        // The bar sits under the status bar.
        EXPECT_GT(title.y, 59);
        EXPECT_LT(title.maxY(), 59 + 44);
    }
}

TEST(Navigation, AHiddenBarGivesTheScreenTheWholeHeight) {
    // The frame fills the space offered and aligns to the top, so the text's y is the top of the
    // content area: 59 with the bar hidden, where a 44-point bar would push it to at least 103.
    // The title and toolbar settings must still reach the stack through that outer frame.
    Harness h(NavigationStack(Text("Top").navigationTitle("Gone").toolbar(Visibility::hidden)
                                  .frame({.maxWidth = Infinity, .maxHeight = Infinity, .alignment = Alignment::top})),
              options());
    EXPECT_FALSE(h.findText("Gone"));
    EXPECT_NEAR(h.findText("Top").frame.y, 59, 0.5);
}

TEST(Navigation, TheLargeTitleFoldsIntoTheBarWhenTheContentScrolls) {
    std::vector<View> rows;
    // Forty rows give the list enough content to scroll under the drags below.
    for (int i = 0; i < 40; ++i) rows.push_back(Text("Row " + std::to_string(i)));
    Harness h(NavigationStack(List(rows).navigationTitle("Chats")), options());
    auto large = h.findIdentifier("navigation-large-title");
    ASSERT_TRUE(large);
    // The large and the inline title take turns: one is absent whenever the other is expected.
    EXPECT_FALSE(h.findIdentifier("navigation-title"));
    const double row0 = h.findText("Row 0").frame.y;
    EXPECT_GT(row0, large.frame.maxY());
    // The finger moves up 200 points, which scrolls the content up and carries the large title out
    // of view.
    h.drag({200, 600}, {200, 400});
    EXPECT_FALSE(h.findIdentifier("navigation-large-title"));
    auto inlineTitle = h.findIdentifier("navigation-title");
    ASSERT_TRUE(inlineTitle);
    EXPECT_LT(inlineTitle.frame.maxY(), 59 + 44 + 0.5);
    // Back at the top the large title returns.
    h.drag({200, 300}, {200, 800});
    EXPECT_TRUE(h.findIdentifier("navigation-large-title"));
}

TEST(Navigation, PushedScreensInheritTheTitleModeAndTheTint) {
    auto root = NavigationLink(Text("Next"), AnyValue(1))
                    .navigationTitle("Start")
                    .navigationDestination<int>([](const int&) {
                        return Button(Text("Tinted"), [] {}).navigationTitle("Second");
                    });
    // The tint is set outside the stack. The second screen is built by the destination closure and
    // is not a child of the link, so the stack has to pass the environment on to it.
    Harness h(NavigationStack(root).tint(Color::red), options());
    EXPECT_TRUE(h.findIdentifier("navigation-large-title"));
    h.tap(h.findText("Next"));
    h.advance(0.5);
    // Automatic follows the screen below: large.
    auto large = h.findIdentifier("navigation-large-title");
    ASSERT_TRUE(large);
    EXPECT_TRUE(h.findText("Second"));
    auto tinted = h.findText("Tinted");
    ASSERT_TRUE(tinted);
    // Reads the environment the element resolved, so the check does not depend on how a button
    // draws its tint.
    EXPECT_EQ(tinted.element->environment().tint, Color::red);
}

TEST(Navigation, TheEdgeSwipeFromTheLeadingEdgePops) {
    for (bool rtl : {false, true}) {
        Harness h(NavigationStack(linksRoot()), options(rtl));
        h.tap(h.findText("Open item"));
        h.advance(0.5);
        ASSERT_EQ(h.navigationTitles().size(), 2u);
        // The back control is at the leading side.
        const Rect back = h.findIdentifier("navigation-back").frame;
        if (rtl) EXPECT_GT(back.midX(), 393 / 2.0);
        else EXPECT_LT(back.midX(), 393 / 2.0);
        // A swipe in the middle of the screen does nothing; one from the leading edge pops.
        h.drag({200, 400}, {rtl ? 60.0 : 340.0, 400});
        h.advance(0.5);
        EXPECT_EQ(h.navigationTitles().size(), 2u);
        // Five points in from the leading edge: x = 5, or 393 - 5 = 388 when mirrored.
        const double edge = rtl ? 388 : 5;
        // The 150 points are short of half the width (196.5), yet this drag pops. A slow swipe
        // released short of half goes back, as TheBackSwipeFollowsTheFingerThenSettlesOrGoesBack
        // checks.
        h.drag({edge, 400}, {rtl ? edge - 150 : edge + 150, 400});
        h.advance(0.5);
        EXPECT_EQ(h.navigationTitles(), (std::vector<std::string>{"Home"})) << (rtl ? "rtl" : "ltr");
    }
}

TEST(Navigation, ReduceMotionStillPushesAndPops) {
    auto o = options();
    o.reduceMotion = true;
    Harness h(NavigationStack(linksRoot()), o);
    h.tap(h.findText("Open item"));
    // Checked before time advances: with reduced motion the push is still animated, and it has to
    // come to an end by the check after the wait.
    EXPECT_TRUE(h.graph().animating());  // the fade
    h.advance(0.5);
    EXPECT_FALSE(h.graph().animating());
    EXPECT_TRUE(h.tapBack());
    h.advance(0.5);
    EXPECT_EQ(h.navigationTitles().size(), 1u);
}

TEST(Navigation, BottomBarItemsSitAtTheBottomAndTheContentEndsAboveThem) {
    // A filled rectangle takes all the space it is given, so its frame shows exactly where the
    // content area ends.
    auto screen = Rectangle().fill(Color::blue).accessibilityIdentifier("content")
                      .navigationTitle("Edit")
                      .toolbar({ToolbarItem{ToolbarPlacement::bottomBar, Button("Share", [] {})}});
    Harness h(NavigationStack(screen), options());
    const Rect bar = h.findIdentifier("navigation-bottom-bar").frame, content = h.findIdentifier("content").frame;
    // The bar ends at 852 - 34 = 818 and is 44 high, so it starts at about 774, and the content
    // must stop there and not run beneath it.
    EXPECT_NEAR(bar.maxY(), 852 - 34, 0.5);
    EXPECT_NEAR(bar.height, 44, 0.5);
    EXPECT_NEAR(content.maxY(), bar.y, 0.5);
    EXPECT_GT(h.findText("Share").frame.x, 393 / 2.0);
}

TEST(Navigation, TheBarBackgroundFollowsScrollingUnlessSetAndPrincipalReplacesTheTitle) {
    std::vector<View> rows;
    for (int i = 0; i < 40; ++i) rows.push_back(Text("Row " + std::to_string(i)));
    // One expected answer before and one after scrolling. Automatic is the only setting where they
    // differ: no background at the top, one once content has moved.
    struct Case {
        Visibility visibility;
        bool atTop, scrolled;
    };
    for (const Case& c : {Case{Visibility::automatic, false, true}, Case{Visibility::visible, true, true},
                          Case{Visibility::hidden, false, false}}) {
        auto screen = List(rows)
                          .navigationTitle("Feed")
                          .navigationBarTitleDisplayMode(TitleDisplayMode::inline_)
                          .toolbarBackground(c.visibility)
                          .toolbar({ToolbarItem{ToolbarPlacement::principal, Text("Custom").accessibilityIdentifier("principal")}});
        Harness h(NavigationStack(screen), options());
        EXPECT_EQ(bool(h.findIdentifier("navigation-bar-background")), c.atTop);
        EXPECT_TRUE(h.findIdentifier("principal"));
        // The title is still set on the screen, but the principal item takes its place in the bar.
        EXPECT_FALSE(h.findText("Feed"));
        h.drag({200, 600}, {200, 400});
        EXPECT_EQ(bool(h.findIdentifier("navigation-bar-background")), c.scrolled);
    }
}

TEST(Navigation, AToolbarButtonChangesTheStateOfTheScreenThatDeclaredIt) {
    struct Editor {
        struct State {
            int saves = 0;
        };
        // The button is shown in the stack's bar while its closure writes to Editor's state, so a
        // tap there must cause Editor to be evaluated again.
        View body(Context&, State& s) const {
            return Text("saved " + std::to_string(s.saves))
                .navigationTitle("Note")
                .toolbar({ToolbarItem{ToolbarPlacement::confirmationAction, Button("Save", [&s] { s.saves++; })}});
        }
    };
    Harness h(NavigationStack(View(Editor{})), options());
    h.tap(h.findText("Save"));
    // The button is looked up afresh after the first tap. Reaching 2 shows that the count survives
    // the new evaluation and that the button still writes to the same state.
    h.tap(h.findText("Save"));
    EXPECT_TRUE(h.findText("saved 2"));
}

TEST(Navigation, AHiddenBackControlCannotBeTappedOrSwipedAndListLinksShowAChevron) {
    auto root = List({NavigationLink(Text("Locked"), AnyValue(1))})
                    .navigationTitle("Start")
                    .navigationDestination<int>([](const int&) {
                        return Text("Inside").navigationTitle("Locked").navigationBarBackButtonHidden();
                    });
    Harness h(NavigationStack(root), options());
    // The link itself declares no chevron; it appears because the link is a row of a List.
    EXPECT_TRUE(h.findSymbol("chevron.forward"));
    h.tap(h.findText("Locked"));
    h.advance(0.5);
    ASSERT_EQ(h.navigationTitles().size(), 2u);
    EXPECT_FALSE(h.tapBack());
    // This swipe runs 195 points from the leading edge, longer than the 150 that pop a screen with
    // a visible back control, so distance is not what stops it.
    h.drag({5, 400}, {200, 400});
    h.advance(0.5);
    EXPECT_EQ(h.navigationTitles().size(), 2u);
}

TEST(Navigation, TheBackSwipeFollowsTheFingerThenSettlesOrGoesBack) {
    for (const bool rtl : {false, true}) {
        Harness h(NavigationStack(linksRoot()), options(rtl));
        h.tap(h.findText("Open item"));
        h.advance(0.5);
        const Rect rest = h.findText("Deeper").frame;
        // Positions are written as edge + dir * distance, so one formula serves both directions:
        // 120 points lead from 5 to 125, or from 388 to 268.
        const double dir = rtl ? -1 : 1, edge = rtl ? 388 : 5;
        // Slowly, 12 points a tenth of a second: the screen stays under the finger.
        auto swipe = [&](double step, int steps) {
            h.graph().pointerDown({edge, 400});
            h.update();
            for (int i = 1; i <= steps; ++i) {
                h.graph().pointerMove({edge + dir * step * i, 400});
                h.advance(0.1);
            }
        };
        // Ten steps of 12 points make 120, and the screen must have moved by the same amount, one
        // point for each point of the finger.
        swipe(12, 10);
        EXPECT_NEAR(h.findText("Deeper").frame.x - rest.x, dir * 120, 1) << rtl;
        EXPECT_EQ(h.navigationTitles().size(), 2u);
        // Let go short of half the width and slowly: it goes back.
        h.graph().pointerUp({edge + dir * 120, 400});
        h.advance(0.5);
        EXPECT_EQ(h.navigationTitles().size(), 2u) << rtl;
        EXPECT_NEAR(h.findText("Deeper").frame.x, rest.x, 0.5) << rtl;
        // Past half the width it settles and pops.
        swipe(25, 10);
        h.graph().pointerUp({edge + dir * 250, 400});
        // The entry stays in the stack until the settling animation ends, so code reading the
        // titles right after release still sees both screens.
        EXPECT_EQ(h.navigationTitles().size(), 2u) << "still settling";
        h.advance(0.5);
        EXPECT_EQ(h.navigationTitles(), (std::vector<std::string>{"Home"})) << rtl;
        EXPECT_FALSE(h.graph().animating());
    }
}

TEST(Navigation, TheBackSwipeKeepsItsTouchFromADragAroundTheStack) {
    // A drag around the whole stack that runs together with the content's own gestures (as the
    // shell's sidebar drag does): from the edge of a pushed screen only the back swipe moves;
    // on the root screen the same drag reaches the outer gesture.
    for (const bool rtl : {false, true}) {
        // Declared inside the loop, so each direction starts from zero, and before the harness, so
        // the counters outlive the gesture closures that refer to them.
        int changes = 0, ends = 0;
        DragGesture outer;
        outer.onChanged = [&](const DragValue&) { ++changes; };
        outer.onEnded = [&](const DragValue&) { ++ends; };
        Harness h(View(NavigationStack(linksRoot())).simultaneousGesture(outer), options(rtl));
        const double dir = rtl ? -1 : 1, edge = rtl ? 388 : 5;
        h.tap(h.findText("Open item"));
        h.advance(0.5);
        const Rect rest = h.findText("Deeper").frame;
        h.graph().pointerDown({edge, 400});
        for (int i = 1; i <= 5; ++i) {
            h.graph().pointerMove({edge + dir * 20 * i, 400});
            h.advance(0.05);
        }
        EXPECT_NEAR(h.findText("Deeper").frame.x - rest.x, dir * 100, 1) << rtl;
        h.graph().pointerUp({edge + dir * 100, 400});
        h.advance(0.5);
        // Neither counter can go below zero, so a zero sum means the outer gesture saw no change
        // and no end.
        EXPECT_EQ(changes + ends, 0) << rtl;
        // This tap succeeds only if the 100-point swipe did not pop the screen. It also brings the
        // stack to its root for the second half of the test.
        ASSERT_TRUE(h.tapBack());
        h.advance(0.5);
        h.drag({edge, 400}, {edge + dir * 100, 400});
        EXPECT_GT(changes, 0) << rtl;
        // A drag ends once, whereas the number of changes depends on how many moves it is split
        // into, so only the end is counted exactly.
        EXPECT_EQ(ends, 1) << rtl;
    }
}
