#pragma once
// The releases screen: the published desktop studio builds, newest as the service orders
// them, each with its files; a file opens in the browser, and its checksum can be copied.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/ui/view.h"

namespace talvo {

class TalvoAppAPI;
struct ReleaseArchive;
struct ReleaseAsset;

struct ReleasesListView {
    ui::View body(ui::Context& c) const;
    bool operator==(const ReleasesListView&) const = default;

    // "—" for no size, "512 B" below a kilobyte, else kilo-, mega- or gigabytes of 1000.
    static std::string sizeText(std::optional<std::int64_t> bytes);
    static bool openAsset(const TalvoAppAPI& api, const ui::OpenURLAction& openURL, const ReleaseAsset& asset);
    static void copyChecksum(const ReleaseAsset& asset);

private:
    ui::View releaseCard(ui::Context& c, const ReleaseArchive& release) const;
    ui::View assetRow(ui::Context& c, const ReleaseAsset& asset) const;
};

}  // namespace talvo
