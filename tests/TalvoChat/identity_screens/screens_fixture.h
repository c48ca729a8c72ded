#pragma once
// The sign-in and link screens against the service stand-in over loopback, with the app's
// holders as the app entry makes them: the real service client, the shared device identity
// on the real transport, an in-memory keychain and user defaults, the manual clock, and a
// harness to show the screens in.
#include "TalvoChat/foundation/app_settings.h"
#include "TalvoChat/foundation/device_link.h"
#include "TalvoChat/identity/account_store.h"
#include "TalvoChat/identity/app_account_service.h"
#include "TalvoChat/identity/device_auth.h"
#include "TalvoChat/identity/net_device_transport.h"
#include "TalvoChat/service/foundation_hooks.h"
#include "TalvoChat/service/talvo_app_api.h"
#include "platform/async/clock.h"
#include "platform/async/testing.h"
#include "platform/net/http.h"
#include "platform/secure/keychain.h"
#include "platform/store/defaults.h"
#include "platform/system/haptics.h"
#include "platform/system/open_url.h"
#include "platform/ui/testing/harness.h"
#include "platform/ui/text_input.h"
#include "tests/support/app_holders.h"
#include "tests/support/test_support.h"
#include "tools/service-standin/device_links.h"
#include "tools/service-standin/standin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace talvo::testing {

namespace tp = talvo::platform;
using standin::ServiceStandin;

struct ScreensFixture : ::testing::Test {
    test::AppHolders holders;
    ServiceStandin& standin = holders.server;
    tp::ScriptedKeychain& keychain = holders.keychain;
    std::unique_ptr<tp::Defaults>& defaults = holders.defaults;
    tp::ManualClock clock;
    AppSettings* settings = nullptr;
    AccountStore* store = nullptr;
    std::vector<std::string>& browser = holders.browser;  // pages the device identity opened
    std::vector<std::string> opened;                      // links the views opened
    std::unique_ptr<ui::Harness> harness;

    void SetUp() override {
        ASSERT_TRUE(holders.start());
        tp::setCurrentClock(&clock);
        defaults->set("talvo.webBaseURL", standin.baseURL());
        defaults->set("talvo.baseURL", standin.baseURL() + "/api");
        defaults->set("talvo.language", std::string("english"));
        tp::setURLOpenerForTesting([this](const std::string& url) {
            opened.push_back(url);
            return true;
        });
        TalvoChatApp& app = holders.make();
        settings = &app.settings;
        store = &app.account;
        tp::clearRecordedHaptics();
    }

    void TearDown() override {
        harness.reset();
        holders.stop();
        tp::setURLOpenerForTesting({});
        tp::setCurrentClock(nullptr);
    }

    DeviceAuth& device() { return DeviceAuth::shared(); }
    std::string apiBase() const { return standin.baseURL() + "/api"; }

    ui::View withHolders(ui::View v) const { return holders.withHolders(std::move(v)); }

    ui::Harness& show(ui::View root) {
        harness = std::make_unique<ui::Harness>(withHolders(std::move(root)));
        return *harness;
    }

    // Lets loopback answers arrive (the clock stays put) until cond holds.
    bool waitFor(const std::function<bool()>& cond) {
        const bool met = tp::spinUntil(
            [&] {
            if (harness) harness->update();
            return cond();
        });
        if (harness) harness->update();
        return met;
    }

    // Moves the clock on in quarter seconds, letting answers arrive between the steps, until
    // cond holds; false when `seconds` of clock time pass first.
    bool advanceUntil(const std::function<bool()>& cond, double seconds) {
        for (double t = 0; t <= seconds + 1e-9; t += 0.25) {
            tp::spinUntil(cond, std::chrono::milliseconds(20));
            if (cond()) break;
            // Time stands still while an answer is on its way, however slow the machine.
            tp::spinUntil([] { return tp::openHttpTransfers() == 0; }, std::chrono::seconds(10));
            tp::processPendingEvents();
            if (cond()) break;
            harness->advance(0.25);
        }
        harness->update();
        return cond();
    }

    std::size_t count(const std::string& path) const {
        std::size_t n = 0;
        for (const auto& r : standin.requests()) n += r.path == path;
        return n;
    }
    std::optional<standin::RecordedRequest> last(const std::string& path) const {
        std::optional<standin::RecordedRequest> found;
        for (const auto& r : standin.requests())
            if (r.path == path) found = r;
        return found;
    }

    std::size_t haptics(tp::Haptic kind) const {
        const auto played = tp::recordedHaptics();
        return static_cast<std::size_t>(std::count(played.begin(), played.end(), kind));
    }

    // Links the shared identity by the device-code road, approved at once.
    void linkDevice() {
        tp::runUntilDone(device().startLink(apiBase(), false));
        ASSERT_TRUE(standin.deviceLinks().approve(device().pendingCode.peek().value_or(""), ServiceStandin::memberEmail));
        ASSERT_EQ(tp::runUntilDone(device().pollLink(apiBase())), DeviceLinkStatus::approved);
        if (harness) harness->update();
    }

    bool shows(const std::string& text) { return bool(harness->findText(text)); }

    void tapId(const std::string& identifier) {
        const auto found = harness->findIdentifier(identifier);
        ASSERT_TRUE(found) << identifier;
        harness->tap(found);
    }
    void tapText(const std::string& text) {
        const auto found = harness->findText(text);
        ASSERT_TRUE(found) << text;
        harness->tap(found);
    }
    void typeInto(const std::string& identifier, const std::string& text) {
        const auto found = harness->findIdentifier(identifier);
        ASSERT_TRUE(found) << identifier;
        ASSERT_TRUE(harness->focus(found)) << identifier;
        harness->type(text);
    }
    std::string fieldText(const std::string& identifier) {
        const auto info = harness->fieldInfo(harness->findIdentifier(identifier));
        return info ? info->text : "<no field>";
    }

    // The current screen in English and Arabic, light and dark, to build/snapshots/identity/.
    void snapshots(const std::string& name) {
        auto& h = *harness;
        h.advance(0.6);  // let springs and fades settle
        const ui::Environment base = h.environment();
        const AppLanguage language = settings->language.peek();
        for (bool arabic : {false, true}) {
            for (bool dark : {false, true}) {
                ui::Environment env = base;
                env.layoutDirection = arabic ? ui::LayoutDirection::rightToLeft : ui::LayoutDirection::leftToRight;
                env.language = arabic ? "ar" : "en";
                env.colorScheme = dark ? ui::ColorScheme::dark : ui::ColorScheme::light;
                settings->language.set(arabic ? AppLanguage::arabic : AppLanguage::english);
                h.setEnvironment(env);
                const auto file = talvo::test::snapshotDir("identity") /
                                  (name + (arabic ? "-ar" : "-en") + (dark ? "-dark" : "-light") + ".png");
                EXPECT_TRUE(h.snapshot(file.string())) << file;
            }
        }
        settings->language.set(language);
        h.setEnvironment(base);
    }
};

}  // namespace talvo::testing
