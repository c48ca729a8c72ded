/*
 * Builds the view pieces and small conversions that the account screens have in common. None of
 * the functions keeps state between calls, so they can be used in any order. A release file takes
 * two steps before it opens: its address is made absolute, then checked against the client's base
 * URL, and an address that fails either step never reaches the opener.
 */
#include "TalvoChat/account/account_support.h"

#include "TalvoChat/service/talvo_app_api.h"
#include "platform/net/http.h"
#include "platform/ui/navigation.h"
#include "platform/ui/text_input.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace talvo {

using namespace ui;

View accountPage(const AccountPageOptions& options, std::vector<View> content) {
    return ScrollView(Axes::vertical, VStack(HAlign::leading, options.spacing, std::move(content))
                                          .padding(Edges::horizontal, 18)
                                          .padding(Edges::bottom, 30)
                                          .frame({.maxWidth = Infinity, .alignment = Alignment::leading}))
        .scrollIndicators(Visibility::hidden)
        .background(Fill(Theme::background).ignoresSafeArea())
        .navigationTitle(options.navigationTitle)
        .navigationBarTitleDisplayMode(TitleDisplayMode::inline_);
}

std::string percentText(std::optional<double> percent) {
    std::int64_t whole = 0;
    // Absent and NaN both skip the block and leave 0. Without the NaN test the value would reach
    // the cast, since every comparison with NaN is false.
    if (percent && !std::isnan(*percent)) {
        // 2^63 is exactly representable; anything at or beyond it cannot be cast.
        constexpr double limit = 9223372036854775808.0;
        // 42.9 is cut to 42 and -0.5 to 0, while 1e30 takes the largest value.
        if (*percent >= limit) whole = std::numeric_limits<std::int64_t>::max();
        else if (*percent <= -limit) whole = std::numeric_limits<std::int64_t>::min();
        else whole = static_cast<std::int64_t>(std::trunc(*percent));
    }
    return std::to_string(static_cast<long long>(whole)) + "%";
}

// An absent platform equals neither name, and the match is case-sensitive, so "Windows" also ends
// at "terminal".
std::string desktopPlatformSymbol(const std::optional<std::string>& platform) {
    if (platform == "windows") return "pc";
    if (platform == "mac") return "laptopcomputer";
    return "terminal";
}

bool openReleaseFile(const TalvoAppAPI& api, const OpenURLAction& openURL, const std::optional<std::string>& address) {
    const std::optional<std::string> url = api.absoluteURL(address);
    // The check needs the joined URL, because a bare path has no scheme or origin to compare.
    if (!url || !platform::isTrustedDownloadURL(*url, api.baseURL())) return false;
    return openURL(*url);
}

View codeField(const CodeFieldOptions& options) {
    return TextField(options.placeholder, options.text)
        .font(Font::system(options.fontSize, Weight::semibold, Design::monospaced))
        .textInputAutocapitalization(TextInputAutocapitalization::characters)
        .autocorrectionDisabled()
        .lineLimit(1)
        .padding(Edges::horizontal, options.inset)
        .frame({.height = options.height})
        .background(continuousRect(options.cornerRadius).fill(Theme::insetSurface))
        .environment(LayoutDirection::leftToRight);
}

Shape continuousRect(double radius) { return RoundedRectangle(radius, RoundedCornerStyle::continuous); }
Shape continuousCapsule() { return Capsule(RoundedCornerStyle::continuous); }

}  // namespace talvo
