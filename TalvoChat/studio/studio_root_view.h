#pragma once
// The studio section's screen.
#include "platform/ui/view.h"

namespace talvo {

struct StudioRootView {
    ui::View body(ui::Context& c) const;
    bool operator==(const StudioRootView&) const = default;
};

}  // namespace talvo
