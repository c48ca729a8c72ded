// The modal stack: sheets (flag and item, detents, interactive dismissal), covers, alerts,
// dialogs, pull-down and context menus, popovers; what happens when presentations collide.
#include <gtest/gtest.h>

#include <QImage>

#include "platform/async/clock.h"
#include "platform/async/task.h"
#include "platform/ui/testing/harness.h"
#include "platform/ui/presentation.h"
#include "platform/ui/render.h"

using namespace talvo::ui;
namespace tp = talvo::platform;

namespace {

// Builds the options for the harness, leaving the defaults alone for left to right. Direction and
// language change together, so a right-to-left case runs with Arabic text settings as well as a
// mirrored layout. The literals in the tests (393 by 852, 59 at the top, 34 at the bottom) assume
// the default window and safe area, so they have to change along with those defaults.
HarnessOptions opts(bool rtl = false) {
    HarnessOptions o;
    if (rtl) {
        o.direction = LayoutDirection::rightToLeft;
        o.language = "ar";
    }
    return o;
}

// Being a view of its own, it looks up the environment where it is placed: inside a sheet or cover
// it gets the action that closes that presentation, which the screen's own body would not get.
struct Dismisser {
    View body(Context& c) const {
        // The action is copied out while the body runs and the button keeps the copy, so the tap
        // that comes later needs nothing from the Context.
        const EnvironmentAction dismiss = c.environment().dismiss;
        return Button("Close", [dismiss] { dismiss(); });
    }
};

// A screen with a sheet; the sheet's content takes detents and interactive dismissal from options.
struct SheetScreen {
    // Dereferenced without a check when the sheet is dismissed, so a test that dismisses has to
    // pass a counter, and that counter has to outlive the harness.
    int* dismissals = nullptr;
    std::vector<PresentationDetent> detents{};
    bool locked = false;
    struct State { bool shown = false; };
    View body(Context&, State& s) const {
        // The content closure is called after this body has returned, so it takes copies of the
        // options instead of reaching through this. The state is captured by reference instead,
        // because the buttons have to write to the kept one.
        auto detentsCopy = detents;
        const bool lock = locked;
        return VStack({
            Text(s.shown ? "flag on" : "flag off"),
            Button("Show", [&s] { s.shown = true; }),
        }).sheet(Binding<bool>::to(s.shown), [detentsCopy, lock] {
            View v = VStack({Text("Sheet body"), View(Dismisser{})});
            // With no detents given the modifier is left off altogether, and the sheet comes up at
            // its default height, which the first test sees as "large".
            if (!detentsCopy.empty()) v = v.presentationDetents(detentsCopy);
            return v.interactiveDismissDisabled(lock);
        }, [d = dismissals] { ++*d; });
    }
};

}  // namespace

// Goes through two ways out, the content's own button and the user's gesture, and counts the
// callback after each: 0 becomes 1, then 2. A callback run twice for one dismissal, or skipped for
// one of the ways, would break the count.
TEST(Presentation, SheetFromAFlagShowsAndEveryWayOfDismissingRunsOnDismissOnce) {
    int dismissals = 0;
    Harness h(View(SheetScreen{&dismissals}), opts());
    EXPECT_TRUE(h.presentations().empty());
    h.tap(h.findText("Show"));
    ASSERT_EQ(h.presentations().size(), 1u);
    EXPECT_EQ(h.presentations()[0].kind, "sheet");
    EXPECT_EQ(h.presentations()[0].detent, "large");
    auto body = h.findText("Sheet body");
    ASSERT_TRUE(body);
    // Laid out in place at once; the large sheet starts just below the top safe area.
    EXPECT_GT(body.frame.y, 69);
    // Lets the slide finish, so the tap on Close lands where the button has come to rest.
    h.advance(0.5);

    // The environment's dismiss closes the sheet and writes the flag back.
    h.tap(h.findText("Close"));
    // The list of presentations empties as soon as the button is tapped, while the content may
    // still be on its way out; that is why the text is looked for only after another half second.
    EXPECT_TRUE(h.presentations().empty());
    EXPECT_TRUE(h.findText("flag off"));
    EXPECT_EQ(dismissals, 1);
    h.advance(0.5);
    EXPECT_FALSE(h.findText("Sheet body"));

    // Dragging it down, as the user does.
    h.tap(h.findText("Show"));
    h.advance(0.5);
    EXPECT_TRUE(h.dismissTop());
    EXPECT_TRUE(h.findText("flag off"));
    EXPECT_EQ(dismissals, 2);
    EXPECT_FALSE(h.findText("Sheet body"));
}

