#pragma once
// Three pulsing dots on a tinted pill, standing in for a reply before its first text arrives.
#include "platform/ui/view.h"

namespace talvo {

struct TypingIndicator {
    struct State {
        bool animate = false;
    };
    ui::View body(ui::Context& c, State& s) const;
    bool operator==(const TypingIndicator&) const = default;

    // The appear action: starts the wave unless Reduce Motion is on.
    static void startAnimating(bool reduceMotion, State& s);
    // Scale and opacity of a dot in each phase.
    static double dotScale(bool animate) { return animate ? 1.0 : 0.55; }
    static double dotOpacity(bool animate) { return animate ? 0.95 : 0.35; }
    // Each dot's pulse: 0.55 s each way, for ever, the k-th starting k x 0.14 s late.
    static ui::Animation dotAnimation(int index);
};

}  // namespace talvo
