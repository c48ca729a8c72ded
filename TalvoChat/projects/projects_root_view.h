#pragma once
// The projects section's screen.
#include "platform/ui/view.h"

namespace talvo {

struct ProjectsRootView {
    ui::View body(ui::Context& c) const;
    bool operator==(const ProjectsRootView&) const = default;
};

}  // namespace talvo