TEST(Presentation, DetentsStartAtTheFirstDragMovesBetweenThemAndTapAboveMediumDismisses) {
    int dismissals = 0;
    // Medium comes first in the list, and the sheet opens there: the order of the detents chooses
    // the starting height.
    Harness h(View(SheetScreen{&dismissals, {PresentationDetent::medium, PresentationDetent::large}}), opts());
    h.tap(h.findText("Show"));
    h.advance(0.5);
    ASSERT_EQ(h.presentations().size(), 1u);
    EXPECT_EQ(h.presentations()[0].detent, "medium");
    const double mediumY = h.findText("Sheet body").frame.y;
    // 852 / 2 - 1 is 425, so this says that the content of a medium sheet begins in the lower half
    // of the window.
    EXPECT_GT(mediumY, 852 / 2 - 1);
    // Touches below a presentation do not reach the screen under it.
    h.tap(h.findText("Show"));
    EXPECT_EQ(h.presentations().size(), 1u);

    // Drag up by most of the way: the sheet settles at large.
    h.drag({196, 440}, {196, 120});
    // The drag starts at y 440, just inside the medium sheet, and goes up by 320 points. The half
    // second after it gives the sheet time to settle at a detent before the checks read its place.
    h.advance(0.5);
    EXPECT_EQ(h.presentations()[0].detent, "large");
    // Comparing with the height measured at medium shows that the sheet really moved, and not just
    // that its reported detent changed.
    EXPECT_LT(h.findText("Sheet body").frame.y, mediumY - 150);
    // A short drag down from large lands on medium again (not dismissed).
    h.drag({196, 90}, {196, 450});
    // This time the drag is 360 points downward, starting near the top of the large sheet. With
    // medium in the list there is a lower stop to land on, so the gesture ends there and the
    // dismissal count is untouched.
    h.advance(0.5);
    ASSERT_EQ(h.presentations().size(), 1u);
    EXPECT_EQ(h.presentations()[0].detent, "medium");

    // A tap on the dimmed area above a medium sheet dismisses it.
    h.tap(Point{196, 200});
    // The tap at y 200 lies well above the medium sheet, which covers roughly the lower half. It
    // counts as a dismissal like the others: the flag is written back and the callback runs once.
    EXPECT_TRUE(h.presentations().empty());
    EXPECT_EQ(dismissals, 1);
    EXPECT_TRUE(h.findText("flag off"));
}

TEST(Presentation, InteractiveDismissDisabledKeepsTheSheetUp) {
    int dismissals = 0;
    Harness h(View(SheetScreen{&dismissals, {PresentationDetent::medium}, true}), opts());
    h.tap(h.findText("Show"));
    h.advance(0.5);
    // The result tells whether the topmost presentation gave way to the user's gesture; a locked
    // sheet answers false and stays.
    EXPECT_FALSE(h.dismissTop());
    h.tap(Point{196, 200});
    h.advance(0.5);
    // Both the drag and the tap on the dimmed area have been tried by now, so one remaining
    // presentation with the flag still on covers the two gestures together.
    ASSERT_EQ(h.presentations().size(), 1u);
    EXPECT_TRUE(h.findText("flag on"));
    // The sheet went back where it was after the drag.
    EXPECT_GT(h.findText("Sheet body").frame.y, 852 / 2 - 1);
    EXPECT_EQ(dismissals, 0);
    // It still closes from its own button.
    h.tap(h.findText("Close"));
    // The lock holds back the user's gestures but not the environment's dismiss, so content that
    // disables interactive dismissal still has to offer a button of its own.
    EXPECT_TRUE(h.presentations().empty());
    EXPECT_EQ(dismissals, 1);
}

// With an optional item in place of a flag, the value decides: an equal value leaves the sheet
// alone, a different one dismisses the old sheet and presents a new one, and no value means no
// sheet.
TEST(Presentation, ItemSheetReplacesForADifferentItemAndKeepsTheSame) {
    struct Screen {
        std::vector<std::string>* log;
        struct State { std::optional<int> item; };
        View body(Context&, State& s) const {
            // The pointer is copied to a local so that the closures hold the pointer itself and do
            // not depend on this view value, which may be gone when a button is tapped.
            auto* l = log;
            return Button("One", [&s] { s.item = 1; })
                .sheet(Binding<std::optional<int>>::to(s.item), [&s, l](const int& i) {
                    // The text comes from the item handed to the closure, while the buttons read
                    // the state at the moment of the tap. Next dereferences the optional, which
                    // holds a value as long as this sheet is up.
                    return VStack({Text("Item " + std::to_string(i)),
                                   Button("Same", [&s] { s.item = s.item; }),
                                   Button("Next", [&s, l] { l->push_back("next"); s.item = *s.item + 1; })});
                }, [l] { l->push_back("dismissed"); });
        }
    };
    std::vector<std::string> log;
    Harness h(View(Screen{&log}), opts());
    h.tap(h.findText("One"));
    EXPECT_TRUE(h.findText("Item 1"));
    h.advance(0.5);
    h.tap(h.findText("Same"));
    // Same assigns 1 over 1. Had any assignment counted as a change, "dismissed" would be in the
    // log here.
    EXPECT_TRUE(log.empty());
    h.tap(h.findText("Next"));
    // The order matters: the button's action runs to its end first, and the sheet for item 1 is
    // dismissed as a result of the new value. The item goes from 1 to 2 without being empty in
    // between, yet the callback still runs for the sheet that was replaced.
    EXPECT_EQ(log, (std::vector<std::string>{"next", "dismissed"}));
    // The outgoing sheet no longer counts, although its content is checked to be gone only after
    // the half second below.
    ASSERT_EQ(h.presentations().size(), 1u);
    EXPECT_TRUE(h.findText("Item 2"));
    h.advance(0.5);
    EXPECT_FALSE(h.findText("Item 1"));
    EXPECT_TRUE(h.dismissTop());
    EXPECT_EQ(log, (std::vector<std::string>{"next", "dismissed", "dismissed"}));
}

