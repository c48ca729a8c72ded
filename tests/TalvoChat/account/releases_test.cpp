// The releases screen: release cards and their files, opening a file only at a trusted
// address, copying a checksum, and the empty and failed lists.
#include "TalvoChat/account/releases_list_view.h"
#include "TalvoChat/service/talvo_app_api.h"
#include "tests/TalvoChat/account/account_fixture.h"

namespace talvo::account_test {
namespace {

struct ReleasesTest : AccountTest {
    void openReleases() { openScreen("releases", "Releases"); }
};

TEST_F(ReleasesTest, CardsShowTheReleasesAndTheirFiles) {
    openReleases();
    EXPECT_TRUE(shows("1.4.0"));
    EXPECT_TRUE(shows("Latest"));
    EXPECT_TRUE(shows("Faster builds and a calmer preview pane."));
    EXPECT_TRUE(shows("TalvoStudio-1.4.0.exe"));
    EXPECT_TRUE(shows("windows · 84.2 MB"));
    EXPECT_TRUE(shows("linux · 512 B"));
    EXPECT_TRUE(shows("1.3.0"));
    snapshots("releases");
}

TEST_F(ReleasesTest, NamesFallBackInOrder) {
    // The first release has no version and takes its tag; the second has only an id and shows
    // that.
    json releases = json::array({
        {{"id", "rel-x"}, {"tag", "v9"}, {"latest", false}, {"assets", json::array({{{"id", "f1"}, {"platform", "mac"}}, {{"id", "f2"}}})}},
        {{"id", "rel-y"}, {"notes", ""}},
    });
    openAccount();
    server.script("GET", "/api/releases", answer(json{{"ok", true}, {"releases", releases}}));
    openTile("releases");
    EXPECT_TRUE(shows("v9"));
    EXPECT_TRUE(shows("rel-y"));
    EXPECT_FALSE(shows("Latest"));
    EXPECT_TRUE(shows("mac"));   // a file without a name is named by its platform
    EXPECT_TRUE(shows("file"));  // and without a platform, "file"
    // The second file has neither platform nor size: an empty part before the dot and a dash after
    // it.
    EXPECT_TRUE(shows(" · —"));
}

TEST_F(ReleasesTest, SizeText) {
    // Below 1024 the bytes are written plainly; from there on units go by 1000 with three
    // significant digits, so 84213760 / 1000000 = 84.21 gives "84.2 MB". 999499 rounds to 999 KB,
    // while 999500 would round to 1000 KB and so moves up to "1 MB". A missing, zero or negative
    // size gives the dash.
    const struct {
        std::optional<std::int64_t> bytes;
        const char* text;
    } cases[] = {{std::nullopt, "—"}, {0, "—"},           {-5, "—"},           {512, "512 B"},
                 {1023, "1023 B"}, {1024, "1 KB"},        {999499, "999 KB"},  {999500, "1 MB"},
                 {84213760, "84.2 MB"}, {2000000000, "2 GB"}, {1234567890, "1.23 GB"}};
    for (const auto& c : cases) EXPECT_EQ(ReleasesListView::sizeText(c.bytes), c.text) << c.bytes.value_or(-1);
}

TEST_F(ReleasesTest, FilesOpenOnlyAtTrustedAddressesAndChecksumsCopy) {
    openReleases();
    tapId("releases.download.TalvoStudio-1.4.0.exe");
    tapId("releases.download.TalvoStudio-1.4.0.dmg");
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0], server.baseURL() + "/downloads/TalvoStudio-1.4.0.exe");
    EXPECT_EQ(opened[1], "https://downloads.talvo.example/TalvoStudio-1.4.0.dmg");

    const ui::OpenURLAction openURL = harness->environment().openURL;
    const TalvoAppAPI& api = TalvoAppAPI::shared();  // the app's client
    ReleaseAsset asset;
    // The result tells whether an address was opened, so each refusal is checked both here and by
    // the unchanged list below.
    EXPECT_FALSE(ReleasesListView::openAsset(api, openURL, asset));  // no address
    // Plain http to another host, plain http to the local machine on port 1, and empty text. The
    // second shows that a loopback host alone is not enough.
    for (const char* address : {"http://mirror.example/studio.exe", "http://127.0.0.1:1/studio.exe", ""}) {
        asset.url = address;
        EXPECT_FALSE(ReleasesListView::openAsset(api, openURL, asset)) << address;
    }
    EXPECT_EQ(opened.size(), 2u);
    // Any other text is a path under the service, never a scheme of its own.
    asset.url = "javascript:alert(1)";
    EXPECT_TRUE(ReleasesListView::openAsset(api, openURL, asset));
    // A prefix check: rfind limited to position 0 finds the base address only at the start. The
    // added slash makes sure the host ends there.
    EXPECT_EQ(opened.back().rfind(server.baseURL() + "/", 0), 0u);
    opened.pop_back();

    // Cleared first, so the one light impact counted below belongs to the checksum tap.
    tp::clearRecordedHaptics();
    tapId("releases.checksum.TalvoStudio-1.4.0.exe");
    EXPECT_EQ(tp::pasteboardString(), "5f2b9c1e0d7a4b3c8e6f1a2d9b0c7e4f5a3d2c1b0e9f8a7d6c5b4a3f2e1d0c9b");
    EXPECT_EQ(haptics(tp::Haptic::impactLight), 1u);
    EXPECT_FALSE(harness->findIdentifier("releases.checksum.TalvoStudio-1.4.0.AppImage"));  // no checksum sent
}

TEST_F(ReleasesTest, EmptyAndFailedLists) {
    openAccount();
    // Empties what opening the account may have stored, so the empty text must come from the next
    // answer, which has no "releases" key at all.
    app->account.releases.set({});
    server.script("GET", "/api/releases", answer(json{{"ok", true}}));
    openTile("releases");
    EXPECT_TRUE(shows("No releases yet"));

    server.script("GET", "/api/releases", answer(json{{"error", "unavailable"}}, 503));
    // The failed refresh must add the warning and still leave the empty text in place.
    harness->pullToRefresh(harness->findText("No releases yet"));
    waitIdle();
    EXPECT_TRUE(harness->findSymbol("exclamationmark.triangle.fill"));
    EXPECT_TRUE(shows("No releases yet"));
    snapshots("releases-failed");
}

}  // namespace
}  // namespace talvo::account_test
