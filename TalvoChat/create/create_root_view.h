#pragma once
// The create section's screen: designs, images and employees.
#include "platform/ui/view.h"

namespace talvo {

struct CreateRootView {
    ui::View body(ui::Context& c) const;
    bool operator==(const CreateRootView&) const = default;
};

}  // namespace talvo