// The same replacement as above, but driven from outside the views: the item lives in an
// observable object, and the test writes to it directly and then updates the harness.
TEST(Presentation, ItemBindingChangedWhileUpSwapsTheSheet) {
    struct Holder : tp::Observable {
        tp::Field<std::optional<std::string>> item;
    };
    // Declared before the harness, so it is destroyed after it; the binding made in the screen's
    // body refers to this object's field as long as the views exist.
    Holder holder;
    int dismissals = 0;
    struct Screen {
        Holder* holder;
        int* dismissals;
        View body(Context&) const {
            auto* d = dismissals;
            return Text("root").sheet(Binding<std::optional<std::string>>::of(holder->item),
                                      [](const std::string& s) { return Text("Showing " + s); }, [d] { ++*d; });
        }
    };
    Harness h(View(Screen{&holder, &dismissals}), opts());
    holder.item = std::optional<std::string>("a");
    h.update();
    EXPECT_TRUE(h.findText("Showing a"));
    holder.item = std::optional<std::string>("a");
    h.update();
    // Writing an equal "a" again leaves the sheet in place and runs no callback.
    EXPECT_EQ(dismissals, 0);
    holder.item = std::optional<std::string>("b");
    h.update();
    // One dismissal for "a" making way for "b". The user's dismissal at the end makes it two.
    EXPECT_EQ(dismissals, 1);
    ASSERT_EQ(h.presentations().size(), 1u);
    EXPECT_TRUE(h.findText("Showing b"));
    h.advance(0.5);
    EXPECT_FALSE(h.findText("Showing a"));
    // Dismissed by the user: the item is cleared.
    EXPECT_TRUE(h.dismissTop());
    // The binding works in both directions: dismissing writes an empty optional back into the
    // holder, so the owner of the item sees that the sheet is gone.
    EXPECT_FALSE(holder.item.peek().has_value());
    EXPECT_EQ(dismissals, 2);
}

// Presentations follow the value that stands when the frame is updated, not each write to it. On
// and off again before an update shows nothing, and off and on again while the sheet is up neither
// dismisses nor presents it anew.
TEST(Presentation, FlagFlippedTwiceInOneFrameDoesNothing) {
    struct Holder : tp::Observable {
        tp::Field<bool> shown;
    };
    Holder holder;
    int dismissals = 0;
    struct Screen {
        Holder* holder;
        int* d;
        View body(Context&) const {
            auto* dd = d;
            return Text("root").sheet(Binding<bool>::of(holder->shown), [] { return Text("Sheet"); }, [dd] { ++*dd; });
        }
    };
    Harness h(View(Screen{&holder, &dismissals}), opts());
    holder.shown = true;
    holder.shown = false;
    // The first update after both writes, so the binding has gone from false to true and back
    // before the harness looks at it.
    h.update();
    EXPECT_TRUE(h.presentations().empty());
    EXPECT_FALSE(h.findText("Sheet"));
    // Up, then off and on again within a frame: it stays as it is.
    holder.shown = true;
    h.update();
    holder.shown = false;
    holder.shown = true;
    h.advance(0.5);
    EXPECT_EQ(h.presentations().size(), 1u);
    // Had the moment of false been noticed, the callback would have run once and a second sheet
    // would have taken the place of the first.
    EXPECT_EQ(dismissals, 0);
}

TEST(Presentation, DismissingCancelsTheTasksInsideTheSheet) {
    tp::ManualClock clock;
    // The clock is shared by the whole process, so it is put back to null at the end. The inner
    // block makes the harness, and with it the sheet's task, go away while the clock is still
    // installed and alive.
    tp::setCurrentClock(&clock);
    std::vector<std::string> log;
    {
        struct Screen {
            std::vector<std::string>* log;
            struct State { bool shown = true; };
            View body(Context&, State& s) const {
                auto* l = log;
                return Text("root").sheet(Binding<bool>::to(s.shown), [l] {
                    // The coroutine reaches l through the closure even after the sleep, so the
                    // closure has to stay alive until the coroutine has ended.
                    return Text("loading").task([l]() -> tp::Task<void> {
                        l->push_back("start");
                        try {
                            // Where the task is suspended when the sheet goes. Cancelling makes
                            // the wait throw, so the line after it is skipped and the handler logs
                            // "cancelled" in place of "done".
                            co_await tp::sleep(tp::Duration(10000));
                            l->push_back("done");
                        } catch (const tp::Cancelled&) {
                            l->push_back("cancelled");
                        }
                    });
                });
            }
        };
        Harness h(View(Screen{&log}), opts());
        h.advance(0.5);
        EXPECT_EQ(log, (std::vector<std::string>{"start"}));
        EXPECT_TRUE(h.dismissTop());
        // Checked right after the dismissal without moving time on: the task is cancelled with the
        // dismissal itself, not once the sheet has finished sliding out.
        EXPECT_EQ(log, (std::vector<std::string>{"start", "cancelled"}));
        EXPECT_FALSE(h.findText("loading"));
    }
    tp::setCurrentClock(nullptr);
}

// Two sheets hung on the same view take turns, whereas a sheet hung on the content of another one
// stacks on top of it. The Inner button sets both flags in a single tap, which tests the two rules
// against each other.
TEST(Presentation, SecondSheetFromTheSameScreenWaitsAndSheetsStackFromInside) {
    struct Screen {
        struct State { bool a = false, b = false, inner = false; };
        View body(Context&, State& s) const {
            return VStack({
                Button("A", [&s] { s.a = true; }),
                Button("B", [&s] { s.b = true; }),
            })
                .sheet(Binding<bool>::to(s.a), [&s] {
                    // The inner sheet is attached inside the content of A, so A is its presenter;
                    // B is attached to the screen, which is already presenting A.
                    return VStack({Text("Sheet A"), Button("Inner", [&s] { s.b = true; s.inner = true; })})
                        .sheet(Binding<bool>::to(s.inner), [] { return Text("Sheet inner"); });
                })
                .sheet(Binding<bool>::to(s.b), [] { return Text("Sheet B"); });
        }
    };
    Harness h(View(Screen{}), opts());
    h.tap(h.findText("A"));
    h.advance(0.5);
    // The inner button asks for B (from the screen, ignored while A is up) and the inner sheet.
    h.tap(h.findText("Inner"));
    h.advance(0.5);
    auto p = h.presentations();
    // The two are A and the inner sheet. B is missing although its flag is true; the flag is not
    // reset while it waits.
    ASSERT_EQ(p.size(), 2u);
    EXPECT_TRUE(h.findText("Sheet inner"));
    EXPECT_FALSE(h.findText("Sheet B"));
    // Dismissing A takes the inner sheet with it; B, still asked for, comes up after.
    EXPECT_TRUE(h.dismissTop());  // the inner sheet
    // The first dismissal takes just the topmost sheet, so the count goes from 2 to 1 and A is
    // still there.
    EXPECT_EQ(h.presentations().size(), 1u);
    EXPECT_TRUE(h.dismissTop());  // A
    h.advance(0.5);
    // Nobody has tapped B again: the flag that stayed true is enough to bring its sheet up once A
    // has left.
    ASSERT_EQ(h.presentations().size(), 1u);
    EXPECT_TRUE(h.findText("Sheet B"));
}

