// The computer tab over the harness, against the companion stand-in on loopback.
#include "tests/TalvoChat/workspace/workspace_fixture.h"
#include "platform/ui/bidi.h"

#include "TalvoChat/workspace/computer_connect_view.h"
#include "TalvoChat/workspace/workspace_view.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstdlib>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <set>
#include <sstream>
#include <sys/stat.h>

namespace {

using namespace talvo;
using namespace talvo::ui;
using namespace talvo::workspace_test;
using tp::Haptic;

class ComputerTabTest : public WorkspaceFixture {
protected:
    View tab() { return around(View(WorkspaceView{})); }
};

TEST_F(ComputerTabTest, WithoutAPairingTheOnboardingShowsAndNothingIsAsked) {
    Harness h(tab(), HarnessOptions::variant(false, false));
    EXPECT_TRUE(h.findText("Your computer, in your pocket"));
    EXPECT_TRUE(h.findText(companionStartCommand));
    // The condition never holds, so this only gives a stray request time to arrive before the list
    // is checked.
    settle([] { return false; }, &h, 30);
    EXPECT_TRUE(computer->requests().empty());

    h.tap(h.findLabel("Copy command"));
    EXPECT_EQ(tp::pasteboardString(), std::string(companionStartCommand));
    h.tap(h.findText("Connect computer"));
    EXPECT_TRUE(store->showPairingSheet.peek());
    // One light impact per tap, for Copy and for Connect; comparing the whole list also catches an
    // extra one.
    EXPECT_EQ(tp::recordedHaptics(), (std::vector{Haptic::impactLight, Haptic::impactLight}));

    // With the setting off the tap must still open the scanner but record nothing, so the two
    // earlier impacts are cleared first.
    settings->hapticsEnabled = false;
    tp::clearRecordedHaptics();
    h.tap(h.findText("Scan QR code"));
    h.update();
    ASSERT_EQ(h.presentations().size(), 1u);
    EXPECT_EQ(h.presentations()[0].kind, "fullScreenCover");
    EXPECT_TRUE(tp::recordedHaptics().empty());
}

// This machine's IPv4 addresses, and whether one of them is not loopback.
std::set<std::string> ownAddresses(bool& reachable) {
    std::set<std::string> out;
    // Reset before the call, so a failing getifaddrs gives an empty set with false and not the
    // caller's old value.
    reachable = false;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return out;
    for (ifaddrs* a = list; a; a = a->ifa_next) {
        // An interface without an address has a null ifa_addr, and the sockaddr_in cast below is
        // valid for AF_INET entries only.
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
        // INET_ADDRSTRLEN is 16: four numbers of three digits, three dots and the closing zero.
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr, text, sizeof text);
        out.insert(text);
        // Once true it stays true, whatever order the interfaces are listed in.
        reachable = reachable || !(a->ifa_flags & IFF_LOOPBACK);
    }
    ::freeifaddrs(list);
    return out;
}

// The shown command, pasted into a shell on this (Linux) machine, with a node that only
// writes down its arguments: it must bind one address of this machine, and one the phone
// can reach whenever the machine has one.
TEST_F(ComputerTabTest, TheStartCommandBindsOneReachableInterfaceOnLinux) {
    test::TempDir place;
    std::filesystem::create_directories(place.path() / "talvo-ios" / "companion");
    std::filesystem::create_directories(place.path() / "bin");
    const auto node = place.path() / "bin" / "node";
    // Quoting "$@" keeps an argument with spaces whole, and each one gets its own line: `--host A`
    // becomes the lines `--host` and `A`. The output goes under $HOME, so HOME must be the temp
    // directory.
    test::writeFile(node, "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > \"$HOME/node-args\"\n");
    ::chmod(node.c_str(), 0755);
    bool reachable = false;
    const std::set<std::string> own = ownAddresses(reachable);
    for (const char* shell : {"/bin/sh", "/bin/bash"}) {
        // Without this, a second shell that never reaches node would pass on the first shell's
        // file.
        std::filesystem::remove(place.path() / "node-args");
        const std::string script = place.path() / "command";
        test::writeFile(script, companionStartCommand);
        // `env -i` drops the variables of whoever runs the test, and the temp bin directory stands
        // first in PATH so the recording node is found before an installed one.
        const std::string run = "cd " + place.path().string() + " && env -i HOME=" + place.path().string() +
                                " PATH=" + (place.path() / "bin").string() + ":/usr/bin:/bin " + shell + " " + script;
        ASSERT_EQ(std::system(run.c_str()), 0) << shell;
        std::vector<std::string> args;
        std::istringstream lines(test::readFile(place.path() / "node-args"));
        for (std::string line; std::getline(lines, line);) args.push_back(line);
        const auto host = std::find(args.begin(), args.end(), "--host");
        ASSERT_NE(host, args.end()) << shell;
        // The address is the argument after `--host`, so there must be one before it is
        // dereferenced.
        ASSERT_NE(host + 1, args.end()) << shell;
        const std::string address = *(host + 1);
        EXPECT_TRUE(own.count(address)) << shell << " chose \"" << address << "\"";
        if (reachable) {
            // rfind with position 0 can match only at the start: it gives 0 for a loopback address
            // and npos for others.
            EXPECT_NE(address.rfind("127.", 0), 0u) << shell << " chose loopback";
        }
    }
}

