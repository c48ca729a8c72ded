// The window itself: at scale factor 2 on a 1280 x 900 screen it opens inside the screen with the
// composer on screen and usable; at its minimum size, in English and in Arabic, a reply's text
// stays whole at the leading edge.
#include "tests/window/window_support.h"

#include <cstdlib>

using namespace talvo::window;

namespace {

struct Geometry {
    int x = -1, y = -1, width = 0, height = 0;
};

class WindowSizeJourney : public JourneySession {
protected:
    Geometry geometry() const {
        const fs::path out = dir.path() / "geometry.txt";
        std::system((env() + "xdotool search --name '^TalvoChat$' getwindowgeometry --shell > " + quoted(out.string()) + " 2>/dev/null").c_str());
        Geometry g;
        std::istringstream in(readAll(out));
        for (std::string line; std::getline(in, line);) {
            const auto eq = line.find('=');
            if (eq == std::string::npos) continue;
            const std::string k = line.substr(0, eq);
            const int v = std::atoi(line.c_str() + eq + 1);
            if (k == "X") g.x = v;
            if (k == "Y") g.y = v;
            if (k == "WIDTH") g.width = v;
            if (k == "HEIGHT") g.height = v;
        }
        return g;
    }
    // The smallest size the window asks the window system for.
    std::pair<int, int> minimumSize() const {
        const fs::path out = dir.path() / "hints.txt";
        std::system(("export " + env() + "; xprop -id $(xdotool search --name '^TalvoChat$' | head -1) WM_NORMAL_HINTS > " + quoted(out.string()) +
                     " 2>/dev/null").c_str());
        const std::string hints = readAll(out);
        const auto at = hints.find("minimum size: ");
        if (at == std::string::npos) return {0, 0};
        int w = 0, h = 0;
        std::sscanf(hints.c_str() + at, "minimum size: %d by %d", &w, &h);
        return {w, h};
    }
};

class ScaledWindow : public WindowSizeJourney {
protected:
    ScaledWindow() {
        screen = "1280x900x24";
        appEnv = {{"QT_SCALE_FACTOR", "2"}};
    }
};

// The columns of pixels at the window's leading edge hold no text: a glyph cut by the edge
// leaves dark pixels there.
int darkAtLeadingEdge(const QImage& img, const Geometry& g, bool arabic, int top, int bottom) {
    int n = 0;
    for (int y = top; y < bottom; ++y)
        for (int i = 0; i < 3; ++i) n += qGray(img.pixel(arabic ? g.x + g.width - 1 - i : g.x + i, y)) < 110;
    return n;
}

}  // namespace

TEST_F(ScaledWindow, FitsTheScreenWithTheComposerOnIt) {
    launch();
    const Geometry g = geometry();
    save(shot(), "window-scaled-start");
    ASSERT_GT(g.width, 0);
    EXPECT_GE(g.x, 0);
    EXPECT_GE(g.y, 0);
    EXPECT_LE(g.x + g.width, 1280);
    EXPECT_LE(g.y + g.height, 900) << "the window is " << g.width << " x " << g.height << " px";

    // Signed in at twice the size: the e-mail field, Return, the code, then the page scrolled to
    // its verify button.
    click(393, 868);
    typeText("demo@talvo.example");
    key("Return");
    std::this_thread::sleep_for(2000ms);
    typeText("123456");
    wheel(393, 500, 6);
    const QImage code = settled(QRect(0, 0, g.width, g.height));
    save(code, "window-scaled-code");
    click(393, 568);
    ASSERT_TRUE(waitFor([&] { return fs::exists(profile / "data/TalvoSecrets/app.talvo.chat.talvo.session.token.secret"); }, 40s))
        << "not signed in (build/snapshots/window/window-scaled-code-en.png)";
    std::this_thread::sleep_for(1500ms);
    const QImage home = settled(QRect(0, 0, g.width, g.height));
    save(home, "window-scaled-home");

    // The composer is on screen, at the window's foot: a message typed there is sent.
    click(g.width / 2, g.height - 145);
    typeText("greet me");
    key("Return");
    EXPECT_TRUE(waitFor([&] { return conversations().find("\"text\":\"greet me\"") != std::string::npos; }, 30s))
        << "the composer is not where the window's foot is (build/snapshots/window/window-scaled-home-en.png)";
}

class SmallestWindow : public WindowSizeJourney {
protected:
    void journey() {
        start();
        ASSERT_TRUE(greeted()) << conversations();

        const auto [minWidth, minHeight] = minimumSize();
        ASSERT_GT(minWidth, 0) << "the window asks for no minimum size";
        sh("xdotool search --name '^TalvoChat$' windowsize " + std::to_string(minWidth) + " " + std::to_string(minHeight));
        ASSERT_TRUE(waitFor([&] { const Geometry g = geometry(); return g.width == minWidth && g.height == minHeight; }, 10s));
        const Geometry g = geometry();
        // Text is on screen (the message and the reply), and none of it is cut at the leading edge.
        // Under load the window may hold still before it has drawn at its new size: the text is
        // waited for, not taken from the first still picture.
        QImage small;
        int dark = 0;
        waitFor([&] {
            small = settled(QRect(g.x, g.y, g.width, g.height));
            dark = 0;
            for (int y = g.y + 60; y < g.y + g.height - 100; ++y)
                for (int x = g.x; x < g.x + g.width; ++x) dark += qGray(small.pixel(x, y)) < 90;
            return dark > 200;
        }, 20s);
        save(small, "window-minimum");
        EXPECT_GT(dark, 200) << "no conversation text in the small window";
        EXPECT_EQ(darkAtLeadingEdge(small, g, arabic, g.y + 60, g.y + g.height), 0)
            << "text is cut at the leading edge (build/snapshots/window/window-minimum" << lang() << ".png)";
    }
};

TEST_F(SmallestWindow, English) { journey(); }

TEST_F(SmallestWindow, Arabic) {
    arabic = true;
    journey();
}

class KeptWindow : public WindowSizeJourney {
protected:
    KeptWindow() { screen = "1280x900x24"; }
};

// Moved and resized, the window opens there again after a restart; a place kept from a screen
// no longer there opens inside this one.
TEST_F(KeptWindow, OpensWhereAndAsLargeAsItWas) {
    launch();
    sh("xdotool search --name '^TalvoChat$' windowsize 700 800 windowmove 100 50");
    ASSERT_TRUE(waitFor([&] { const Geometry g = geometry(); return g.x == 100 && g.y == 50 && g.width == 700 && g.height == 800; }, 10s));
    ASSERT_TRUE(waitFor([&] { return defaults().find("\"100,50,700,800\"") != std::string::npos; }, 10s)) << defaults();
    quit();
    launch();
    Geometry g = geometry();
    EXPECT_EQ(g.x, 100);
    EXPECT_EQ(g.y, 50);
    EXPECT_EQ(g.width, 700);
    EXPECT_EQ(g.height, 800);
    save(settled(QRect(g.x, g.y, g.width, g.height)), "window-kept");
    quit();

    setDefault("talvo.window.frame", "-900,-400,700,1200");
    launch();
    g = geometry();
    EXPECT_EQ(g.x, 0);
    EXPECT_EQ(g.y, 0);
    EXPECT_EQ(g.width, 700);
    EXPECT_EQ(g.height, 900);
}
