// Navigation stacks: pushing and popping values and views, destinations by type, the bar's
// back control, titles and toolbar items, the edge swipe, dismiss, bound paths.
#include <gtest/gtest.h>

#include "platform/ui/harness.h"
#include "platform/ui/list.h"
#include "platform/ui/navigation.h"

using namespace talvo::ui;

namespace {

struct Item {
    int id = 0;
    bool operator==(const Item&) const = default;
};

HarnessOptions options(bool rtl = false) {
    HarnessOptions o;
    o.direction = rtl ? LayoutDirection::rightToLeft : LayoutDirection::leftToRight;
    o.language = rtl ? "ar" : "en";
    return o;
}

// A root with links to an item, a string nobody has a destination for, and a view.
View linksRoot() {
    return VStack({
               NavigationLink(Text("Open item"), AnyValue(Item{7})),
               NavigationLink(Text("Open orphan"), AnyValue(std::string("orphan"))),
               NavigationLink(Text("Open view"), std::function<View()>([] {
                   return Text("Plain screen").navigationTitle("Plain");
               })),
           })
        .navigationTitle("Home")
        .navigationDestination<Item>([](const Item& i) {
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
    EXPECT_EQ(h.navigationTitles().size(), 1u);

    h.tap(h.findText("Open item"));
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

    EXPECT_TRUE(h.tapBack());
    h.advance(0.5);
    EXPECT_TRUE(h.tapBack());
    h.advance(0.5);
    EXPECT_EQ(h.navigationTitles(), (std::vector<std::string>{"Home"}));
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
    EXPECT_EQ(h.navigationTitles(), (std::vector<std::string>{"Home", ""}));
    // Nothing above has a title: the back control says so plainly.
    EXPECT_TRUE(h.findText("Home"));
    EXPECT_TRUE(h.tapBack());
    h.advance(0.5);
    EXPECT_EQ(h.navigationTitles(), (std::vector<std::string>{"Home"}));
}

TEST(Navigation, BoundPathPushesEveryValueSetByCodeAndPopsWriteBack) {
    struct Root {
        struct State {
            std::vector<int> path;
        };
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
    EXPECT_EQ(h.navigationTitles(), (std::vector<std::string>{"Root", "L1", "L2", "L3"}));
    h.advance(0.5);
    EXPECT_FALSE(h.graph().animating());
    EXPECT_TRUE(h.findText("Level 3"));
    EXPECT_TRUE(h.findText("L2"));  // the back control names the screen below
    EXPECT_TRUE(h.tapBack());
    h.advance(0.5);
    EXPECT_EQ(h.navigationTitles(), (std::vector<std::string>{"Root", "L1", "L2"}));
    EXPECT_TRUE(h.findText("count 2"));
}

TEST(Navigation, DismissInAPushedScreenPopsIt) {
    struct Pushed {
        View body(Context& c) const {
            EnvironmentAction dismiss = c.environment().dismiss;
            return Button(Text("Done"), [dismiss] { dismiss(); }).navigationTitle("Pushed");
        }
    };
    auto root = NavigationLink(Text("Go"), std::function<View()>([] { return View(Pushed{}); })).navigationTitle("Start");
    Harness h(NavigationStack(root), options());
    h.tap(h.findText("Go"));
    h.advance(0.5);
    ASSERT_EQ(h.navigationTitles().size(), 2u);
    h.tap(h.findText("Done"));
    h.advance(0.5);
    EXPECT_EQ(h.navigationTitles(), (std::vector<std::string>{"Start"}));
}
