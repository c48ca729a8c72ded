/*
 * Checks the small system services: which links may be opened, the haptics record, the pasteboard
 * and the device details. The link test swaps in a fake opener, so no real application starts, and
 * the haptics test reads back a recorded list. Both rely on state that outlasts a single call, so
 * they reset it themselves.
 */
#include "platform/system/device.h"
#include "platform/system/haptics.h"
#include "platform/system/open_url.h"
#include "platform/system/pasteboard.h"

#include "talvo_build_config.h"

#include <gtest/gtest.h>

#include <vector>

namespace tp = talvo::platform;

namespace {

TEST(OpenURL, OnlyWebAndMailLinksAreHandedOn) {
    std::vector<std::string> opened;
    tp::setURLOpenerForTesting([&](const std::string& url) {
        opened.push_back(url);
        return true;
    });
    const std::vector<std::pair<std::string, bool>> cases = {
        {"https://talvo.example/account", true},
        {"http://127.0.0.1:8080/x?y=1#z", true},
        {"HTTPS://Talvo.Example/", true},
        {"mailto:help@talvo.example", true},
        {"https://", false},
        {"https:///path-only", false},
        {"mailto:", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"data:text/html,<b>x</b>", false},
        {"talvo://pair?token=abc", false},
        {"ftp://talvo.example/file", false},
        {"/relative/path", false},
        {"", false},
        {"https://bad host/", false},
    };
    // For the mailto address, isOpenableURL is true and isWebURL false; the web links give true
    // for both.
    for (const auto& [url, allowed] : cases) {
        // Cleared for each case so that the size below counts this link alone: 1 if allowed, 0 if
        // refused before reaching the opener.
        opened.clear();
        EXPECT_EQ(tp::isOpenableURL(url), allowed) << url;
        // Links from other people's records: the web only.
        EXPECT_EQ(tp::isWebURL(url), allowed && url.rfind("mailto:", 0) != 0) << url;
        EXPECT_EQ(tp::openURL(url), allowed) << url;
        EXPECT_EQ(opened.size(), allowed ? 1u : 0u) << url;
    }

    // The opener's answer is openURL's result.
    tp::setURLOpenerForTesting([](const std::string&) { return false; });
    EXPECT_FALSE(tp::openURL("https://talvo.example"));
    tp::setURLOpenerForTesting(nullptr);
}

TEST(Haptics, RecorderKeepsTheOrderAndClears) {
    // The record is shared by the whole process, so haptics from earlier code would otherwise
    // break the exact comparison.
    tp::clearRecordedHaptics();
    // Called without a style, it must be recorded as impactLight.
    tp::impactHaptic();
    tp::impactHaptic(tp::ImpactStyle::rigid);
    tp::selectionHaptic();
    tp::notificationHaptic(tp::NotificationFeedback::error);
    EXPECT_EQ(tp::recordedHaptics(), (std::vector<tp::Haptic>{tp::Haptic::impactLight, tp::Haptic::impactRigid,
                                                              tp::Haptic::selection, tp::Haptic::notificationError}));
    tp::clearRecordedHaptics();
    EXPECT_TRUE(tp::recordedHaptics().empty());
}

TEST(Pasteboard, TextRoundTrip) {
    tp::setPasteboardString("نسخ copy ✓");
    EXPECT_EQ(tp::pasteboardString(), "نسخ copy ✓");
    tp::setPasteboardString("");
    // After an empty string is set, either no value or an empty one is accepted.
    EXPECT_EQ(tp::pasteboardString().value_or(""), "");
}

TEST(Device, NameAndVersion) {
    EXPECT_FALSE(tp::deviceName().empty());
    EXPECT_EQ(tp::appVersion(), TALVO_APP_VERSION);
}

}  // namespace
