#pragma once
// A tapped thumbnail full screen on black, zoomed by pinch or double tap about its centre.
#include "TalvoChat/chat/chat_records.h"
#include "platform/async/observation.h"
#include "platform/ui/view.h"

namespace talvo {

struct ImagePreviewView {
    ImageAttachment attachment;

    struct State {
        platform::Field<double> scale{1};
        double lastScale = 1;
    };
    ui::View body(ui::Context& c, State& s) const;
    bool operator==(const ImagePreviewView&) const = default;

    static constexpr double minScale = 1, maxScale = 4, zoomedScale = 2.2;
    // A pinch step with magnification m (from the start of the gesture).
    static void pinchChanged(State& s, double magnification);
    static void pinchEnded(State& s);
    static void doubleTap(State& s);
};

}  // namespace talvo
