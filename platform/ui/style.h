/*
 * Defines the small value types that describe how things are painted and how text is set. A Color
 * carries a light and a dark RGBA and picks one when given a scheme; gradients are built from such
 * colours, so they stay dynamic too. ShapeStyle wraps a colour, a gradient or a hierarchy level in
 * one variant. Modifiers return changed copies and leave the original alone, so calls can be
 * chained, and equality compares contents.
 */
#pragma once
// Colours, gradients, shape styles and fonts. Plain values; dynamic colours resolve at draw time.
#include <cstdint>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/ui/geometry.h"

namespace talvo::ui {

// Defaults to opaque black. Comparison is exact on the floats, so colours reached by different
// arithmetic may differ in the last bit.
struct RGBA {
    float r = 0, g = 0, b = 0, a = 1;
    friend bool operator==(const RGBA&, const RGBA&) = default;
};

// An sRGB colour with opacity; a dynamic colour has a light and a dark value.
class Color {
public:
    constexpr Color() = default;
    constexpr Color(RGBA light, RGBA dark) : light_(light), dark_(dark) {}
    // Storing the same value twice makes resolve ignore the scheme and isDynamic return false.
    constexpr explicit Color(RGBA c) : light_(c), dark_(c) {}

    // Components are narrowed to float without clamping, so callers keep them in range.
    static constexpr Color rgb(double r, double g, double b, double a = 1) {
        return Color(RGBA{float(r), float(g), float(b), float(a)});
    }
    // Only the colour channels run from 0 to 255; alpha stays a fraction, which is why Color::hex
    // divides its alpha byte by 255 itself.
    static constexpr Color rgb255(int r, int g, int b, double a = 1) {
        return rgb(r / 255.0, g / 255.0, b / 255.0, a);
    }
    static constexpr Color gray(double w, double a = 1) { return rgb(w, w, w, a); }
    // "#RRGGBB", "RRGGBB", "#RRGGBBAA", "#RGB"; anything else gives opaque black.
    static Color hex(std::string_view text);
    // Takes the light half of the first and the dark half of the second, so passing colours that
    // are already dynamic keeps just the matching side of each.
    static constexpr Color dynamic(Color light, Color dark) { return Color(light.light_, dark.dark_); }

    // Multiplies the existing alpha instead of replacing it: secondary at 0.6 with o = 0.5 becomes
    // 0.3, in both variants. Nothing clamps the result, so o above 1 can push alpha past 1.
    constexpr Color opacity(double o) const {
        Color c = *this;
        c.light_.a = float(c.light_.a * o);
        c.dark_.a = float(c.dark_.a * o);
        return c;
    }
    constexpr RGBA resolve(ColorScheme s) const { return s == ColorScheme::dark ? dark_ : light_; }
    // Judged by value, so a colour built from equal light and dark halves doesn't count as
    // dynamic.
    constexpr bool isDynamic() const { return !(light_ == dark_); }
    friend bool operator==(const Color&, const Color&) = default;