TEST_F(ComputerTabTest, APairedComputerIsReachedThenUnreachableThenRetried) {
    pair();
    store->status = std::nullopt;  // as after a launch: paired, no answer yet
    // Holds the status answer back after the restart, so "Reaching your computer…" can still be
    // seen between the Retry tap and the answer.
    computer->setDelay("/v1/status", std::chrono::milliseconds(300));
    computer->stop();
    Harness h(tab(), HarnessOptions::variant(false, false));
    h.update();
    EXPECT_TRUE(h.findText("Reaching your computer…"));
    ASSERT_TRUE(settle([&] { return bool(h.findText("Computer is unreachable")); }, &h, 8000));
    EXPECT_TRUE(h.findText(computer->baseURL()));

    ASSERT_NE(computer->start(computer->port()), 0);
    h.tap(h.findText("Retry"));
    h.update();
    EXPECT_TRUE(h.findText("Reaching your computer…"));
    // Names that come from the computer are looked up in the form outsideText() gives them, unlike
    // the tab's own fixed texts.
    ASSERT_TRUE(settle([&] { return bool(h.findText(outsideText("work-box"))); }, &h, 8000));
    EXPECT_TRUE(h.findText("Online"));
    EXPECT_TRUE(h.findText(outsideText("demo-app")));

    // The notice is plain text: tapping it must not raise the pairing sheet.
    h.tap(h.findText("Commands you run from the phone execute on this computer. Review them before running."));
    EXPECT_FALSE(store->showPairingSheet.peek());
}

TEST_F(ComputerTabTest, EditConnectionOnlyRaisesThePairingSheet) {
    pair();
    store->status = std::nullopt;
    computer->stop();
    Harness h(tab(), HarnessOptions::variant(false, false));
    ASSERT_TRUE(settle([&] { return bool(h.findText("Computer is unreachable")); }, &h, 8000));
    h.tap(h.findText("Edit connection"));
    EXPECT_TRUE(store->showPairingSheet.peek());
    // Raising the sheet must not drop the saved connection, or closing it again would leave the
    // phone unpaired.
    EXPECT_TRUE(store->connection.peek());
}

// With a known status a failure keeps the tab's content and adds "Offline" and a card; the full
// "Computer is unreachable" screen of the tests above belongs to a pairing with no status yet.
TEST_F(ComputerTabTest, AKnownComputerThatStopsAnsweringShowsOfflineAndTheInlineCard) {
    pair();
    Harness h(tab(), HarnessOptions::variant(false, false));
    h.update();
    EXPECT_TRUE(h.findText("Online"));
    EXPECT_FALSE(h.findIdentifier("computer.unreachableCard"));
    EXPECT_EQ(requestsTo("/v1/status"), 0u);  // a known status: coming on screen asks for nothing
    const std::string updated = h.findTextContaining("Updated ").text;

    computer->stop();
    h.tap(h.findIdentifier("computer.menu"));
    h.update();
    ASSERT_TRUE(h.tapMenuItem("Refresh"));
    ASSERT_TRUE(settle([&] { return bool(h.findIdentifier("computer.unreachableCard")); }, &h, 8000));
    EXPECT_TRUE(h.findText("Offline"));
    EXPECT_TRUE(h.findText(outsideText("work-box")));
    // A failed refresh must not move the time, which belongs to the last status that did arrive.
    EXPECT_EQ(h.findTextContaining("Updated ").text, updated);
}

