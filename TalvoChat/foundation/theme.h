#pragma once
// The app's visual vocabulary: the hex colour reader, the palette, the card and press styles and the
// small decorative views every screen is drawn with.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "TalvoChat/foundation/text_utils.h"
#include "platform/ui/view.h"

namespace talvo {

namespace detail {
constexpr int hexDigit(char32_t c) {
    if (c >= U'0' && c <= U'9') return int(c - U'0');
    if (c >= U'a' && c <= U'f') return int(c - U'a' + 10);
    if (c >= U'A' && c <= U'F') return int(c - U'A' + 10);
    return -1;
}
}  // namespace detail

// Color.init(hex:): never fails. Trims white space, drops every "#", reads the leading hex digits
// (an optional 0x prefix allowed) and then decides by the count of all remaining characters:
// 6 gives RRGGBB, 8 gives RRGGBBAA (alpha last), anything else a middle grey.
constexpr ui::Color colorFromHex(std::string_view text) {
    // Trim both ends (white space and newlines, Unicode included).
    std::size_t begin = text.size(), end = 0;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t at = i;
        if (!isWhitespaceOrNewline(nextScalar(text, i))) {
            if (begin == text.size()) begin = at;
            end = i;
        }
    }
    const std::string_view trimmed = begin < end ? text.substr(begin, end - begin) : std::string_view{};

    // Count the characters that remain once "#" is gone, and scan the hex value over the same run.
    std::size_t count = 0, digits = 0;
    std::uint64_t value = 0;
    bool scanning = true, prefix = false, overflow = false;
    for (std::size_t i = 0; i < trimmed.size();) {
        const char32_t c = nextScalar(trimmed, i);
        if (c == U'#') continue;
        ++count;
        if (!scanning) continue;
        if (digits == 0 && isWhitespaceOrNewline(c)) continue;  // the scanner skips leading blanks
        if (digits == 1 && value == 0 && !prefix && (c == U'x' || c == U'X')) {
            prefix = true;  // "0x"
            continue;
        }
        const int d = detail::hexDigit(c);
        if (d < 0) {
            scanning = false;
            continue;
        }
        ++digits;
        if (value > (UINT64_MAX >> 4)) overflow = true;
        value = (value << 4) | std::uint64_t(d);
    }
    if (overflow) value = UINT64_MAX;
    auto byte = [&](int shift) { return double((value >> shift) & 0xFF) / 255.0; };
    if (count == 6) return ui::Color::rgb(byte(16), byte(8), byte(0), 1);
    if (count == 8) return ui::Color::rgb(byte(24), byte(16), byte(8), byte(0));
    return ui::Color::rgb(0.5, 0.5, 0.5, 1);
}

// The palette. Surfaces carry a light and a dark value and resolve when drawn.
namespace Theme {
inline constexpr ui::Color background = ui::Color::dynamic(ui::Color::rgb255(255, 255, 255), ui::Color::rgb255(5, 5, 7));
inline constexpr ui::Color insetSurface = ui::Color::dynamic(ui::Color::rgb255(247, 247, 249), ui::Color::rgb255(11, 11, 14));
inline constexpr ui::Color surface = ui::Color::dynamic(ui::Color::rgb255(242, 242, 245), ui::Color::rgb255(25, 25, 29));
inline constexpr ui::Color raisedSurface = ui::Color::dynamic(ui::Color::rgb255(247, 247, 249), ui::Color::rgb255(27, 27, 31));
inline constexpr ui::Color elevatedSurface = ui::Color::dynamic(ui::Color::rgb255(255, 255, 255), ui::Color::rgb255(32, 32, 37));
inline constexpr ui::Color bubbleSurface = ui::Color::dynamic(ui::Color::rgb255(233, 233, 238), ui::Color::rgb255(41, 41, 46));

inline constexpr ui::Color hairline = ui::Color::primary.opacity(0.08);
inline constexpr ui::Color faintHairline = ui::Color::primary.opacity(0.05);

inline constexpr ui::Color accent = colorFromHex("#5B8CFF");
inline constexpr ui::Color accentViolet = colorFromHex("#7C5CFF");
inline constexpr ui::Color cyan = colorFromHex("#6EE7F9");
inline constexpr ui::Color teal = colorFromHex("#2FBF8F");
inline constexpr ui::Color violet = colorFromHex("#9B7CFF");
inline constexpr ui::Color sky = colorFromHex("#38BDF8");
inline constexpr ui::Color orange = colorFromHex("#F5A45C");
inline constexpr ui::Color danger = colorFromHex("#FF6B6B");
inline constexpr ui::Color success = colorFromHex("#34D399");
inline constexpr ui::Color warning = colorFromHex("#F59E0B");

// accent to accentViolet, top-leading to bottom-trailing; made once on first use.
const ui::LinearGradient& accentGradient();

// The shapes every screen is drawn with: continuous corners throughout.
ui::Shape rounded(double radius);
ui::Shape capsule();

// What a surface with a hairline is filled with and edged by.
struct SurfaceLook {
    // None where the content is its own surface (a picture, a swatch): only the edge is drawn.
    std::optional<ui::ShapeStyle> fill = surface;
    ui::ShapeStyle border = hairline;
    double borderWidth = 0.8;
    // The content (and its fill) is cut to the shape, as a picture is; the edge lies over the cut.
    bool clipsContent = false;
};
// The recurring look of a raised part: `content` on `shape` filled, with a hairline over its edge.
ui::View surfaceWithHairline(const ui::View& content, const ui::Shape& shape, const SurfaceLook& look = {});
}  // namespace Theme

// The card surface: Theme.surface at 0.9 in a continuous rounded rectangle, a hairline border and a soft shadow.
ui::View talvoCardStyle(const ui::View& content, double cornerRadius);

// Shrinks and fades the label while pressed, springing between the two states.
struct TalvoPressStyle {
    double scale = 0.96;
    double pressedOpacity = 0.86;
    ui::View makeBody(const ui::ButtonConfiguration& configuration) const;
};

// A round glass icon button.
struct GlassCircle {
    std::string symbol;
    double size = 36;
    ui::Color tint = ui::Color::primary;
    std::function<void()> action;
    ui::View body(ui::Context& c) const;
};

// A tinted icon tile.
struct ToolIcon {
    std::string symbol;
    ui::Color tint = Theme::accent;
    double size = 30;
    double iconScale = 0.5;
    ui::View body(ui::Context& c) const;
    bool operator==(const ToolIcon&) const = default;
};

// Three soft radial glows laid behind the root content.
struct TalvoAurora {
    ui::View body(ui::Context& c) const;
    bool operator==(const TalvoAurora&) const = default;
};

}  // namespace talvo