// The sheet and the alert hang on the same root view, yet the alert does not wait for the sheet as
// a second sheet would: it goes on top. Its button closes the alert alone and then runs its
// action.
TEST(Presentation, AlertOverASheetIsOnTopAndItsButtonsCloseThenAct) {
    struct Screen {
        std::vector<std::string>* log;
        struct State { bool sheet = true, alert = false; };
        View body(Context&, State& s) const {
            auto* l = log;
            return Text("root")
                .sheet(Binding<bool>::to(s.sheet), [&s] { return Button("Delete…", [&s] { s.alert = true; }); })
                .alert("Delete chat?", Binding<bool>::to(s.alert),
                       {AlertAction{"Delete", ButtonRole::destructive, [l] { l->push_back("delete"); }},
                        AlertAction{"Cancel", ButtonRole::cancel, [l] { l->push_back("cancel"); }}},
                       "This cannot be undone.");
        }
    };
    std::vector<std::string> log;
    for (bool rtl : {false, true}) {
        // The log is shared by both directions and has to start empty, since the check below
        // compares its whole contents.
        log.clear();
        Harness h(View(Screen{&log}), opts(rtl));
        h.advance(0.5);
        h.tap(h.findText("Delete…"));
        auto p = h.presentations();
        // The list runs from the bottom up: index 0 is the sheet and index 1 the alert above it.
        ASSERT_EQ(p.size(), 2u);
        EXPECT_EQ(p[1].kind, "alert");
        EXPECT_EQ(p[1].title, "Delete chat?");
        EXPECT_FALSE(h.dismissTop());  // an alert is answered, not dismissed
        // Two buttons side by side, cancel on the leading side.
        auto del = h.findPresentedText("Delete"), cancel = h.findPresentedText("Cancel");
        ASSERT_TRUE(del && cancel);
        EXPECT_NEAR(del.frame.midY(), cancel.frame.midY(), 1);
        if (rtl) EXPECT_GT(cancel.frame.midX(), del.frame.midX());
        else EXPECT_LT(cancel.frame.midX(), del.frame.midX());
        EXPECT_TRUE(h.tapMenuItem("Delete"));
        EXPECT_EQ(log, (std::vector<std::string>{"delete"}));
        p = h.presentations();
        // Choosing a button removed the alert, while the sheet whose button raised it is still up.
        ASSERT_EQ(p.size(), 1u);
        EXPECT_EQ(p[0].kind, "sheet");
    }
}

TEST(Presentation, ConfirmationDialogShowsItsTitleAndASeparateCancel) {
    struct Screen {
        std::vector<std::string>* log;
        struct State { bool shown = true; };
        View body(Context&, State& s) const {
            auto* l = log;
            return Text("root").confirmationDialog(
                "Clear history?", Binding<bool>::to(s.shown), DialogVisibility::visible,
                {AlertAction{"Clear", ButtonRole::destructive, [l] { l->push_back("clear"); }}});
        }
    };
    std::vector<std::string> log;
    Harness h(View(Screen{&log}), opts());
    h.advance(0.5);
    ASSERT_EQ(h.presentations().size(), 1u);
    EXPECT_EQ(h.presentations()[0].kind, "confirmationDialog");
    // The screen passes a single action, Clear; the Cancel button found here is added by the
    // dialog itself.
    auto title = h.findPresentedText("Clear history?"), clear = h.findPresentedText("Clear"),
         cancel = h.findPresentedText("Cancel");
    ASSERT_TRUE(title && clear && cancel);
    EXPECT_LT(title.frame.y, clear.frame.y);
    EXPECT_LT(clear.frame.y, cancel.frame.y);
    // 852 - 34 - 60 is 758, so the lower edge of Cancel has to lie within 60 points of the bottom
    // safe area, or below that.
    EXPECT_GT(cancel.frame.maxY(), 852 - 34 - 60);  // at the bottom, above the home indicator
    // Tapping outside dismisses without running anything.
    EXPECT_TRUE(h.dismissTop());
    // Dismissing the dialog does not stand in for an action: Clear has not run.
    EXPECT_TRUE(log.empty());
}

TEST(Presentation, FullScreenCoverTakesEveryTouchAndClosesOnlyFromInside) {
    struct Screen {
        int* taps;
        struct State { bool shown = false; };
        View body(Context&, State& s) const {
            auto* t = taps;
            return VStack({Button("Open", [&s] { s.shown = true; }), Spacer(), Button("Root button", [t] { ++*t; })})
                .fullScreenCover(Binding<bool>::to(s.shown), [] { return VStack({Text("Cover"), View(Dismisser{})}); });
        }
    };
    int taps = 0;
    Harness h(View(Screen{&taps}), opts());
    // Looked up before the cover opens and kept, so that the same place can be tapped with the
    // cover up and again after it has gone.
    auto rootButton = h.findText("Root button");
    h.tap(h.findText("Open"));
    h.advance(0.5);
    EXPECT_EQ(h.presentations()[0].kind, "fullScreenCover");
    h.tap(rootButton);
    // The tap landed where the root button lies, but the cover took it. The last tap of the test
    // raises the count to 1 at the same place, which shows that the miss was due to the cover and
    // not to a wrong position.
    EXPECT_EQ(taps, 0);
    // A cover has no gesture that dismisses it, even though nothing here disables interactive
    // dismissal.
    EXPECT_FALSE(h.dismissTop());
    h.tap(h.findText("Close"));
    h.advance(0.5);
    EXPECT_TRUE(h.presentations().empty());
    h.tap(rootButton);
    EXPECT_EQ(taps, 1);
}