TEST_F(ComputerTabTest, DisconnectAsksFirstAndCancelKeepsThePairing) {
    pair();
    Harness h(tab(), HarnessOptions::variant(false, false));
    h.tap(h.findIdentifier("computer.menu"));
    h.update();
    ASSERT_TRUE(h.tapMenuItem("Disconnect"));
    h.update();
    ASSERT_EQ(h.presentations().back().title, "Disconnect this computer?");
    EXPECT_TRUE(store->isPaired());
    ASSERT_TRUE(h.tapMenuItem("Cancel"));
    h.update();
    EXPECT_TRUE(store->isPaired());
    EXPECT_TRUE(h.presentations().empty());

    h.tap(h.findIdentifier("computer.menu"));
    h.update();
    ASSERT_TRUE(h.tapMenuItem("Disconnect"));
    h.update();
    // The confirming button has the same title as the menu entry. The update() before it brings up
    // the question, so this tap lands there and not in the menu again.
    ASSERT_TRUE(h.tapMenuItem("Disconnect"));
    h.update();
    EXPECT_FALSE(store->isPaired());
    EXPECT_TRUE(h.findText("Your computer, in your pocket"));
}

TEST_F(ComputerTabTest, AScannedCodeWaitsForTheConfirmingTapOfThePairingSheet) {
    // The handler is called directly with its own Model, so neither a camera nor a drawn tab is
    // needed.
    auto model = std::make_shared<WorkspaceView::Model>();
    const auto local = ComputerPairingPayload::fromString(computer->pairingLink());
    ASSERT_TRUE(local);
    ComputerPairingPayload cloud;
    cloud.mode = ComputerConnectionMode::cloud;
    cloud.cloudCode = "ABCDEFG";
    for (const ComputerPairingPayload& scanned : {cloud, *local}) {
        model->showScanner = true;
        // Both flags are set to the opposite of what is expected, so the second payload cannot
        // pass on what the first left. pendingPairing needs no reset because the two payloads
        // differ.
        store->showPairingSheet = false;
        WorkspaceView::handleScannedPayload(model, *store, scanned);
        settle([] { return false; }, nullptr, 50);
        EXPECT_FALSE(model->showScanner.peek());
        EXPECT_TRUE(store->showPairingSheet.peek());
        ASSERT_TRUE(store->pendingPairing.peek());
        EXPECT_EQ(*store->pendingPairing.peek(), scanned);
        EXPECT_TRUE(computer->requests().empty());
        EXPECT_FALSE(store->isPaired());
        EXPECT_FALSE(store->lastError.peek());
    }

    // While a pairing runs, a scan changes nothing.
    store->pendingPairing = std::nullopt;
    store->isConnecting = true;
    WorkspaceView::handleScannedPayload(model, *store, *local);
    EXPECT_FALSE(store->pendingPairing.peek());
    store->isConnecting = false;

    // The sheet names the host; its one tap pairs.
    store->pendingPairing = *local;
    Harness h(around(View(ComputerConnectView{})), HarnessOptions::variant(false, false));
    ASSERT_TRUE(settle([&] { return bool(h.findIdentifier("pairing.confirm")); }, &h));
    const auto confirm = h.findIdentifier("pairing.confirm");
    EXPECT_TRUE(h.findTextContaining("127.0.0.1"));
    // Showing the host has sent nothing yet; the tap below is what makes the first request.
    EXPECT_TRUE(computer->requests().empty());
    h.tap(confirm);
    ASSERT_TRUE(settle([&] { return store->isConnected(); }, &h, 8000));
}

TEST_F(ComputerTabTest, SystemTilesShowTheStatusTexts) {
    pair();
    // Starts from the status pair() left and changes only the figures under test.
    ComputerStatus s = *store->status.peek();
    s.cpuCount = 8;
    // A load of 2 over 8 cores is 2 / 8, shown as 25%.
    s.cpuLoad = 2;
    // A total of 0 counts as unknown: the tile shows "—" for it but still gives the used 512 B.
    s.memoryTotal = 0;
    s.memoryUsed = 512;
    s.diskTotal = 2'000'000'000;
    // Without a free figure the tile still names the total, in decimal units: 2,000,000,000 bytes
    // read as 2 GB.
    s.diskFree.reset();
    s.batteryPercent = 30;
    s.batteryCharging.reset();
    store->status = s;
    Harness h(tab(), HarnessOptions::variant(false, false));
    h.update();
    EXPECT_TRUE(h.findText("25%"));
    EXPECT_TRUE(h.findText("8 cores"));
    EXPECT_TRUE(h.findText("512 B / —"));
    // U+2068 and U+2069 isolate the figure, so its direction does not mix with the text around it.
    EXPECT_EQ(h.findTextContaining("free of ").text, "free of \u20682 GB\u2069");
    // 30 percent gives the mark 25, so the mark goes by steps and is not the percentage itself.
    EXPECT_TRUE(h.findIdentifier("tile.battery.25"));
    EXPECT_TRUE(h.findText("On battery"));

    s.batteryPercent.reset();
    // 90061 is 86400 + 3600 + 61, so one day, one hour and a rest that is not shown. The uptime is
    // expected once the battery figure is gone.
    s.uptimeSeconds = 90061;
    store->status = s;
    h.update();
    EXPECT_TRUE(h.findText("1d 1h"));
    EXPECT_TRUE(h.findText("since last boot"));

    // In Arabic the figures are in the Arabic-Indic digits of the texts around them.
    settings->language = AppLanguage::arabic;
    s.batteryPercent = 30;
    store->status = s;
    Harness ar(tab(), HarnessOptions::variant(true, false));
    ar.update();
    EXPECT_TRUE(ar.findText("٢٥%"));
    EXPECT_TRUE(ar.findText("٨ أنوية"));
    // Only the digits change; the unit and the dash stay as they are in English.
    EXPECT_TRUE(ar.findText("٥١٢ B / —"));
    EXPECT_EQ(ar.findTextContaining("متاح من ").text, "متاح من \u2068٢ GB\u2069");
    EXPECT_TRUE(ar.findText("٣٠%"));
    s.batteryPercent.reset();
    store->status = s;
    ar.update();
    EXPECT_TRUE(ar.findText("١d ١h"));
}

