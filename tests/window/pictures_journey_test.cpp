// Pictures reach the composer from outside the picker in the real window, in English and in
// Arabic: a PNG put on the X clipboard by another program and pasted with Ctrl+V, and a picture
// file dragged from another program's window and dropped on the chat (a drag over XDND, from
// tools/drag-source) are attached downscaled and sent; a dropped text file is refused with a
// message above the field. What was sent is read back from the conversation file.
#include <QColor>

#include "tests/window/window_support.h"

using namespace talvo::window;

namespace {

void writePng(const fs::path& file, int width, int height, QColor colour) {
    QImage img(width, height, QImage::Format_RGB32);
    img.fill(colour);
    ASSERT_TRUE(img.save(QString::fromStdString(file.string()), "PNG"));
}

// Pixels of a region within a small distance of one colour.
int pixelsNear(const QImage& img, QRect r, QColor c) {
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QRgb p = img.pixel(x, y);
            if (std::abs(qRed(p) - c.red()) + std::abs(qGreen(p) - c.green()) + std::abs(qBlue(p) - c.blue()) < 60) ++n;
        }
    return n;
}

const QColor pastedColour(20, 160, 60), droppedColour(200, 40, 160), dangerColour(255, 107, 107);

class PicturesJourney : public JourneySession {
protected:
    // The bar above the field, where the strip of attached pictures and the message come (it
    // grows upward from the field).
    const QRect bar{10, 640, 373, 125};

    bool clipboardOffers(const std::string& type) const {
        const fs::path targets = dir.path() / "targets";
        std::system((env() + "xclip -selection clipboard -t TARGETS -o > " + quoted(targets.string()) + " 2>/dev/null").c_str());
        return readAll(targets).find(type) != std::string::npos;
    }

    // The program the last drag came from. It stays up until the next drag, as the program a
    // user drags from does: the app may still be asking it for the files after the drop.
    std::unique_ptr<Child> dragSource;

    // Drags the files from a window of their own at the screen's right edge onto (x, y) in the app.
    bool dragOnto(const std::vector<fs::path>& files, int x, int y) {
        dragSource.reset();
        std::vector<std::string> argv = {(talvo::test::buildDir() / "tools/drag-source/drag-source").string(), "410", "100"};
        for (const auto& f : files) argv.push_back(f.string());
        const fs::path out = dir.path() / "drag-source.out";
        fs::remove(out);
        dragSource = std::make_unique<Child>(
            argv, std::map<std::string, std::string>{{"DISPLAY", ":" + std::to_string(display)}, {"QT_QPA_PLATFORM", "xcb"}}, out);
        if (!waitFor([&] { return readAll(out).find("ready") != std::string::npos; }, 30s)) return false;
        std::this_thread::sleep_for(300ms);
        sh("xdotool mousemove 440 130 mousedown 1");
        std::this_thread::sleep_for(300ms);
        // In steps, so that the drag sees the pointer enter the app's window and move over it.
        for (int i = 1; i <= 12; ++i) {
            sh("xdotool mousemove " + std::to_string(440 + (x - 440) * i / 12) + " " + std::to_string(130 + (y - 130) * i / 12));
            std::this_thread::sleep_for(60ms);
        }
        std::this_thread::sleep_for(300ms);
        sh("xdotool mouseup 1");
        return waitFor([&] { return readAll(out).find("dropped copy") != std::string::npos; }, 15s);
    }

    // Types a line into the composer and sends it; true once the conversation file holds it.
    bool send(const std::string& text) const {
        click(197, 777);
        typeText(text);
        key("Return");
        return waitFor([&] { return conversations().find("\"text\":\"" + text + "\"") != std::string::npos; }, 60s);
    }

    int userMessages() const {
        const std::string c = conversations();
        int n = 0;
        for (auto at = c.find("\"role\":\"user\""); at != std::string::npos; at = c.find("\"role\":\"user\"", at + 1)) ++n;
        return n;
    }

    void journey() {
        start();
        if (HasFatalFailure()) return;

        // Another program copies a wide PNG; Ctrl+V in the composer attaches it.
        const fs::path copied = dir.path() / "copied.png";
        writePng(copied, 3200, 800, pastedColour);
        sh("xclip -selection clipboard -t image/png -i " + quoted(copied.string()));
        ASSERT_TRUE(waitFor([&] { return clipboardOffers("image/png"); }, 10s)) << "the clipboard holds no PNG";
        click(197, 777);
        key("ctrl+v");
        ASSERT_TRUE(waitFor([&] { return pixelsNear(shot(), bar, pastedColour) > 1000; }, 20s)) << "the pasted picture did not come";
        save(shot(), "pictures-pasted");
        ASSERT_TRUE(send("pasted picture"));
        // Downscaled as a picked photo is: 1600 on its longer side, as JPEG.
        const std::string sent = conversations();
        EXPECT_NE(sent.find("\"height\":400"), std::string::npos);
        EXPECT_NE(sent.find("\"width\":1600"), std::string::npos);
        EXPECT_NE(sent.find("\"mimeType\":\"image/jpeg\""), std::string::npos);

        // A picture file dragged from another window and dropped on the conversation attaches.
        const fs::path dropped = dir.path() / "dropped.png";
        writePng(dropped, 1000, 2000, droppedColour);
        ASSERT_TRUE(dragOnto({dropped}, 196, 400)) << "the drop was not taken: " << readAll(dir.path() / "drag-source.out");
        ASSERT_TRUE(waitFor([&] { return pixelsNear(shot(), bar, droppedColour) > 1000; }, 20s)) << "the dropped picture did not come";
        save(shot(), "pictures-dropped");
        ASSERT_TRUE(send("dropped picture"));
        const std::string after = conversations();
        EXPECT_NE(after.find("\"height\":1600"), std::string::npos);
        EXPECT_NE(after.find("\"width\":800"), std::string::npos);

        // A text file is no picture: it is refused, and the bar says so in red above the field.
        const fs::path notes = dir.path() / "notes.txt";
        talvo::test::writeFile(notes, "plain words");
        ASSERT_EQ(pixelsNear(shot(), bar, dangerColour), 0);
        ASSERT_TRUE(dragOnto({notes}, 196, 400)) << readAll(dir.path() / "drag-source.out");
        EXPECT_TRUE(waitFor([&] { return pixelsNear(shot(), bar, dangerColour) > 15; }, 20s)) << "no message about the text file; the drag said: " << readAll(dir.path() / "drag-source.out");
        save(shot(), "pictures-refused");
        EXPECT_EQ(userMessages(), 2) << "nothing more was sent";
    }
};

}  // namespace

TEST_F(PicturesJourney, English) { journey(); }

TEST_F(PicturesJourney, Arabic) {
    arabic = true;
    journey();
}
