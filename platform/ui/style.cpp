/*
 * Turns style descriptions into concrete values: colours from hex text, evenly spaced gradient
 * stops, animation progress at a given time, and vector outlines for shapes. Animation::spring
 * works out a duration up front, and Animation::value later divides elapsed time by it, so the two
 * have to agree on the motion. shapePath insets its rectangle, then either hands over to a custom
 * builder or emits lines and cubics through PathData and the corner helper. The functions keep no
 * state between calls.
 */
#include <cctype>
#include <cmath>

#include "platform/ui/view.h"
#include "platform/system/open_url.h"

namespace talvo::ui {

// Trims surrounding whitespace and one leading '#', then decides by length, so " #f80 " gives 255,
// 136, 0. An empty string fits no accepted length and ends at the final black.
Color Color::hex(std::string_view t) {
    while (!t.empty() && std::isspace(static_cast<unsigned char>(t.front()))) t.remove_prefix(1);
    while (!t.empty() && std::isspace(static_cast<unsigned char>(t.back()))) t.remove_suffix(1);
    if (!t.empty() && t.front() == '#') t.remove_prefix(1);
    auto nib = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    // Checking each character first means the -1 from nib can't reach the arithmetic below.
    for (char c : t)
        if (nib(c) < 0) return Color::black;
    auto byte = [&](std::size_t i) { return nib(t[i]) * 16 + nib(t[i + 1]); };
    // Multiplying by 17 repeats the digit, as in "8" to "88": 8 * 17 = 136 = 8 * 16 + 8.
    if (t.size() == 3) return rgb255(nib(t[0]) * 17, nib(t[1]) * 17, nib(t[2]) * 17);
    if (t.size() == 6) return rgb255(byte(0), byte(2), byte(4));
    if (t.size() == 8) return rgb255(byte(0), byte(2), byte(4), byte(6) / 255.0);
    return Color::black;
}

// Spreads the colours evenly from 0 to 1: three land at 0, 0.5 and 1. A single colour sits at 0,
// which also avoids dividing by n - 1 = 0.
Gradient::Gradient(std::vector<Color> colors) {
    const std::size_t n = colors.size();
    for (std::size_t i = 0; i < n; ++i) stops.push_back({colors[i], n > 1 ? double(i) / double(n - 1) : 0.0});
}

ShapeStyle ShapeStyle::opacity(double o) const {
    return std::visit(
        [&](const auto& v) -> ShapeStyle {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, Color>) {
                return v.opacity(o);
            } else if constexpr (std::is_same_v<T, Hierarchy>) {
                // A hierarchy level holds no colour to scale, so it comes back unchanged.
                return v;
            } else {
                // Works on a copy and relies on each remaining alternative having gradient.stops;
                // a new variant type without it needs its own branch.
                T g = v;
                for (auto& s : g.gradient.stops) s.color = s.color.opacity(o);
                return g;
            }
        },
        v_);
}

// Written out field by field, so a field added to Environment takes part only once it is listed
// here. The size check comes first because the loop indexes both lists; objects must match in the
// same order.
bool Environment::operator==(const Environment& o) const {
    if (objects.size() != o.objects.size()) return false;
    for (std::size_t i = 0; i < objects.size(); ++i)
        if (objects[i].object != o.objects[i].object) return false;
    return layoutDirection == o.layoutDirection && colorScheme == o.colorScheme && reduceMotion == o.reduceMotion &&
           language == o.language && safeAreaInsets == o.safeAreaInsets && font == o.font &&
           foreground == o.foreground && lineLimitMin == o.lineLimitMin && lineLimitMax == o.lineLimitMax &&
           lineLimitReserves == o.lineLimitReserves && truncation == o.truncation &&
           multilineAlignment == o.multilineAlignment && minimumScaleFactor == o.minimumScaleFactor &&
           lineSpacing == o.lineSpacing && tracking == o.tracking && textCase == o.textCase &&
           textSelection == o.textSelection && enabled == o.enabled &&
           tint == o.tint && buttonStyle.isSet() == o.buttonStyle.isSet() && scrollIndicators == o.scrollIndicators &&
           bounceBasedOnSize == o.bounceBasedOnSize && defaultScrollAnchor == o.defaultScrollAnchor &&
           scrollDisabled == o.scrollDisabled && dismiss == o.dismiss && openURL == o.openURL;
}

bool OpenURLAction::operator()(const std::string& url) const {
    // Tests both the holder and the callable inside it, since either may be empty. A handler's
    // result is returned as it is, with no fallback to the platform when it is false.
    if (handler && *handler) return (*handler)(url);
    return platform::openURL(url);
}

