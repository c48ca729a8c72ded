/*
 * Lists the desktop builds held by the AccountStore, one card for each release and one row for
 * each of its files. The page loads the list when it appears and on a pull to refresh, and draws
 * whatever the store holds meanwhile. The row buttons keep copies of their asset and call static
 * functions, so a press needs neither the view nor the Context that built it. Sizes are rounded
 * before a unit is chosen, which keeps figures such as "1000 KB" from appearing.
 */
#include "TalvoChat/account/releases_list_view.h"

#include "TalvoChat/account/account_support.h"
#include "TalvoChat/foundation/app_settings.h"
#include "TalvoChat/foundation/components.h"
#include "TalvoChat/foundation/formatting.h"
#include "TalvoChat/identity/account_store.h"
#include "TalvoChat/service/talvo_app_api.h"
#include "platform/system/haptics.h"
#include "platform/system/pasteboard.h"

#include <cmath>
#include <cstdio>

namespace talvo {

using namespace ui;

namespace {

// A figure with at most `digits` fraction digits, trailing zeros dropped.
std::string figure(double value, int digits) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", digits, value);
    std::string out = text;
    // Zeros may be dropped only after a decimal point. Without this test a whole figure such as
    // "500" would shrink to "5".
    if (out.find('.') != std::string::npos) {
        while (out.back() == '0') out.pop_back();
        // When the zeros were the whole fraction the point is left over: "2.0" becomes "2." and
        // then "2".
        if (out.back() == '.') out.pop_back();
    }
    return out;
}

}  // namespace

std::string ReleasesListView::sizeText(std::optional<std::int64_t> bytes) {
    // A missing, zero or negative size gives the same placeholder, so no row claims "0 B".
    if (!bytes || *bytes <= 0) return std::string(missingValueText);
    // Plain bytes run up to 1023, although the larger units count in thousands: 1000 gives "1000
    // B" and 1024 gives "1 KB".
    if (*bytes < 1024) return std::to_string(*bytes) + " B";
    // Kilobytes whole, megabytes to one place, gigabytes to two; a figure that rounds up to
    // a thousand moves to the next unit.
    const double n = static_cast<double>(*bytes);
    // The rounded figure is compared, not the raw one. 999,499 rounds to 999 and gives "999 KB";
    // 999,500 rounds to 1000, falls through and gives "1 MB".
    if (std::round(n / 1e3) < 1000) return figure(std::round(n / 1e3), 0) + " KB";
    // Dividing by 1e5 and then by 10 rounds to one decimal place: 1,250,000 becomes 12.5, then 13,
    // then "1.3 MB". At 999,950,000 the result is 1000, so the next line gives "1 GB".
    if (std::round(n / 1e5) / 10 < 1000) return figure(std::round(n / 1e5) / 10, 1) + " MB";
    return figure(std::round(n / 1e7) / 100, 2) + " GB";
}

bool ReleasesListView::openAsset(const TalvoAppAPI& api, const OpenURLAction& openURL, const ReleaseAsset& asset) {
    // False means there was no address and nothing was opened; otherwise the answer is that of
    // openReleaseFile.
    if (!asset.url) return false;
    return openReleaseFile(api, openURL, asset.url);
}

void ReleasesListView::copyChecksum(const ReleaseAsset& asset) {
    // Returning this early also skips the haptic, so the tap is felt only after something was put
    // on the pasteboard.
    if (!asset.sha256) return;
    platform::setPasteboardString(*asset.sha256);
    platform::impactHaptic(platform::ImpactStyle::light);
}

View ReleasesListView::body(Context& c) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    AccountStore& session = c.env<AccountStore>();
    AccountStore* store = &session;

    std::vector<View> content{View(TalvoPageTitle{tr(lang, "Releases", "الإصدارات"),
                                                  tr(lang, "The latest Talvo desktop studio builds.",
                                                     "أحدث نسخ استوديو تالفو لسطح المكتب."),
                                                  "arrow.down.circle", std::nullopt})};
    if (const auto& error = session.actionError()) content.push_back(View(TalvoErrorBanner{*error, {}}));
    const auto& releases = session.releases();
    // An empty list looks the same whether there are no releases or the first load hasn't filled
    // it yet.
    if (releases.empty()) {
        content.push_back(View(TalvoEmptyState{"shippingbox", tr(lang, "No releases yet", "لا إصدارات بعد"),
                                               tr(lang, "They appear here when the studio ships.", "ستظهر هنا عند نشر الاستوديو."),
                                               std::nullopt, {}}));
    } else {
        for (const ReleaseArchive& release : releases) content.push_back(releaseCard(c, release).id(Id(release.id)));
    }
    return accountPage({.navigationTitle = tr(lang, "Releases", "الإصدارات"), .spacing = 12}, std::move(content))
        .refreshable([store] { return store->loadReleases(); })
        .task([store] { return store->loadReleases(); });
}

