/*
 * Supplies the value types that layout code passes around: what a parent offers, what a child
 * answers and where the result sits. A Proposal goes down with optional dimensions, a Size comes
 * back, and a Rect fixes the position in coordinates where y grows downward. Horizontal sides are
 * named leading and trailing, not left and right, so they need a LayoutDirection before they
 * become x coordinates. The types own no resources and check nothing on construction, so negative
 * or infinite dimensions pass through unchanged.
 */
#pragma once
// Points, sizes, rectangles, edges and alignments of the view layer. Plain values, no Qt.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>

namespace talvo::ui {

// Sums with a finite number stay infinite, but Infinity - Infinity is NaN, so test with
// std::isfinite before deriving a position from it.
inline constexpr double Infinity = std::numeric_limits<double>::infinity();

struct Point {
    double x = 0, y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
    double width = 0, height = 0;
    // Compares the doubles exactly, with no tolerance: 100 and 100.0001 are different sizes, and a
    // NaN dimension makes a size unequal even to itself.
    friend bool operator==(const Size&, const Size&) = default;
};

struct Rect {
    double x = 0, y = 0, width = 0, height = 0;
    double minX() const { return x; }
    double minY() const { return y; }
    double maxX() const { return x + width; }
    double maxY() const { return y + height; }
    double midX() const { return x + width / 2; }
    double midY() const { return y + height / 2; }
    Size size() const { return {width, height}; }
    Point origin() const { return {x, y}; }
    // Half-open: with x = 0 and width = 10, 0 is inside and 10 is not, so of two adjoining
    // rectangles just one claims a point on their shared edge. A zero or negative width or height
    // contains no point.
    bool contains(Point p) const { return p.x >= x && p.x < x + width && p.y >= y && p.y < y + height; }
    // Strict comparisons, so rectangles that merely touch do not intersect: spans 0..10 and 10..15
    // fail at 10 < 10.
    bool intersects(const Rect& o) const {
        return x < o.maxX() && o.x < maxX() && y < o.maxY() && o.y < maxY();
    }
    // Moves the origin in by one inset and shrinks the size by two. Negative insets grow the
    // rectangle. Nothing is clamped: width 10 inset by 6 becomes -2.
    Rect insetBy(double dx, double dy) const { return {x + dx, y + dy, width - 2 * dx, height - 2 * dy}; }
    friend bool operator==(const Rect&, const Rect&) = default;
};

enum class Axis : std::uint8_t { horizontal, vertical };
// Values are bits, so both (3) is horizontal (1) together with vertical (2).
enum class Axes : std::uint8_t { horizontal = 1, vertical = 2, both = 3 };
enum class LayoutDirection : std::uint8_t { leftToRight, rightToLeft };
enum class ColorScheme : std::uint8_t { light, dark };
enum class Visibility : std::uint8_t { automatic, visible, hidden };

// The order matters: each value is a bit position in Edges, and the numeric masks for horizontal,
// vertical and all rely on it.
enum class Edge : std::uint8_t { top, leading, bottom, trailing };

// A set of edges: Edges::horizontal, Edges::all, Edge::top | Edge::bottom ...
struct Edges {
    std::uint8_t bits = 0;
    constexpr Edges() = default;
    constexpr explicit Edges(std::uint8_t b) : bits(b) {}
    // Left implicit so a single Edge can stand where Edges is expected; bottom, value 2, becomes 1
    // << 2 = 4.
    constexpr Edges(Edge e) : bits(std::uint8_t(1u << unsigned(e))) {}
    constexpr bool has(Edge e) const { return bits & (1u << unsigned(e)); }
    friend constexpr Edges operator|(Edges a, Edges b) { return Edges(std::uint8_t(a.bits | b.bits)); }
    static const Edges top, leading, bottom, trailing, horizontal, vertical, all;
};
// Two plain Edge operands would not find the friend operator inside Edges, since argument lookup
// does not consider that class for them.
inline constexpr Edges operator|(Edge a, Edge b) { return Edges(a) | Edges(b); }
inline constexpr Edges Edges::top{Edge::top};
inline constexpr Edges Edges::leading{Edge::leading};
inline constexpr Edges Edges::bottom{Edge::bottom};
inline constexpr Edges Edges::trailing{Edge::trailing};
// 2 is the leading bit and 8 the trailing bit, giving 10.
inline constexpr Edges Edges::horizontal{std::uint8_t(2 | 8)};
inline constexpr Edges Edges::vertical{std::uint8_t(1 | 4)};
inline constexpr Edges Edges::all{std::uint8_t(15)};

// Insets by logical edge; leading and trailing resolve by layout direction.
struct EdgeInsets {
    double top = 0, leading = 0, bottom = 0, trailing = 0;
    friend bool operator==(const EdgeInsets&, const EdgeInsets&) = default;
};

enum class HAlign : std::uint8_t { leading, center, trailing };
enum class VAlign : std::uint8_t { top, center, bottom, firstTextBaseline, lastTextBaseline };

struct Alignment {
    HAlign horizontal = HAlign::center;
    VAlign vertical = VAlign::center;
    friend bool operator==(const Alignment&, const Alignment&) = default;
    static const Alignment center, top, bottom, leading, trailing, topLeading, topTrailing, bottomLeading,
        bottomTrailing;
};
inline constexpr Alignment Alignment::center{HAlign::center, VAlign::center};
inline constexpr Alignment Alignment::top{HAlign::center, VAlign::top};
inline constexpr Alignment Alignment::bottom{HAlign::center, VAlign::bottom};
inline constexpr Alignment Alignment::leading{HAlign::leading, VAlign::center};
inline constexpr Alignment Alignment::trailing{HAlign::trailing, VAlign::center};
inline constexpr Alignment Alignment::topLeading{HAlign::leading, VAlign::top};
inline constexpr Alignment Alignment::topTrailing{HAlign::trailing, VAlign::top};
inline constexpr Alignment Alignment::bottomLeading{HAlign::leading, VAlign::bottom};
inline constexpr Alignment Alignment::bottomTrailing{HAlign::trailing, VAlign::bottom};

// A point in a rectangle's unit square; x is measured from the leading edge.
struct UnitPoint {
    double x = 0.5, y = 0.5;
    friend bool operator==(const UnitPoint&, const UnitPoint&) = default;
    static const UnitPoint center, top, bottom, leading, trailing, topLeading, topTrailing, bottomLeading,
        bottomTrailing;
};
inline constexpr UnitPoint UnitPoint::center{0.5, 0.5};
inline constexpr UnitPoint UnitPoint::top{0.5, 0};
inline constexpr UnitPoint UnitPoint::bottom{0.5, 1};
inline constexpr UnitPoint UnitPoint::leading{0, 0.5};
inline constexpr UnitPoint UnitPoint::trailing{1, 0.5};
inline constexpr UnitPoint UnitPoint::topLeading{0, 0};
inline constexpr UnitPoint UnitPoint::topTrailing{1, 0};
inline constexpr UnitPoint UnitPoint::bottomLeading{0, 1};
inline constexpr UnitPoint UnitPoint::bottomTrailing{1, 1};

// A size proposal: an absent dimension asks for the ideal size, Infinity for the largest.
struct Proposal {
    // Absent differs from zero: an empty optional never equals one holding 0.
    std::optional<double> width, height;
    friend bool operator==(const Proposal&, const Proposal&) = default;
};

// The rectangle that `frame` may take: any absent bound follows the content.
struct Frame {
    std::optional<double> width{}, height{};
    std::optional<double> minWidth{}, idealWidth{}, maxWidth{};
    std::optional<double> minHeight{}, idealHeight{}, maxHeight{};
    Alignment alignment = Alignment::center;
};

}  // namespace talvo::ui
