#pragma once
// What the account screens share: the frame of a pushed screen, the percentage text of a
// plan's usage, the symbol of a desktop platform, and opening a release file.
#include <optional>
#include <string>
#include <vector>

#include "TalvoChat/foundation/theme.h"
#include "platform/ui/binding.h"
#include "platform/ui/view.h"

namespace talvo {

class TalvoAppAPI;

struct AccountPageOptions {
    std::string navigationTitle{};
    double spacing = 13;
};

// A pushed account screen: its column (inset 18 on both sides and 30 at the bottom) in a
// vertical scroll view without indicators, on the page background under every safe-area
// edge, with the inline navigation title.
ui::View accountPage(const AccountPageOptions& options, std::vector<ui::View> content);

// "42%": a usage percentage as the service sends it, cut toward zero; 0 when absent or not
// a number, the nearest whole number that fits when it is out of range.
std::string percentText(std::optional<double> percent);

// "pc" for windows, "laptopcomputer" for mac, "terminal" for anything else.
std::string desktopPlatformSymbol(const std::optional<std::string>& platform);

// The address of a release file: a path is joined to the client's web base URL. Only https
// or the service's own origin are opened; anything else is dropped. True when it was handed on.
bool openReleaseFile(const TalvoAppAPI& api, const ui::OpenURLAction& openURL, const std::optional<std::string>& address);

// A one-line entry for a code typed from elsewhere (a device code, a promo code): every
// character capitalised, no autocorrection, left to right in either language.
struct CodeFieldOptions {
    std::string placeholder{};
    ui::Binding<std::string> text{};
    double fontSize = 16;
    double inset = 11;
    double height = 42;
    double cornerRadius = 12;
};
ui::View codeField(const CodeFieldOptions& options);

// The continuous rounded rectangle and capsule the account screens are drawn with.
ui::Shape continuousRect(double radius);
ui::Shape continuousCapsule();

// Tiles and rows that shrink a little when pressed.
inline constexpr TalvoPressStyle accountTilePress{.scale = 0.98};

}  // namespace talvo