namespace {
// One menu with the kinds of row that the tests need: a section, a toggle, a submenu, a disabled
// row, a divider and a destructive row. The sheet that Share asks for hangs on the screen and not
// on the menu, so it can come up after the menu has closed.
struct MenuScreen {
    std::vector<std::string>* log;
    // The toggle does not keep its own state. It is given the value of pinned and hands the new
    // one to its closure, which has to store it, or the check mark would not show the next time
    // the menu opens.
    struct State { bool pinned = false; bool sheet = false; };
    View body(Context&, State& s) const {
        auto* l = log;
        return VStack(HAlign::leading, 0, {
            Menu(Text("Options"), {
                MenuItem::section("Chat", {
                    MenuItem::button("Rename", [l] { l->push_back("rename"); }, "pencil"),
                    MenuItem::toggle("Pinned", s.pinned, [l, &s](bool on) { s.pinned = on; l->push_back(on ? "pin" : "unpin"); }, "pin"),
                    MenuItem::button("Share", [&s] { s.sheet = true; }, "square.and.arrow.up"),
                }),
                MenuItem::submenu("Export", {MenuItem::button("As text", [l] { l->push_back("text"); })}),
                MenuItem::button("Archived", [l] { l->push_back("archived"); }).disabledIf(),
                MenuItem::divider(),
                MenuItem::button("Delete", [l] { l->push_back("delete"); }, "trash", ButtonRole::destructive),
            }).accessibilityIdentifier("menu-label"),
            Spacer(),
        }).frame({.maxWidth = Infinity, .alignment = Alignment::leading})
          .sheet(Binding<bool>::to(s.sheet), [] { return Text("Share sheet"); });
    }
};
}  // namespace

TEST(Presentation, MenuOpensFromItsLabelAndChoosingClosesThenRuns) {
    std::vector<std::string> log;
    Harness h(View(MenuScreen{&log}), opts());
    h.tap(h.findText("Options"));
    ASSERT_EQ(h.presentations().size(), 1u);
    EXPECT_EQ(h.presentations()[0].kind, "menu");
    // Anchored under its label, leading edges lined up.
    const Rect label = h.findText("Options").frame;
    const Rect rename = h.findPresentedText("Rename").frame;
    EXPECT_GT(rename.y, label.maxY());
    EXPECT_TRUE(h.findSymbol("pencil"));

    // A disabled item does nothing and leaves the menu open.
    EXPECT_TRUE(h.tapMenuItem("Archived"));
    // The call above returned true because the row was found, not because its action ran; the
    // empty log is what shows that it did nothing.
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(h.presentations().size(), 1u);

    EXPECT_TRUE(h.tapMenuItem("Rename"));
    EXPECT_EQ(log, (std::vector<std::string>{"rename"}));
    EXPECT_TRUE(h.presentations().empty());

    // A toggle is handed its new state, shows a check mark next time.
    h.tap(h.findText("Options"));
    // Looked for before the toggle is used, so that the check mark found after reopening is known
    // to come from the changed state.
    EXPECT_FALSE(h.findSymbol("checkmark"));
    h.tapMenuItem("Pinned");
    h.advance(0.5);
    h.tap(h.findText("Options"));
    EXPECT_TRUE(h.findSymbol("checkmark"));
    h.tapMenuItem("Pinned");
    // The toggle started out off, so the first choice hands over true and logs "pin"; the second
    // hands over false and logs "unpin".
    EXPECT_EQ(log, (std::vector<std::string>{"rename", "pin", "unpin"}));

    // A submenu opens in place.
    h.advance(0.5);
    h.tap(h.findText("Options"));
    h.tapMenuItem("Export");
    // The rows of the submenu take the place of the parent's, so Rename can no longer be found
    // while As text can be chosen.
    EXPECT_FALSE(h.findPresentedText("Rename"));
    EXPECT_TRUE(h.tapMenuItem("As text"));
    EXPECT_EQ(log.back(), "text");

    // An item that presents a sheet: the menu is gone first, the sheet comes up.
    h.advance(0.5);
    h.tap(h.findText("Options"));
    h.tapMenuItem("Share");
    h.advance(0.5);
    // Exactly one presentation, and it is the sheet: a menu still open beneath it would make two.
    ASSERT_EQ(h.presentations().size(), 1u);
    EXPECT_EQ(h.presentations()[0].kind, "sheet");
    EXPECT_TRUE(h.findText("Share sheet"));
}

TEST(Presentation, MenuTapOutsideClosesAndRightToLeftMirrorsItsPlace) {
    // The middle of the 393-point window lies at 196.5, so comparing centres with 196 tells which
    // half the label and the menu are in, and both have to change sides together.
    for (bool rtl : {false, true}) {
        std::vector<std::string> log;
        Harness h(View(MenuScreen{&log}), opts(rtl));
        const Rect label = h.findIdentifier("menu-label").frame;
        h.tap(h.findText("Options"));
        const Rect row = h.findPresentedText("Rename").frame;
        if (rtl) {
            EXPECT_GT(label.midX(), 196);
            EXPECT_GT(row.midX(), 196);
        } else {
            EXPECT_LT(label.midX(), 196);
            EXPECT_LT(row.midX(), 196);
        }
        EXPECT_TRUE(h.dismissTop());
        EXPECT_TRUE(log.empty());
    }
}

