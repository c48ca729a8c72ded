// The scene phase the window's state gives.
#include "platform/app/scene_phase_feed.h"

#include <gtest/gtest.h>

namespace tp = talvo::platform;
using tp::ScenePhase;

// Quitting outranks everything, even focus and start-up. A started window that is not exposed is
// in the background although it has the focus. An exposed one without focus is inactive only if it
// had the focus before; until then it counts as active.
TEST(ScenePhaseFor, FollowsTheWindowOnceItIsUp) {
    const struct {
        const char* what;
        // Rows without names fill the facts in the order WindowFacts declares them, so reordering
        // its fields changes what these rows test.
        tp::WindowFacts facts;
        ScenePhase phase;
    } cases[] = {
        {"coming up, not yet exposed", {}, ScenePhase::active},
        {"shown before it got the focus", {.started = true, .visible = true, .exposed = true}, ScenePhase::active},
        {"shown and focused", {true, true, true, true, true}, ScenePhase::active},
        {"lost the focus", {true, true, true, false, true}, ScenePhase::inactive},
        {"minimised", {true, false, false, false, true}, ScenePhase::background},
        {"covered, not exposed", {true, true, false, true, true}, ScenePhase::background},
        {"minimised before the first focus", {true, false, false, false, false}, ScenePhase::background},
        {"quitting while focused", {true, true, true, true, true, true}, ScenePhase::background},
        {"quitting while still coming up", {.quitting = true}, ScenePhase::background},
    };
    for (const auto& c : cases) EXPECT_EQ(tp::scenePhaseFor(c.facts), c.phase) << c.what;
}
