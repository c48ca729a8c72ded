// The conversation file's troubles in the real window, in English and in Arabic, on disks of
// their own (a tmpfs mounted for the app alone in a mount namespace of its own): a data folder
// on a read-only disk stops the start with a window that says so and quits on its button; a
// file that cannot be read is set aside and named above the composer until dismissed; a save
// onto a full disk is told above the composer until the notice's button saves again.
#include "tests/window/window_support.h"

using namespace talvo::window;

namespace {

// The theme's danger colour (the notices' symbols) and its accent (the primary button).
bool dangerRed(QRgb p) { return qRed(p) > 220 && qGreen(p) < 140 && qBlue(p) < 140; }
bool accentBlue(QRgb p) { return qBlue(p) > 200 && qRed(p) < 140 && qGreen(p) > 100 && qGreen(p) < 180; }

// The middle of the pixels of that colour inside the region, or none.
std::optional<QPoint> findColour(const QImage& img, QRect r, bool (*is)(QRgb)) {
    long x = 0, y = 0, n = 0;
    for (int j = r.top(); j <= r.bottom(); ++j)
        for (int i = r.left(); i <= r.right(); ++i)
            if (is(img.pixel(i, j))) x += i, y += j, ++n;
    if (n < 6) return std::nullopt;
    return QPoint(int(x / n), int(y / n));
}

class ChatFileJourney : public JourneySession {
protected:
    fs::path dataFolder() const { return profile / "data" / "TalvoChat"; }
    // A path of the data folder as the app sees it, through its own mount namespace.
    fs::path inApp(const fs::path& p) const { return fs::path("/proc/" + std::to_string(app->pid()) + "/root") / p.relative_path(); }
    std::string savedChats() const { return readAll(inApp(dataFolder() / "conversations.json")); }

    // Starts the app with its data folder on a tmpfs of its own, prepared by `prepare`.
    void startOnOwnDisk(const std::string& prepare) {
        if (!onPath("unshare")) GTEST_SKIP() << "no unshare here";
        fs::create_directories(dataFolder());
        appWrapper = {"unshare", "--mount", "--propagation", "private"};
        if (::geteuid() != 0) appWrapper.push_back("--map-root-user");
        appWrapper.insert(appWrapper.end(),
                          {"sh", "-c", "set -e; d=\"$1\"; shift; mount -t tmpfs -o size=4m,mode=0700 tmpfs \"$d\"; " + prepare + "; exec \"$@\"",
                           "sh", dataFolder().string()});
        if (arabic) setDefault("talvo.language", "arabic");
        launch();
    }
    // The notices' button: the danger-red symbol at the trailing end, above the composer.
    std::optional<QPoint> noticeButton() const {
        const QRect trailing = arabic ? QRect(14, 480, 50, 250) : QRect(329, 480, 50, 250);
        return findColour(shot(), trailing, dangerRed);
    }
    void fillDisk() const {
        std::FILE* f = std::fopen(inApp(dataFolder() / ".filler").c_str(), "w");
        ASSERT_NE(f, nullptr);
        const std::string block(4096, 'f');
        while (std::fwrite(block.data(), 1, block.size(), f) == block.size()) {}
        std::fclose(f);
    }
    void send(const std::string& text) const {
        click(197, 777);
        typeText(text);
        key("Return");
    }

    void startupJourney() {
        startOnOwnDisk("mount -o remount,ro \"$d\"");
        if (HasFatalFailure() || IsSkipped()) return;
        ASSERT_TRUE(waitFor([&] { return readAll(dir.path() / "app.log").find("can't be written") != std::string::npos; }))
            << readAll(dir.path() / "app.log");
        EXPECT_EQ(readAll(dir.path() / "app.log").find("already running"), std::string::npos);
        const QImage window = settled(QRect(0, 0, 393, 852));
        save(window, "startup-read-only");
        const auto quit = findColour(window, QRect(0, 300, 393, 500), accentBlue);
        ASSERT_TRUE(quit) << "no Quit button";
        click(quit->x(), quit->y());
        EXPECT_TRUE(waitFor([&] { return !appRunning(); }, 10s)) << "Quit did not end the app";
        EXPECT_EQ(app->ending(), "exited with 1");
    }

    void noticesJourney() {
        startOnOwnDisk("printf '[{\"id\":' > \"$d/conversations.json\"");
        if (HasFatalFailure() || IsSkipped()) return;
        signIn();
        if (HasFatalFailure()) return;
        // The unreadable file was moved aside at start, and the notice above the composer says where.
        bool setAside = false;
        for (const auto& entry : fs::directory_iterator(inApp(dataFolder())))
            setAside = setAside || entry.path().filename().string().starts_with("conversations.json.corrupt-");
        EXPECT_TRUE(setAside);
        std::optional<QPoint> button;
        ASSERT_TRUE(waitFor([&] { return (button = noticeButton()).has_value(); })) << "no notice of the file set aside";
        save(shot(), "notice-set-aside");
        click(button->x(), button->y());
        EXPECT_TRUE(waitFor([&] { return !noticeButton(); }, 10s)) << "the notice stayed after its button";

        send("greet me");
        ASSERT_TRUE(waitFor([&] { return savedChats().find("Hello from the local stand-in") != std::string::npos; }, 60s));

        // A full disk: the next message is kept in the window and the notice says it is not saved.
        fillDisk();
        if (HasFatalFailure()) return;
        send("keep this note");
        ASSERT_TRUE(waitFor([&] { return (button = noticeButton()).has_value(); })) << "no notice of the failed save";
        save(settled(QRect(0, 60, 393, 700)), "notice-disk-full");
        EXPECT_EQ(savedChats().find("keep this note"), std::string::npos);
        // Room again, and the notice's button saves: the note is in the file and the notice goes.
        fs::remove(inApp(dataFolder() / ".filler"));
        button = noticeButton();
        ASSERT_TRUE(button);
        click(button->x(), button->y());
        EXPECT_TRUE(waitFor([&] { return savedChats().find("keep this note") != std::string::npos; }, 10s));
        EXPECT_TRUE(waitFor([&] { return !noticeButton(); }, 10s)) << "the notice stayed after a save that wrote";
    }
};

}  // namespace

TEST_F(ChatFileJourney, StartupEnglish) { startupJourney(); }
TEST_F(ChatFileJourney, StartupArabic) {
    arabic = true;
    startupJourney();
}
TEST_F(ChatFileJourney, NoticesEnglish) { noticesJourney(); }
TEST_F(ChatFileJourney, NoticesArabic) {
    arabic = true;
    noticesJourney();
}