View ReleasesListView::releaseCard(Context& c, const ReleaseArchive& release) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    // Falls back from the version to the tag and then to the id, so the card has a heading even
    // for a sparse record.
    std::vector<View> title{Text(release.version.value_or(release.tag.value_or(release.id)))
                                .font(Font::system(16, Weight::bold, Design::rounded))};
    if (release.latest == true) title.push_back(View(TalvoTag{tr(lang, "Latest", "أحدث"), "sparkles", Theme::accent}));
    title.push_back(Spacer());
    title.push_back(Text(mediumDateText(release.publishedAt)).font(Font::system(10)).foregroundStyle(Hierarchy::tertiary));

    std::vector<View> rows{HStack(VAlign::center, std::move(title))};
    if (release.notes && !release.notes->empty())
        rows.push_back(Text(*release.notes).font(Font::system(11.5)).foregroundStyle(Hierarchy::secondary).lineLimit(4));
    if (release.assets) {
        for (std::size_t i = 0; i < release.assets->size(); ++i) {
            const ReleaseAsset& asset = (*release.assets)[i];
            // An asset without an id is identified by its position in this release. That holds
            // only as long as the order does, so the asset's own id is preferred.
            rows.push_back(assetRow(c, asset).id(asset.id ? Id(*asset.id) : Id(int(i))));
        }
    }
    return View(TalvoCard{16, VStack(HAlign::leading, 8, std::move(rows))});
}

View ReleasesListView::assetRow(Context& c, const ReleaseAsset& asset) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    // The action is copied and the API kept as a pointer, because the button closures run after
    // this Context reference has ended. The API object itself must outlive the row.
    const OpenURLAction openURL = c.environment().openURL;
    const TalvoAppAPI* api = &c.env<TalvoAppAPI>();
    // The first name present is used: filename, name, platform, then "file". The accessibility
    // identifiers below are built from it too, so changing this order changes them as well.
    const std::string name = asset.filename.value_or(asset.name.value_or(asset.platform.value_or("file")));
    std::vector<View> row{
        Image(Symbol{desktopPlatformSymbol(asset.platform)}).font(Font::system(13)).foregroundStyle(Theme::accent).frame({.width = 24}),
        VStack(HAlign::leading, 1, {
            Text(name).font(Font::system(11.5, Weight::medium)).lineLimit(1),
            Text(asset.platform.value_or("") + " · " + sizeText(asset.size))
                .font(Font::system(9.5))
                .foregroundStyle(Hierarchy::tertiary),
        }),
        Spacer(),
    };
    // The button exists only for an asset with a checksum, so a press always has something to
    // copy.
    if (asset.sha256)
        row.push_back(Button(Image(Symbol{"number"}).font(Font::system(11)).foregroundStyle(Hierarchy::secondary),
                             [asset] { copyChecksum(asset); })
                          .buttonStyle(ButtonStyle::plain())
                          .accessibilityLabel(tr(lang, "Copy checksum", "نسخ البصمة"))
                          .accessibilityIdentifier("releases.checksum." + name));
    // The closure holds its own copy of the asset, so a reload that replaces the list doesn't
    // affect a press. The result of openAsset isn't used here.
    row.push_back(Button(Image(Symbol{"arrow.down.circle.fill"}).font(Font::system(18)).foregroundStyle(Theme::accent),
                         [api, openURL, asset] { openAsset(*api, openURL, asset); })
                      .buttonStyle(ButtonStyle::plain())
                      .accessibilityLabel(tr(lang, "Download", "تنزيل"))
                      .accessibilityIdentifier("releases.download." + name));
    return HStack(VAlign::center, 9, std::move(row));
}

}  // namespace talvo