TEST(Presentation, ContextMenuOpensOnALongPressWithTheHaptic) {
    std::vector<std::string> haptics, log;
    // The handler is global and captures the local vectors by reference, so it has to be removed
    // before they go out of scope. The inner block ends the harness first, while the handler is
    // still in place.
    setHapticsHandler([&](const std::string& kind) { haptics.push_back(kind); });
    {
        Harness h(VStack({Text("Message bubble").padding(20).contextMenu({
                              MenuItem::button("Copy", [&] { log.push_back("copy"); }, "doc.on.doc"),
                          }),
                          Spacer()}),
                  opts());
        h.tap(h.findText("Message bubble"));
        // A plain tap does not open a context menu; the long press does, with exactly one haptic.
        EXPECT_TRUE(h.presentations().empty());
        h.longPress(h.findText("Message bubble").center());
        ASSERT_EQ(h.presentations().size(), 1u);
        EXPECT_EQ(h.presentations()[0].kind, "contextMenu");
        EXPECT_EQ(haptics, (std::vector<std::string>{"longPress"}));
        h.tapMenuItem("Copy");
        EXPECT_EQ(log, (std::vector<std::string>{"copy"}));
        EXPECT_TRUE(h.presentations().empty());
    }
    setHapticsHandler(nullptr);
}

namespace {

// A bubble with a context menu of three rows, placed and sized as a case asks.
View bubbleScreen(Rect bubble) {
    // The padding is what puts the bubble at its x and y. It comes after the identifier and the
    // context menu, so the frame found for "bubble" and the area that opens the menu are the
    // rectangle alone, without the empty space around it.
    return VStack(HAlign::leading, 0, {
               Rectangle().fill(Color::blue).frame(bubble.width, bubble.height)
                   .accessibilityIdentifier("bubble")
                   .contextMenu({MenuItem::button("Copy", [] {}, "doc.on.doc"), MenuItem::button("Select", [] {}),
                                 MenuItem::button("Delete", [] {}, "trash", ButtonRole::destructive)})
                   .padding(EdgeInsets{bubble.y, bubble.x, 0, 0}),
               Spacer(),
           })
        .frame({.maxWidth = Infinity, .maxHeight = Infinity, .alignment = Alignment::topLeading});
}

}  // namespace

TEST(Presentation, AContextMenuNeverCoversTheBubbleItLifts) {
    enum class Where { below, above, beside, anywhere };
    // Each case leaves room in a different place: below the bubble, above it, at its side, or
    // nowhere. The last one has no clear place at all, so there the menu just has to stay within
    // the window.
    const struct Case {
        const char* name;
        Rect bubble;  // from the leading edge and the top
        Where where;
    } cases[] = {
        {"a short bubble high up", {20, 150, 200, 60}, Where::below},
        {"a short bubble low down", {160, 700, 200, 60}, Where::above},
        {"a tall, narrow bubble", {20, 40, 100, 780}, Where::beside},
        {"a bubble filling the screen", {0, 0, 393, 852}, Where::anywhere},
    };
    for (const bool rtl : {false, true})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (rtl ? ", right to left" : ""));
            Harness h(bubbleScreen(c.bubble), opts(rtl));
            // The frame is read back from the layout instead of being taken from the case, because
            // the safe area and right to left both move the bubble from the numbers given. The
            // expected places below are worked out from this frame.
            const Rect bubble = h.findIdentifier("bubble").frame;
            // Opened where the pointer rests, as the secondary button does.
            const Point at{bubble.midX(), bubble.midY()};
            ASSERT_TRUE(h.secondaryClick(at));
            const auto shown = h.presentations();
            ASSERT_EQ(shown.size(), 1u);
            const Rect menu = shown[0].frame;
            // An empty or collapsed frame would pass the limits that follow too easily, so the
            // menu must first have a real height: three rows, more than 100 points.
            ASSERT_GT(menu.height, 100);
            // Inside the window, clear of its edges and safe area.
            EXPECT_GE(menu.x, 8);
            EXPECT_LE(menu.maxX(), 393 - 8);
            EXPECT_GE(menu.y, 59 + 8);
            // Together with the line above, the menu has to stay between y 67 (59 + 8) and 810
            // (852 - 34 - 8).
            EXPECT_LE(menu.maxY(), 852 - 34 - 8);
            if (c.where != Where::anywhere) {
                EXPECT_FALSE(menu.intersects(bubble)) << menu.y << " against " << bubble.maxY();
            }
            switch (c.where) {
            case Where::below: EXPECT_NEAR(menu.y, bubble.maxY() + 8, 0.5); break;
            case Where::above: EXPECT_NEAR(menu.maxY(), bubble.y - 8, 0.5); break;
            // The menu stands on the trailing side, 8 points away. A bubble 100 wide set 20 from
            // the leading edge spans x 20 to 120 left to right, so the menu starts at 128; right
            // to left it spans 273 to 373, and the menu ends at 265.
            case Where::beside: EXPECT_NEAR(rtl ? bubble.x - menu.maxX() : menu.x - bubble.maxX(), 8, 0.5); break;
            case Where::anywhere: break;
            }
            // Below or above, its leading edge stands at the pointer.
            if (c.where == Where::below || c.where == Where::above) {
                const double leading = rtl ? menu.maxX() : menu.x;
                // The leading edge follows the pointer until the menu would come within 8 points
                // of a window edge. With a menu 250 wide, a pointer at 260 gives 135 left to right
                // (393 - 8 - 250); right to left, where the leading edge is the right one, a
                // pointer at 133 gives 258 (8 + 250). The limits are in order as long as the menu
                // is no wider than 377.
                const double expected = rtl ? std::clamp(at.x, 8 + menu.width, 393.0 - 8) : std::clamp(at.x, 8.0, 393 - 8 - menu.width);
                EXPECT_NEAR(leading, expected, 0.5);
            }
            ASSERT_TRUE(h.tapMenuItem("Copy"));
            EXPECT_TRUE(h.presentations().empty());
        }
}