Animation Animation::spring(double response, double dampingFraction) {
    Animation a;
    a.curve = Curve::spring;
    a.response = response;
    a.dampingFraction = dampingFraction;
    // Settled when the envelope falls under a thousandth.
    const double omega = 2 * M_PI / std::max(0.01, response);
    const double zeta = std::clamp(dampingFraction, 0.05, 1.0);
    a.duration = std::min(5.0, std::log(1000.0) / (zeta * omega));
    return a;
}

// Maps elapsed time to progress from 0 to 1, though an underdamped spring may overshoot 1 on the
// way. The finished pointer may be null.
double Animation::value(double t, bool* finished) const {
    // The delay is subtracted before scaling, so speedFactor changes the playback but not the
    // wait: t = 1.5, delay 1 and speed 2 give 1.
    t = (t - delaySeconds) * speedFactor;
    if (t <= 0) {
        if (finished) *finished = false;
        return 0;
    }
    const double d = std::max(1e-6, duration);
    double cycle = t / d;
    bool done = false;
    bool reverse = false;
    // A negative count repeats forever, because a finite cycle can't reach Infinity. Zero goes to
    // the branch below and plays once.
    if (repeatCount < 0 || repeatCount > 0) {
        const double cycles = repeatCount < 0 ? Infinity : double(repeatCount);
        if (cycle >= cycles) {
            done = true;
            cycle = cycles;
            // An even number of autoreversing cycles ends back at the start, so two cycles finish
            // at 0 and three at 1.
            reverse = autoreverses && (int(cycles) % 2 == 0);
            cycle = reverse ? 0 : 1;
        } else {
            const int k = int(std::floor(cycle));
            cycle -= k;
            // Odd cycles run backwards: cycle 1.25 has k = 1, leaves 0.25 and becomes 0.75.
            if (autoreverses && k % 2 == 1) cycle = 1 - cycle;
        }
    } else if (cycle >= 1) {
        done = true;
        cycle = 1;
    }
    if (finished) *finished = done;
    const double x = std::clamp(cycle, 0.0, 1.0);
    switch (curve) {
    case Curve::linear: return x;
    case Curve::easeIn: return x * x * x;
    case Curve::easeOut: return 1 - std::pow(1 - x, 3);
    case Curve::easeInOut: return x < 0.5 ? 4 * x * x * x : 1 - std::pow(-2 * x + 2, 3) / 2;
    case Curve::spring: {
        // Lands exactly on the target, dropping the small remainder the decaying curve would still
        // have.
        if (x >= 1) return 1;
        const double time = x * d;
        const double omega = 2 * M_PI / std::max(0.01, response);
        const double zeta = std::clamp(dampingFraction, 0.0, 1.0);
        // Critical damping needs its own formula, as wd would be 0 and the expression below
        // divides by it.
        if (zeta >= 1) return 1 - (1 + omega * time) * std::exp(-omega * time);
        const double wd = omega * std::sqrt(1 - zeta * zeta);
        return 1 - std::exp(-zeta * omega * time) *
                       (std::cos(wd * time) + (zeta * omega / wd) * std::sin(wd * time));
    }
    }
    return x;
}

// Scale and move from o win when set, opacity applies if either side has it, and offsets add up.
// The anchor travels with its scale so the pair stays matched.
Transition Transition::combined(const Transition& o) const {
    Transition t = *this;
    t.opacity = t.opacity || o.opacity;
    if (o.scale) { t.scale = o.scale; t.scaleAnchor = o.scaleAnchor; }
    if (o.move) t.move = o.move;
    t.offset = {t.offset.width + o.offset.width, t.offset.height + o.offset.height};
    return t;
}

void PathData::addRect(Rect r) {
    moveTo({r.x, r.y});
    lineTo({r.maxX(), r.y});
    lineTo({r.maxX(), r.maxY()});
    lineTo({r.x, r.maxY()});
    close();
}

// Starts at the maxX side and turns towards maxY, the same direction as addRect. Control points
// sit k radii along the tangent from each arc's end.
void PathData::addEllipse(Rect r) {
    // Four cubic quarter arcs.
    const double k = 0.5522847498;
    const double cx = r.midX(), cy = r.midY(), rx = r.width / 2, ry = r.height / 2;
    moveTo({cx + rx, cy});
    cubicTo({cx + rx, cy + k * ry}, {cx + k * rx, cy + ry}, {cx, cy + ry});
    cubicTo({cx - k * rx, cy + ry}, {cx - rx, cy + k * ry}, {cx - rx, cy});
    cubicTo({cx - rx, cy - k * ry}, {cx - k * rx, cy - ry}, {cx, cy - ry});
    cubicTo({cx + k * rx, cy - ry}, {cx + rx, cy - k * ry}, {cx + rx, cy});
    close();
}

