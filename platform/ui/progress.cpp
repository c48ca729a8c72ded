// Spinners and progress bars.
#include "platform/ui/progress.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/accessibility.h"
#include "platform/ui/detail/core.h"
#include "platform/ui/detail/nodes.h"

namespace talvo::ui {
namespace {

// Builds spinners and progress bars out of ordinary shapes, stacks and modifiers. A spinner is
// still at first, sets a flag in its state on appearing, and its rebuilt body then animates a full
// turn without end. A bar gets a fraction already brought into 0 to 1 and sizes its fill from the
// width it is given. The control size travels through the environment, where the spinner reads it
// back.
struct ControlSizeValue {
    ControlSize size = ControlSize::regular;
};

ControlSize controlSizeOf(const Environment& env) {
    const auto* v = env.find<ControlSizeValue>();
    return v ? v->size : ControlSize::regular;
}

const Color kSpinnerGray = Color::dynamic(Color::rgb255(60, 60, 67, 0.6), Color::rgb255(235, 235, 245, 0.6));
const Color kBarTrack = Color::dynamic(Color::rgb255(120, 120, 128, 0.2), Color::rgb255(120, 120, 128, 0.36));

constexpr int kSpokes = 8;

struct Spinner {
    struct State {
        bool spinning = false;
    };
    View body(Context& c, State& s) const {
        const Environment& env = c.environment();
        const double d = spinnerDiameter(controlSizeOf(env));
        // A tint equal to the default counts as not set, so the spinner is grey until another tint
        // is chosen.
        const Color color = env.tint == Environment{}.tint ? kSpinnerGray : env.tint;
        // At diameter 20 a spoke is 5.6 long and 1.8 wide; at 12 the width would be 1.08, so it is
        // held at 1.5.
        const double spokeLength = d * 0.28, spokeWidth = std::max(1.5, d * 0.09);
        std::vector<View> spokes;
        for (int i = 0; i < kSpokes; ++i) {
            // The spokes fade behind the leading one, like the platform's.
            const double alpha = 0.25 + 0.75 * double(i) / (kSpokes - 1);
            // The order matters: each spoke is first moved up, by 7.2 at diameter 20, and then
            // turned about the centre in steps of 45 degrees. Turning first would stack them all
            // at the top.
            spokes.push_back(Capsule().fill(color.opacity(alpha))
                                 .frame(spokeWidth, spokeLength)
                                 .offset(0, -(d - spokeLength) / 2)
                                 .rotationEffect(i * 360.0 / kSpokes));
        }
        detail::Element* self = c.element();
        std::weak_ptr<int> alive = self->life;
        const View spinning = ZStack(std::move(spokes))
                                  .frame(d, d)
                                  .rotationEffect(s.spinning ? 360 : 0)
                                  .animation(Animation::linear(1).repeatForever(false), AnyValue(s.spinning));
        // The first body shows angle 0, so setting the flag afterwards gives the animation a
        // change to run on.
        return detail::onAppearMarkingItself(spinning, [&s, self, alive] {
                   // The life check comes first, so neither the state nor the element is touched
                   // once the element is gone.
                   if (alive.expired() || s.spinning) return;
                   s.spinning = true;
                   Context(self).invalidate();
               })
            .accessibilityIdentifier("progress.spinner");
    }
};

struct Bar {
    double fraction = 0;
    View body(Context& c) const {
        const Environment& env = c.environment();
        // Copied into locals because the closure below may run after this body has returned.
        const double f = fraction;
        const Color tint = env.tint;
        return detail::accessibilityControl(GeometryReader([f, tint](const GeometryProxy& g) {
                   return ZStack(Alignment::leading, {
                       Capsule().fill(kBarTrack),
                       Capsule().fill(tint).frame(g.size.width * f, g.size.height).accessibilityIdentifier("progress.fill"),
                   });
               })
            .frame({.height = 4, .maxWidth = Infinity})
            .accessibilityValue(std::to_string(int(std::lround(f * 100))) + "%")
            .accessibilityElement(), {.role = AccessibleRole::progressBar});
    }
};

double fractionOf(double value, double total) {
    // A total of zero or less, or a value that is not finite, shows an empty bar; 150 of 100 is
    // held at full.
    if (!std::isfinite(value) || !std::isfinite(total) || total <= 0) return 0;
    return std::clamp(value / total, 0.0, 1.0);
}

View captioned(std::string label, View v, HAlign a) {
    return VStack(a, 8, {std::move(v), Text(std::move(label)).font(Font::subheadline()).foregroundStyle(Color::secondary)});
}

}  // namespace

double spinnerDiameter(ControlSize s) {
    switch (s) {
        case ControlSize::mini: return 12;
        case ControlSize::small: return 16;
        case ControlSize::regular: return 20;
        case ControlSize::large: return 37;
    }
    // Reached only by a value outside the enumeration, which then gets the regular size.
    return 20;
}

View ProgressView() { return View(Spinner{}); }

View ProgressView(std::string label) { return captioned(std::move(label), ProgressView(), HAlign::center); }

View ProgressView(double value, double total) { return View(Bar{fractionOf(value, total)}); }

View ProgressView(std::string label, double value, double total) {
    // Here the label stands above the bar, while captioned puts it below the spinner.
    return VStack(HAlign::leading, 8, {
        Text(std::move(label)).font(Font::subheadline()),
        ProgressView(value, total),
    }).frame({.maxWidth = Infinity, .alignment = Alignment::leading});
}

View View::controlSize(ControlSize s) const {
    return environmentEntry(detail::valueEnvEntry(ControlSizeValue{s}));
}

}  // namespace talvo::ui