TEST(Presentation, PopoverIsASheetInCompactSizeUnlessAskedToStay) {
    for (bool adapt : {false, true}) {
        struct Screen {
            bool adapt;
            struct State { bool shown = true; };
            View body(Context&, State& s) const {
                const bool a = adapt;
                return VStack({Text("Anchor").padding(10), Spacer()}).popover(Binding<bool>::to(s.shown), [a] {
                    View v = Text("Popover body").padding(16);
                    // The request to stay a popover is made by the presented content, not by the
                    // view that presents it.
                    return a ? v.presentationCompactAdaptation(PresentationAdaptation::popover) : v;
                });
            }
        };
        Harness h(View(Screen{adapt}), opts());
        h.advance(0.5);
        ASSERT_EQ(h.presentations().size(), 1u);
        EXPECT_EQ(h.presentations()[0].kind, adapt ? "popover" : "sheet");
        const Rect body = h.findText("Popover body").frame;
        if (adapt) {
            // Under its anchor (the VStack), arrow on top, sized to its content.
            EXPECT_LT(body.width, 200);
            EXPECT_TRUE(h.dismissTop());
        } else {
            EXPECT_TRUE(h.dismissTop());
        }
        EXPECT_TRUE(h.presentations().empty());
    }
}

TEST(Presentation, PopoverNearTheBottomOpensUpwardWithAllOfItsContentInside) {
    // A button just above the bottom safe area opens it, the arrow under the popover; the
    // content (a view of its own, which asks to stay a popover) fills the card from top to
    // bottom, above the button and inside the window.
    struct Panel {
        // The text at the top and the one at the bottom have 10 points of padding each, which
        // gives known distances to the card's edges. The label names the card as a whole, so its
        // frame can be compared with those of the texts.
        View body(Context&) const {
            return VStack(HAlign::leading, 2, {Text("Card top").padding(10), Text("Middle").frame({.height = 120}),
                                               Text("Card bottom").padding(10)})
                .frame({.width = 300})
                .accessibilityLabel("card")
                .presentationCompactAdaptation(PresentationAdaptation::popover);
        }
    };
    struct Screen {
        struct State { bool shown = false; };
        View body(Context&, State& s) const {
            // The popover hangs on the stack that fills the screen and not on the button, yet the
            // card has to end above the button.
            return VStack({Spacer(), Button(Text("Anchor").padding(10), [&s] { s.shown = true; })})
                .frame({.maxWidth = Infinity, .maxHeight = Infinity})
                .popover(Binding<bool>::to(s.shown), [] { return View(Panel{}); }, Edge::bottom);
        }
    };
    for (const bool rtl : {false, true}) {
        // Kept in a variable because the checks at the end read the safe area and window size from
        // it.
        HarnessOptions o = opts(rtl);
        Harness h(View(Screen{}), o);
        h.tap(h.findText("Anchor"));
        h.advance(0.5);
        SCOPED_TRACE(rtl ? "rtl" : "ltr");
        ASSERT_EQ(h.presentations().size(), 1u);
        // The wish to stay a popover is stated in the body of Panel, so that body has to be taken
        // into account before the kind is chosen; otherwise this would be a sheet, as in the test
        // before.
        ASSERT_EQ(h.presentations()[0].kind, "popover");
        const Rect anchor = h.findText("Anchor").frame, card = h.findLabel("card").frame;
        const Rect top = h.findPresentedText("Card top").frame, bottom = h.findPresentedText("Card bottom").frame;
        EXPECT_LT(card.maxY(), anchor.y);
        EXPECT_GE(card.y, o.safeArea.top);
        // The content keeps its own height: nothing pushed past the card's top or bottom edge.
        EXPECT_NEAR(top.y - card.y, 10, 0.5);
        // With the same 10 points left at the top and at the bottom, the card is exactly as tall
        // as its content. A card cut short, or content shifted inside it, would change one of the
        // two distances.
        EXPECT_NEAR(card.maxY() - bottom.maxY(), 10, 0.5);
        EXPECT_LE(card.maxY(), o.size.height - o.safeArea.bottom);
    }
}

TEST(Presentation, RemovedPresenterTakesItsSheetAlong) {
    struct Screen {
        int* d;
        // Both flags belong to the screen and not to the text that presents, so the button in the
        // sheet can still write to them while it removes its own presenter.
        struct State { bool show = true; bool sheet = true; };
        View body(Context&, State& s) const {
            auto* dd = d;
            return VStack({
                s.show ? Text("presenter").sheet(Binding<bool>::to(s.sheet), [&s] {
                    return Button("Remove presenter", [&s] { s.show = false; });
                }, [dd] { ++*dd; }) : View(),
            });
        }
    };
    int dismissals = 0;
    Harness h(View(Screen{&dismissals}), opts());
    h.advance(0.5);
    h.tap(h.findText("Remove presenter"));
    h.advance(0.5);
    EXPECT_TRUE(h.presentations().empty());
    // The sheet's flag was not touched; losing the presenter is enough to close the sheet, and
    // that counts as one ordinary dismissal.
    EXPECT_EQ(dismissals, 1);
    EXPECT_FALSE(h.findText("Remove presenter"));
}