namespace {

// One corner of a rounded rectangle. The continuous form is the smooth curve whose
// curvature grows from the straight edge instead of jumping to a circle: it starts
// 1.528 radii before the corner and is made of three cubic pieces.
void corner(PathData& p, Point c, Point ux, Point uy, double r, bool continuous) {
    // c: the corner point; ux: unit vector along the incoming edge (towards c); uy: along the outgoing edge.
    auto at = [&](double a, double b) { return Point{c.x - ux.x * a + uy.x * b, c.y - ux.y * a + uy.y * b}; };
    if (r <= 0) {
        p.lineTo(c);
        return;
    }
    if (!continuous) {
        const double k = 0.5522847498;
        p.lineTo(at(r, 0));
        p.cubicTo(at(r * (1 - k), 0), at(0, r * (1 - k)), at(0, r));
        return;
    }
    p.lineTo(at(1.52866483 * r, 0));
    p.cubicTo(at(1.08849296 * r, 0), at(0.86840694 * r, 0), at(0.63149399 * r, 0.07491100 * r));
    // The coordinates mirror those of the first piece with a and b swapped, which keeps the corner
    // symmetric about its diagonal.
    p.cubicTo(at(0.37282392 * r, 0.16905899 * r), at(0.16905899 * r, 0.37282392 * r), at(0.07491100 * r, 0.63149399 * r));
    p.cubicTo(at(0, 0.86840694 * r), at(0, 1.08849296 * r), at(0, 1.52866483 * r));
}

}  // namespace

PathData shapePath(const ShapeDesc& d, Rect r, LayoutDirection dir) {
    r = r.insetBy(d.inset, d.inset);
    PathData p;
    // Runs before the empty check, so a custom builder also receives empty rectangles and must
    // cope with them.
    if (d.custom) {
        p = (*d.custom)(r);
        return p;
    }
    if (r.width <= 0 || r.height <= 0) return p;
    const double half = std::min(r.width, r.height) / 2;
    switch (d.kind) {
    case ShapeDesc::Kind::rectangle: p.addRect(r); return p;
    case ShapeDesc::Kind::circle: {
        // Centres the largest circle that fits: in a 100 by 40 rectangle its diameter is 40 and it
        // starts 30 from the left.
        const double s = half * 2;
        p.addEllipse({r.midX() - half, r.midY() - half, s, s});
        return p;
    }
    case ShapeDesc::Kind::ellipse: p.addEllipse(r); return p;
    default: break;
    }
    CornerRadii c;
    bool continuous = d.style == RoundedCornerStyle::continuous;
    if (d.kind == ShapeDesc::Kind::capsule) {
        c = {half, half, half, half};
        continuous = false;  // a capsule's ends are half circles either way
    } else if (d.kind == ShapeDesc::Kind::rounded) {
        c = {d.radius, d.radius, d.radius, d.radius};
    } else {
        c = d.radii;
        // Further down topLeading is drawn at r.x, the physical left, so right-to-left radii have
        // to be reordered before that.
        if (dir == LayoutDirection::rightToLeft)
            c = {d.radii.topTrailing, d.radii.bottomTrailing, d.radii.bottomLeading, d.radii.topLeading};
    }
    // Radii (and the continuous curve's longer reach) never exceed half a side.
    const double reach = continuous ? 1.52866483 : 1.0;
    auto fit = [&](double v) { return std::clamp(v, 0.0, half / reach); };
    auto fitCircular = [&](double v) { return std::clamp(v, 0.0, half); };
    double tl = c.topLeading, tr = c.topTrailing, br = c.bottomTrailing, bl = c.bottomLeading;
    bool contTl = continuous, contTr = continuous, contBr = continuous, contBl = continuous;
    // Decided per corner. With half = 20, a continuous radius of 12 reaches 18.3 and stays smooth,
    // while 15 would reach 22.9 and becomes a plain arc of 15. Negative radii become 0.
    auto pick = [&](double& v, bool& cont) {
        if (cont && v * reach > half) cont = false;  // too round for the smooth curve: use the arc
        v = cont ? fit(v) : fitCircular(v);
    };
    pick(tl, contTl); pick(tr, contTr); pick(br, contBr); pick(bl, contBl);
    // The outline starts where the top-left corner, drawn last, will end; using the same reach
    // makes the path meet itself before close.
    const double tlReach = tl * (contTl ? reach : 1);
    p.moveTo({r.x + tlReach, r.y});
    corner(p, {r.maxX(), r.y}, {1, 0}, {0, 1}, tr, contTr);
    corner(p, {r.maxX(), r.maxY()}, {0, 1}, {-1, 0}, br, contBr);
    corner(p, {r.x, r.maxY()}, {-1, 0}, {0, -1}, bl, contBl);
    corner(p, {r.x, r.y}, {0, -1}, {1, 0}, tl, contTl);
    p.close();
    return p;
}

}  // namespace talvo::ui
