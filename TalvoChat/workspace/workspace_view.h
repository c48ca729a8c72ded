#pragma once
// The computer section's screen: the paired computer's workspaces.
#include "platform/ui/view.h"

namespace talvo {

struct WorkspaceView {
    ui::View body(ui::Context& c) const;
    bool operator==(const WorkspaceView&) const = default;
};

}  // namespace talvo
