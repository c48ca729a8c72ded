// Every state of the computer tab and the workspace page, in English and Arabic, light and
// dark, written to build/snapshots/workspace/.
#include "tests/TalvoChat/workspace/workspace_fixture.h"

#include "TalvoChat/workspace/file_viewer_sheet.h"
#include "TalvoChat/workspace/files_browser_view.h"
#include "TalvoChat/workspace/terminal_view.h"
#include "TalvoChat/workspace/workspace_detail_view.h"
#include "TalvoChat/workspace/workspace_view.h"

namespace {

using namespace talvo;
using namespace talvo::ui;
using namespace talvo::workspace_test;

class WorkspaceSnapshots : public WorkspaceFixture {
protected:
    fs::path out = test::snapshotDir("workspace");

    // Builds the view for each variant, lets `prepare` bring it into its state, and saves it.
    void shoot(const std::string& name, const std::function<View()>& make,
               const std::function<void(Harness&)>& prepare = {}) {
        for (bool arabic : {false, true}) {
            for (bool dark : {false, true}) {
                setLanguage(arabic);
                Harness h(around(make()), HarnessOptions::variant(arabic, dark));
                h.update();
                if (prepare) prepare(h);
                settle([] { return false; }, &h, 20);
                h.advance(0.5);
                const std::string file = name + "-" + HarnessOptions::variantName(arabic, dark) + ".png";
                EXPECT_TRUE(h.snapshot((out / file).string())) << file;
            }
        }
        setLanguage(false);
    }
    static View tab() { return View(WorkspaceView{}); }
};

TEST_F(WorkspaceSnapshots, ComputerTab) {
    shoot("onboarding", tab);
    shoot("connecting", tab, [&](Harness&) { store->isConnecting = true; });
    store->isConnecting = false;

    pair();
    const auto status = store->status.peek();
    store->status = std::nullopt;
    shoot("reaching", tab, [&](Harness&) { store->isRefreshing = true; });
    store->isRefreshing = false;
    shoot("unreachable", tab);

    store->status = status;
    shoot("dashboard", tab);
    shoot("dashboard-menu", tab, [&](Harness& h) {
        h.tap(h.findIdentifier("computer.menu"));
        h.update();
    });
    shoot("dashboard-disconnect", tab, [&](Harness& h) {
        h.tap(h.findIdentifier("computer.menu"));
        h.update();
        h.tapMenuItem(settings->language.peek() == AppLanguage::arabic ? "قطع الاتصال" : "Disconnect");
    });
    store->isOnline = false;
    auto battery = *status;
    battery.batteryPercent = 76;
    battery.batteryCharging = true;
    store->status = battery;
    shoot("dashboard-offline", tab);
    store->isOnline = true;
    store->status = status;
    const auto listed = store->workspaces.peek();
    std::vector<RemoteWorkspace> many;
    for (int i = 0; i < 6; ++i) {
        RemoteWorkspace w = listed.front();
        w.id = "w" + std::to_string(i);
        w.name = i == 0 ? "API server" : "project " + std::to_string(i);
        w.isGit = i % 2 == 0;
        if (i == 2) w.gitBranch.reset();
        many.push_back(w);
    }
    store->workspaces = many;
    shoot("dashboard-search", tab, [&](Harness& h) {
        h.focus(h.findIdentifier("workspaces.search"));
        h.type("nothing like it");
        h.update();
    });
    store->workspaces = std::vector<RemoteWorkspace>();
    shoot("dashboard-empty", tab);
}

}  // namespace