std::vector<RemoteWorkspace> someWorkspaces(int n) {
    std::vector<RemoteWorkspace> out;
    for (int i = 0; i < n; ++i) {
        RemoteWorkspace w;
        w.id = "w" + std::to_string(i);
        w.name = i == 0 ? "API server" : "project " + std::to_string(i);
        w.path = "/home/me/code/" + w.name;
        // No date can be read from this text, so rows built from the list must cope without one.
        w.modifiedAt = "not a date";
        out.push_back(w);
    }
    return out;
}

TEST_F(ComputerTabTest, WorkspaceSearchShowsFromFiveAndStaysWhileAQueryApplies) {
    pair();
    store->workspaces = someWorkspaces(4);
    Harness h(tab(), HarnessOptions::variant(false, false));
    h.update();
    EXPECT_FALSE(h.findIdentifier("workspaces.search"));
    EXPECT_TRUE(h.findText("4 projects on the computer"));
    EXPECT_EQ(h.findTextContaining("project 1").text, outsideText("project 1"));

    store->workspaces = someWorkspaces(5);
    h.update();
    ASSERT_TRUE(h.focus(h.findIdentifier("workspaces.search")));
    h.type("zzz");
    h.update();
    EXPECT_TRUE(h.findText("No results"));
    // The heading counts the whole list, not the matches of the query.
    EXPECT_TRUE(h.findText("5 projects on the computer"));

    // The list shrinks below five: the field stays so the query can be seen and cleared.
    store->workspaces = someWorkspaces(2);
    h.update();
    EXPECT_TRUE(h.findIdentifier("workspaces.search"));
    h.tap(h.findLabel("Clear search"));
    h.update();
    // With the query gone only the count decides, and two projects are below five.
    EXPECT_FALSE(h.findIdentifier("workspaces.search"));
    EXPECT_TRUE(h.findText(outsideText("API server")));

    store->workspaces = std::vector<RemoteWorkspace>();
    h.update();
    // An empty list has its own text, apart from "No results" for a query that matches nothing.
    EXPECT_TRUE(h.findText("No projects yet"));
}

TEST_F(ComputerTabTest, ARowOpensTheWorkspaceAndItsMenuCopiesThePath) {
    pair();
    Harness h(tab(), HarnessOptions::variant(false, false));
    h.update();
    const RemoteWorkspace w = workspace();
    EXPECT_TRUE(h.findText(outsideText("main")));  // the branch badge
    EXPECT_TRUE(h.findText("3 scripts"));
    h.longPress(h.findIdentifier("workspace.row." + w.id).center());
    h.update();
    ASSERT_TRUE(h.tapMenuItem("Copy path"));
    EXPECT_EQ(tp::pasteboardString(), w.path);

    // Cleared first, so the checks below can pass only through the tap.
    store->selectedWorkspaceID = std::nullopt;
    h.tap(h.findIdentifier("workspace.row." + w.id));
    h.update();
    EXPECT_EQ(store->selectedWorkspaceID.peek(), w.id);
    // The choice is also written to the defaults as the bare id.
    EXPECT_EQ(defaults->storedText(ComputerStore::selectedWorkspaceKey), w.id);
    ASSERT_FALSE(h.presentations().empty());
    EXPECT_EQ(h.presentations().back().kind, "fullScreenCover");
    EXPECT_TRUE(h.findText("Overview"));
}

}  // namespace