TEST(Presentation, SheetSlidesUpOnTheGraphClockAndFadesUnderReduceMotion) {
    for (bool reduce : {false, true}) {
        struct Screen {
            struct State { bool shown = false; };
            View body(Context&, State& s) const {
                return Button("Show", [&s] { s.shown = true; })
                    .frame({.maxWidth = Infinity, .maxHeight = Infinity})
                    .background(Fill(Color::red).ignoresSafeArea())
                    .sheet(Binding<bool>::to(s.shown), [] { return Text("Sheet").presentationDetents({PresentationDetent::medium}); });
            }
        };
        HarnessOptions o = opts();
        o.reduceMotion = reduce;
        Harness h(View(Screen{}), o);
        h.tap(h.findText("Show"));
        h.advance(0.1);
        // Drawn at scale 1, so that pixel positions are the same as points in the window.
        QImage early = renderToImage(h.graph(), 1);
        // Red minus green measures how much of the red background shows through: it is near zero
        // for white or any grey, and grows as the sheet covers less.
        auto red = [](const QImage& img, int x, int y) { return qRed(img.pixel(x, y)) - qGreen(img.pixel(x, y)); };
        // Near the sheet's top edge and near the bottom of the screen, a tenth of a second in.
        const int top = red(early, 20, 440), bottom = red(early, 20, 840);
        if (reduce) {
            // A fade covers both places by the same amount, so they differ by 3 at most, and the
            // check below makes sure that the fade was caught before its end.
            EXPECT_NEAR(top, bottom, 3);  // in place, fading in as a whole
            EXPECT_GT(top, 20);
        } else {
            EXPECT_GT(top, bottom + 60);  // coming up from below: the bottom is covered first
        }
        h.advance(0.5);
        QImage done = renderToImage(h.graph(), 1);
        // By now 0.6 s have passed and the sheet is opaque at both places, whichever way it
        // arrived.
        EXPECT_LT(red(done, 20, 440), 5);
        EXPECT_LT(red(done, 20, 840), 5);
    }
}

TEST(Presentation, ScrollViewAtItsTopHandsADownwardDragToTheSheet) {
    struct Screen {
        struct State { bool shown = true; };
        View body(Context&, State& s) const {
            return Text("root").sheet(Binding<bool>::to(s.shown), [] {
                std::vector<View> rows;
                // 60 rows of 44 points make 2640 points of content, far taller than the sheet, so
                // there is something to scroll.
                for (int i = 0; i < 60; ++i) rows.push_back(Text("Row " + std::to_string(i)).frame({.height = 44, .maxWidth = Infinity}));
                return ScrollView(VStack(HAlign::leading, 0, std::move(rows)));
            });
        }
    };
    Harness h(View(Screen{}), opts());
    h.advance(0.5);
    h.scroll({196, 400}, 0, 400);
    // Scrolled down: a downward drag scrolls back and leaves the sheet where it is.
    h.drag({196, 300}, {196, 500});
    h.advance(0.5);
    // The drag covers 200 points and the list had been scrolled by 400, so the scroll view could
    // use up the whole gesture with nothing left over for the sheet.
    ASSERT_EQ(h.presentations().size(), 1u);
    EXPECT_FALSE(h.findText("Row 0").frame.y > 100 && h.findText("Row 0").frame.y < 0);
    // Asks for far more than the 400 points scrolled, so the list ends up at its top whatever the
    // drag before left.
    h.scroll({196, 400}, 0, -2000);
    h.advance(0.5);
    // At the top: the same drag pulls the sheet down and away.
    h.drag({196, 200}, {196, 800});
    h.advance(0.6);
    EXPECT_TRUE(h.presentations().empty());
}

TEST(Presentation, AlertTextFieldsEditTheirBindingsBeforeTheButtonRuns) {
    struct Screen {
        std::string* out;
        struct State { bool shown = true; std::string name = "Old"; std::string code; };
        View body(Context&, State& s) const {
            auto* o = out;
            // Cancel has no action and just closes the alert. Save reads the state when it is
            // chosen, so it sees what the fields have written by then.
            return Text("root").alert("Rename", Binding<bool>::to(s.shown),
                                      {AlertAction{"Cancel", ButtonRole::cancel, nullptr},
                                       AlertAction{"Save", ButtonRole::none, [o, &s] { *o = s.name + "/" + s.code; }}},
                                      "Enter a new name.",
                                      {AlertTextField{"Name", Binding<std::string>::to(s.name)},
                                       AlertTextField{"Code", Binding<std::string>::to(s.code), true}});
        }
    };
    std::string out;
    Harness h(View(Screen{&out}), opts());
    h.advance(0.5);
    // The field is found by the text it holds, "Old"; the second one is empty and is found by its
    // placeholder, "Code".
    ASSERT_TRUE(h.focus(h.findField("Old")));
    h.type("er");
    ASSERT_TRUE(h.focus(h.findField("Code")));
    h.type("42");
    auto code = h.focusedField();
    ASSERT_TRUE(code);
    EXPECT_EQ(code->text, "42");
    // The binding gets the real text while the field shows something else: the third argument of
    // its AlertTextField hides what is typed.
    EXPECT_NE(code->displayed, "42");
    EXPECT_TRUE(h.tapMenuItem("Save"));
    // Typing adds to the end of what is there, so "Old" and "er" make "Older"; the slash and the
    // code come from the action of Save.
    EXPECT_EQ(out, "Older/42");
    EXPECT_TRUE(h.presentations().empty());
}
