// The explore gallery in the real window: the wheel pages on past the first page, a search sent
// with Return, a project liked and its creator followed, a comment posted and deleted through
// the secondary button's menu, the creator's page opened, and Escape going back screen by screen.
#include "tests/window/window_support.h"

using namespace talvo::window;

namespace {

class ExploreJourney : public JourneySession {
protected:
    void wheelBy(int clicks) const {
        sh("xdotool mousemove 196 600 click --repeat " + std::to_string(std::abs(clicks)) + " --delay 8 " + (clicks > 0 ? "5" : "4"));
    }

    void journey() {
        start();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(openSection(Section::explore));
        const QRect content(0, 60, 393, 792);
        const QImage gallery = settled(content);
        save(gallery, "explore-gallery");

        // The first page holds 40 projects, about 5,000 points of cards: the wheel carries on
        // past it only when the next page came in.
        wheelBy(170);
        const QImage far = settled(content);
        wheelBy(30);
        const QImage farther = settled(content);
        save(farther, "explore-paged");
        EXPECT_FALSE(sameRegion(far, farther, content)) << "the gallery ended with its first page";
        wheelBy(-400);
        ASSERT_TRUE(showsAgain(gallery, content, "explore-top-again", 30s));

        // A search goes out on Return: one project is left, on the leading side.
        click(196, 240);
        typeText("snake");
        key("Return");
        ASSERT_TRUE(changed(gallery, QRect(18, 146, 357, 58))) << "the search changed no counts";
        const QImage found = settled(content);
        save(found, "explore-search");
        EXPECT_GT(colourful(found, QRect(30, 340, 150, 100)), 3000) << "no card found";
        EXPECT_LT(colourful(found, QRect(210, 340, 150, 100)), 100) << "more than the one project found";

        // Its page: like, follow.
        click(100, 400);
        ASSERT_TRUE(changed(found, content));
        const QImage page = settled(content);
        save(page, "explore-project");
        const QRect heart(30, 452, 20, 18), follow(318, 372, 54, 24);
        EXPECT_LT(colourful(page, heart), 20);
        const int followBlue = colourful(page, follow);
        click(40, 461);
        EXPECT_TRUE(waitFor([&] { return colourful(shot(), heart) > 40; }, 10s)) << "the like did not take";
        click(345, 384);
        EXPECT_TRUE(waitFor([&] { return colourful(shot(), follow) * 4 < followBlue; }, 10s)) << "the follow did not take";

        // A comment posted, then deleted from its secondary-button menu.
        const QRect comments(18, 596, 357, 50);
        const QImage none = settled(content);
        click(170, 577);
        typeText("Nice game");
        click(341, 577);
        ASSERT_TRUE(changed(none, comments)) << "the comment did not appear";
        const QImage commented = settled(content);
        save(commented, "explore-commented");
        rightClick(100, 630);
        ASSERT_TRUE(changed(commented, QRect(0, 600, 393, 120))) << "the secondary button opened no menu on the comment";
        const QImage commentMenu = shot();
        save(commentMenu, "explore-comment-menu");
        const ShownMenu menu = shownMenu(commentMenu);
        ASSERT_FALSE(menu.items.empty()) << "no menu found (build/snapshots/window/explore-comment-menu" << lang() << ".png)";
        click(menu.items[0].x(), menu.items[0].y());  // Delete comment
        EXPECT_TRUE(showsAgain(none, comments, "explore-comment-deleted")) << "the comment stayed";
        const QImage after = settled(content);

        // The creator's page, then Escape back to the project and on to the search.
        click(72, 378);
        ASSERT_TRUE(changed(after, content)) << "the creator's page did not open";
        save(shot(), "explore-creator");
        key("Escape");
        ASSERT_TRUE(showsAgain(after, QRect(0, 60, 393, 440), "explore-back-to-project")) << "Escape did not go back to the project";
        key("Escape");
        // The results below the search field: whether the field still shows its focus ring
        // and caret after the way there and back is no part of going back.
        ASSERT_TRUE(showsAgain(found, QRect(0, 268, 393, 292), "explore-back-to-search")) << "Escape did not go back to the gallery";

        // Opened afresh from the service, the project is still liked and its creator followed.
        click(100, 400);
        ASSERT_TRUE(changed(found, content));
        const QImage again = settled(content);
        save(again, "explore-project-again");
        EXPECT_GT(colourful(again, heart), 40) << "the like did not reach the service";
        EXPECT_LT(colourful(again, follow) * 4, followBlue) << "the follow did not reach the service";
    }
};

}  // namespace

TEST_F(ExploreJourney, English) { journey(); }
