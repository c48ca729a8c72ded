#pragma once
// The product's marks: the logo tile, the logo beside the product word, and the swinging orb.
#include "platform/ui/view.h"

namespace talvo {

// Registers the bundled "TalvoLogo" image with the view layer; safe to call more than once.
void registerBrandAssets();

// The logo image in a rounded tile.
struct TalvoMark {
    double size = 38;
    ui::View body(ui::Context& c) const;
    bool operator==(const TalvoMark&) const = default;
};

// The logo beside the product word; the compact variant is smaller and has no Arabic line.
struct TalvoWordmark {
    bool compact = false;
    ui::View body(ui::Context& c) const;
    bool operator==(const TalvoWordmark&) const = default;
};

// An abstract orb with a tilted ring, a satellite and a spark; swings slowly while on screen.
struct TalvoOrb {
    double size = 70;
    bool animated = true;
    struct State {
        bool drift = false;
    };
    ui::View body(ui::Context& c, State& s) const;
    bool operator==(const TalvoOrb&) const = default;

    // The tilt of the ring and the satellite for a swing phase, in degrees.
    static double ringAngle(bool drift) { return drift ? -13 : -25; }
    // The ring's stroke: proportional to the orb, never thinner than a point.
    static double ringLineWidth(double size) { return size * 0.009 > 1 ? size * 0.009 : 1; }
    // Whether the on-appear action starts the swing.
    static bool swings(bool animated, bool reduceMotion) { return animated && !reduceMotion; }
};

}  // namespace talvo