    // Declared here but defined after the class, because a constexpr member of type Color needs
    // the class to be complete. Inline definitions let many source files include this header.
    static const Color clear, black, white, red, green, blue, orange, yellow, grayColor;
    // The label hierarchy: black/white at falling strength.
    static const Color primary, secondary, tertiary, quaternary;

private:
    RGBA light_{}, dark_{};
};
inline constexpr Color Color::clear{RGBA{0, 0, 0, 0}};
inline constexpr Color Color::black{RGBA{0, 0, 0, 1}};
inline constexpr Color Color::white{RGBA{1, 1, 1, 1}};
inline constexpr Color Color::red{RGBA{1, 0.231f, 0.188f, 1}};
inline constexpr Color Color::green{RGBA{0.204f, 0.78f, 0.349f, 1}};
inline constexpr Color Color::blue{RGBA{0, 0.478f, 1, 1}};
inline constexpr Color Color::orange{RGBA{1, 0.584f, 0, 1}};
inline constexpr Color Color::yellow{RGBA{1, 0.8f, 0, 1}};
inline constexpr Color Color::grayColor{RGBA{0.557f, 0.557f, 0.576f, 1}};
inline constexpr Color Color::primary{RGBA{0, 0, 0, 1}, RGBA{1, 1, 1, 1}};
// From here down the levels share their light and dark base colours and differ just in alpha: 0.6,
// 0.3, 0.18.
inline constexpr Color Color::secondary{RGBA{0.235f, 0.235f, 0.263f, 0.6f}, RGBA{0.922f, 0.922f, 0.961f, 0.6f}};
inline constexpr Color Color::tertiary{RGBA{0.235f, 0.235f, 0.263f, 0.3f}, RGBA{0.922f, 0.922f, 0.961f, 0.3f}};
inline constexpr Color Color::quaternary{RGBA{0.235f, 0.235f, 0.263f, 0.18f},
                                         RGBA{0.922f, 0.922f, 0.961f, 0.18f}};

struct GradientStop {
    Color color;
    // Position along the gradient; the Gradient constructor that takes plain colours fills it from
    // 0 to 1.
    double location = 0;
    friend bool operator==(const GradientStop&, const GradientStop&) = default;
};

struct Gradient {
    std::vector<GradientStop> stops;
    Gradient() = default;
    Gradient(std::vector<Color> colors);
    // Keeps the stops exactly as given, without sorting them or checking locations.
    Gradient(std::vector<GradientStop> s) : stops(std::move(s)) {}
    friend bool operator==(const Gradient&, const Gradient&) = default;
};

struct LinearGradient {
    Gradient gradient;
    UnitPoint startPoint = UnitPoint::top;
    UnitPoint endPoint = UnitPoint::bottom;
    friend bool operator==(const LinearGradient&, const LinearGradient&) = default;
};

struct RadialGradient {
    Gradient gradient;
    UnitPoint center = UnitPoint::center;
    double startRadius = 0;
    double endRadius = 100;
    friend bool operator==(const RadialGradient&, const RadialGradient&) = default;
};

// The hierarchical levels of whatever foreground style is in effect.
enum class Hierarchy : std::uint8_t { primary, secondary, tertiary, quaternary };

// What fills a shape or colours text.
class ShapeStyle {
public:
    // A default style is the primary level, not a fixed colour.
    ShapeStyle() : v_(Hierarchy::primary) {}
    ShapeStyle(Color c) : v_(c) {}
    ShapeStyle(LinearGradient g) : v_(std::move(g)) {}
    ShapeStyle(RadialGradient g) : v_(std::move(g)) {}
    ShapeStyle(Hierarchy h) : v_(h) {}
    // Scales the style's opacity (works for colours and gradients alike).
    ShapeStyle opacity(double o) const;
    // Refers to the variant inside this object, so the reference must not outlive the style.
    const auto& value() const { return v_; }
    friend bool operator==(const ShapeStyle&, const ShapeStyle&) = default;

private:
    // ShapeStyle::opacity visits these alternatives at compile time; adding one means checking
    // that its branches still fit.
    std::variant<Hierarchy, Color, LinearGradient, RadialGradient> v_;
};

enum class Weight : std::uint8_t { ultraLight, thin, light, regular, medium, semibold, bold, heavy, black };
enum class Design : std::uint8_t { default_, rounded, monospaced, serif };

struct Font {
    // system() fills size, weight and design by position, so these three must stay first and in
    // this order.
    double size = 17;
    Weight weight = Weight::regular;
    Design design = Design::default_;
    bool isItalic = false;
    bool monospacedDigits = false;

    static Font system(double size, Weight w = Weight::regular, Design d = Design::default_) {
        return Font{size, w, d};
    }
    // Changes a copy, so Font::title().bold().italic() gives size 28, bold and italic.
    Font italic() const { Font f = *this; f.isItalic = true; return f; }
    Font weighted(Weight w) const { Font f = *this; f.weight = w; return f; }
    Font bold() const { return weighted(Weight::bold); }
    Font monospacedDigit() const { Font f = *this; f.monospacedDigits = true; return f; }
    // Text styles at their default sizes.
    static Font largeTitle() { return system(34); }
    static Font title() { return system(28); }
    static Font title2() { return system(22); }
    static Font title3() { return system(20); }
    // Same size as body, set apart by weight alone.
    static Font headline() { return system(17, Weight::semibold); }
    static Font body() { return system(17); }
    static Font callout() { return system(16); }
    static Font subheadline() { return system(15); }
    static Font footnote() { return system(13); }
    static Font caption() { return system(12); }
    static Font caption2() { return system(11); }
    friend bool operator==(const Font&, const Font&) = default;
};

enum class TextAlignment : std::uint8_t { leading, center, trailing };
enum class TruncationMode : std::uint8_t { tail, middle, head };
enum class TextCase : std::uint8_t { none, uppercase, lowercase };

}  // namespace talvo::ui
