#pragma once
// The full-size preview of a design the studio produced: the service's rendering at
// scale 2, zoomable in steps, in a sheet with a close button.
#include <optional>
#include <string>

#include "TalvoChat/model/studio_records.h"
#include "platform/async/observation.h"
#include "platform/ui/action.h"
#include "platform/ui/view.h"

namespace talvo {

struct DesignPreviewSheet {
    DesignCard design;
    ui::Action<void()> onDismiss;
    double scale = 1.0;  // the zoom a presentation starts at

    struct State {
        std::optional<platform::Field<double>> scale;  // made from `scale` when first shown
    };
    ui::View body(ui::Context& c, State& s) const;

    static constexpr double zoomStep = 0.2;
    static constexpr double minScale = 0.6;
    static constexpr double maxScale = 3.0;
    static double zoomedIn(double scale);
    static double zoomedOut(double scale);
};

}  // namespace talvo
