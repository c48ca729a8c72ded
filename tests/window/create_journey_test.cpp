// Create in the real window: with designs present a new one described on two lines (Return adds
// the line) and generated, an image generated and the credit tiles following it, a brand kit
// saved with its own accent, and a chat with an employee of My team.
#include "tests/window/window_support.h"

using namespace talvo::window;

namespace {

class CreateJourney : public JourneySession {
protected:
    const QRect content{0, 60, 393, 792};

    void journey() {
        start();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(openSection(Section::create));
        const QImage designs = settled(content);
        save(designs, "create-designs");
        const QRect fourthCard(210, 490, 160, 110), tiles(18, 224, 357, 58);
        ASSERT_GT(colourful(designs, QRect(30, 300, 150, 110)), 3000) << "no designs to begin with";
        EXPECT_LT(colourful(designs, fourthCard), 100);

        // New design: the description takes two lines, Generate makes it and its sheet shows it.
        click(340, 188);
        ASSERT_TRUE(changed(designs, content));
        const QImage sheet = settled(content);
        typeTwoLines(196, 190, "Coffee poster", "warm colours");
        const QImage described = shot();
        save(described, "create-new-design");
        EXPECT_TRUE(sameRegion(described, sheet, QRect(0, 240, 393, 280))) << "Return did more than add a line";
        EXPECT_FALSE(sameRegion(described, sheet, QRect(20, 175, 350, 22))) << "no second line in the description";
        // The Generate button spans the sheet: its gradient reaches the right half.
        EXPECT_GT(colourful(described, QRect(300, 540, 50, 14)), 300) << "build/snapshots/window/create-new-design" << lang() << ".png";
        click(100, 554);
        const bool generated = waitFor([&] { return colourful(shot(), QRect(16, 70, 361, 360)) > 15000; }, 30s);
        ASSERT_TRUE(generated) << "no design came back";
        // Closed once it stands still: a click while the design still slides in lands where its
        // close button is only about to be.
        save(settled(QRect(0, 0, 393, 852)), "create-design-generated");
        // Below the preview the edit row's button reads disabled while the sentence is empty,
        // and takes the accent's own colour once there is one.
        sh("xdotool mousemove 200 400 click --repeat 10 --delay 30 5");
        const QImage editRow = settled(QRect(0, 0, 393, 852));
        save(editRow, "create-design-edit-row");
        const QColor accent(0x5B, 0x8C, 0xFF);
        auto accentAt = [&](const QImage& img) {
            const QColor c = img.pixelColor(347, 528);
            return std::abs(c.red() - accent.red()) + std::abs(c.green() - accent.green()) + std::abs(c.blue() - accent.blue()) < 30;
        };
        EXPECT_FALSE(accentAt(editRow)) << "the apply button looks enabled with no sentence";
        click(200, 528);
        typeText("Bigger title");
        EXPECT_TRUE(waitFor([&] { return accentAt(shot()); }, 10s)) << "the apply button still looks disabled";
        click(37, 32);
        ASSERT_TRUE(waitFor([&] { return colourful(shot(), fourthCard) > 3000; }, 15s)) << "the new design is not in the grid";
        save(settled(content), "create-designs-after");

        // An image: the credit tiles change once it is made.
        click(196, 146);
        ASSERT_TRUE(changed(designs, QRect(0, 170, 393, 300)));
        const QImage images = settled(content);
        click(196, 357);
        typeText("A cat on the moon");
        click(100, 477);
        ASSERT_TRUE(waitFor([&] { return colourful(shot(), QRect(18, 512, 172, 136)) > 5000; }, 30s)) << "no image came back";
        const QImage imaged = settled(content);
        save(imaged, "create-image");
        EXPECT_FALSE(sameRegion(imaged, images, tiles)) << "the credit tiles did not change";

        // A brand kit with its own accent colour joins the list.
        click(315, 146);
        ASSERT_TRUE(changed(imaged, QRect(0, 170, 393, 300)));
        const QImage kits = settled(content);
        click(362, 188);
        ASSERT_TRUE(changed(kits, content));
        click(196, 170);
        typeText("Cafe");
        click(110, 306);
        key("ctrl+a");
        typeText("#FF8800");
        click(93, 495);
        const auto orange = [&] {
            const QRgb p = shot().pixel(126, 366);
            return qRed(p) > 220 && qGreen(p) > 110 && qGreen(p) < 160 && qBlue(p) < 40;
        };
        ASSERT_TRUE(waitFor(orange, 15s)) << "the new kit's accent is not in the list";
        save(shot(), "create-brand-kit");

        // My team, from the account screen: a message of two lines to an employee, answered.
        ASSERT_TRUE(openSection(Section::account));
        const QImage account = settled(content);
        click(100, 674);
        ASSERT_TRUE(changed(account, content)) << "My team did not open";
        const QImage team = settled(content);
        save(team, "create-team");
        click(196, 284);
        ASSERT_TRUE(changed(team, content));
        const QImage employee = settled(content);
        typeTwoLines(196, 819, "Status please", "and blockers");
        EXPECT_TRUE(sameRegion(shot(), employee, QRect(0, 400, 393, 300))) << "Return sent the message";
        click(351, 820);
        ASSERT_TRUE(changed(employee, QRect(0, 400, 393, 300))) << "the employee did not answer";
        save(settled(content), "create-employee-chat");
        // The answer quotes both lines: a drag over it from its first letter copies them.
        mouseDrag(18, 497, 222, 523);
        std::this_thread::sleep_for(300ms);
        save(shot(), "create-employee-selected");
        key("ctrl+c");
        const std::string copied = copiedSince("");
        EXPECT_EQ(copied.rfind("Noted: Status please\nand blockers.", 0), 0u) << "the answer was not selected: " << copied;
    }
};

}  // namespace

TEST_F(CreateJourney, English) { journey(); }
